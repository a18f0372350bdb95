/* The message list's records: the fill from an area's header and index files, the entries
 * added after a save, their icons and the list's title.
 *
 * A refill frees the old records, which the reader, the message list's neighbours and a
 * bulk run may still hold; those take the record mutex around every use, and the fill
 * takes it around the freeing. A refill therefore waits for a bulk run that works on the
 * records, and leaves the list as it is when the run does not let go in time.
 */
#include <atomic>
#include <mutex>
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "msglist/msglist.h"
#include "msgbase/readwrite.h"
#include "resources/ids.h"

HPOINTER hIcon, hIconRead, hIconDel, hIconDelRead;
ULONG AngezeigteNachrichten;
ULONG MaxMessage;
PFNCNRFILTER pfnMsgListFilter;
/* Created by the reader window as it is made; until then no other thread holds a record. */
HMTX hmtxpMsg;

/* The container the last fill went into and the area it shows, for AddMsgRecords, which
 * runs on the editor's thread. The area record stays valid for the run. */
static std::atomic<HWND> hwndFilledCnr;
static std::atomic<PUSERRECORD> pFilledArea;
static std::atomic<BOOL> fFillRefused;

#define CCH_LISTNAME    60
#define CCH_SEPARATOR   4

/* ---- icons ------------------------------------------------------------------------------ */

static std::once_flag onceIcons;

static VOID LoadMsgIcons(VOID)
{
    std::call_once(onceIcons, [] {
        hIconRead = WinLoadPointer(HWND_DESKTOP, hmodControl, MSG_ICONREAD_ID);
        hIconDel = WinLoadPointer(HWND_DESKTOP, hmodControl, MSG_ICONDEL_ID);
        hIconDelRead = WinLoadPointer(HWND_DESKTOP, hmodControl, MSG_ICONDELREAD_ID);
        hIcon = WinLoadPointer(HWND_DESKTOP, hmodControl, MSG_ICON_ID);
    });
}

HPOINTER SetMsgRecordIcon(PMSGRECORD pMsg)
{
    HPOINTER hptr;
    BOOL fDeleted = (pMsg->xmsg.xflags & XF_DELETED) != 0;
    BOOL fRead = pMsg->xmsg.Extra3 != 0;

    LoadMsgIcons();
    if (fDeleted)
        hptr = fRead ? hIconDelRead : hIconDel;
    else
        hptr = fRead ? hIconRead : hIcon;
    /* Workers set it while the list paints the record. */
    std::atomic_ref<HPOINTER>(pMsg->recordCore.hptrIcon).store(hptr, std::memory_order_relaxed);
    return hptr;
}

/* ---- records ------------------------------------------------------------------------------ */

/* Copies a header text field of cchField bytes into pszTo (cchField + 1 bytes); a field
 * written by someone else may fill its last byte. */
static PSZ CopyField(PSZ pszTo, const CHAR *pchField, ULONG cchField)
{
    memcpy(pszTo, pchField, cchField);
    pszTo[cchField] = '\0';
    return pszTo;
}

/* Fills a record the container handed out with MSGRECORD_CBEXTRA bytes. */
static VOID BuildMsgRecord(PMSGRECORD pRec, PUSERRECORD pArea, PXMSG pxmsg, PXIDX pxidx,
                           ULONG num)
{
    PCHAR pchTexts = (PCHAR)pRec + sizeof(MSGRECORD);
    CHAR szDate[XMSG_CCHDATE + 1];

    pRec->recordCore.cb = sizeof(MINIRECORDCORE);
    memcpy(&pRec->xmsg, pxmsg, sizeof(XMSG));
    memcpy(&pRec->xidx, pxidx, sizeof(XIDX));
    pRec->subj = CopyField(pchTexts, pxmsg->subj, XMSG_CCHSUBJ);
    pRec->from = CopyField(pchTexts + XMSG_CCHSUBJ + 1, pxmsg->from, XMSG_CCHFROM);
    pRec->to = CopyField(pchTexts + XMSG_CCHSUBJ + 1 + XMSG_CCHFROM + 1, pxmsg->to,
                         XMSG_CCHTO);
    pRec->recordCore.pszIcon = pRec->subj;
    pRec->pArea = pArea;
    pRec->num = num;
    pRec->vnum = 0;
    memset(&pRec->cdate, 0, sizeof pRec->cdate);
    memset(&pRec->ctime, 0, sizeof pRec->ctime);
    CdateCtime(CopyField(szDate, pxmsg->date, XMSG_CCHDATE), &pRec->cdate, &pRec->ctime);
    SetMsgRecordIcon(pRec);
}

