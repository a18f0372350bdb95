/* The file dialog of the attach and request commands, and the frame titles. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "editor/file.h"

#include "app/globals.h"
#include "arealist/MainAreaList.h"
#include "compose/winfunc.h"
#include "dialogs/help.h"
#include "diag/err.h"
#include "msglist/MainMessageList.h"
#include "msglist/msglist.h"
#include "pm/os2.h"
#include "pm/win/pmfiledlg.h"
#include "resources/ids.h"

#include "diag/printf.h"

// Runs the modal file dialog for the attach and request commands and composes the titles of the
// editor and reader frames. Dialog texts, the separator and the editor's name come from the string
// resources in hmodString; a missing dialog text stops the dialog, while a missing title text only
// makes the title plainer. The reader's title is built from the shared pAreaRecord and pMsgRecord,
// the latter used under hmtxpMsg.
#define CCHSEPARATOR        4
#define CCHAREATITLE        128     /* an area name in a title                          */
// The 48 covers the fixed characters of the reader's title and its counts: 12 for "  (", "/", ") "
// and " Total", 30 for three numbers of ten digits, and the closing zero, 43 in all.
#define CCHTITLE            (CCHSTRING_GLOBAL + CCHSEPARATOR + CCHAREATITLE + 48)

/* The dialog's own help button shows the help on choosing a file. */
static MRESULT EXPENTRY FileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_HELP) {
        DisplayHelpPanel(PANEL_FILEDLG);
        return (MRESULT)FALSE;
    }
    return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

BOOL GetFileName(HWND hwnd, char *file, USHORT id)
{
    CHAR szTitle[CCHSTRING_GLOBAL], szOK[CCHSTRING_GLOBAL];
    ULONG idTitle;
    FILEDLG fild;

    switch (id) {
    case IDM_FILEATTACH:
        idTitle = IDS_FILEATTACHTITLE;
        break;
    case IDM_FILEUPDATEREQ:
        idTitle = IDS_FILEUPDREQTITLE;
        break;
    default:
        idTitle = IDS_FILEDLGTITLE;
        break;
    }
    if (WinLoadString(NULLHANDLE, hmodString, idTitle, sizeof szTitle, szTitle) <= 0
        || WinLoadString(NULLHANDLE, hmodString, IDS_FILEDLGOK, sizeof szOK, szOK) <= 0) {
        MessageBox(hwnd, IDMSG_TEXTMISSING, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        return FALSE;
    }

    memset(&fild, 0, sizeof fild);
    fild.cbSize = sizeof fild;
    fild.fl = FDS_OPEN_DIALOG | FDS_CENTER | FDS_HELPBUTTON;
    fild.pszTitle = szTitle;
    fild.pszOKButton = szOK;
    fild.pfnDlgProc = FileDlgProc;
    // An initial name longer than the dialog's buffer is cut, never written past its end.
    snprintf(fild.szFullFile, sizeof fild.szFullFile, "%s", file);
    if (WinFileDlg(HWND_DESKTOP, hwnd, &fild) == NULLHANDLE) {
        printf(TRACE_PREFIX "WinFileDlg failed, lSRC=%li\n", __func__, __LINE__, fild.lSRC);
        return FALSE;
    }
    // Cancelling is no failure of WinFileDlg: it shows only here, and file still holds the
    // caller's name.
    if (fild.lReturn != DID_OK)
        return FALSE;
    snprintf(file, CCHFILENAME, "%s", fild.szFullFile);
    return TRUE;
}

static VOID LoadSeparator(PSZ psz)
{
    // At most three characters fit beside the zero byte; without the resource the names on either
    // side simply run together.
    psz[0] = '\0';
    if (WinLoadString(NULLHANDLE, hmodString, IDS_SEPARATOR, CCHSEPARATOR, psz) <= 0)
        psz[0] = '\0';
}

VOID UpdateEditTitleText(HWND hwnd, PSZ area, BOOL reply)
{
    CHAR szName[CCHSTRING_GLOBAL + 1], szSep[CCHSEPARATOR], szTitle[CCHTITLE];

    (void)reply;
    szName[0] = '\0';
    if (WinLoadString(NULLHANDLE, hmodString, IDS_EDITNAME, CCHSTRING_GLOBAL, szName) <= 0)
        snprintf(szName, sizeof szName, "%s", szEditName);
    LoadSeparator(szSep);
    snprintf(szTitle, sizeof szTitle, "%s%s%s", szName, szSep, area != NULL ? area : "");
    WinSetWindowText(hwnd, szTitle);
}

VOID UpdateTitleText(HWND hwnd)
{
    CHAR szSep[CCHSEPARATOR], szTitle[CCHTITLE];
    PUSERRECORD pArea = pAreaRecord;
    PMSGRECORD pMsg = pMsgRecord;
    CHAR szArea[CCHAREATITLE];
    ULONG vnum = 0;
    BOOL fMsg = FALSE;

    LoadSeparator(szSep);
    if (CheckPtr(pArea, sizeof(USERRECORD)))
        snprintf(szTitle, sizeof szTitle, "%s%s%s", szAppName, szSep,
                 pArea->areadef.Name != NULL ? pArea->areadef.Name : "");
    else
        snprintf(szTitle, sizeof szTitle, "%s", szAppName);
    // Setting a frame's text also sets its title bar, so the longer title bar text has to follow
    // this call.
    WinSetWindowText(hwnd, szTitle);

    /* The record is the list's: read under the mutex that keeps a refill from freeing it. */
    if (hmtxpMsg != NULLHANDLE && WinRequestMutexSem(hmtxpMsg, 1000) == NO_ERROR) {
        // Read again now that the mutex is held, since a refill may have replaced the record
        // meanwhile.
        pMsg = pMsgRecord;
        if (CheckPtr(pMsg, sizeof(MSGRECORD)) && CheckPtr(pMsg->pArea, sizeof(USERRECORD))) {
            // Copied so that the name can be used after the mutex is released.
            snprintf(szArea, sizeof szArea, "%s",
                     pMsg->pArea->areadef.Name != NULL ? pMsg->pArea->areadef.Name : "");
            vnum = pMsg->vnum;
            fMsg = TRUE;
        }
        DosReleaseMutexSem(hmtxpMsg);
    }
    // With vnum 3, AngezeigteNachrichten 120 and MaxMessage 450 the title ends in "  (3/120) 450
    // Total"; without a valid record, or after a second's vain wait, only the program's name
    // shows.
    if (fMsg)
        snprintf(szTitle, sizeof szTitle, "%s%s%s  (%lu/%lu) %lu Total", szAppName, szSep,
                 szArea, (unsigned long)vnum, (unsigned long)AngezeigteNachrichten,
                 (unsigned long)MaxMessage);
    else
        snprintf(szTitle, sizeof szTitle, "%s", szAppName);
    WinSetWindowText(WinWindowFromID(hwnd, FID_TITLEBAR), szTitle);
}
