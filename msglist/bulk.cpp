/* Deleting, undeleting, copying and moving sets of messages: the progress dialog, the start
 * of its worker and the two workers. */
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "diag/err.h"
#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "compose/winfunc.h"
#include "msgbase/readwrite.h"
#include "msglist/bulk.h"
#include "resources/ids.h"

/* What the worker acts on: an entry and the identity it had when the dialog opened. A
 * refill may free the entry and give its memory to another message's record, so the
 * address alone never says that it is still the message the user chose. */
typedef struct _BULKENTRY {
    PMSGRECORD  pMsg;
    PUSERRECORD pArea;
    ULONG       num;
    LONG        serial;
} BULKENTRY, *PBULKENTRY;

struct _BULKRUN {
    BOOL  fMove;                    /* MoveThread: move rather than copy                  */
    BOOL  fDelete;                  /* DeleteThread: delete rather than undelete          */
    CHAR  szTarget[MSG_CCHMAXPATH]; /* MoveThread: the target area's stem                 */
    /* Written by the worker, read by the dialog once the worker has ended. */
    ULONG cDone;
    ULONG cFailed;
    ULONG ulEnd;                    /* BULK_*                                             */
    ULONG count;
    BULKENTRY aEntry[1];
};

/* The worker's own copy of its start parameters. */
typedef struct _BULKPARM {
    PBULKRUN pRun;
    HWND     hwndDlg;
} BULKPARM, *PBULKPARM;

/* The dialog's state, in its window word. */
typedef struct _PROCESSDLG {
    PPROCESSMSG pPmsg;
    PBULKRUN    pRun;
    PTHREADCTL  pCtl;               /* the worker, null when none runs                    */
    TID         tid;
    ULONG       us;                 /* entries done, as shown                             */
    BOOL        fClaimed;           /* this dialog holds the one bulk operation           */
    BOOL        fUndelete;
    BOOL        fFailureText;       /* %1 is the number of failed messages                */
    ULONG       cFailedShown;
    CHAR        szSubst[BULK_CCHTEXT]; /* a placeholder's text, read after the answer     */
} PROCESSDLG, *PPROCESSDLG;

/* Set while a bulk dialog is open: one bulk operation at a time in the program. */
static std::atomic<BOOL> fBulkOpen{FALSE};

BOOL BulkOperationRunning(VOID)
{
    return fBulkOpen.load();
}

/* ---- the workers ------------------------------------------------------------------------ */

/* The entry when it is still the message captured, else null. The record mutex is held,
 * so no refill frees it while it is used. */
static PMSGRECORD CheckEntry(PBULKENTRY pe)
{
    PMSGRECORD p = pe->pMsg;

    if (!CheckPtr(p, sizeof(MSGRECORD)) || !CheckPtr(pe->pArea, sizeof(USERRECORD)))
        return NULL;
    if (p->pArea != pe->pArea || p->num != pe->num || p->xidx.msgidserialno != pe->serial)
        return NULL;
    return p;
}

static BOOL DeleteEntry(PBULKRUN pRun, PMSGRECORD p)
{
    CHAR szStem[MSG_CCHMAXPATH];
    XMSG xmsgNow;

    if (MakeFullPath(szStem, p->pArea->areadef.Path, p->pArea->areadef.Name) == NULL)
        return FALSE;
    /* Every entry goes the way the question said: a set is deleted (or undeleted) as a
     * whole, and a message the BBS marked meanwhile is not turned back. */
    switch (SetMessageDeleted(szStem, p->num, p->xidx, pRun->fDelete, &xmsgNow)) {
    case DLM_DELETED:
    case DLM_UNDELETED:
    case DLM_WASDELETED:
    case DLM_WASUNDELETED:
        p->xmsg = xmsgNow;
        SetMsgRecordIcon(p);
        return TRUE;
    default:
        return FALSE;
    }
}