/* Allocates and builds cMessages records; *pcBuilt receives how many the container gave. */
static PMSGRECORD BuildMsgRecords(HWND hWnd, PUSERRECORD pArea, PXMSG pDataBuf,
                                  PXIDX pIdxBuf, ULONG cMessages, ULONG numFirst,
                                  ULONG lmr, PMSGRECORD *ppSel, PULONG pcBuilt)
{
    PMSGRECORD pFirst, pRec;
    ULONG x;

    *pcBuilt = 0;
    if (cMessages == 0 || pDataBuf == NULL || pIdxBuf == NULL)
        return NULL;
    pFirst = (PMSGRECORD)WinSendMsg(hWnd, CM_ALLOCRECORD, MPFROMLONG(MSGRECORD_CBEXTRA),
                                    MPFROMLONG(cMessages));
    for (x = 0, pRec = pFirst; pRec != NULL && x < cMessages;
         x++, pRec = (PMSGRECORD)pRec->recordCore.preccNextRecord) {
        if (ppSel != NULL && x <= lmr)
            *ppSel = pRec;
        BuildMsgRecord(pRec, pArea, &pDataBuf[x], &pIdxBuf[x], numFirst + x);
    }
    *pcBuilt = x;
    return pFirst;
}

static ULONG InsertMsgChain(HWND hWnd, PMSGRECORD pFirst, ULONG cRecords)
{
    RECORDINSERT ri;

    memset(&ri, 0, sizeof ri);
    ri.cb = sizeof ri;
    ri.pRecordOrder = (PRECORDCORE)CMA_END;
    ri.pRecordParent = NULL;
    ri.zOrder = CMA_TOP;
    ri.fInvalidateRecord = FALSE;
    ri.cRecordsInsert = cRecords;
    return LONGFROMMR(WinSendMsg(hWnd, CM_INSERTRECORD, MPFROMP(pFirst), MPFROMP(&ri)));
}

/* The filter used until the message list window installs its own: every entry shows,
 * numbered in item order. */
static BOOL EXPENTRY ShowAllMessages(PMINIRECORDCORE p, PVOID pStorage)
{
    (void)pStorage;
    ((PMSGRECORD)p)->vnum = std::atomic_ref<ULONG>(AngezeigteNachrichten)
                                .fetch_add(1, std::memory_order_relaxed) + 1;
    return TRUE;
}

static VOID FilterMsgList(HWND hWnd)
{
    PFNCNRFILTER pfn = pfnMsgListFilter;

    if (pfn == NULL) {
        std::atomic_ref<ULONG>(AngezeigteNachrichten).store(0, std::memory_order_relaxed);
        pfn = ShowAllMessages;
    }
    WinSendMsg(hWnd, CM_FILTER, MPFROMP((PVOID)pfn), NULL);
}

/* ---- the columns --------------------------------------------------------------------------- */

static const CNRCOLUMN aMsgColumns[MSG_CFIELDS] = {
    { "",          CFA_BITMAPORICON, FIELDOFFSET(MSGRECORD, recordCore.hptrIcon) },
    { "NUM",       CFA_ULONG | CFA_INVISIBLE | CFA_VCENTER | CFA_LEFT,
                   FIELDOFFSET(MSGRECORD, num) },
    { "VNUM",      CFA_ULONG | CFA_INVISIBLE | CFA_VCENTER | CFA_LEFT,
                   FIELDOFFSET(MSGRECORD, vnum) },
    { "Thema",     CFA_STRING | CFA_VCENTER | CFA_LEFT,
                   FIELDOFFSET(MSGRECORD, recordCore.pszIcon) },
    { "Absender",  CFA_STRING | CFA_VCENTER | CFA_LEFT, FIELDOFFSET(MSGRECORD, from) },
    { "Empf\x84nger", CFA_STRING | CFA_VCENTER | CFA_LEFT, FIELDOFFSET(MSGRECORD, to) },
    { "Datum",     CFA_DATE | CFA_VCENTER | CFA_RIGHT, FIELDOFFSET(MSGRECORD, cdate) },
    { "Uhrzeit",   CFA_TIME | CFA_VCENTER | CFA_RIGHT, FIELDOFFSET(MSGRECORD, ctime) },
};

