/* The message list window: its container, the refill, entering an entry, the neighbours,
 * the cursor and the selection, and the window's own messages. Its commands and menus are
 * in msgcmds.cpp.
 *
 * A refill frees every record of the list. From the refill request on, nothing the window
 * holds may name a record any more: the current message and its neighbours are cleared
 * with the record mutex held, the selection sets are dropped, and an enter notification the
 * window posted before the request is ignored when it arrives (the records' generation has
 * moved on). The sets come back, from the container's own selection, when the worker's
 * notification of that very fill arrives. */
#include <atomic>
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "compose/winfunc.h"
#include "dialogs/ProfileFunc.h"
#include "msgbase/readwrite.h"
#include "msglist/bulk.h"
#include "msglist/MainMessageList.h"
#include "msglist/msgstatus.h"
#include "msglist/msgwnd.h"
#include "resources/ids.h"

PMSGRECORD pMsgRecord, pMsgParent, pMsgChild;
BOOL UpdateLastReadPointer;
HWND hwndMessageListCnr;

MSGLISTWND mlw;

/* The title of the list before its first fill, from the resource library. */
static CHAR szEmptyTitle[CCHSTRING_GLOBAL];
static CHAR szFont[] = "8.Helv";

#define MSGLIST_CCHFONT     136
#define MSGLIST_TREEINDENT  50
#define MSGLIST_TREELINE    2

static VOID SetLastReadFlag(BOOL f)
{
    std::atomic_ref<BOOL>(UpdateLastReadPointer).store(f, std::memory_order_relaxed);
}

static BOOL QueryLastReadFlag(VOID)
{
    return std::atomic_ref<BOOL>(UpdateLastReadPointer).load(std::memory_order_relaxed);
}

static ULONG RecordAttr(PMSGRECORD p)
{
    return std::atomic_ref<ULONG>(p->recordCore.flRecordAttr).load(std::memory_order_relaxed);
}

/* ---- the reader --------------------------------------------------------------------------- */

VOID SetReaderMessage(PMSGRECORD pRec)
{
    if (hwndMain != NULLHANDLE)
        WinSetWindowPtr(hwndMain, QWP_READERMSG, pRec);
}

static VOID TellReader(USHORT idCmd, ULONG ul)
{
    if (hwndMain != NULLHANDLE)
        WinPostMsg(hwndMain, WM_COMMAND, MPFROMSHORT(idCmd), MPFROMLONG(ul));
}

/* The reader has no current message any more. */
static VOID ReaderLosesMessage(VOID)
{
    SetReaderMessage(NULL);
    TellReader(IDM_MESSAGE, 0);
}

/* The record mutex exists once the reader window is made; before that no other thread
 * holds a record. */
static BOOL LockRecords(ULONG ulTimeout)
{
    APIRET rc = hmtxpMsg != NULLHANDLE ? WinRequestMutexSem(hmtxpMsg, ulTimeout) : NO_ERROR;

    if (rc != NO_ERROR) {
        printf(TRACE_PREFIX "ERROR WinRequestMutexSem pMsg\n", __func__, __LINE__);
        return FALSE;
    }
    return TRUE;
}

static VOID UnlockRecords(VOID)
{
    if (hmtxpMsg != NULLHANDLE)
        DosReleaseMutexSem(hmtxpMsg);
}

/* ---- entering ------------------------------------------------------------------------------ */

VOID SendEnter(HWND hwnd, PMSGRECORD pRec)
{
    NOTIFYRECORDENTER nre;

    nre.hwndCnr = mlw.hwndCnr;
    nre.fKey = 0;
    nre.pRecord = (PRECORDCORE)pRec;
    WinSendMsg(hwnd, WM_CONTROL, MPFROM2SHORT(ID_MESSAGELISTCNR, CN_ENTER), MPFROMP(&nre));
}