static BOOL MoveEntry(PBULKRUN pRun, PMSGRECORD p)
{
    CHAR szSource[MSG_CCHMAXPATH];

    if (MakeFullPath(szSource, p->pArea->areadef.Path, p->pArea->areadef.Name) == NULL)
        return FALSE;
    /* A deleted message is copied and stays deleted where it was. */
    if (!pRun->fMove || (p->xmsg.xflags & XF_DELETED))
        return CopyMessage(szSource, pRun->szTarget, p->num, p->xidx, NULL) == 1;

    switch (MoveMessage(szSource, pRun->szTarget, p->num, p->xidx, NULL)) {
    case MVM_MOVED:
        p->xmsg.xflags |= XF_DELETED | XF_WASDELETED;
        SetMsgRecordIcon(p);
        return TRUE;
    case MVM_WASDELETED:
        /* Deleted meanwhile (another move got there first): not copied here. */
        p->xmsg.xflags |= XF_DELETED | XF_WASDELETED;
        SetMsgRecordIcon(p);
        return FALSE;
    default:
        return FALSE;
    }
}

static VOID RunBulk(PTHREADCTL pCtl, BOOL (*pfnEntry)(PBULKRUN, PMSGRECORD))
{
    PBULKPARM pp = (PBULKPARM)ThreadCtlParam(pCtl);
    PBULKRUN pRun;
    HWND hwndDlg;
    PMSGRECORD p;
    BOOL fOk;
    ULONG i;

    /* A start given up by the dialog: the run and the dialog may be gone. */
    if (pp == NULL || !ThreadInitDone(pCtl))
        return;
    pRun = pp->pRun;
    hwndDlg = pp->hwndDlg;
    pRun->ulEnd = BULK_ENDED;

    if (DosRequestMutexSem(hmtxpMsg, BULK_MUTEX_WAIT) != NO_ERROR) {
        printf(TRACE_PREFIX "ERROR: record mutex not granted, nothing changed\n", __func__,
               __LINE__);
        pRun->cFailed = pRun->count;
        pRun->ulEnd = BULK_LISTBUSY;
        ThreadEnding(pCtl);
        WinPostMsg(hwndDlg, SM_WORKDONE, MPFROMLONG(BULK_LISTBUSY), NULL);
        return;
    }
    for (i = 0; i < pRun->count; i++) {
        if (ThreadStopRequested(pCtl)) {
            printf(TRACE_PREFIX "Semaphore reset oder nicht vorhanden!\n", __func__, __LINE__);
            pRun->ulEnd = BULK_STOPPED;
            break;
        }
        p = CheckEntry(&pRun->aEntry[i]);
        fOk = p != NULL && pfnEntry(pRun, p);
        if (!fOk)
            pRun->cFailed++;
        pRun->cDone++;
        WinPostMsg(hwndDlg, SM_WORKSTEP, MPFROMLONG(pRun->cDone), MPFROMLONG(!fOk));
    }
    DosReleaseMutexSem(hmtxpMsg);
    ThreadEnding(pCtl);
    WinPostMsg(hwndDlg, SM_WORKDONE, MPFROMLONG(pRun->ulEnd), NULL);
}

VOID APIENTRY DeleteThread(PTHREADCTL pCtl)
{
    RunBulk(pCtl, DeleteEntry);
}

VOID APIENTRY MoveThread(PTHREADCTL pCtl)
{
    RunBulk(pCtl, MoveEntry);
}

