/* Error classification and the boxes that tell the user. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "pm/os2.h"

#include "app/globals.h"
#include "diag/err.h"
#include "diag/printf.h"
#include "resources/ids.h"

// Reports failures on two routes: the trace channel and the user's screen. ErrMsg formats its
// caller's text once, traces it, has ShowError trace the system's classification of the code, then
// shows the same text in a box. MessageBox and NotYetImplemented instead load their texts from
// hmodString and trace nothing.
APIRET ShowError(APIRET chkrc)
{
    ULONG ulClass = 0, ulAction = 0, ulLocus = 0;
    APIRET rc = DosErrClass(chkrc, &ulClass, &ulAction, &ulLocus);

    if (rc == NO_ERROR)
        printf("Class: %lu  Action: %lu  Location: %lu\n", ulClass, ulAction, ulLocus);
    else
        printf("DosErrClass rc = %lu\n", rc);
    return rc;
}

VOID ErrMsg(APIRET rc, const char *szFormat, ...)
{
    PCHAR pszText = (PCHAR)malloc(ERR_CCHTEXT);
    va_list args;

    if (pszText == NULL) {
        DosBeep(ERR_BEEPFREQ, ERR_BEEPMS);
        return;
    }
    va_start(args, szFormat);
    // Only a negative result empties the text, since the buffer may then be unwritten. A
    // 1500-character result is kept as its first 1023 characters, of which the trace takes 300.
    if (TraceVFormat(pszText, ERR_CCHTEXT, szFormat, args) < 0)
        pszText[0] = '\0';
    va_end(args);

    /* Output, not a format: a percent sign in a file name stays as it is. */
    printf("%s", pszText);
    ShowError(rc);

    WinAlarm(HWND_DESKTOP, WA_WARNING);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, pszText, NULL, ERR_IDBOX, MB_OK | MB_MOVEABLE);
    // Freed only here because the box reads pszText until the user answers it.
    free(pszText);
}

ULONG MessageBox(HWND hwndOwner, ULONG idMsg, ULONG fsStyle, BOOL fBeep)
{
    CHAR szMsg[ERR_CCHMESSAGE];

    if (WinLoadMessage(hab, hmodString, idMsg, sizeof szMsg, szMsg) == 0) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return MBID_ERROR;
    }
    // Sounded first, as WinMessageBox returns only after the answer.
    if (fBeep)
        WinAlarm(HWND_DESKTOP, WA_ERROR);
    return WinMessageBox(HWND_DESKTOP, hwndOwner, szMsg, NULL, ERR_IDMSGBOX, fsStyle);
}

ULONG NotYetImplemented(HWND hwndOwner)
{
    CHAR szText[ERR_CCHMESSAGE];
    CHAR szTitle[ERR_CCHMESSAGE];

    // Either text missing means no box at all.
    if (WinLoadMessage(hab, hmodString, IDMSG_NOTIMPLEMENTED, sizeof szText, szText) == 0 ||
        WinLoadMessage(hab, hmodString, IDMSG_NOTIMPLEMENTEDTITLE, sizeof szTitle, szTitle) == 0) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return MBID_ERROR;
    }
    WinAlarm(HWND_DESKTOP, WA_ERROR);
    return WinMessageBox(HWND_DESKTOP, hwndOwner, szText, szTitle, ERR_IDMSGBOX, MB_ERROR);
}