VOID PostEnter(HWND hwnd, PMSGRECORD pRec)
{
    PMSGNOTIFY pn = &mlw.aNotify[mlw.iNotify++ % MSGLIST_CNOTIFY];

    pn->nre.hwndCnr = mlw.hwndCnr;
    pn->nre.fKey = 0;
    pn->nre.pRecord = (PRECORDCORE)pRec;
    pn->ulRecords = mlw.ulRecords;
    WinPostMsg(hwnd, WM_CONTROL, MPFROM2SHORT(ID_MESSAGELISTCNR, CN_ENTER), MPFROMP(&pn->nre));
}

/* The window's own posted notification, or null for one that came from elsewhere. */
static PMSGNOTIFY OwnNotify(PVOID p)
{
    for (ULONG i = 0; i < MSGLIST_CNOTIFY; i++)
        if (p == &mlw.aNotify[i].nre)
            return &mlw.aNotify[i];
    return NULL;
}

PMSGRECORD QueryEndRecord(HWND hwndCnr, USHORT cma)
{
    PMSGRECORD p = (PMSGRECORD)PVOIDFROMMR(WinSendMsg(hwndCnr, CM_QUERYRECORD, NULL,
                                                      MPFROM2SHORT(cma, CMA_ITEMORDER)));
    return p == (PMSGRECORD)-1 ? NULL : p;
}

static MRESULT EnterRecord(HWND hwnd, PNOTIFYRECORDENTER pnre, MPARAM mp1, MPARAM mp2)
{
    PMSGNOTIFY pOwn = OwnNotify(pnre);
    PMSGRECORD pRec;
    RECTL rcl;

    /* What names a record of an older generation names nothing now. */
    if (pOwn != NULL && pOwn->ulRecords != mlw.ulRecords) {
        printf(TRACE_PREFIX "enter of a former fill dropped\n", __func__, __LINE__);
        return 0;
    }
    if (pOwn == NULL && mlw.fFilling) {
        printf(TRACE_PREFIX "list is being filled\n", __func__, __LINE__);
        return 0;
    }
    if (!CheckPtr(pnre, sizeof(NOTIFYRECORDENTER))
        || !CheckPtr(pnre->pRecord, sizeof(MSGRECORD))) {
        printf(TRACE_PREFIX "Area Leer ???\n", __func__, __LINE__);
        ReaderLosesMessage();
        return 0;
    }
    pRec = (PMSGRECORD)pnre->pRecord;

    /* The cursor is not taken off here: the container moves it to the new entry below and
     * tells the entry that loses it first, without looking for it through the list. */
    if (pMsgRecord != NULL)
        WinSendMsg(mlw.hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(pMsgRecord),
                   MPFROM2SHORT(FALSE, CRA_INUSE));
    if (!LockRecords(MSGLIST_MUTEXWAIT))
        return WinDefWindowProc(hwnd, WM_CONTROL, mp1, mp2);
    pMsgRecord = pRec;
    /* The same address may hold a new record: the neighbours are always looked up anew. */
    mlw.pLast = NULL;
    UnlockRecords();

    WinSendMsg(hwnd, WM_TIMER, MPFROMLONG(mlw.tCheckRecord), NULL);

    if (RecordAttr(pRec) & CRA_FILTERED) {
        printf(TRACE_PREFIX "selektierter Record gefiltert\n", __func__, __LINE__);
        if (pMsgChild != NULL) {
            SetReaderMessage(NULL);
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_MESSAGENEXT), NULL);
        } else if (pMsgParent != NULL) {
            SetReaderMessage(NULL);
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_MESSAGEPREV), NULL);
        } else {
            printf(TRACE_PREFIX "Container leer\n", __func__, __LINE__);
            if (LockRecords(MSGLIST_MUTEXWAIT)) {
                pMsgRecord = NULL;
                UnlockRecords();
            }
            ReaderLosesMessage();
        }
        return 0;
    }

    QueryRecordRectl(mlw.hwndCnr, (PRECORDCORE)pRec, &rcl);
    WinSendMsg(mlw.hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(pRec),
               MPFROM2SHORT(TRUE, CRA_INUSE | CRA_CURSORED));
    SetReaderMessage(pRec);
    if (WinQueryActiveWindow(HWND_DESKTOP) == hwndMessageListFrame)
        TellReader(IDM_SHOWREADER, 0);
    TellReader(IDM_MESSAGE, pRec->num);
    return 0;
}

