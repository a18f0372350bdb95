/* Online help and the product information (see help.h). */
#include <stdio.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/smmsg.h"
#include "diag/err.h"
#include "dialogs/dlg.h"
#include "dialogs/help.h"
#include "msgbase/readwrite.h"
#include "resources/ids.h"

// Online help for the whole program runs through one help manager instance, and fHelpEnabled
// decides whether anything may be sent to it. InitHelp has to succeed before AssociateHelp or a
// help request has an effect, since these return at once while the flag is FALSE.
// DestroyHelpInstance closes that gate again and is also the clean-up path of InitHelp. The
// tutorial text and the product information dialog do not use the instance; they come straight
// from the resources in hmodString.
#define CCHHELPTEXT     20      /* the help window's title and the library's name */
#define CCHVERSION      32

HWND hwndHelpInstance = NULLHANDLE;
BOOL fHelpEnabled = FALSE;

// Static because HELPINIT carries only pointers to the two texts, which stay valid this way after
// InitHelp has returned.
static CHAR szWindowTitle[CCHHELPTEXT];
static CHAR szLibName[CCHHELPTEXT];

VOID InitHelp(VOID)
{
    HELPINIT hinit;

    // Cleared first, so that every early return below leaves help disabled.
    fHelpEnabled = FALSE;
    // A length of 0 means failure, so an empty string counts as missing too.
    if (WinLoadString(hab, hmodString, IDS_HELPTITLE, sizeof szWindowTitle, szWindowTitle) == 0
        || WinLoadString(hab, hmodString, IDS_HELPLIBRARY, sizeof szLibName, szLibName) == 0) {
        MessageBox(hwndMain, IDMSG_TEXTMISSING, MB_OK | MB_ERROR, FALSE);
        return;
    }
    /* A second set-up replaces the first instead of leaving it behind. */
    DestroyHelpInstance();

    memset(&hinit, 0, sizeof hinit);
    hinit.cb = sizeof hinit;
    // The table is named by resource id, not by address, so hmodHelpTableModule must name the
    // module that holds it.
    hinit.phtHelpTable = MAKEHELPTABLEID(IDH_HELPTABLE);
    hinit.hmodHelpTableModule = hmodString;
    hinit.hmodAccelActionBarModule = hmodString;
    hinit.pszHelpWindowTitle = szWindowTitle;
    hinit.fShowPanelId = CMIC_SHOW_PANEL_ID;
    hinit.pszHelpLibraryName = szLibName;
    hwndHelpInstance = WinCreateHelpInstance(hab, &hinit);
    // Creation can report an error in ulReturnCode although a handle came back, so both are tested
    // and a half-made instance is destroyed.
    if (hwndHelpInstance == NULLHANDLE || hinit.ulReturnCode != 0) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("WinCreateHelpInstance Error rc=0x%08lx\n", hinit.ulReturnCode);
        DestroyHelpInstance();
        MessageBox(hwndMainFrame, IDMSG_NOHELP, MB_OK | MB_ERROR, TRUE);
        return;
    }
    if (!WinAssociateHelpInstance(hwndHelpInstance, hwndMainFrame)) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("WinAssociateHelpInstance Error\n");
        MessageBox(hwndMainFrame, IDMSG_NOHELP, MB_OK | MB_ERROR, TRUE);
        return;
    }
    fHelpEnabled = TRUE;
}

VOID AssociateHelp(HWND hwndFrame)
{
    if (!fHelpEnabled || hwndFrame == NULLHANDLE)
        return;
    // A failure is only traced: help stays enabled for the other frames.
    if (!WinAssociateHelpInstance(hwndHelpInstance, hwndFrame)) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("WinAssociateHelpInstance Error hwnd=0x%08lx\n", (ULONG)hwndFrame);
    }
}

VOID DestroyHelpInstance(VOID)
{
    fHelpEnabled = FALSE;
    if (hwndHelpInstance != NULLHANDLE) {
        WinDestroyHelpInstance(hwndHelpInstance);
        hwndHelpInstance = NULLHANDLE;
    }
}

