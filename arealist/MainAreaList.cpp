/* The area list window.
 *
 * Entering an area makes it the area of the whole program: the reader takes the record as
 * its current area, the message list refills itself with the area's messages, and the
 * area's number is kept in the settings for the next start. The list is filled and sorted
 * by the background worker; a statistics pass fills in the counters after every refresh.
 *
 * A refresh replaces the records the statistics pass writes into, so while a pass runs (or
 * the fill it follows is still on its way) a refresh is not started, whether it was asked
 * for by the menu or by its key. The records of earlier fills stay valid memory
 * (arealist.h): every window that still points at one keeps a consistent area. */
#include "arealist/MainAreaList.h"
#include "arealist/arealistwnd.h"

#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "compose/winfunc.h"
#include "dialogs/ProfileFunc.h"
#include "msglist/MainMessageList.h"
#include "msglist/msglist.h"
#include "pm/dos/dosmem.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmmenu.h"
#include "resources/ids.h"

#include <atomic>
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

PUSERRECORD pAreaRecord = NULL;
PUSERRECORD pAreaParent = NULL;
PUSERRECORD pAreaChild = NULL;
BOOL UpdateInProgress = FALSE;
HWND hwndAreaListCnr = NULLHANDLE;

AREALISTWND AreaWnd;

#define CCHFONTNAME         136     /* bytes of a font name and size read back           */
#define AREA_XSPLITBAR      25

/* The title of the list before its first fill, from the resource library. */
static CHAR szEmptyTitle[CCHSTRING_GLOBAL];
static CHAR szFont[] = "8.Helv";

/* The views of the list; every one shows the container's title. */
#define AREA_VIEWATTR (CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DRAWICON)

static ULONG AreaViewAttr(USHORT idView)
{
    switch (idView) {
    case IDM_VIEWICON:
        return CV_ICON | CV_FLOW | AREA_VIEWATTR;
    case IDM_VIEWNAME:
        return CV_NAME | CV_FLOW | AREA_VIEWATTR;
    case IDM_VIEWTEXT:
        return CV_TEXT | CV_FLOW | AREA_VIEWATTR;
    default:
        return CV_DETAIL | CV_FLOW | AREA_VIEWATTR;
    }
}

ULONG AreaRecordAttr(PUSERRECORD pRec)
{
    return std::atomic_ref<ULONG>(pRec->recordCore.flRecordAttr).load(std::memory_order_relaxed);
}

static VOID SetCnrTitle(PSZ pszTitle)
{
    AreaWnd.cnrInfo.pszCnrTitle = pszTitle;
    WinSendMsg(AreaWnd.hwndCnr, CM_SETCNRINFO, MPFROMP(&AreaWnd.cnrInfo),
               MPFROMLONG(CMA_CNRTITLE));
}

/* The reader and the message list may not exist (yet): a post to a null window would land
 * in this thread's own queue. */
static VOID PostCommand(HWND hwnd, USHORT idCmd, MPARAM mp2)
{
    if (hwnd != NULLHANDLE)
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(idCmd), mp2);
}

/* The nearest record before (CMA_PREV) or after (CMA_NEXT) pRec in item order that is not
 * filtered out, or null. */
static PUSERRECORD AreaNeighbour(PUSERRECORD pRec, USHORT usCmd)
{
    PUSERRECORD p = pRec;

    do {
        p = (PUSERRECORD)WinSendMsg(AreaWnd.hwndCnr, CM_QUERYRECORD, MPFROMP(p),
                                    MPFROM2SHORT(usCmd, CMA_ITEMORDER));
    } while (p != NULL && p != (PUSERRECORD)-1 && (AreaRecordAttr(p) & CRA_FILTERED));
    return p == (PUSERRECORD)-1 ? NULL : p;
}

/* Takes emphasis fsEmphasis off every record that has it. */
static VOID ClearEmphasis(USHORT fsEmphasis)
{
    PUSERRECORD p;

    while ((p = (PUSERRECORD)WinSendMsg(AreaWnd.hwndCnr, CM_QUERYRECORDEMPHASIS,
                                        MPFROMLONG(CMA_FIRST), MPFROMSHORT(fsEmphasis)))
               != NULL &&
           p != (PUSERRECORD)-1)
        WinSendMsg(AreaWnd.hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(p),
                   MPFROM2SHORT(FALSE, fsEmphasis));
}