TID CreateUpdateThread2(PFNTHREADCTL pfnthrd, HWND hwnd, PBULKRUN pRun, PTHREADCTL *ppCtl)
{
    BULKPARM parm;
    ULONG ulPosts;
    TID tid = 0;
    APIRET rc;

    *ppCtl = NULL;
    rc = WinWaitEventSem(hevThreadInit, SEM_IMMEDIATE_RETURN);
    if (rc == ERROR_INVALID_HANDLE) {
        printf(TRACE_PREFIX "Semphore not created\n", __func__, __LINE__);
        rc = DosCreateEventSem((PCSZ)THREAD_SEMNAME, &hevThreadInit, DC_SEM_SHARED, FALSE);
        if (rc == ERROR_DUPLICATE_NAME)
            rc = DosOpenEventSem((PCSZ)THREAD_SEMNAME, &hevThreadInit);
        if (rc != NO_ERROR)
            printf(TRACE_PREFIX "ERROR: create semaphore rc=%lu\n", __func__, __LINE__, rc);
    } else if (rc == ERROR_TIMEOUT) {
        printf(TRACE_PREFIX "Semaphore not posted, waiting...\n", __func__, __LINE__);
        if (WinWaitEventSem(hevThreadInit, THREAD_WAIT_INIT) != NO_ERROR) {
            printf(TRACE_PREFIX "TIMEOUT\n", __func__, __LINE__);
            return 0;
        }
    }
    printf(TRACE_PREFIX "Sem OK\n", __func__, __LINE__);
    DosResetEventSem(hevThreadInit, &ulPosts);

    parm.pRun = pRun;
    parm.hwndDlg = hwnd;
    rc = StartThread(&tid, pfnthrd, &parm, sizeof parm, BULK_STACK, THREAD_WORKER, ppCtl);
    DosPostEventSem(hevThreadInit);
    if (rc != NO_ERROR) {
        if (*ppCtl != NULL) {
            /* It started too late and ends without work at its hand-over. */
            printf(TRACE_PREFIX "TIMEOUT tid=%lu\n", __func__, __LINE__, (ULONG)tid);
            ReleaseThreadCtl(*ppCtl);
            *ppCtl = NULL;
        } else {
            printf(TRACE_PREFIX "Thread nicht erstellt tid=%lu\n", __func__, __LINE__,
                   (ULONG)tid);
        }
        return 0;
    }
    printf(TRACE_PREFIX "Thread Created rc=%lu tid=%lu\n", __func__, __LINE__, rc, (ULONG)tid);
    return tid;
}

/* ---- the dialog ------------------------------------------------------------------------- */

static BOOL IsMove(ULONG id)
{
    return id == PMSG_MOVE || id == PMSG_MOVESET;
}

static BOOL IsCopyOrMove(ULONG id)
{
    return id == PMSG_COPY || id == PMSG_COPYSET || IsMove(id);
}

static BOOL IsDelete(ULONG id)
{
    return id == PMSG_DELETE || id == PMSG_DELETESET;
}

/* The question and the strings %2 and %3 of the operation. */
static VOID OperationTexts(PPROCESSDLG pd, PULONG pidMsg, PULONG pidDone, PULONG pidDoing)
{
    const BOOL fOne = pd->pPmsg->count == 1;
    const ULONG id = pd->pPmsg->id;

    if (IsDelete(id) && pd->fUndelete) {
        *pidMsg = fOne ? IDMSG_UNDELETEONE : IDMSG_UNDELETEMANY;
        *pidDone = IDS_UNDELETED;
        *pidDoing = IDS_UNDELETING;
    } else if (IsDelete(id)) {
        *pidMsg = fOne ? IDMSG_DELETEONE : IDMSG_DELETEMANY;
        *pidDone = IDS_DELETED;
        *pidDoing = IDS_DELETING;
    } else if (IsMove(id)) {
        *pidMsg = fOne ? IDMSG_MOVEONE : IDMSG_MOVEMANY;
        *pidDone = IDS_MOVED;
        *pidDoing = IDS_MOVING;
    } else {
        *pidMsg = fOne ? IDMSG_COPYONE : IDMSG_COPYMANY;
        *pidDone = IDS_COPIED;
        *pidDoing = IDS_COPYING;
    }
}