/* ---- the neighbours ----------------------------------------------------------------------- */

static PMSGRECORD ShownNeighbour(PMSGRECORD p, USHORT cma)
{
    for (;;) {
        p = (PMSGRECORD)PVOIDFROMMR(WinSendMsg(mlw.hwndCnr, CM_QUERYRECORD, MPFROMP(p),
                                               MPFROM2SHORT(cma, CMA_ITEMORDER)));
        if (p == NULL || p == (PMSGRECORD)-1)
            return NULL;
        if (!(RecordAttr(p) & CRA_FILTERED))
            return p;
    }
}

static VOID CheckRecord(HWND hwnd)
{
    WinStartTimer(mlw.hab, hwnd, ID_CHECKRECORDTIMER, MSGLIST_TIMERMS);
    if (!LockRecords(SEM_IMMEDIATE_RETURN))
        return;
    if (pMsgRecord != mlw.pLast) {
        mlw.pLast = pMsgParent = pMsgChild = pMsgRecord;
        if (pMsgRecord != NULL) {
            pMsgParent = ShownNeighbour(pMsgRecord, CMA_PREV);
            pMsgChild = ShownNeighbour(pMsgRecord, CMA_NEXT);
        }
    }
    UnlockRecords();
}

/* ---- cursor and selection ------------------------------------------------------------------ */

static VOID SetListTitle(PCSZ psz)
{
    CNRINFO ci;

    PSZ pszTitle;

    /* The container is given a text of the window's own, never a record's. The worker sets
     * the title it found back after its work, from the text it was given, so a text is not
     * written again while the worker may still read it: each title goes into the next of
     * several buffers. */
    pszTitle = mlw.aszTitle[mlw.iTitle++ % MSGLIST_CTITLES];
    strncpy(pszTitle, psz != NULL ? psz : "", MSGLIST_CCHTITLE - 1);
    pszTitle[MSGLIST_CCHTITLE - 1] = '\0';
    memset(&ci, 0, sizeof ci);
    ci.cb = sizeof ci;
    ci.pszCnrTitle = pszTitle;
    WinSendMsg(mlw.hwndCnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_CNRTITLE));
}

static VOID MarkRead(PMSGRECORD pRec)
{
    XMSG xmsgWanted;

    SetLastReadPointer(pRec->pArea, Settings.Message);
    if (pRec->xmsg.Extra3 != 0)
        return;
    xmsgWanted = pRec->xmsg;
    xmsgWanted.Extra3 = 1;
    if (!SetMessageStatus(pRec, &xmsgWanted))
        printf(TRACE_PREFIX " fehler beim 'gelesen' setzen!\n", __func__, __LINE__);
}

