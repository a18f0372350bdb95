/* The settings and templates dialog (see settings.h). */
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/syspath.h"
#include "compose/message.h"
#include "diag/err.h"
#include "dialogs/settings.h"
#include "dialogs/templedit.h"
#include "resources/ids.h"

#define CXTAB           80      /* major and minor tabs */
#define CYTAB           20
#define CCHPAGETEXT     60      /* a tab or status line text from the string table */

#define QUOTEMARGIN_MIN 50
#define QUOTEMARGIN_MAX 120
#define USEROFFSET_MIN  1
#define USEROFFSET_MAX  10

/* The four template pages, in the notebook's order. */
typedef struct _TEMPLATEPAGE {
    PCSZ pszKey;
    ULONG idTab;
    ULONG idStatus;
    ULONG idEditor;
} TEMPLATEPAGE;

static const TEMPLATEPAGE TemplatePages[] = {
    { TEMPLATE_NEW,     IDS_TABNEW,     IDS_STATUSNEW,     IDC_TEMPLATENEW },
    { TEMPLATE_REPLY,   IDS_TABREPLY,   IDS_STATUSREPLY,   IDC_TEMPLATEREPLY },
    { TEMPLATE_QUOTE,   IDS_TABQUOTE,   IDS_STATUSQUOTE,   IDC_TEMPLATEQUOTE },
    { TEMPLATE_FORWARD, IDS_TABFORWARD, IDS_STATUSFORWARD, IDC_TEMPLATEFORWARD },
};

#define CTEMPLATEPAGES  (sizeof TemplatePages / sizeof TemplatePages[0])

/* The dialog's own state, in its window word QWL_USER: what the notebook was built with. */
typedef struct _SETTINGSDLGDATA {
    HWND hwndBook;
    HWND hwndGeneral;                   /* dialog 1011 on the first page            */
    HWND ahwndEditor[CTEMPLATEPAGES];   /* null for a page that was not built       */
    ULONG ulTurnTo;                     /* the page a turn under way brings on top  */
} SETTINGSDLGDATA, *PSETTINGSDLGDATA;

BOOL MakeSystemPath(PCSZ pszTyped, PSZ pszOut, ULONG cbOut)
{
    size_t cch;

    if (pszOut == NULL || cbOut == 0)
        return FALSE;
    pszOut[0] = '\0';
    if (pszTyped == NULL || pszTyped[0] == '\0') {
        if (cbOut <= strlen(SETTINGS_DEFAULTPATH))
            return FALSE;
        strcpy(pszOut, SETTINGS_DEFAULTPATH);
        return TRUE;
    }
    cch = strlen(pszTyped);
    if (cch + (pszTyped[cch - 1] != '\\') >= cbOut)
        return FALSE;
    memcpy(pszOut, pszTyped, cch);
    if (pszTyped[cch - 1] != '\\')
        pszOut[cch++] = '\\';
    pszOut[cch] = '\0';
    return TRUE;
}

/* Inserts a page with its tab and status line texts; 0 when it cannot be inserted. */
static ULONG InsertPage(HWND hwndBook, ULONG ulPageRef, USHORT fsStyle, USHORT usOrder,
                        ULONG idTab, ULONG idStatus)
{
    CHAR szText[CCHPAGETEXT];
    ULONG ulPage;

    ulPage = LONGFROMMR(WinSendMsg(hwndBook, BKM_INSERTPAGE, MPFROMLONG(ulPageRef),
                                   MPFROM2SHORT(fsStyle | BKA_AUTOPAGESIZE | BKA_STATUSTEXTON,
                                                usOrder)));
    if (ulPage == 0) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("BKM_INSERTPAGE Error\n");
        return 0;
    }
    if (WinLoadString(hab, hmodString, idStatus, sizeof szText, szText) > 0)
        WinSendMsg(hwndBook, BKM_SETSTATUSLINETEXT, MPFROMLONG(ulPage), MPFROMP(szText));
    if (WinLoadString(hab, hmodString, idTab, sizeof szText, szText) > 0)
        WinSendMsg(hwndBook, BKM_SETTABTEXT, MPFROMLONG(ulPage), MPFROMP(szText));
    return ulPage;
}

