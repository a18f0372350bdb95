/* The area list's records and the statistics worker that fills in their counters.
 *
 * Area records are handed to every other window (the reader's current area, the editor's
 * target, the message records' pArea, the bulk workers' target) and to the statistics
 * worker, which writes their counters on its own thread. None of them can learn that a
 * refill has happened before it uses its pointer, so a refill never frees area records: it
 * takes the old chain out of both containers and keeps it in a list of its own until the
 * program ends. A refresh costs a few hundred bytes per area; their strings live that long
 * anyway.
 *
 * The statistics worker has its own copy of its parameters and its own stop request: a
 * thread start elsewhere in the program no longer stops it, and it never reads its
 * starter's memory.
 */
#include <atomic>
#include <mutex>
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/syspath.h"
#include "app/Thrd.h"
#include "arealist/arealist.h"
#include "compose/winfunc.h"
#include "msgbase/readwrite.h"

/* ---- the records of earlier fills ------------------------------------------------------ */

/* Chains taken out of the containers by a refill. Only the background worker fills, so
 * only it touches the list. */
typedef struct _AREACHAIN {
    struct _AREACHAIN *pNext;
    ULONG cRecords;
    PUSERRECORD apRecords[1];       /* cRecords entries */
} AREACHAIN, *PAREACHAIN;

static PAREACHAIN pOldAreaChains;

/* Takes every record out of hwndCnr and out of hwndMainArea without freeing it, and keeps
 * the records on pOldAreaChains. */
static VOID ParkAreaRecords(HWND hwndCnr, ULONG cRecords)
{
    PAREACHAIN pChain;
    PUSERRECORD pRec;
    ULONG i = 0;

    pChain = (PAREACHAIN)calloc(1, sizeof(AREACHAIN) + cRecords * sizeof(PUSERRECORD));
    if (pChain != NULL) {
        pRec = (PUSERRECORD)WinSendMsg(hwndCnr, CM_QUERYRECORD, NULL,
                                       MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
        while (pRec != NULL && i < cRecords) {
            pChain->apRecords[i++] = pRec;
            pRec = (PUSERRECORD)WinSendMsg(hwndCnr, CM_QUERYRECORD, MPFROMP(pRec),
                                           MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER));
        }
        pChain->cRecords = i;
        pChain->pNext = pOldAreaChains;
        pOldAreaChains = pChain;
    }
    /* Without memory for the list the records stay allocated all the same: a record
     * taken out of every container without CMA_FREE is freed by nobody. */
    if (hwndMainArea != NULLHANDLE)
        WinSendMsg(hwndMainArea, CM_REMOVERECORD, NULL, MPFROM2SHORT(0, 0));
    WinSendMsg(hwndCnr, CM_REMOVERECORD, NULL, MPFROM2SHORT(0, 0));
}

/* ---- the columns ------------------------------------------------------------------------ */

#define AREA_COLUMN_FLAGS (CFA_SEPARATOR | CFA_HORZSEPARATOR)

static const CNRCOLUMN aAreaColumns[AREA_CFIELDS] = {
    { "",            CFA_BITMAPORICON | CFA_RIGHT | CFA_VCENTER,
                     FIELDOFFSET(USERRECORD, recordCore.hptrIcon) },
    { "Name",        CFA_STRING | CFA_LEFT | CFA_VCENTER,
                     FIELDOFFSET(USERRECORD, recordCore.pszIcon) },
    { "Bechreibung", CFA_STRING | CFA_LEFT,
                     FIELDOFFSET(USERRECORD, areadef.Description) },
    { "Path",        CFA_STRING | CFA_INVISIBLE, FIELDOFFSET(USERRECORD, areadef.Path) },
    { "Address",     CFA_STRING | CFA_INVISIBLE, FIELDOFFSET(USERRECORD, areadef.Address) },
    { "ForceTo",     CFA_STRING | CFA_INVISIBLE, FIELDOFFSET(USERRECORD, areadef.ForceTo) },
    { "Flags",       CFA_ULONG | CFA_INVISIBLE,  FIELDOFFSET(USERRECORD, areadef.Flags) },
    { "neu",         CFA_ULONG,                  FIELDOFFSET(USERRECORD, New) },
    { "high",        CFA_ULONG,                  FIELDOFFSET(USERRECORD, high) },
};