/* A request to the help instance; an error answer is shown with message 13. */
static VOID HelpRequest(ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (!fHelpEnabled)
        return;
    // The help manager answers 0 for success and an error code otherwise.
    if (LONGFROMMR(WinSendMsg(hwndHelpInstance, msg, mp1, mp2)) != 0)
        MessageBox(hwndMain, IDMSG_HELPFAILED, MB_OK | MB_ERROR, FALSE);
}

VOID HelpUsingHelp(VOID)
{
    // Panel id 0 asks for the help manager's own panel on using help.
    HelpRequest(HM_DISPLAY_HELP, MPFROMLONG(0), MPFROMSHORT(HM_RESOURCEID));
}

VOID HelpGeneral(VOID)
{
    HelpRequest(HM_EXT_HELP, NULL, NULL);
}

VOID HelpKeys(VOID)
{
    HelpRequest(HM_KEYS_HELP, NULL, NULL);
}

VOID HelpIndex(VOID)
{
    HelpRequest(HM_HELP_INDEX, NULL, NULL);
}

VOID HelpTutorial(VOID)
{
    CHAR szMsg[ERR_CCHMESSAGE];
    CHAR szTitle[CCHSTRING_GLOBAL];

    if (WinLoadMessage(hab, hmodString, IDMSG_TUTORIAL, sizeof szMsg, szMsg) == 0
        || WinLoadString(hab, hmodString, IDS_TUTORIALTITLE, sizeof szTitle, szTitle) == 0) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return;
    }
    WinMessageBox(HWND_DESKTOP, hwndMain, szMsg, szTitle, ERR_IDMSGBOX, MB_OK | MB_INFORMATION);
}

VOID HelpProductInfo(VOID)
{
    WinDlgBox(HWND_DESKTOP, hwndMainFrame, ProductInfoDlgProc, hmodString, IDD_PRODUCTINFO, NULL);
}

VOID DisplayHelpPanel(ULONG id)
{
    if (!fHelpEnabled)
        return;
    if (LONGFROMMR(WinSendMsg(hwndHelpInstance, HM_DISPLAY_HELP, MPFROMLONG(id),
                              MPFROMSHORT(HM_RESOURCEID))) != 0)
        MessageBox(hwndMainFrame, IDMSG_HELPFAILED, MB_OK | MB_ERROR, TRUE);
}

VOID QueryProductVersion(PSZ pszBuf, ULONG cbBuf)
{
    if (pszBuf == NULL || cbBuf == 0)
        return;
    // The minor number is padded to two digits: 0, 60 and 2 give "v0.60 rev 2", while a minor of 5
    // gives "v0.05". Longer text is cut to cbBuf with its zero byte.
    snprintf(pszBuf, cbBuf, "v%u.%02u rev %u", MSG_VERSION_MAJOR, MSG_VERSION_MINOR,
             PRODUCT_REVISION);
}

MRESULT EXPENTRY ProductInfoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    CHAR szVersion[CCHVERSION];

    switch (msg) {
    case WM_INITDLG:
        SetSysMenu(hwnd);
        QueryProductVersion(szVersion, sizeof szVersion);
        WinSetDlgItemText(hwnd, IDC_VERSION, szVersion);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_OK));
        /* The dialog is shown only after this message; a hidden window keeps no focus. */
        WinPostMsg(hwnd, SM_SETFOCUS, NULL, NULL);
        // TRUE tells the system that the focus was set here, so it does not choose a control
        // itself.
        return MRFROMLONG(TRUE);

    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == DID_OK) {
            WinDismissDlg(hwnd, TRUE);
            return NULL;
        }
        // Other commands, such as DID_CANCEL from Esc, go on to WinDefDlgProc, which dismisses the
        // dialog.
        break;

    case WM_SETFOCUS:
        // Posted, not done here, because the focus change is still under way during WM_SETFOCUS.
        if (SHORT1FROMMP(mp2))
            WinPostMsg(hwnd, SM_SETFOCUS, NULL, NULL);
        break;

    case SM_SETFOCUS:
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_OK));
        return NULL;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