static VOID InsertMsgColumns(HWND hWnd)
{
    /* The left pane ends after the subject. */
    InsertCnrColumns(hWnd, aMsgColumns, MSG_CFIELDS, 0, MSG_CXICONCOLUMN, 3, MSG_XSPLITBAR);
}

/* ---- filling ----------------------------------------------------------------------------------- */

/* Frees every record of the container with the record mutex held. FALSE when the mutex
 * was not granted: the records stay. */
static BOOL FreeMsgRecords(HWND hWnd)
{
    APIRET rc = NO_ERROR;

    /* Before the reader window exists nobody else holds a record. */
    if (hmtxpMsg != NULLHANDLE)
        rc = WinRequestMutexSem(hmtxpMsg, MSG_MUTEX_WAIT);
    if (rc != NO_ERROR) {
        printf(TRACE_PREFIX "Records in use, list not filled rc=%lu\n", __func__, __LINE__, rc);
        return FALSE;
    }
    WinSendMsg(hWnd, CM_REMOVERECORD, NULL, MPFROM2SHORT(0, CMA_FREE));
    if (hmtxpMsg != NULLHANDLE)
        DosReleaseMutexSem(hmtxpMsg);
    return TRUE;
}

PMSGRECORD InsertMessageItems(HWND hWnd, PUSERRECORD pArea, PXMSG pDataBuf, PXIDX pIdxBuf,
                              ULONG cMessages, ULONG lmr)
{
    CNRINFO ci;
    PMSGRECORD pFirst, pSel = NULL, pRec;
    ULONG cBuilt;

    memset(&ci, 0, sizeof ci);
    WinSendMsg(hWnd, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
    if (ci.cRecords != 0 && !FreeMsgRecords(hWnd)) {
        fFillRefused.store(TRUE);
        return NULL;
    }
    fFillRefused.store(FALSE);
    hwndFilledCnr.store(hWnd);
    pFilledArea.store(pArea);

    LoadMsgIcons();
    /* The columns go in before the first records: a shown list then lays out its rows once,
     * with their columns, instead of again when the columns arrive. */
    if (ci.cFields == 0)
        InsertMsgColumns(hWnd);
    pFirst = BuildMsgRecords(hWnd, pArea, pDataBuf, pIdxBuf, cMessages, 1, lmr, &pSel,
                             &cBuilt);
    if (pFirst != NULL)
        InsertMsgChain(hWnd, pFirst, cBuilt);
    FilterMsgList(hWnd);
    WinSendMsg(hWnd, CM_INVALIDATERECORD, NULL, MPFROM2SHORT(0, 0));

    pRec = (PMSGRECORD)WinSendMsg(hWnd, CM_QUERYRECORD, NULL,
                                  MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
    if (pRec != NULL)
        WinSendMsg(hWnd, CM_SETRECORDEMPHASIS, MPFROMP(pRec),
                   MPFROM2SHORT(FALSE, CRA_SELECTED | CRA_CURSORED));
    if (pSel != NULL)
        WinSendMsg(hWnd, CM_SETRECORDEMPHASIS, MPFROMP(pSel),
                   MPFROM2SHORT(TRUE, CRA_SELECTED | CRA_CURSORED));
    return pSel;
}

BOOL QueryMsgListFillRefused(VOID)
{
    return fFillRefused.load();
}

PMSGRECORD PopulateMessageList(HWND hWnd)
{
    PUSERRECORD pArea;
    CHAR szStem[MSG_CCHMAXPATH];
    PXMSG pData = NULL;
    PXIDX pIdx = NULL;
    PMSGRECORD pSel;
    ULONG max = 0, lmr = 0, cRead = 0, ulMessage, ulPos;

    pArea = (PUSERRECORD)WinQueryWindowPtr(hwndMain, QWP_READERAREA);
    if (!CheckPtr(pArea, sizeof(USERRECORD)))
        return NULL;

    UpdateMsgListTitleText(pArea->recordCore.pszIcon);
    GetAreaStat(pArea->areadef.Path, pArea->areadef.Name, &max, &lmr);
    std::atomic_ref<ULONG>(AngezeigteNachrichten).store(0, std::memory_order_relaxed);

    ulMessage = Settings.Message;
    if (ulMessage == 0) {
        ulMessage = lmr;
        Settings.Message = ulMessage;
    }
    std::atomic_ref<ULONG>(MaxMessage).store(max, std::memory_order_relaxed);
    ulPos = ulMessage != 0 ? ulMessage - 1 : 0;

    /* Entries are built only from header records that were read together with their index
     * record; the count above may be older than the files. */
    if (MakeFullPath(szStem, pArea->areadef.Path, pArea->areadef.Name) != NULL)
        cRead = ReadAreaRecords(szStem, &pData, &pIdx);

    pSel = InsertMessageItems(hWnd, pArea, pData, pIdx, cRead, ulPos);
    if (pData != NULL)
        DosFreeMem(pData);
    if (pIdx != NULL)
        DosFreeMem(pIdx);
    return pSel;
}

ULONG AddMsgRecords(HWND hWnd, PUSERRECORD pArea, PXMSG pDataBuf, PXIDX pIdxBuf,
                    ULONG cMessages, ULONG num)
{
    PMSGRECORD pFirst;
    ULONG cBuilt, cRecords;

    /* Another area's list gets the message at its next fill. */
    if (hWnd == NULLHANDLE || hWnd != hwndFilledCnr.load()
            || !SameArea(pArea, pFilledArea.load()) || num == 0)
        return 0;
    /* The list's own area record, so that the entry compares equal to its neighbours. */
    pArea = pFilledArea.load();
    pFirst = BuildMsgRecords(hWnd, pArea, pDataBuf, pIdxBuf, cMessages, num, 0, NULL,
                             &cBuilt);
    if (pFirst == NULL)
        return 0;
    cRecords = InsertMsgChain(hWnd, pFirst, cBuilt);
    FilterMsgList(hWnd);
    WinSendMsg(hWnd, CM_INVALIDATERECORD, NULL, MPFROM2SHORT(0, 0));
    return cRecords;
}

BOOL SameMessage(PMSGRECORD p1, PMSGRECORD p2)
{
    if (p1 == NULL || p2 == NULL)
        return FALSE;
    return p1->num == p2->num && p1->xidx.msgidserialno == p2->xidx.msgidserialno
        && SameArea(p1->pArea, p2->pArea);
}

/* ---- the title ------------------------------------------------------------------------------------ */

VOID UpdateMsgListTitleText(PSZ area)
{
    CHAR szName[CCH_LISTNAME], szSep[CCH_SEPARATOR];
    CHAR szTitle[CCH_LISTNAME + CCH_SEPARATOR + MSG_CCHMAXPATH];

    szName[0] = '\0';
    szSep[0] = '\0';
    WinLoadString(habMessageList, hmodString, IDS_MESSAGELISTNAME, sizeof szName, szName);
    WinLoadString(habMessageList, hmodString, IDS_SEPARATOR, sizeof szSep, szSep);
    snprintf(szTitle, sizeof szTitle, "%s%s%s", szName, szSep, area != NULL ? area : "");
    WinSetWindowText(hwndMessageListFrame, szTitle);
}

/* ---- positions in a list container ------------------------------------------------------ */

BOOL QueryRecordRectl(HWND hwnd, PRECORDCORE prec, PRECTL prectl)
{
    QUERYRECORDRECT qrr;
    RECTL rclView;
    LONG h;
    MRESULT mr;

    memset(prectl, 0, sizeof *prectl);
    memset(&qrr, 0, sizeof qrr);
    qrr.cb = sizeof qrr;
    qrr.pRecord = prec;
    qrr.fRightSplitWindow = FALSE;
    qrr.fsExtent = CMA_ICON | CMA_TEXT;
    /* A record that shows nowhere has no place to scroll to. */
    if (!LONGFROMMR(WinSendMsg(hwnd, CM_QUERYRECORDRECT, MPFROMP(prectl), MPFROMP(&qrr))))
        return FALSE;
    mr = WinSendMsg(hwnd, CM_QUERYVIEWPORTRECT, MPFROMP(&rclView),
                    MPFROM2SHORT(CMA_WINDOW, FALSE));
    if (!LONGFROMMR(mr))
        return FALSE;
    h = (rclView.yTop - rclView.yBottom) / 2;
    if (prectl->yTop > rclView.yTop)
        mr = WinSendMsg(hwnd, CM_SCROLLWINDOW, MPFROMSHORT(CMA_VERTICAL),
                        MPFROMLONG(rclView.yTop - prectl->yTop - h));
    else if (prectl->yBottom < rclView.yBottom)
        mr = WinSendMsg(hwnd, CM_SCROLLWINDOW, MPFROMSHORT(CMA_VERTICAL),
                        MPFROMLONG(rclView.yBottom + h - prectl->yBottom));
    return (BOOL)LONGFROMMR(mr);
}

BOOL SetSplitBar(HWND hwnd)
{
    RECTL rclView, rclRec;
    QUERYRECFROMRECT qrfr;
    QUERYRECORDRECT qrr;
    PRECORDCORE prec;
    CNRINFO ci;

    if (!LONGFROMMR(WinSendMsg(hwnd, CM_QUERYVIEWPORTRECT, MPFROMP(&rclView),
                               MPFROM2SHORT(CMA_WINDOW, FALSE)))) {
        printf(TRACE_PREFIX "ERROR query viewport\n", __func__, __LINE__);
        return FALSE;
    }
    memset(&qrfr, 0, sizeof qrfr);
    qrfr.cb = sizeof qrfr;
    qrfr.rect = rclView;
    qrfr.fsSearch = CMA_PARTIAL | CMA_ITEMORDER;
    prec = (PRECORDCORE)PVOIDFROMMR(WinSendMsg(hwnd, CM_QUERYRECORDFROMRECT,
                                               MPFROMP((PVOID)CMA_FIRST), MPFROMP(&qrfr)));
    if (prec == NULL || prec == (PRECORDCORE)-1) {
        printf(TRACE_PREFIX "ERROR query record from rect\n", __func__, __LINE__);
        return FALSE;
    }
    memset(&qrr, 0, sizeof qrr);
    qrr.cb = sizeof qrr;
    qrr.pRecord = prec;
    qrr.fRightSplitWindow = FALSE;
    qrr.fsExtent = CMA_TEXT;
    if (!LONGFROMMR(WinSendMsg(hwnd, CM_QUERYRECORDRECT, MPFROMP(&rclRec), MPFROMP(&qrr)))) {
        printf(TRACE_PREFIX "ERROR quering rectangle of record %08x\n", __func__, __LINE__,
               (ULONG)(uintptr_t)prec);
        return FALSE;
    }
    printf(TRACE_PREFIX "xLeft %u xRight %u\n", __func__, __LINE__, (ULONG)rclRec.xLeft,
           (ULONG)rclRec.xRight);
    memset(&ci, 0, sizeof ci);
    ci.cb = sizeof ci;
    ci.xVertSplitbar = rclRec.xRight - rclRec.xLeft;
    if (!LONGFROMMR(WinSendMsg(hwnd, CM_SETCNRINFO, MPFROMP(&ci),
                               MPFROMLONG(CMA_XVERTSPLITBAR)))) {
        printf(TRACE_PREFIX "ERROR setting splitbar\n", __func__, __LINE__);
        return FALSE;
    }
    printf(TRACE_PREFIX "splitbarpos %u\n", __func__, __LINE__, (ULONG)ci.xVertSplitbar);
    return TRUE;
}