static MRESULT EmphasisChanged(HWND hwnd, PNOTIFYRECORDEMPHASIS pne, MPARAM mp1, MPARAM mp2)
{
    PMSGRECORD pRec;
    ULONG fl, i;

    /* The block is the container's own for the call; only the record is the list's. */
    if (pne == NULL || !CheckPtr(pne->pRecord, sizeof(MSGRECORD)))
        return 0;
    pRec = (PMSGRECORD)pne->pRecord;
    fl = RecordAttr(pRec);

    if (pne->fEmphasisMask & CRA_CURSORED) {
        if (fl & CRA_CURSORED) {
            std::atomic_ref<ULONG>(Settings.Message).store(pRec->num, std::memory_order_relaxed);
            SetListTitle(pRec->subj);
            printf(TRACE_PREFIX " +++ %s = %i\n", __func__, __LINE__, pRec->subj,
                   (int)pRec->num);
            /* Only the user's moves mark read, never the fill's own cursor. */
            if (QueryLastReadFlag() && !mlw.fFilling)
                MarkRead(pRec);
        } else {
            /* Leaving an entry the user never saw (the fill chose one the filter hides, and
             * the list went on to its neighbour) is no move of the user's. */
            if (!mlw.fFilling && !(fl & CRA_FILTERED))
                SetLastReadFlag(TRUE);
            printf(TRACE_PREFIX " --- %s = %i\n", __func__, __LINE__, pRec->subj,
                   (int)pRec->num);
        }
    }

    if (pne->fEmphasisMask & CRA_SELECTED) {
        if (mlw.SelectionSet == NULL || mlw.fFilling)
            return WinDefWindowProc(hwnd, WM_CONTROL, mp1, mp2);
        i = pRec->num - 1;
        if (pRec->num != 0 && i < mlw.cSelectionMax) {
            if (fl & CRA_SELECTED) {
                if (mlw.SelectionSet[i] == NULL)
                    mlw.cSelection++;
                mlw.SelectionSet[i] = pRec;
            } else if (mlw.SelectionSet[i] != NULL) {
                mlw.SelectionSet[i] = NULL;
                if (mlw.cSelection > 0)
                    mlw.cSelection--;
            }
        }
    }
    return 0;
}

/* ---- refilling ------------------------------------------------------------------------------ */

/* The sets come from the platform's allocator: the pointer test that every use of a set
 * makes answers for such a block exactly. */
