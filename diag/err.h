/* Reporting errors: to the trace and, where the user must know, in a message box. */
#ifndef DIAG_ERR_H
#define DIAG_ERR_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

#define ERR_CCHTEXT     1024    /* ErrMsg's text buffer, with its terminating zero      */
#define ERR_CCHMESSAGE  256     /* a message of the resource library's message table    */
#define ERR_IDBOX       1       /* window id of ErrMsg's box                            */
#define ERR_IDMSGBOX    1001    /* window id of the boxes of MessageBox                 */
#define ERR_BEEPFREQ    1000    /* ErrMsg's beep when it has no memory for its text     */
#define ERR_BEEPMS      1000

/* Reports the failed system call with return code rc: the formatted text (callers pass
 * texts of the family "ERROR: Open file %s, rc=%lu\n" with the file name and rc) goes to
 * the trace, the classification of rc after it, and the text into a box. The formats
 * follow the trace channel's rule: "%lu" takes a 32-bit ULONG. */
VOID ErrMsg(APIRET rc, const char *szFormat, ...);

/* Writes the platform's classification of chkrc to the trace; returns the return code of
 * the classification call. */
APIRET ShowError(APIRET chkrc);

/* Shows message idMsg of the resource library's message table with hwndOwner as owner and
 * style fsStyle, after the error alarm when fBeep is TRUE; returns the button pressed, or
 * MBID_ERROR after the error alarm when the text cannot be loaded. */
ULONG MessageBox(HWND hwndOwner, ULONG idMsg, ULONG fsStyle, BOOL fBeep);

/* Tells the user that a command is not available (messages 31 and 32); returns the button
 * pressed. Without its texts it only sounds the error alarm and returns MBID_ERROR. */
ULONG NotYetImplemented(HWND hwndOwner);

#endif