/* The pointer test of an entered block or record, with the report of what was found. */
static BOOL EnteredMemory(PVOID pv, ULONG cb, PCSZ pszWhat)
{
    ULONG ul = cb, fl = 0;
    APIRET rc = pv != NULL ? DosQueryMem(pv, &ul, &fl) : ERROR_INVALID_ADDRESS;

    if (rc != NO_ERROR)
        printf(TRACE_PREFIX "QueryMem %s, rc=%lu\n", __func__, __LINE__, pszWhat, rc);
    else
        printf(TRACE_PREFIX "%s, ul=%lu, fl=%08x\n", __func__, __LINE__, pszWhat, ul, fl);
    return CheckPtr(pv, cb);
}

/* CN_ENTER: the record of the block becomes the program's current area. */
static VOID EnterArea(HWND hwnd, PNOTIFYRECORDENTER pNotify)
{
    PUSERRECORD pRec;
    RECTL rcl;

    if (!EnteredMemory(pNotify, sizeof *pNotify, "Selected") ||
        !EnteredMemory(pNotify->pRecord, sizeof(USERRECORD), "Selected->pRecord"))
        return;
    pRec = (PUSERRECORD)pNotify->pRecord;
    pAreaRecord = pRec;
    pAreaParent = AreaNeighbour(pRec, CMA_PREV);
    pAreaChild = AreaNeighbour(pRec, CMA_NEXT);
    ClearEmphasis(CRA_INUSE);
    ClearEmphasis(CRA_CURSORED);

    if (AreaRecordAttr(pRec) & CRA_FILTERED) {
        pAreaRecord = NULL;
        if (pAreaChild != NULL) {
            printf(TRACE_PREFIX "naechster Record gewaehlt\n", __func__, __LINE__);
            PostCommand(hwnd, IDM_MESSAGENEXT, NULL);
        } else if (pAreaParent != NULL) {
            printf(TRACE_PREFIX "vorheriger Record gewaehlt\n", __func__, __LINE__);
            PostCommand(hwnd, IDM_MESSAGEPREV, NULL);
        } else {
            printf(TRACE_PREFIX "Container leer\n", __func__, __LINE__);
            PostCommand(hwndMain, IDM_MESSAGE, NULL);
        }
        return;
    }

    WinSendMsg(AreaWnd.hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(pRec),
               MPFROM2SHORT(TRUE, CRA_INUSE | CRA_CURSORED));
    /* The user may walk off the visible part with the arrow keys. */
    QueryRecordRectl(AreaWnd.hwndCnr, (PRECORDCORE)pRec, &rcl);
    Settings.Message = 0;
    Settings.Area = pRec->areadef.Number;
    if (hwndMain != NULLHANDLE)
        WinSetWindowPtr(hwndMain, QWP_READERAREA, pRec);
    PostCommand(hwndMessageList, IDM_REFRESH, NULL);
    if (WinQueryActiveWindow(HWND_DESKTOP) == WinQueryWindow(hwnd, QW_PARENT))
        PostCommand(hwndMain, IDM_SHOWREADER, NULL);
}

/* Enters a record the window chose itself, as the container's Enter would. */
static VOID EnterRecord(HWND hwnd, PUSERRECORD pRec)
{
    AreaWnd.Notify.pRecord = (PRECORDCORE)pRec;
    WinSendMsg(hwnd, WM_CONTROL, MPFROM2SHORT(ID_AREALISTCNR, CN_ENTER),
               MPFROMP(&AreaWnd.Notify));
}

/* CN_EMPHASIS: the cursor came to another area. */
static VOID CursorMoved(PNOTIFYRECORDEMPHASIS pNotify)
{
    PUSERRECORD pRec;

    if (pNotify == NULL || !(pNotify->fEmphasisMask & CRA_CURSORED))
        return;
    pRec = (PUSERRECORD)pNotify->pRecord;
    if (pRec == NULL || !(AreaRecordAttr(pRec) & CRA_CURSORED))
        return;
    SetCnrTitle(pRec->areadef.Name);
    UpdateLastReadPointer = FALSE;
    Settings.Message = 0;
}

/* TRUE when the fill was asked for. */
static BOOL Refresh(HWND hwnd)
{
    /* The pass of the last refresh writes into the records a new fill would replace, and
     * its record set is this window's until it has ended. */
    if (UpdateInProgress || QueryUpdateThread()) {
        printf(TRACE_PREFIX "update laeuft, kein Refresh\n", __func__, __LINE__);
        return FALSE;
    }
    if (!PostBkThreadMsg(SM_FILLAREALIST, MPFROMHWND(AreaWnd.hwndCnr), MPFROMHWND(hwnd))) {
        printf(TRACE_PREFIX "ERROR: no background worker\n", __func__, __LINE__);
        return FALSE;
    }
    UpdateInProgress = TRUE;
    SetCnrTitle(szRefreshList);
    return TRUE;
}