static PSZ SubstituteString(HWND hwnd, PPROCESSDLG pd, ULONG n)
{
    ULONG idMsg, idDone, idDoing;
    HAB habDlg = WinQueryAnchorBlock(hwnd);

    pd->szSubst[0] = '\0';
    OperationTexts(pd, &idMsg, &idDone, &idDoing);
    switch (n) {
    case 1:
        snprintf(pd->szSubst, sizeof pd->szSubst, "%lu",
                 (unsigned long)(pd->fFailureText ? pd->cFailedShown : pd->pPmsg->count));
        break;
    case 2:
        WinLoadString(habDlg, hmodString, idDone, sizeof pd->szSubst, pd->szSubst);
        break;
    case 3:
        WinLoadString(habDlg, hmodString, idDoing, sizeof pd->szSubst, pd->szSubst);
        break;
    case 4:
        if (pd->pPmsg->pArea != NULL && pd->pPmsg->pArea->areadef.Name != NULL)
            snprintf(pd->szSubst, sizeof pd->szSubst, "%s", pd->pPmsg->pArea->areadef.Name);
        break;
    default:
        return NULL;
    }
    return pd->szSubst;
}

/* Message idMsg in a box owned by the dialog, its placeholders filled in. */
static VOID ProcessBox(HWND hwnd, ULONG idMsg, ULONG fsStyle)
{
    CHAR szMsg[BULK_CCHTEXT], szText[BULK_CCHTEXT];

    if (WinLoadMessage(WinQueryAnchorBlock(hwnd), hmodString, idMsg, sizeof szMsg, szMsg) == 0) {
        WinAlarm(HWND_DESKTOP, WA_ERROR);
        return;
    }
    WinSubstituteStrings(hwnd, szMsg, sizeof szText, szText);
    WinMessageBox(HWND_DESKTOP, hwnd, szText, NULL, ERR_IDMSGBOX, fsStyle);
}

/* Substitutes the placeholders of control id's text (the dialog's title when id is 0). */
static VOID SubstituteText(HWND hwnd, ULONG id)
{
    CHAR szSrc[BULK_CCHTEXT], szText[BULK_CCHTEXT];
    HWND hwndText = id == 0 ? hwnd : WinWindowFromID(hwnd, id);

    WinQueryWindowText(hwndText, sizeof szSrc, szSrc);
    WinSubstituteStrings(hwnd, szSrc, sizeof szText, szText);
    WinSetWindowText(hwndText, szText);
}

/* Copies the set with each entry's identity; null without memory or for an empty set. */
static PBULKRUN CaptureSet(PPROCESSMSG pPmsg)
{
    PBULKRUN pRun;
    PMSGRECORD p;
    ULONG i;

    pRun = (PBULKRUN)calloc(1, sizeof(BULKRUN) + pPmsg->count * sizeof(BULKENTRY));
    if (pRun == NULL)
        return NULL;
    pRun->count = pPmsg->count;
    for (i = 0; i < pPmsg->count; i++) {
        p = pPmsg->Set[i];
        pRun->aEntry[i].pMsg = p;
        if (CheckPtr(p, sizeof(MSGRECORD))) {
            pRun->aEntry[i].pArea = p->pArea;
            pRun->aEntry[i].num = p->num;
            pRun->aEntry[i].serial = p->xidx.msgidserialno;
        }
    }
    return pRun;
}

/* TRUE when an entry of the set lies in the target area already. */
static BOOL SetInTarget(PPROCESSMSG pPmsg)
{
    ULONG i;

    for (i = 0; i < pPmsg->count; i++)
        if (CheckPtr(pPmsg->Set[i], sizeof(MSGRECORD))
            && SameArea(pPmsg->Set[i]->pArea, pPmsg->pArea))
            return TRUE;
    return FALSE;
}

/* Waits for the worker's end (serving the dialog's sent messages) and takes its figures. */
static VOID EndWorker(PPROCESSDLG pd)
{
    if (pd->pCtl == NULL)
        return;
    WaitThreadEnd(pd->pCtl, SEM_INDEFINITE_WAIT);
    ReleaseThreadCtl(pd->pCtl);
    pd->pCtl = NULL;
    pd->pPmsg->cProcessed = pd->pRun->cDone;
    pd->pPmsg->cFailed = pd->pRun->cFailed;
}