static VOID FillGeneralPage(HWND hwndPage)
{
    CHAR szPath[CCHMAXPATH_SYSTEM];

    WinSendDlgItemMsg(hwndPage, IDC_QUOTEMARGIN, SPBM_SETLIMITS, MPFROMLONG(QUOTEMARGIN_MAX),
                      MPFROMLONG(QUOTEMARGIN_MIN));
    WinSendDlgItemMsg(hwndPage, IDC_QUOTEMARGIN, SPBM_SETCURRENTVALUE,
                      MPFROMLONG(Settings.QuoteMargin), NULL);
    WinSendDlgItemMsg(hwndPage, IDC_USEROFFSET, SPBM_SETLIMITS, MPFROMLONG(USEROFFSET_MAX),
                      MPFROMLONG(USEROFFSET_MIN));
    WinSendDlgItemMsg(hwndPage, IDC_USEROFFSET, SPBM_SETCURRENTVALUE,
                      MPFROMLONG(Settings.UserOffset), NULL);
    WinSendDlgItemMsg(hwndPage, IDC_SYSTEMPATH, EM_SETTEXTLIMIT,
                      MPFROMSHORT(SETTINGS_CCHPATHFIELD), NULL);
    QuerySystemPath(szPath, sizeof szPath);
    WinSetDlgItemText(hwndPage, IDC_SYSTEMPATH, szPath);
    WinSendDlgItemMsg(hwndPage, IDC_QUOTEID, BM_SETCHECK, MPFROMSHORT(Settings.QuoteID ? 1 : 0),
                      NULL);
}

static VOID BuildNotebook(HWND hwnd, PSETTINGSDLGDATA pData)
{
    HWND hwndBook = pData->hwndBook;
    ULONG ulPage, x;

    WinSendMsg(hwndBook, BKM_SETDIMENSIONS, MPFROM2SHORT(CXTAB, CYTAB), MPFROMSHORT(BKA_MAJORTAB));
    WinSendMsg(hwndBook, BKM_SETDIMENSIONS, MPFROM2SHORT(CXTAB, CYTAB), MPFROMSHORT(BKA_MINORTAB));

    ulPage = InsertPage(hwndBook, 0, BKA_MAJOR, BKA_LAST, IDS_TABGENERAL, IDS_STATUSGENERAL);
    if (ulPage == 0)
        return;
    pData->hwndGeneral = WinLoadDlg(hwndBook, hwnd, NULL, hmodString, IDD_SETTINGSPAGE, NULL);
    if (pData->hwndGeneral == NULLHANDLE) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("WinLoadDlg %u Error\n", IDD_SETTINGSPAGE);
        return;
    }
    FillGeneralPage(pData->hwndGeneral);
    WinSendMsg(hwndBook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(ulPage), MPFROMHWND(pData->hwndGeneral));

    ulPage = InsertPage(hwndBook, 0, BKA_MAJOR, BKA_LAST, IDS_TABTEMPLATES, IDS_STATUSTEMPLATES);
    for (x = 0; x < CTEMPLATEPAGES && ulPage != 0; x++) {
        HWND hwndEditor;

        ulPage = InsertPage(hwndBook, ulPage, BKA_MINOR, BKA_NEXT, TemplatePages[x].idTab,
                            TemplatePages[x].idStatus);
        if (ulPage == 0)
            break;
        hwndEditor = CreateTemplateEditor(hwndBook, hwnd, TemplatePages[x].idEditor);
        if (hwndEditor == NULLHANDLE)
            break;
        if (!LoadTemplate(hwndEditor, TemplatePages[x].pszKey)) {
            WinDestroyWindow(hwndEditor);
            break;
        }
        WinSendMsg(hwndBook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(ulPage), MPFROMHWND(hwndEditor));
        pData->ahwndEditor[x] = hwndEditor;
    }
}