static VOID InsertAreaColumns(HWND hWnd)
{
    /* The left pane ends after the name. */
    InsertCnrColumns(hWnd, aAreaColumns, AREA_CFIELDS, AREA_COLUMN_FLAGS, AREA_CXICONCOLUMN,
                     1, CNRCOL_NOSPLITBAR);
}

/* ---- filling ----------------------------------------------------------------------------- */

PUSERRECORD InsertAreaItems(HWND hWnd, PAREADEF pAreas, ULONG cAreas)
{
    HPOINTER hptr;
    CNRINFO ci;
    PUSERRECORD pFirst = NULL, pRec, pSel = NULL;
    RECORDINSERT ri;
    ULONG i;

    hptr = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, AREA_ICON_ID);
    memset(&ci, 0, sizeof ci);
    WinSendMsg(hWnd, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
    if (ci.cRecords != 0)
        ParkAreaRecords(hWnd, ci.cRecords);

    if (cAreas != 0 && pAreas != NULL)
        pFirst = (PUSERRECORD)WinSendMsg(hWnd, CM_ALLOCRECORD,
            MPFROMLONG(sizeof(USERRECORD) - sizeof(MINIRECORDCORE)), MPFROMLONG(cAreas));
    for (i = 0, pRec = pFirst; pRec != NULL && i < cAreas;
         i++, pRec = (PUSERRECORD)pRec->recordCore.preccNextRecord) {
        pRec->recordCore.cb = sizeof(MINIRECORDCORE);
        pRec->recordCore.hptrIcon = hptr;
        pRec->recordCore.pszIcon = pAreas[i].Name;
        pRec->areadef = pAreas[i];
        pRec->New = 0;
        pRec->high = 0;
        pRec->num = i + 1;
        if (pAreas[i].Number == Settings.Area)
            pSel = pRec;
    }

    if (pFirst != NULL) {
        memset(&ri, 0, sizeof ri);
        ri.cb = sizeof ri;
        ri.pRecordOrder = (PRECORDCORE)CMA_END;
        ri.pRecordParent = NULL;
        ri.zOrder = CMA_TOP;
        ri.fInvalidateRecord = TRUE;
        ri.cRecordsInsert = i;
        WinSendMsg(hWnd, CM_INSERTRECORD, MPFROMP(pFirst), MPFROMP(&ri));
        if (hwndMainArea != NULLHANDLE)
            WinSendMsg(hwndMainArea, CM_INSERTRECORD, MPFROMP(pFirst), MPFROMP(&ri));
    }

    if (ci.cFields == 0)
        InsertAreaColumns(hWnd);

    pRec = (PUSERRECORD)WinSendMsg(hWnd, CM_QUERYRECORD, NULL,
                                   MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER));
    if (pRec != NULL)
        WinSendMsg(hWnd, CM_SETRECORDEMPHASIS, MPFROMP(pRec),
                   MPFROM2SHORT(FALSE, CRA_SELECTED));
    if (pSel != NULL)
        WinSendMsg(hWnd, CM_SETRECORDEMPHASIS, MPFROMP(pSel),
                   MPFROM2SHORT(TRUE, CRA_SELECTED | CRA_CURSORED));
    WinSendMsg(hWnd, CM_INVALIDATERECORD, NULL, MPFROM2SHORT(0, 0));
    return pSel;
}