/* Ends the dialog with fResult after one box for the messages that failed. */
static VOID EndProcess(HWND hwnd, PPROCESSDLG pd, BOOL fResult)
{
    EndWorker(pd);
    if (pd->pPmsg != NULL && pd->pPmsg->cFailed != 0) {
        pd->fFailureText = TRUE;
        pd->cFailedShown = pd->pPmsg->cFailed;
        ProcessBox(hwnd, IDMSG_DELETEFAILED, MB_OK | MB_ERROR);
        pd->fFailureText = FALSE;
    }
    if (pd->fClaimed) {
        pd->fClaimed = FALSE;
        fBulkOpen.store(FALSE);
    }
    WinDismissDlg(hwnd, fResult);
}

static MRESULT InitDialog(HWND hwnd, PPROCESSMSG pPmsg)
{
    CHAR szMsg[BULK_CCHTEXT], szText[BULK_CCHTEXT];
    ULONG idMsg, idDone, idDoing;
    BOOL fExpected = FALSE;
    PPROCESSDLG pd;

    pd = (PPROCESSDLG)calloc(1, sizeof(PROCESSDLG));
    WinSetWindowPtr(hwnd, QWL_USER, pd);
    if (pd == NULL || pPmsg == NULL) {
        WinDismissDlg(hwnd, FALSE);
        return MRFROMLONG(FALSE);
    }
    pd->pPmsg = pPmsg;
    pPmsg->cProcessed = pPmsg->cFailed = 0;
    if (pPmsg->count == 0 || pPmsg->Set == NULL
        || (!IsDelete(pPmsg->id) && !IsCopyOrMove(pPmsg->id))
        || (IsCopyOrMove(pPmsg->id) && !CheckPtr(pPmsg->pArea, sizeof(USERRECORD)))) {
        WinDismissDlg(hwnd, FALSE);
        return MRFROMLONG(FALSE);
    }
    /* The second operation is refused and the first one runs on untouched. */
    if (!fBulkOpen.compare_exchange_strong(fExpected, TRUE)) {
        ProcessBox(hwnd, IDMSG_BULKRUNNING, MB_OK | MB_INFORMATION);
        WinDismissDlg(hwnd, FALSE);
        return MRFROMLONG(FALSE);
    }
    pd->fClaimed = TRUE;
    /* Moving into its own area only appends a copy and deletes the original. */
    if (IsMove(pPmsg->id) && SetInTarget(pPmsg)) {
        ProcessBox(hwnd, IDMSG_MOVESAMEAREA, MB_OK | MB_INFORMATION);
        EndProcess(hwnd, pd, FALSE);
        return MRFROMLONG(FALSE);
    }
    pd->pRun = CaptureSet(pPmsg);
    if (pd->pRun == NULL) {
        EndProcess(hwnd, pd, FALSE);
        return MRFROMLONG(FALSE);
    }
    pd->fUndelete = CheckPtr(pPmsg->Set[0], sizeof(MSGRECORD))
                    && (pPmsg->Set[0]->xmsg.xflags & XF_DELETED) != 0;

    OperationTexts(pd, &idMsg, &idDone, &idDoing);
    if (WinLoadMessage(WinQueryAnchorBlock(hwnd), hmodString, idMsg, sizeof szMsg, szMsg) == 0)
        szMsg[0] = '\0';
    WinSubstituteStrings(hwnd, szMsg, sizeof szText, szText);
    WinSetDlgItemText(hwnd, IDC_QUESTION, szText);
    SubstituteText(hwnd, IDC_PROGRESSTEXT);
    SubstituteText(hwnd, 0);

    WinShowWindow(WinWindowFromID(hwnd, IDC_PROGRESS), FALSE);
    WinShowWindow(WinWindowFromID(hwnd, IDC_PROGRESSTEXT), FALSE);
    WinShowWindow(WinWindowFromID(hwnd, IDC_QUESTION), TRUE);
    WinShowWindow(WinWindowFromID(hwnd, DID_OK), TRUE);
    WinShowWindow(WinWindowFromID(hwnd, DID_CANCEL), TRUE);
    WinShowWindow(hwnd, TRUE);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_CANCEL));
    return MRFROMLONG(TRUE);
}

