/* Line-end conversion between stored texts and edit controls. */
#include "msgbase/crlf.h"

/* A byte for byte swap, so a CR LF pair becomes two line ends; stored texts of the BBS
 * use the carriage return alone, and the display shows what was stored. */
static VOID ReplaceChar(PCHAR buf, CHAR from, CHAR to)
{
    for (PCHAR p = buf; *p; p++)
        if (*p == from)
            *p = to;
}

VOID CR2LF(PCHAR buf)
{
    ReplaceChar(buf, CHAR_CR, CHAR_LF);
}

VOID LF2CR(PCHAR buf)
{
    ReplaceChar(buf, CHAR_LF, CHAR_CR);
}