/* An update (or the fill before it) has ended: a refresh the BBS directory's change asked
 * for meanwhile comes now. */
static VOID UpdateEnded(HWND hwnd)
{
    UpdateInProgress = FALSE;
    if (AreaWnd.fRefreshPending && Refresh(hwnd))
        AreaWnd.fRefreshPending = FALSE;
}

/* SM_SYSTEMPATHCHANGED: the areas are another BBS's now. The records of the old one are
 * not counted on; the new list enters the stored area as the first fill does. */
static VOID SystemPathChanged(HWND hwnd)
{
    AreaWnd.fEnterStored = TRUE;
    AreaWnd.fRefreshPending = TRUE;
    StopUpdateThread();
    /* A pass still running reports its end here, and the refresh follows it. */
    if (!UpdateInProgress && !QueryUpdateThread())
        UpdateEnded(hwnd);
}

static VOID FreeSets(VOID)
{
    free(AreaWnd.SelectionSet);
    free(AreaWnd.UpdateSet);
    AreaWnd.SelectionSet = NULL;
    AreaWnd.UpdateSet = NULL;
    AreaWnd.cSelection = AreaWnd.cSelectionMax = AreaWnd.cUpdate = 0;
}

static BOOL FrameShowing(HWND hwnd)
{
    const ULONG flStyle = WinQueryWindowULong(WinQueryWindow(hwnd, QW_PARENT), QWL_STYLE);
    return (flStyle & WS_VISIBLE) && !(flStyle & WS_MINIMIZED);
}