PUSERRECORD PopulateAreaList(HWND hwnd)
{
    CHAR szFile[CCHMAXPATH_SYSTEM + sizeof CFG_AREAFILE];
    PAREADEF pScratch = NULL, pAreas = NULL;
    PUSERRECORD pSel;
    PVOID pv;
    HFILE hf = NULLHANDLE;
    ULONG ulAction, cAreas = 0, cch;
    APIRET rc;

    cch = QuerySystemPath(szFile, CCHMAXPATH_SYSTEM);
    snprintf(szFile + cch, sizeof szFile - cch, "%s", CFG_AREAFILE);
    rc = DosOpen(szFile, &hf, &ulAction, 0, FILE_NORMAL,
                 OPEN_ACTION_FAIL_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                 OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, NULL);
    if (rc == NO_ERROR) {
        if (DosAllocMem(&pv, CFG_MAXAREAS * sizeof(AREADEF), PAG_COMMIT | PAG_READ | PAG_WRITE)
                == NO_ERROR) {
            pScratch = (PAREADEF)pv;
            memset(pScratch, 0, CFG_MAXAREAS * sizeof(AREADEF));
            ReadAreaNames(hf, pScratch, &cAreas);
        }
        DosClose(hf);
    } else {
        printf(TRACE_PREFIX "Open %s rc=%lu\n", __func__, __LINE__, szFile, rc);
    }

    if (cAreas != 0 && DosAllocMem(&pv, cAreas * sizeof(AREADEF),
                                   PAG_COMMIT | PAG_READ | PAG_WRITE) == NO_ERROR) {
        pAreas = (PAREADEF)pv;
        memcpy(pAreas, pScratch, cAreas * sizeof(AREADEF));
    } else {
        cAreas = 0;
    }
    if (pScratch != NULL)
        DosFreeMem(pScratch);
    pSel = InsertAreaItems(hwnd, pAreas, cAreas);
    /* Every record holds its own copy of its definition; the strings the copies share are
     * never freed, since records of this fill and of every earlier one point to them. */
    if (pAreas != NULL)
        DosFreeMem(pAreas);
    return pSel;
}

BOOL SameArea(PUSERRECORD p1, PUSERRECORD p2)
{
    PSZ pszPath1, pszPath2;

    if (p1 == p2)
        return TRUE;
    if (p1 == NULL || p2 == NULL || p1->areadef.Number != p2->areadef.Number)
        return FALSE;
    if (p1->areadef.Name == NULL || p2->areadef.Name == NULL
            || strcmp(p1->areadef.Name, p2->areadef.Name) != 0)
        return FALSE;
    pszPath1 = p1->areadef.Path;
    pszPath2 = p2->areadef.Path;
    if (pszPath1 == NULL || pszPath2 == NULL)
        return pszPath1 == pszPath2;
    return strcmp(pszPath1, pszPath2) == 0;
}

/* ---- the counters ------------------------------------------------------------------------- */

ULONG QueryAreaNew(PUSERRECORD pRec)
{
    return std::atomic_ref<ULONG>(pRec->New).load(std::memory_order_relaxed);
}

ULONG QueryAreaHigh(PUSERRECORD pRec)
{
    return std::atomic_ref<ULONG>(pRec->high).load(std::memory_order_relaxed);
}

/* ---- the statistics worker ------------------------------------------------------------------ */

/* The worker's own copy of its parameters: the window to tell and the records, copied
 * from the caller's array (the records themselves are never freed). */
typedef struct _UPDATEPARM {
    HWND hwnd;
    ULONG count;
    PUSERRECORD Set[1];             /* count entries */
} UPDATEPARM, *PUPDATEPARM;

/* The one pass that may run. Started by the area list thread, stopped by it or by the
 * reader's close; the control block is kept until the next start or a wait releases it. */
static std::mutex mtxUpdate;
static PTHREADCTL pUpdateCtl;
static std::atomic<BOOL> fUpdateRunning;

VOID StopUpdateThread(VOID)
{
    std::lock_guard<std::mutex> lock(mtxUpdate);

    if (pUpdateCtl != NULL && fUpdateRunning.load())
        RequestThreadStop(pUpdateCtl);
}

BOOL QueryUpdateThread(VOID)
{
    return fUpdateRunning.load();
}

/* Waits for the thread of the last pass and gives back its control block. Call with
 * mtxUpdate held. */
static BOOL ReapUpdateThread(ULONG ulTimeout)
{
    if (pUpdateCtl == NULL)
        return TRUE;
    if (WaitThreadEnd(pUpdateCtl, ulTimeout) != NO_ERROR)
        return FALSE;
    ReleaseThreadCtl(pUpdateCtl);
    pUpdateCtl = NULL;
    return TRUE;
}

BOOL WaitUpdateThread(ULONG ulTimeout)
{
    std::lock_guard<std::mutex> lock(mtxUpdate);

    return ReapUpdateThread(ulTimeout);
}