static VOID StartWork(HWND hwnd, PPROCESSDLG pd)
{
    PFNTHREADCTL pfn;

    WinSetDlgItemText(hwnd, IDC_PROGRESS, "0");
    WinShowWindow(WinWindowFromID(hwnd, IDC_PROGRESS), TRUE);
    WinShowWindow(WinWindowFromID(hwnd, IDC_PROGRESSTEXT), TRUE);
    WinShowWindow(WinWindowFromID(hwnd, IDC_QUESTION), FALSE);
    WinShowWindow(WinWindowFromID(hwnd, DID_OK), FALSE);
    WinShowWindow(WinWindowFromID(hwnd, DID_CANCEL), TRUE);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_CANCEL));

    pd->us = 0;
    pd->pRun->fDelete = !pd->fUndelete;
    pd->pRun->fMove = IsMove(pd->pPmsg->id);
    if (IsCopyOrMove(pd->pPmsg->id)) {
        pfn = MoveThread;
        if (MakeFullPath(pd->pRun->szTarget, pd->pPmsg->pArea->areadef.Path,
                         pd->pPmsg->pArea->areadef.Name) == NULL) {
            EndProcess(hwnd, pd, FALSE);
            return;
        }
    } else {
        pfn = DeleteThread;
    }
    pd->tid = CreateUpdateThread2(pfn, hwnd, pd->pRun, &pd->pCtl);
    if (pd->tid == 0)
        EndProcess(hwnd, pd, FALSE);
}

static VOID ShowProgress(HWND hwnd, PPROCESSDLG pd, ULONG cDone)
{
    CHAR sz[16];

    /* As text: a set may hold more messages than a 16-bit number counts. */
    pd->us = cDone;
    snprintf(sz, sizeof sz, "%lu", (unsigned long)pd->us);
    WinSetDlgItemText(hwnd, IDC_PROGRESS, sz);
}

MRESULT EXPENTRY MsgProcessDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PPROCESSDLG pd = (PPROCESSDLG)WinQueryWindowPtr(hwnd, QWL_USER);

    switch (msg) {
    case WM_INITDLG:
        return InitDialog(hwnd, (PPROCESSMSG)PVOIDFROMMP(mp2));

    case WM_SUBSTITUTESTRING:
        if (pd == NULL || pd->pPmsg == NULL)
            return NULL;
        return (MRESULT)SubstituteString(hwnd, pd, LONGFROMMP(mp1));

    case WM_COMMAND:
        if (pd == NULL)
            break;
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            if (pd->pCtl == NULL && pd->pRun != NULL)
                StartWork(hwnd, pd);
            return NULL;
        case DID_CANCEL:
            /* The worker finishes the message it is at and stops before the next. */
            if (pd->pCtl != NULL) {
                RequestThreadStop(pd->pCtl);
                /* Waiting for that message may take a while: one Cancel is enough. */
                WinEnableWindow(WinWindowFromID(hwnd, DID_CANCEL), FALSE);
            }
            EndProcess(hwnd, pd, FALSE);
            return NULL;
        }
        return NULL;

    case SM_WORKSTEP:
        if (pd != NULL && pd->pCtl != NULL)
            ShowProgress(hwnd, pd, LONGFROMMP(mp1));
        return NULL;

    case SM_WORKDONE:
        if (pd != NULL && pd->pCtl != NULL)
            EndProcess(hwnd, pd, LONGFROMMP(mp1) == BULK_ENDED);
        return NULL;

    case WM_SETFOCUS:
        if (mp1 != NULL)
            WinPostMsg(hwnd, SM_SETFOCUS, NULL, NULL);
        break;

    case SM_SETFOCUS:
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_CANCEL));
        return NULL;

    case WM_DESTROY:
        if (pd != NULL) {
            /* Closed without an answer (its loop ended): the worker still holds the run. */
            if (pd->pCtl != NULL)
                RequestThreadStop(pd->pCtl);
            EndWorker(pd);
            if (pd->fClaimed)
                fBulkOpen.store(FALSE);
            free(pd->pRun);
            free(pd);
            WinSetWindowPtr(hwnd, QWL_USER, NULL);
        }
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}