/* SM_LISTREFRESHED: the worker has filled the list; pSelected is the stored area's record. */
static VOID ListRefreshed(HWND hwnd, PUSERRECORD pSelected)
{
    CNRINFO ci;
    ULONG i = 0;

    SetCnrTitle(szRefreshedList);
    pAreaChild = pAreaParent = pAreaRecord = NULL;
    AreaWnd.Notify.pRecord = (PRECORDCORE)pSelected;
    if (AreaWnd.SelectionSet == NULL || AreaWnd.fEnterStored) {
        /* The first fill enters the area the program worked on last. */
        AreaWnd.fEnterStored = FALSE;
        if (pSelected != NULL) {
            WinPostMsg(hwnd, WM_CONTROL, MPFROM2SHORT(ID_AREALISTCNR, CN_ENTER),
                       MPFROMP(&AreaWnd.Notify));
        } else {
            printf(TRACE_PREFIX "Container leer\n", __func__, __LINE__);
            PostCommand(hwndMain, IDM_MESSAGE, NULL);
        }
    }
    FreeSets();

    memset(&ci, 0, sizeof ci);
    WinSendMsg(AreaWnd.hwndCnr, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
    if (ci.cRecords != 0) {
        AreaWnd.SelectionSet = (PUSERRECORD *)calloc(ci.cRecords + 1, sizeof(PUSERRECORD));
        AreaWnd.UpdateSet = (PUSERRECORD *)calloc(ci.cRecords, sizeof(PUSERRECORD));
        if (AreaWnd.SelectionSet == NULL || AreaWnd.UpdateSet == NULL) {
            FreeSets();
        } else {
            for (PUSERRECORD p = (PUSERRECORD)WinSendMsg(AreaWnd.hwndCnr, CM_QUERYRECORD, NULL,
                                                         MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
                 p != NULL && p != (PUSERRECORD)-1 && i < ci.cRecords;
                 p = (PUSERRECORD)WinSendMsg(AreaWnd.hwndCnr, CM_QUERYRECORD, MPFROMP(p),
                                             MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))
                AreaWnd.SelectionSet[i++] = p;
            AreaWnd.SelectionSet[i] = NULL;
            AreaWnd.cSelection = AreaWnd.cSelectionMax = i;
            WinPostMsg(hwnd, SM_STARTUPDATE, NULL, NULL);
        }
    }
    if (AreaWnd.SelectionSet == NULL) {
        printf(TRACE_PREFIX "SelectionSet == NULL!!!\n", __func__, __LINE__);
        UpdateEnded(hwnd);
    }
    if (FrameShowing(hwnd))
        SetSplitBar(AreaWnd.hwndCnr);
}

/* SM_STARTUPDATE: the counters of the records the last context menu applied to (all of
 * them after a refresh). */
static VOID StartUpdate(HWND hwnd)
{
    /* The counters of a BBS that is no longer the program's are not worth a pass. */
    if (AreaWnd.SelectionSet == NULL || AreaWnd.UpdateSet == NULL || AreaWnd.fRefreshPending) {
        UpdateEnded(hwnd);
        return;
    }
    memcpy(AreaWnd.UpdateSet, AreaWnd.SelectionSet, AreaWnd.cSelection * sizeof(PUSERRECORD));
    AreaWnd.cUpdate = AreaWnd.cSelection;
    UpdateInProgress = CreateUpdateThread(hwnd, AreaWnd.UpdateSet, AreaWnd.cUpdate);
    if (!UpdateInProgress)
        UpdateEnded(hwnd);
}

/* SM_WORKDONE: the counters of the update are in the records. */
static VOID UpdateDone(HWND hwnd)
{
    RECTL rcl;

    if (WinIsWindowVisible(AreaWnd.hwndCnr) && AreaWnd.UpdateSet != NULL && AreaWnd.cUpdate != 0)
        WinSendMsg(AreaWnd.hwndCnr, CM_INVALIDATERECORD, MPFROMP(AreaWnd.UpdateSet),
                   MPFROM2SHORT((USHORT)AreaWnd.cUpdate, CMA_TEXTCHANGED));
    /* An order by the counters holds only once they are known. */
    if (Settings.AreaSort == AREASORT_NEW)
        PostBkThreadMsg(SM_SORTMSGLIST, MPFROMHWND(AreaWnd.hwndCnr), MPFROMP(pfnAreaSort));
    if (pAreaRecord != NULL)
        QueryRecordRectl(AreaWnd.hwndCnr, (PRECORDCORE)pAreaRecord, &rcl);
    printf(TRACE_PREFIX "Zaehler aktualisiert: %lu\n", __func__, __LINE__, AreaWnd.cUpdate);
    UpdateEnded(hwnd);
}

static VOID SetView(USHORT idView)
{
    RECTL rcl;

    AreaWnd.cnrInfo.flWindowAttr = AreaViewAttr(idView);
    WinSendMsg(AreaWnd.hwndCnr, CM_SETCNRINFO, MPFROMP(&AreaWnd.cnrInfo),
               MPFROMLONG(CMA_FLWINDOWATTR));
    if (idView == IDM_VIEWDETAIL)
        SetSplitBar(AreaWnd.hwndCnr);
    if (pAreaRecord != NULL)
        QueryRecordRectl(AreaWnd.hwndCnr, (PRECORDCORE)pAreaRecord, &rcl);
}

static VOID SetSort(BYTE bSort)
{
    Settings.AreaSort = bSort;
    PostBkThreadMsg(SM_SORTMSGLIST, MPFROMHWND(AreaWnd.hwndCnr), MPFROMP(pfnAreaSort));
}

static MRESULT Command(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    const USHORT idCmd = SHORT1FROMMP(mp1);

    switch (idCmd) {
    case IDM_SHOWAREALIST:
    case IDM_SHOWMESSAGELIST:
    case IDM_SHOWREADER:
    case IDM_SHOWEDITOR:
        PostCommand(hwndMain, idCmd, mp2);
        return 0;
    case IDM_VIEWICON:
    case IDM_VIEWNAME:
    case IDM_VIEWTEXT:
    case IDM_VIEWDETAIL:
        SetView(idCmd);
        return 0;
    case IDM_SORTNUMBER:
        SetSort(AREASORT_DEFINED);
        return 0;
    case IDM_SORTAREANAME:
        SetSort(AREASORT_NAME);
        return 0;
    case IDM_SORTDESCRIPTION:
        SetSort(AREASORT_DESCRIPTION);
        return 0;
    case IDM_SORTNEW:
        SetSort(AREASORT_NEW);
        return 0;
    case IDM_SORTVISIBLE:
        SetSort(AREASORT_NUMBER);
        return 0;
    case IDM_REFRESH:
        Refresh(hwnd);
        return 0;
    case IDM_UPDATECOUNTERS:
        /* A running update still writes the set of the last one. */
        if (UpdateInProgress) {
            printf(TRACE_PREFIX "update laeuft schon\n", __func__, __LINE__);
            return 0;
        }
        WinPostMsg(hwnd, SM_STARTUPDATE, NULL, NULL);
        return 0;
    case IDM_EXIT:
        WinPostMsg(hwnd, WM_CLOSE, NULL, NULL);
        return 0;
    case IDM_MESSAGE:
        EnterRecord(hwnd, pAreaRecord);
        return 0;
    case IDM_MESSAGENEXT:
        EnterRecord(hwnd, pAreaChild);
        return 0;
    case IDM_MESSAGEPREV:
        EnterRecord(hwnd, pAreaParent);
        return 0;
    }
    return WinDefWindowProc(hwnd, WM_COMMAND, mp1, mp2);
}

static MRESULT Create(HWND hwnd)
{
    /* The font given at creation is the container's before it first paints. */
#pragma pack(push, 1)
    struct {
        ULONG cb;
        ULONG id;
        ULONG cbValue;
        CHAR szValue[sizeof szFont];
    } pp;
#pragma pack(pop)
    CHAR szCurrentFont[CCHFONTNAME];
    ULONG idFound = 0;
    PFNWP pfnOld;
    HWND hwndCnr;

    static_assert(sizeof pp == 3 * sizeof(ULONG) + sizeof szFont, "presentation parameters");
    memset(&AreaWnd, 0, sizeof AreaWnd);
    pAreaRecord = pAreaParent = pAreaChild = NULL;
    UpdateInProgress = FALSE;

    habAreaList = WinQueryAnchorBlock(hwnd);
    pp.cb = sizeof pp - sizeof pp.cb;
    pp.id = PP_FONTNAMESIZE;
    pp.cbValue = sizeof szFont;
    memcpy(pp.szValue, szFont, sizeof szFont);
    hwndCnr = WinCreateWindow(hwnd, WC_CONTAINER, "",
                              WS_VISIBLE | CCS_MINIRECORDCORE | CCS_READONLY | CCS_AUTOPOSITION |
                                  CCS_EXTENDSEL,
                              0, 0, 0, 0, hwnd, HWND_TOP, ID_AREALISTCNR, NULL, &pp);
    if (hwndCnr == NULLHANDLE)
        return (MRESULT)TRUE;
    AreaWnd.hwndCnr = hwndAreaListCnr = hwndCnr;

    pfnOld = WinSubclassWindow(hwndCnr, CnrListWndProc);
    WinSendMsg(hwndCnr, SM_SETOLDWNDPROC, MPFROMP((PVOID)pfnOld), NULL);
    /* Set again, the font reaches the subclass as a change: it keeps it and fits the icons
     * to it. */
    if (!SetPresParam(hwndCnr, 0, hiniWin) &&
        WinQueryPresParam(hwndCnr, PP_FONTNAMESIZE, 0, &idFound, sizeof szCurrentFont,
                          szCurrentFont, 0) != 0) {
        szCurrentFont[sizeof szCurrentFont - 1] = '\0';
        WinSetPresParam(hwndCnr, PP_FONTNAMESIZE, strlen(szCurrentFont) + 1, szCurrentFont);
    }

    AreaWnd.cnrInfo.cb = sizeof AreaWnd.cnrInfo;
    AreaWnd.cnrInfo.xVertSplitbar = AREA_XSPLITBAR;
    AreaWnd.cnrInfo.pSortRecord = (PVOID)pfnAreaSort;
    if (WinLoadString(WinQueryAnchorBlock(hwndCnr), hmodString, IDS_EMPTYLIST, sizeof szEmptyTitle,
                      szEmptyTitle) == 0)
        szEmptyTitle[0] = '\0';
    AreaWnd.cnrInfo.pszCnrTitle = szEmptyTitle;
    AreaWnd.cnrInfo.flWindowAttr = AreaViewAttr(IDM_VIEWDETAIL);
    WinSendMsg(hwndCnr, CM_SETCNRINFO, MPFROMP(&AreaWnd.cnrInfo),
               MPFROMLONG(CMA_XVERTSPLITBAR | CMA_PSORTRECORD | CMA_FLWINDOWATTR | CMA_CNRTITLE));
    AreaWnd.Notify.hwndCnr = hwndCnr;
    AreaWnd.Notify.fKey = 0;
    return (MRESULT)FALSE;
}

static VOID Paint(HWND hwnd)
{
    RECTL rcl;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);

    WinFillRect(hps, &rcl, CLR_BACKGROUND);
    WinEndPaint(hps);
}

MRESULT EXPENTRY AreaListWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE:
        return Create(hwnd);

    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) != ID_AREALISTCNR)
            break;
        switch (SHORT2FROMMP(mp1)) {
        case CN_ENTER:
            EnterArea(hwnd, (PNOTIFYRECORDENTER)PVOIDFROMMP(mp2));
            break;
        case CN_EMPHASIS:
            CursorMoved((PNOTIFYRECORDEMPHASIS)PVOIDFROMMP(mp2));
            break;
        case CN_CONTEXTMENU:
            AreaContextMenu(hwnd, (PUSERRECORD)PVOIDFROMMP(mp2));
            break;
        }
        return 0;

    case WM_COMMAND:
        return Command(hwnd, mp1, mp2);

    case WM_INITMENU:
        AreaInitMenu(hwnd, SHORT1FROMMP(mp1), HWNDFROMMP(mp2));
        return 0;

    case WM_MENUEND:
        if (SHORT1FROMMP(mp1) == FID_MENU) {
            /* A menu that was ended early has no emphasis left to take off. */
            if (HWNDFROMMP(mp2) == AreaWnd.hPopupMenu)
                AreaMenuEnd(hwnd, HWNDFROMMP(mp2));
            else if (WinIsWindow(NULLHANDLE, HWNDFROMMP(mp2)))
                WinDestroyWindow(HWNDFROMMP(mp2));
        }
        return 0;

    case SM_LISTREFRESHED:
        /* A fill that a newer request overtook: its records are gone again, the newer
         * fill's notice follows. */
        if (!IsCurrentFill(hwnd, LONGFROMMP(mp2))) {
            printf(TRACE_PREFIX "alte Fuellung ignoriert\n", __func__, __LINE__);
            return 0;
        }
        ListRefreshed(hwnd, (PUSERRECORD)PVOIDFROMMP(mp1));
        return 0;

    case SM_STARTUPDATE:
        StartUpdate(hwnd);
        return 0;

    case SM_SYSTEMPATHCHANGED:
        SystemPathChanged(hwnd);
        return 0;

    case SM_WORKDONE:
        UpdateDone(hwnd);
        return 0;

    case WM_SIZE:
        WinSetWindowPos(AreaWnd.hwndCnr, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2),
                        SWP_MOVE | SWP_SIZE);
        return 0;

    case WM_MINMAXFRAME: {
        /* A restore here comes without SWP_SHOW: the frame shows already or is shown next. */
        PSWP pswp = (PSWP)PVOIDFROMMP(mp1);
        if (pswp != NULL && (pswp->fl & SWP_RESTORE))
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_VIEWDETAIL), NULL);
        break;
    }

    case WM_CLOSE:
        printf(TRACE_PREFIX "WM_CLOSE\n", __func__, __LINE__);
        WinShowWindow(WinQueryWindow(hwnd, QW_PARENT), FALSE);
        PostCommand(hwndMain, IDM_SHOWREADER, NULL);
        return 0;

    case WM_SAVEAPPLICATION:
        printf(TRACE_PREFIX "WM_SAVEAPPLICATION\n", __func__, __LINE__);
        if (SaveWindowPos(WinQueryWindow(hwnd, QW_PARENT), hiniWin))
            printf(TRACE_PREFIX "Position gesichert\n", __func__, __LINE__);
        else
            printf(TRACE_PREFIX "Position NICHT gesichert\n", __func__, __LINE__);
        return 0;

    case WM_DESTROY:
        printf(TRACE_PREFIX "WM_DESTROY\n", __func__, __LINE__);
        if (AreaWnd.hPopupMenu != NULLHANDLE)
            WinDestroyWindow(AreaWnd.hPopupMenu);
        AreaWnd.hPopupMenu = NULLHANDLE;
        FreeSets();
        hwndAreaListCnr = NULLHANDLE;
        break;

    case WM_PRESPARAMCHANGED:
        SavePresParam(hwnd, 0, LONGFROMMP(mp1), hiniWin);
        break;

    case WM_PAINT:
        Paint(hwnd);
        return 0;

    case WM_SETFOCUS:
        /* Only the focus coming here moves on: a focus leaving for another window stays
         * there. */
        if (SHORT1FROMMP(mp2))
            WinPostMsg(hwnd, SM_SETFOCUS, NULL, NULL);
        return 0;

    case SM_SETFOCUS:
        WinSetFocus(HWND_DESKTOP, AreaWnd.hwndCnr);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