/* The program's thread starts go one at a time: a start in progress elsewhere is waited
 * for. FALSE when it does not end in time. */
static BOOL BeginThreadStart(VOID)
{
    APIRET rc = WinWaitEventSem(hevThreadInit, 0);
    ULONG ulPostCt;

    if (rc == ERROR_INVALID_HANDLE) {
        rc = DosCreateEventSem(THREAD_SEMNAME, &hevThreadInit, DC_SEM_SHARED, FALSE);
        if (rc == ERROR_DUPLICATE_NAME)
            rc = DosOpenEventSem(THREAD_SEMNAME, &hevThreadInit);
        if (rc != NO_ERROR)
            return TRUE;    /* without the semaphore the starts are merely not ordered */
    } else if (rc == ERROR_TIMEOUT) {
        if (WinWaitEventSem(hevThreadInit, THREAD_WAIT_INIT) != NO_ERROR) {
            printf(TRACE_PREFIX "TIMEOUT\n", __func__, __LINE__);
            return FALSE;
        }
    }
    DosResetEventSem(hevThreadInit, &ulPostCt);
    return TRUE;
}

BOOL CreateUpdateThread(HWND hwnd, PUSERRECORD *Set, ULONG count)
{
    std::lock_guard<std::mutex> lock(mtxUpdate);
    PUPDATEPARM pp;
    ULONG cbParam;
    TID tid = 0;
    APIRET rc;

    if (fUpdateRunning.load()) {
        printf(TRACE_PREFIX "update thread laeuft schon\n", __func__, __LINE__);
        return FALSE;
    }
    if (!ReapUpdateThread(AREA_THREAD_WAIT))
        return FALSE;
    if (Set == NULL)
        count = 0;
    cbParam = sizeof(UPDATEPARM) + count * sizeof(PUSERRECORD);
    pp = (PUPDATEPARM)calloc(1, cbParam);
    if (pp == NULL)
        return FALSE;
    pp->hwnd = hwnd;
    pp->count = count;
    if (count != 0)
        memcpy(pp->Set, Set, count * sizeof(PUSERRECORD));

    if (!BeginThreadStart()) {
        free(pp);
        return FALSE;
    }
    fUpdateRunning.store(TRUE);
    rc = StartThread(&tid, UpdateAreaStat, pp, cbParam, AREA_STACK, THREAD_WORKER,
                     &pUpdateCtl);
    free(pp);
    if (rc != NO_ERROR) {
        if (pUpdateCtl != NULL) {
            /* It started too late; it ends without work when it comes to its hand-over. */
            printf(TRACE_PREFIX "TIMEOUT\n", __func__, __LINE__);
        } else {
            printf(TRACE_PREFIX "Thread nicht erstellt tid=%lu\n", __func__, __LINE__,
                   (ULONG)tid);
        }
        fUpdateRunning.store(FALSE);
        DosPostEventSem(hevThreadInit);
        return FALSE;
    }
    DosPostEventSem(hevThreadInit);
    return TRUE;
}

VOID APIENTRY UpdateAreaStat(PTHREADCTL pCtl)
{
    PUPDATEPARM pp = (PUPDATEPARM)ThreadCtlParam(pCtl);
    ULONG i, max, lmr;
    PUSERRECORD pRec;

    if (pp == NULL || !ThreadInitDone(pCtl))
        return;

    for (i = 0; i < pp->count && (pRec = pp->Set[i]) != NULL; i++) {
        if (ThreadStopRequested(pCtl)) {
            printf(TRACE_PREFIX "Semaphore reset oder nicht vorhanden!\n", __func__, __LINE__);
            break;
        }
        max = 0;
        lmr = 0;
        GetAreaStat(pRec->areadef.Path, pRec->areadef.Name, &max, &lmr);
        /* The list paints these fields while they change. */
        std::atomic_ref<ULONG>(pRec->New).store(max - lmr, std::memory_order_relaxed);
        std::atomic_ref<ULONG>(pRec->high).store(max, std::memory_order_relaxed);
    }

    /* A pass may be started again as soon as the window hears of this one's end. */
    ThreadEnding(pCtl);
    fUpdateRunning.store(FALSE);
    WinPostMsg(pp->hwnd, SM_WORKDONE, NULL, NULL);
}