/* The page that came on top takes the focus: the directory on the general page, a template
 * editor itself. A page is shown only once its turn is done, and a hidden window cannot
 * take the focus, so this waits for the turn's end. */
static VOID PageSelected(PSETTINGSDLGDATA pData, PPAGESELECTNOTIFY pNotify)
{
    HWND hwndPage;

    /* The first page comes on top while the notebook is built; the focus stays on Cancel. */
    if (pNotify->ulPageIdNew != pData->ulTurnTo)
        return;
    pData->ulTurnTo = 0;
    hwndPage = HWNDFROMMP(WinSendMsg(pNotify->hwndBook, BKM_QUERYPAGEWINDOWHWND,
                                     MPFROMLONG(pNotify->ulPageIdNew), NULL));
    if (hwndPage == NULLHANDLE)
        return;
    if (WinQueryWindowUShort(hwndPage, QWS_ID) == IDD_SETTINGSPAGE)
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwndPage, IDC_SYSTEMPATH));
    else
        WinSetFocus(HWND_DESKTOP, hwndPage);
}

/* A turn of the notebook. The templates' major page has no window of its own: a turn to it
 * goes on to the first template, or back to the general page when the user pages back
 * from the first template. */
static VOID PageSelectPending(PSETTINGSDLGDATA pData, PPAGESELECTNOTIFY pNotify)
{
    HWND hwndPage;
    ULONG ulNext, ulTarget;

    pData->ulTurnTo = pNotify->ulPageIdNew;

    hwndPage = HWNDFROMMP(WinSendMsg(pNotify->hwndBook, BKM_QUERYPAGEWINDOWHWND,
                                     MPFROMLONG(pNotify->ulPageIdNew), NULL));
    if (hwndPage != NULLHANDLE)
        return;
    ulNext = LONGFROMMR(WinSendMsg(pNotify->hwndBook, BKM_QUERYPAGEID,
                                   MPFROMLONG(pNotify->ulPageIdNew),
                                   MPFROM2SHORT(BKA_NEXT, BKA_MINOR)));
    if (ulNext != 0 && ulNext == pNotify->ulPageIdCur)
        ulTarget = LONGFROMMR(WinSendMsg(pNotify->hwndBook, BKM_QUERYPAGEID,
                                         MPFROMLONG(pNotify->ulPageIdNew),
                                         MPFROM2SHORT(BKA_PREV, BKA_MAJOR)));
    else
        ulTarget = ulNext;
    if (ulTarget == 0)
        return;     /* nothing to go on to: the empty page stays */
    WinSendMsg(pNotify->hwndBook, BKM_TURNTOPAGE, MPFROMLONG(ulTarget), NULL);
}

/* The values of the general page. The BBS directory goes to the profile at once; TRUE in
 * *pfPathChanged when it is another directory than before. */
static VOID TakeOverGeneral(HWND hwndPage, PBOOL pfPathChanged)
{
    CHAR szTyped[CCHMAXPATH_SYSTEM];
    CHAR szPath[CCHMAXPATH_SYSTEM];
    CHAR szOld[CCHMAXPATH_SYSTEM];
    LONG lValue;

    *pfPathChanged = FALSE;
    if (WinSendDlgItemMsg(hwndPage, IDC_QUOTEMARGIN, SPBM_QUERYVALUE, MPFROMP(&lValue),
                          MPFROM2SHORT(0, SPBQ_UPDATEIFVALID)))
        Settings.QuoteMargin = lValue;
    if (WinSendDlgItemMsg(hwndPage, IDC_USEROFFSET, SPBM_QUERYVALUE, MPFROMP(&lValue),
                          MPFROM2SHORT(0, SPBQ_UPDATEIFVALID)))
        Settings.UserOffset = lValue;

    WinQueryDlgItemText(hwndPage, IDC_SYSTEMPATH, SETTINGS_CCHPATHFIELD + 1, szTyped);
    if (MakeSystemPath(szTyped, szPath, sizeof szPath)) {
        QuerySystemPath(szOld, sizeof szOld);
        *pfPathChanged = strcmp(szOld, szPath) != 0;
        SetSystemPath(szPath);
        if (!PrfWriteProfileString(hiniSys, "Settings", "SystemPath", szPath)) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("SystemPath nicht geschrieben: %s\n", szPath);
        }
    }

    Settings.QuoteID = SHORT1FROMMR(WinSendDlgItemMsg(hwndPage, IDC_QUOTEID, BM_QUERYCHECK,
                                                      NULL, NULL)) == 1 ? 1 : 0;
}