static PMSGRECORD *AllocSet(ULONG c)
{
    PVOID p = NULL;

    if (DosAllocMem(&p, c * sizeof(PMSGRECORD), PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR)
        return NULL;
    memset(p, 0, c * sizeof(PMSGRECORD));
    return (PMSGRECORD *)p;
}

static VOID FreeSets(VOID)
{
    if (mlw.SelectionSet != NULL)
        DosFreeMem(mlw.SelectionSet);
    if (mlw.UpdateSet != NULL)
        DosFreeMem(mlw.UpdateSet);
    mlw.SelectionSet = mlw.UpdateSet = NULL;
    mlw.cSelectionMax = mlw.cSelection = mlw.cUpdate = 0;
    mlw.compare = mlw.differ = FALSE;
}

/* One entry per record of the fill, all null, then the entries the container shows
 * selected: the fill's own selection came before the sets existed. */
static VOID MakeSets(VOID)
{
    CNRINFO ci;
    PMSGRECORD p;

    FreeSets();
    memset(&ci, 0, sizeof ci);
    WinSendMsg(mlw.hwndCnr, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
    if (ci.cRecords == 0)
        return;
    mlw.SelectionSet = AllocSet(ci.cRecords);
    mlw.UpdateSet = AllocSet(ci.cRecords);
    if (mlw.SelectionSet == NULL || mlw.UpdateSet == NULL) {
        FreeSets();
        return;
    }
    mlw.cSelectionMax = ci.cRecords;
    for (p = (PMSGRECORD)PVOIDFROMMR(WinSendMsg(mlw.hwndCnr, CM_QUERYRECORDEMPHASIS,
                                                MPFROMP((PVOID)CMA_FIRST),
                                                MPFROMSHORT(CRA_SELECTED)));
         p != NULL && p != (PMSGRECORD)-1;
         p = (PMSGRECORD)PVOIDFROMMR(WinSendMsg(mlw.hwndCnr, CM_QUERYRECORDEMPHASIS,
                                                MPFROMP(p), MPFROMSHORT(CRA_SELECTED)))) {
        if (p->num != 0 && p->num - 1 < mlw.cSelectionMax && mlw.SelectionSet[p->num - 1] == NULL) {
            mlw.SelectionSet[p->num - 1] = p;
            mlw.cSelection++;
        }
    }
}

VOID RefreshList(HWND hwnd)
{
    /* A bulk dialog holds the records it was given, also before its worker runs. */
    if (BulkOperationRunning()) {
        printf(TRACE_PREFIX "bulk operation running, no refresh\n", __func__, __LINE__);
        return;
    }
    if (!LockRecords(MSGLIST_MUTEXWAIT))
        return;
    pMsgChild = pMsgParent = pMsgRecord = NULL;
    mlw.pLast = NULL;
    SetReaderMessage(NULL);
    UnlockRecords();

    mlw.ulRecords++;
    mlw.fFilling = TRUE;
    SetLastReadFlag(FALSE);
    FreeSets();
    SetListTitle(szRefreshList);
    if (!PostBkThreadMsg(SM_FILLMSGLIST, MPFROMHWND(mlw.hwndCnr), MPFROMHWND(hwnd))) {
        /* Without the worker the records stay as they are. */
        printf(TRACE_PREFIX "no background worker\n", __func__, __LINE__);
        mlw.fFilling = FALSE;
        MakeSets();
    }
}

static VOID ListRefreshed(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    PMSGRECORD pSel = (PMSGRECORD)PVOIDFROMMP(mp1);
    SWP swp;

    /* A fill a later request overtook: its record is freed already. */
    if (!IsCurrentFill(hwnd, LONGFROMMP(mp2))) {
        printf(TRACE_PREFIX "SM_LISTREFRESHED of a former fill\n", __func__, __LINE__);
        return;
    }
    printf(TRACE_PREFIX "SM_LISTREFRESHED\n", __func__, __LINE__);
    PostBkThreadMsg(SM_FILTERMSGLIST, MPFROMHWND(mlw.hwndCnr), MPFROMP((PVOID)pfnFilter));

    /* The pointers were cleared at the request; the list must leave its filling state
     * whatever happens here, or it would never mark read or take a set again. */
    if (LockRecords(MSG_MUTEX_WAIT)) {
        pMsgChild = pMsgParent = pMsgRecord = NULL;
        mlw.pLast = NULL;
        UnlockRecords();
    }
    SetLastReadFlag(FALSE);
    mlw.fFilling = FALSE;
    MakeSets();
    SetListTitle(szRefreshedList);

    /* A refused fill left the old records: the entry with the cursor goes on. */
    if (pSel == NULL && QueryMsgListFillRefused())
        pSel = (PMSGRECORD)PVOIDFROMMR(WinSendMsg(mlw.hwndCnr, CM_QUERYRECORDEMPHASIS,
                                                  MPFROMP((PVOID)CMA_FIRST),
                                                  MPFROMSHORT(CRA_CURSORED)));
    if (pSel == (PMSGRECORD)-1)
        pSel = NULL;
    PostEnter(hwnd, pSel);

    if (WinQueryWindowPos(hwndMessageListFrame, &swp) && WinIsWindowVisible(hwndMessageListFrame)
        && !(swp.fl & SWP_MINIMIZE))
        SetSplitBar(mlw.hwndCnr);
}

/* ---- creation ---------------------------------------------------------------------------------- */

static HWND CreateListContainer(HWND hwnd)
{
    BYTE abPres[sizeof(ULONG) + 2 * sizeof(ULONG) + sizeof szFont];
    PPRESPARAMS ppp = (PPRESPARAMS)abPres;
    ULONG cbFont = sizeof szFont;

    ppp->cb = 2 * sizeof(ULONG) + cbFont;
    ppp->aparam[0].id = PP_FONTNAMESIZE;
    ppp->aparam[0].cb = cbFont;
    memcpy(ppp->aparam[0].ab, szFont, cbFont);
    return WinCreateWindow(hwnd, WC_CONTAINER, "",
                           WS_VISIBLE | CCS_MINIRECORDCORE | CCS_READONLY | CCS_AUTOPOSITION
                               | CCS_EXTENDSEL,
                           0, 0, 0, 0, hwnd, HWND_TOP, ID_MESSAGELISTCNR, NULL, ppp);
}

static MRESULT Create(HWND hwnd)
{
    PFNWP pfnOld;
    CHAR szCurFont[MSGLIST_CCHFONT];
    ULONG idAttr = 0, cb;

    mlw.hab = WinQueryAnchorBlock(hwnd);
    mlw.hwndCnr = CreateListContainer(hwnd);
    if (mlw.hwndCnr == NULLHANDLE)
        return MRFROMLONG(TRUE);
    hwndMessageListCnr = mlw.hwndCnr;

    pfnOld = WinSubclassWindow(mlw.hwndCnr, CnrListWndProc);
    WinSendMsg(mlw.hwndCnr, SM_SETOLDWNDPROC, MPFROMP((PVOID)pfnOld), NULL);
    if (!SetPresParam(mlw.hwndCnr, 0, hiniWin)) {
        cb = WinQueryPresParam(mlw.hwndCnr, PP_FONTNAMESIZE, 0, &idAttr, sizeof szCurFont,
                               szCurFont, 0);
        if (cb != 0)
            WinSetPresParam(mlw.hwndCnr, PP_FONTNAMESIZE, cb, szCurFont);
    }

    memset(&mlw.cnrInfo, 0, sizeof mlw.cnrInfo);
    mlw.cnrInfo.cb = sizeof mlw.cnrInfo;
    mlw.cnrInfo.xVertSplitbar = MSG_XSPLITBAR;
    mlw.cnrInfo.cxTreeIndent = MSGLIST_TREEINDENT;
    mlw.cnrInfo.cxTreeLine = MSGLIST_TREELINE;
    mlw.cnrInfo.pSortRecord = (PVOID)pfnCompare;
    if (WinLoadString(WinQueryAnchorBlock(mlw.hwndCnr), hmodString, IDS_EMPTYLIST, sizeof szEmptyTitle,
                      szEmptyTitle) == 0)
        szEmptyTitle[0] = '\0';
    mlw.cnrInfo.pszCnrTitle = szEmptyTitle;
    mlw.cnrInfo.flWindowAttr = CV_DETAIL | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DRAWICON;
    WinSendMsg(mlw.hwndCnr, CM_SETCNRINFO, MPFROMP(&mlw.cnrInfo),
               MPFROMLONG(CMA_XVERTSPLITBAR | CMA_CXTREELINE | CMA_CXTREEINDENT
                          | CMA_PSORTRECORD | CMA_FLWINDOWATTR | CMA_CNRTITLE));
    /* Every fill and every entry added after a save goes through the list's own filter. */
    pfnMsgListFilter = (PFNCNRFILTER)pfnFilter;

    mlw.tCheckRecord = WinStartTimer(mlw.hab, hwnd, ID_CHECKRECORDTIMER, MSGLIST_TIMERMS);
    if (mlw.tCheckRecord == 0)
        return MRFROMLONG(TRUE);
    return MRFROMLONG(FALSE);
}

BOOL AreaSelectionShown(HWND hwnd)
{
    return hwndMainArea != NULLHANDLE && WinQueryWindow(hwndMainArea, QW_PARENT) == hwnd;
}

static VOID Paint(HWND hwnd)
{
    RECTL rcl;
    HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);

    /* The container covers the client; what shows around it while it is sized. */
    WinFillRect(hps, &rcl, CLR_BACKGROUND);
    WinEndPaint(hps);
}

/* ---- the window procedure ----------------------------------------------------------------------- */

MRESULT EXPENTRY MessageListWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE:
        return Create(hwnd);

    case WM_CONTROL:
        switch (SHORT1FROMMP(mp1)) {
        case ID_MESSAGELISTCNR:
            switch (SHORT2FROMMP(mp1)) {
            case CN_ENTER:
                return EnterRecord(hwnd, (PNOTIFYRECORDENTER)PVOIDFROMMP(mp2), mp1, mp2);
            case CN_EMPHASIS:
                return EmphasisChanged(hwnd, (PNOTIFYRECORDEMPHASIS)PVOIDFROMMP(mp2), mp1, mp2);
            case CN_CONTEXTMENU:
                MsgListContextMenu(hwnd, (PMSGRECORD)PVOIDFROMMP(mp2));
                return 0;
            }
            break;
        case ID_MAINAREA:
            switch (SHORT2FROMMP(mp1)) {
            case CN_CONTEXTMENU:
                MsgAreaContextMenu(hwnd, (PUSERRECORD)PVOIDFROMMP(mp2));
                return 0;
            case CN_ENTER: {
                PNOTIFYRECORDENTER pnre = (PNOTIFYRECORDENTER)PVOIDFROMMP(mp2);
                PVOID pArea = CheckPtr(pnre, sizeof *pnre) ? (PVOID)pnre->pRecord : NULL;
                WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_TAKEAREA), MPFROMP(pArea));
                return 0;
            }
            }
            break;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);

    case WM_TIMER:
        if ((ULONG)LONGFROMMP(mp1) == mlw.tCheckRecord) {
            CheckRecord(hwnd);
            return 0;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);

    case WM_COMMAND:
        return MsgListCommand(hwnd, mp1, mp2);

    case SM_LISTREFRESHED:
        ListRefreshed(hwnd, mp1, mp2);
        return 0;

    case SM_SHOWCLIENT:
        WinShowWindow(mlw.hwndCnr, TRUE);
        return 0;

    case WM_INITMENU:
        MsgListInitMenu(hwnd, HWNDFROMMP(mp2), SHORT1FROMMP(mp1));
        return 0;

    case WM_MENUSELECT:
        return MRFROMLONG(CheckMenuSelect(hwnd, mp1, mp2));

    case WM_MENUEND:
        MsgListMenuEnd(hwnd, HWNDFROMMP(mp2), SHORT1FROMMP(mp1));
        return 0;

    case WM_SIZE: {
        const LONG cx = SHORT1FROMMP(mp2), cy = SHORT2FROMMP(mp2);
        WinSetWindowPos(mlw.hwndCnr, NULLHANDLE, 0, 0, cx, cy, SWP_MOVE | SWP_SIZE);
        if (AreaSelectionShown(hwnd))
            WinSetWindowPos(hwndMainArea, NULLHANDLE, 0, 0, cx, cy, SWP_MOVE | SWP_SIZE);
        return 0;
    }

    case WM_MINMAXFRAME: {
        PSWP pswp = (PSWP)PVOIDFROMMP(mp1);
        if (pswp != NULL && (pswp->fl & SWP_RESTORE) && (pswp->fl & SWP_SHOW))
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_VIEWDETAIL), NULL);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }

    case WM_CLOSE:
        printf(TRACE_PREFIX "WM_CLOSE\n", __func__, __LINE__);
        WinShowWindow(hwndMessageListFrame, FALSE);
        TellReader(IDM_SHOWREADER, 0);
        return 0;

    case WM_SAVEAPPLICATION:
        printf(TRACE_PREFIX "WM_SAVEAPPLICATION\n", __func__, __LINE__);
        if (SaveWindowPos(hwndMessageListFrame, hiniWin))
            printf(TRACE_PREFIX "Position gesichert\n", __func__, __LINE__);
        else
            printf(TRACE_PREFIX "Position NICHT gesichert\n", __func__, __LINE__);
        return 0;

    case WM_DESTROY:
        printf(TRACE_PREFIX "WM_DESTROY\n", __func__, __LINE__);
        WinStopTimer(mlw.hab, hwnd, ID_CHECKRECORDTIMER);
        /* The area selection container belongs to the worker: it is given back, not
         * destroyed with this window. */
        if (AreaSelectionShown(hwnd))
            ReturnMainArea(hwnd);
        if (LockRecords(MSGLIST_MUTEXWAIT)) {
            pMsgChild = pMsgParent = pMsgRecord = NULL;
            UnlockRecords();
        }
        FreeSets();
        hwndMessageListCnr = NULLHANDLE;
        return 0;

    case WM_PAINT:
        Paint(hwnd);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
