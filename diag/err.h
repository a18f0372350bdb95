/* Reporting errors: to the trace and, where the user must know, in a message box. */
#ifndef DIAG_ERR_H
#define DIAG_ERR_H

#include "pm/os2def.h"

/* Reports the failed system call with return code rc: the formatted text (callers pass
 * texts of the family "ERROR: Open file %s, rc=%lu\n" with the file name and rc) goes to
 * the trace and into an error box. The formats follow the trace channel's rule: "%lu" takes
 * a 32-bit ULONG. */
VOID ErrMsg(APIRET rc, const char *szFormat, ...);

/* Writes the platform's classification of chkrc to the trace; returns the return code of
 * the classification call. */
APIRET ShowError(APIRET chkrc);

#endif