static VOID TakeOver(PSETTINGSDLGDATA pData)
{
    BOOL fPathChanged = FALSE;
    LONG x;

    if (pData->hwndGeneral != NULLHANDLE)
        TakeOverGeneral(pData->hwndGeneral, &fPathChanged);
    for (x = (LONG)CTEMPLATEPAGES - 1; x >= 0; x--) {
        if (pData->ahwndEditor[x] != NULLHANDLE)
            SaveTemplate(pData->ahwndEditor[x], TemplatePages[x].pszKey);
    }
    /* The area list still shows the areas of the BBS it was filled from. */
    if (fPathChanged && hwndAreaList != NULLHANDLE)
        WinPostMsg(hwndAreaList, SM_SYSTEMPATHCHANGED, NULL, NULL);
}

MRESULT EXPENTRY SettingsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PSETTINGSDLGDATA pData;

    switch (msg) {
    case WM_INITDLG:
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_CANCEL));
        pData = (PSETTINGSDLGDATA)calloc(1, sizeof(SETTINGSDLGDATA));
        if (pData == NULL)
            return MRFROMLONG(TRUE);
        WinSetWindowPtr(hwnd, QWL_USER, pData);
        pData->hwndBook = WinWindowFromID(hwnd, IDC_NOTEBOOK);
        if (pData->hwndBook != NULLHANDLE)
            BuildNotebook(hwnd, pData);
        /* The dialog is shown only after this message; a hidden window keeps no focus. */
        WinPostMsg(hwnd, SM_SETFOCUS, NULL, NULL);
        return MRFROMLONG(TRUE);

    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == IDC_NOTEBOOK) {
            PPAGESELECTNOTIFY pNotify = (PPAGESELECTNOTIFY)PVOIDFROMMP(mp2);
            pData = (PSETTINGSDLGDATA)WinQueryWindowPtr(hwnd, QWL_USER);
            if (pData == NULL || pNotify == NULL)
                return NULL;
            if (SHORT2FROMMP(mp1) == BKN_PAGESELECTEDPENDING)
                PageSelectPending(pData, pNotify);
            else if (SHORT2FROMMP(mp1) == BKN_PAGESELECTED)
                PageSelected(pData, pNotify);
            return NULL;
        }
        break;

    case WM_COMMAND:
        pData = (PSETTINGSDLGDATA)WinQueryWindowPtr(hwnd, QWL_USER);
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            if (pData != NULL)
                TakeOver(pData);
            WinDismissDlg(hwnd, TRUE);
            return NULL;
        case DID_CANCEL:
            WinDismissDlg(hwnd, FALSE);
            return NULL;
        }
        return NULL;

    case WM_SETFOCUS:
        if (SHORT1FROMMP(mp2))
            WinPostMsg(hwnd, SM_SETFOCUS, NULL, NULL);
        break;

    case SM_SETFOCUS:
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_CANCEL));
        return NULL;

    case WM_DESTROY:
        pData = (PSETTINGSDLGDATA)WinQueryWindowPtr(hwnd, QWL_USER);
        WinSetWindowPtr(hwnd, QWL_USER, NULL);
        free(pData);
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

BOOL ShowSettingsDlg(HWND hwndOwner)
{
    ULONG ulResult;

    ulResult = WinDlgBox(HWND_DESKTOP, hwndOwner, SettingsDlgProc, hmodString, IDD_SETTINGS, NULL);
    if (ulResult == DID_ERROR) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("WinDlgBox %u Error\n", IDD_SETTINGS);
        return FALSE;
    }
    return ulResult == TRUE;
}
