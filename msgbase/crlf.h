/* Line ends between the message base and the edit controls: stored texts end their
 * lines with a carriage return, the controls with a line feed. Both work in place on a
 * zero-terminated text and never change its length. */
#ifndef MSGBASE_CRLF_H
#define MSGBASE_CRLF_H

#include "pm/os2def.h"

#define CHAR_CR '\r'
#define CHAR_LF '\n'

/* Every carriage return becomes a line feed. */
VOID CR2LF(PCHAR buf);

/* Every line feed becomes a carriage return. */
VOID LF2CR(PCHAR buf);

#endif /* MSGBASE_CRLF_H */
