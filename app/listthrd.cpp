/* Window threads and the starting and stopping of the program's threads.
 *
 * Every start gets a control block of its own, shared by the starter, the new thread and
 * the table of started threads (each holds a reference). The block carries the hand-over
 * (pending, taken by the thread, or given up by the starter: whoever comes first decides),
 * the thread's copy of its parameters, its stop request and its end. A thread whose
 * function has returned is released (DosWaitThread) by the next look at it, so ids go
 * back to the pool and are handed out again; a window's id variable is only believed
 * while the table says that this very start is still running under that id. */
#include "app/listthrd.h"

#include "app/globals.h"
#include "app/smmsg.h"
#include "arealist/arealist.h"
#include "arealist/MainAreaList.h"
#include "dialogs/ProfileFunc.h"
#include "dialogs/help.h"
#include "diag/err.h"
#include "editor/MainEdit.h"
#include "msglist/MainMessageList.h"
#include "resources/ids.h"

#include <atomic>
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

/* The hand-over of a start. */
#define HANDOVER_PENDING    0
#define HANDOVER_TAKEN      1
#define HANDOVER_ABANDONED  2

struct _THREADCTL {
    LONG         cRef;          /* starter, thread, table                                */
    TID          tid;
    PTID         ptid;          /* the id variable the start was made through            */
    ULONG        flThread;
    ULONG        ulHandOver;    /* HANDOVER_*                                            */
    ULONG        fStop;
    ULONG        fEnding;
    ULONG        fEnded;        /* its function has returned                             */
    ULONG        fReaped;       /* its id was given back (DosWaitThread answered)        */
    HEV          hevHandOver;   /* posted at the hand-over and at the end                */
    HEV          hevEnd;
    PFNTHREADCTL pfn;
    PVOID        pParam;
    PTHREADCTL   pNext;         /* the table of started threads                          */
};

HEV hevThreadInit = NULLHANDLE;

TID  tidAreaList = 1, tidMessageList = 1, tidEdit = 1;
HAB  habAreaList = NULLHANDLE, habMessageList = NULLHANDLE, habEdit = NULLHANDLE;
HMQ  hmqAreaList = NULLHANDLE, hmqMessageList = NULLHANDLE, hmqEdit = NULLHANDLE;
HWND hwndAreaListFrame = NULLHANDLE, hwndAreaList = NULLHANDLE;
HWND hwndMessageListFrame = NULLHANDLE, hwndMessageList = NULLHANDLE;
HWND hwndEditFrame = NULLHANDLE, hwndEdit = NULLHANDLE;

#define FCF_LISTFRAME (FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | \
                       FCF_MAXBUTTON | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE)

/* The window procedures are the windows' own; a table whose procedure is still null
 * fails at its class registration, as a missing class does. */
WINTHREAD wtEdit = {
    szEditName, EditWndProc, CS_MOVENOTIFY | CS_SIZEREDRAW | CS_SYNCPAINT, FCF_LISTFRAME | FCF_MENU,
    ID_EDITOR, IDMSG_NOEDITCLASS, TRUE, FALSE, NULL, 0, FALSE, 0, 300, 400, EditThreadEnd,
    &habEdit, &hmqEdit, &hwndEditFrame, &hwndEdit, "TvrEditor"};
WINTHREAD wtAreaList = {
    szAreaListName, AreaListWndProc, CS_MOVENOTIFY | CS_SIZEREDRAW, FCF_LISTFRAME,
    ID_AREALIST, IDMSG_NOAREALISTCLASS, FALSE, FALSE, ExitAreaListThrd, IDM_REFRESH, FALSE,
    0, 300, 400, NULL,
    &habAreaList, &hmqAreaList, &hwndAreaListFrame, &hwndAreaList, "TvrAreaList"};
WINTHREAD wtMessageList = {
    szMessageListName, MessageListWndProc, CS_MOVENOTIFY | CS_SIZEREDRAW | CS_CLIPCHILDREN, FCF_LISTFRAME,
    ID_MESSAGELIST, IDMSG_NOMESSAGELISTCLASS, FALSE, TRUE, ExitMessageListThrd, 0, TRUE,
    200, 400, 280, NULL,
    &habMessageList, &hmqMessageList, &hwndMessageListFrame, &hwndMessageList, "TvrMessageList"};

/* ---- the table of started threads ---------------------------------------------------- */

static PTHREADCTL pThreads;

/* Held only for short looks at the table, never across a wait. */
static HMTX TableMutex(VOID)
{
    static HMTX hmtx = [] {
        HMTX h = NULLHANDLE;
        DosCreateMutexSem(NULL, &h, 0, FALSE);
        return h;
    }();
    return hmtx;
}

static VOID LockTable(VOID)
{
    DosRequestMutexSem(TableMutex(), SEM_INDEFINITE_WAIT);
}

static VOID UnlockTable(VOID)
{
    DosReleaseMutexSem(TableMutex());
}

static ULONG Load(ULONG &field)
{
    return std::atomic_ref<ULONG>(field).load(std::memory_order_acquire);
}

static VOID Store(ULONG &field, ULONG value)
{
    std::atomic_ref<ULONG>(field).store(value, std::memory_order_release);
}

static VOID AddRef(PTHREADCTL pCtl)
{
    std::atomic_ref<LONG>(pCtl->cRef).fetch_add(1, std::memory_order_relaxed);
}

VOID ReleaseThreadCtl(PTHREADCTL pCtl)
{
    if (pCtl == NULL || std::atomic_ref<LONG>(pCtl->cRef).fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    DosCloseEventSem(pCtl->hevHandOver);
    DosCloseEventSem(pCtl->hevEnd);
    free(pCtl->pParam);
    free(pCtl);
}

/* Gives the thread's id back once its function has returned. Only one caller does it, so a
 * released id that another thread has by now is never waited for. */
static VOID Reap(PTHREADCTL pCtl)
{
    if (!Load(pCtl->fEnded))
        return;
    if (std::atomic_ref<ULONG>(pCtl->fReaped).exchange(TRUE) != FALSE)
        return;
    TID tid = pCtl->tid;
    DosWaitThread(&tid, DCWW_WAIT);
}

/* Takes the ended and released threads out of the table. */
static VOID SweepTable(VOID)
{
    PTHREADCTL pFree = NULL;
    LockTable();
    for (PTHREADCTL *pp = &pThreads; *pp != NULL;) {
        PTHREADCTL p = *pp;
        if (Load(p->fEnded)) {
            *pp = p->pNext;
            p->pNext = pFree;
            pFree = p;
        } else {
            pp = &p->pNext;
        }
    }
    UnlockTable();
    while (pFree != NULL) {
        PTHREADCTL p = pFree;
        pFree = p->pNext;
        Reap(p);
        ReleaseThreadCtl(p);
    }
}

/* The start last made through the id variable ptid that still runs under the id the
 * variable holds, with a reference for the caller; null when there is none. */
static PTHREADCTL FindThread(PTID ptid)
{
    PTHREADCTL pFound = NULL;
    LockTable();
    for (PTHREADCTL p = pThreads; p != NULL; p = p->pNext)
        if (p->ptid == ptid && p->tid == *ptid && !Load(p->fReaped)) {
            pFound = p;
            break;
        }
    if (pFound != NULL)
        AddRef(pFound);
    UnlockTable();
    return pFound;
}

/* A released id: the start that had it no longer claims it. */
static VOID ForgetTid(TID tid)
{
    LockTable();
    for (PTHREADCTL p = pThreads; p != NULL; p = p->pNext)
        if (p->tid == tid && Load(p->fEnded))
            Store(p->fReaped, TRUE);
    UnlockTable();
}

/* ---- starting ------------------------------------------------------------------------- */

static VOID APIENTRY ThreadMain(uintptr_t param)
{
    PTHREADCTL pCtl = (PTHREADCTL)param;
    pCtl->pfn(pCtl);
    Store(pCtl->fEnding, TRUE);
    Store(pCtl->fEnded, TRUE);
    DosPostEventSem(pCtl->hevEnd);
    /* A starter still waiting learns that no hand-over will come. */
    DosPostEventSem(pCtl->hevHandOver);
    ReleaseThreadCtl(pCtl);
}

/* Creates the thread of a new control block; *ppCtl gets the caller's reference. */
static APIRET BeginThread(PTID ptid, PFNTHREADCTL pfnThread, PVOID pParam, ULONG cbParam,
                          ULONG cbStack, ULONG flThread, PTHREADCTL *ppCtl)
{
    *ppCtl = NULL;
    SweepTable();
    PTHREADCTL pCtl = (PTHREADCTL)calloc(1, sizeof(THREADCTL));
    if (pCtl == NULL)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (cbParam != 0) {
        pCtl->pParam = malloc(cbParam);
        if (pCtl->pParam == NULL) {
            free(pCtl);
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        memcpy(pCtl->pParam, pParam, cbParam);
    }
    APIRET rc = DosCreateEventSem(NULL, &pCtl->hevHandOver, 0, FALSE);
    if (rc == NO_ERROR)
        rc = DosCreateEventSem(NULL, &pCtl->hevEnd, 0, FALSE);
    if (rc != NO_ERROR) {
        DosCloseEventSem(pCtl->hevHandOver);
        free(pCtl->pParam);
        free(pCtl);
        return rc;
    }
    pCtl->cRef = 3; /* the caller, the thread, the table */
    pCtl->ptid = ptid;
    pCtl->flThread = flThread;
    pCtl->pfn = pfnThread;

    /* In the table before the thread runs, so that a stop request cannot miss it. */
    LockTable();
    pCtl->pNext = pThreads;
    pThreads = pCtl;
    rc = DosCreateThread(&pCtl->tid, ThreadMain, (uintptr_t)pCtl, 0, cbStack);
    if (rc == NO_ERROR) {
        *ptid = pCtl->tid;
    } else {
        pThreads = pCtl->pNext;
        pCtl->cRef = 1;
    }
    UnlockTable();
    if (rc != NO_ERROR) {
        ReleaseThreadCtl(pCtl);
        return rc;
    }
    *ppCtl = pCtl;
    return NO_ERROR;
}

/* Waits for the hand-over of the thread's start. */
static APIRET WaitThreadInit(PTHREADCTL pCtl, ULONG ulTimeout)
{
    WinWaitEventSem(pCtl->hevHandOver, ulTimeout);
    ULONG ulState = HANDOVER_PENDING;
    if (std::atomic_ref<ULONG>(pCtl->ulHandOver)
            .compare_exchange_strong(ulState, HANDOVER_ABANDONED, std::memory_order_acq_rel))
        return Load(pCtl->fEnded) ? ERROR_INTERRUPT : ERROR_TIMEOUT;
    return ulState == HANDOVER_TAKEN ? NO_ERROR : ERROR_TIMEOUT;
}

APIRET StartThread(PTID ptid, PFNTHREADCTL pfnThread, PVOID pParam, ULONG cbParam,
                   ULONG cbStack, ULONG flThread, PTHREADCTL *ppCtl)
{
    if (ppCtl != NULL)
        *ppCtl = NULL;
    if (ptid == NULL || pfnThread == NULL || (cbParam != 0 && pParam == NULL))
        return ERROR_INVALID_PARAMETER;
    PTHREADCTL pCtl;
    APIRET rc = BeginThread(ptid, pfnThread, pParam, cbParam, cbStack, flThread, &pCtl);
    if (rc != NO_ERROR)
        return rc;
    rc = WaitThreadInit(pCtl, THREAD_WAIT_INIT);
    if (ppCtl != NULL && rc != ERROR_INTERRUPT)
        *ppCtl = pCtl;
    else
        ReleaseThreadCtl(pCtl);
    return rc;
}

PVOID ThreadCtlParam(PTHREADCTL pCtl)
{
    return pCtl != NULL ? pCtl->pParam : NULL;
}

BOOL ThreadInitDone(PTHREADCTL pCtl)
{
    ULONG ulState = HANDOVER_PENDING;
    const BOOL fTaken = std::atomic_ref<ULONG>(pCtl->ulHandOver)
                            .compare_exchange_strong(ulState, HANDOVER_TAKEN,
                                                     std::memory_order_acq_rel);
    if (fTaken)
        DosPostEventSem(pCtl->hevHandOver);
    return fTaken;
}

BOOL ThreadStopRequested(PTHREADCTL pCtl)
{
    return pCtl != NULL && Load(pCtl->fStop);
}

VOID RequestThreadStop(PTHREADCTL pCtl)
{
    if (pCtl != NULL)
        Store(pCtl->fStop, TRUE);
}

VOID ThreadEnding(PTHREADCTL pCtl)
{
    if (pCtl != NULL)
        Store(pCtl->fEnding, TRUE);
}

APIRET WaitThreadEnd(PTHREADCTL pCtl, ULONG ulTimeout)
{
    if (pCtl == NULL)
        return NO_ERROR;
    if (!Load(pCtl->fEnded))
        WinWaitEventSem(pCtl->hevEnd, ulTimeout);
    if (!Load(pCtl->fEnded))
        return ERROR_TIMEOUT;
    Reap(pCtl);
    return NO_ERROR;
}

TID ThreadCtlTid(PTHREADCTL pCtl)
{
    return pCtl != NULL ? pCtl->tid : 0;
}

VOID StopWorkers(VOID)
{
    LockTable();
    for (PTHREADCTL p = pThreads; p != NULL; p = p->pNext)
        if (p->flThread & THREAD_WORKER)
            Store(p->fStop, TRUE);
    UnlockTable();
}

APIRET WaitWorkers(ULONG ulTimeout)
{
    for (;;) {
        PTHREADCTL pWait = NULL;
        LockTable();
        /* A worker whose function has returned may still be ending: it is waited for
         * too, so that no thread of ours outlives the wait. */
        for (PTHREADCTL p = pThreads; p != NULL && pWait == NULL; p = p->pNext)
            if ((p->flThread & THREAD_WORKER) && !Load(p->fReaped)) {
                pWait = p;
                AddRef(p);
            }
        UnlockTable();
        if (pWait == NULL)
            return NO_ERROR;
        const APIRET rc = WaitThreadEnd(pWait, ulTimeout);
        ReleaseThreadCtl(pWait);
        if (rc != NO_ERROR)
            return rc;
    }
}

/* ---- window threads ------------------------------------------------------------------- */

BOOL CreateThread(PTID ptid, PFNTHREADCTL pfn)
{
    printf(TRACE_PREFIX "Create Thread\n", __func__, __LINE__);
    APIRET rc = WinWaitEventSem(hevThreadInit, SEM_IMMEDIATE_RETURN);
    if (rc == ERROR_INVALID_HANDLE) {
        printf(TRACE_PREFIX "Semphore does not exist, creating...\n", __func__, __LINE__);
        rc = DosCreateEventSem((PCSZ)THREAD_SEMNAME, &hevThreadInit, DC_SEM_SHARED, FALSE);
        if (rc == ERROR_DUPLICATE_NAME)
            rc = DosOpenEventSem((PCSZ)THREAD_SEMNAME, &hevThreadInit);
        if (rc != NO_ERROR)
            printf(TRACE_PREFIX "ERROR: create semaphore rc=%lu\n", __func__, __LINE__, rc);
    } else if (rc == ERROR_TIMEOUT) {
        printf(TRACE_PREFIX "Semaphore not posted, waiting...\n", __func__, __LINE__);
        if (WinWaitEventSem(hevThreadInit, THREAD_WAIT_INIT) != NO_ERROR) {
            printf(TRACE_PREFIX "ERROR: TIMEOUT, exiting...\n", __func__, __LINE__);
            return FALSE;
        }
    }
    printf(TRACE_PREFIX "Sem OK\n", __func__, __LINE__);
    ULONG ulPosts;
    DosResetEventSem(hevThreadInit, &ulPosts);

    PTHREADCTL pCtl;
    rc = BeginThread(ptid, pfn, NULL, 0, THREAD_STACK, THREAD_WINDOW, &pCtl);
    if (rc != NO_ERROR) {
        printf(TRACE_PREFIX "ERROR: create thread rc=%lu tid=%lu\n", __func__, __LINE__, rc,
               *ptid);
        DosPostEventSem(hevThreadInit);
        return FALSE;
    }
    printf(TRACE_PREFIX "Thread Created rc=%lu tid=%lu\n", __func__, __LINE__, rc, *ptid);
    rc = WaitThreadInit(pCtl, THREAD_WAIT_INIT);
    ReleaseThreadCtl(pCtl);
    DosPostEventSem(hevThreadInit);
    if (rc != NO_ERROR) {
        printf(TRACE_PREFIX "ERROR: thread init TIMEOUT\n", __func__, __LINE__);
        return FALSE;
    }
    printf(TRACE_PREFIX "thread init OK\n", __func__, __LINE__);
    return TRUE;
}

APIRET CheckThread(PTID ptid)
{
    /* Id 0 would ask about any thread at all. */
    APIRET rc = *ptid == 0 ? ERROR_INVALID_THREADID : DosWaitThread(ptid, DCWW_NOWAIT);
    printf(TRACE_PREFIX "Check Thread tid=%lu, rc=%lu\n", __func__, __LINE__, *ptid, rc);
    if (rc == NO_ERROR)
        ForgetTid(*ptid);
    return rc;
}

/* One start or look at a window thread at a time, so that two windows asking for the same
 * list at once start one thread. */
static HMTX ShowListMutex(VOID)
{
    static HMTX hmtx = [] {
        HMTX h = NULLHANDLE;
        DosCreateMutexSem(NULL, &h, 0, FALSE);
        return h;
    }();
    return hmtx;
}

HWND ShowList(PHWND phwnd, PTID ptid, PFNTHREADCTL pfn)
{
    const HMTX hmtx = ShowListMutex();
    if (WinRequestMutexSem(hmtx, 2 * THREAD_WAIT_INIT) != NO_ERROR)
        return NULLHANDLE;
    PTHREADCTL pCtl = FindThread(ptid);
    /* An id this start no longer holds may be another thread's by now: never ask about it. */
    if (pCtl == NULL)
        *ptid = 1;
    APIRET rc = CheckThread(ptid);
    if (rc == ERROR_THREAD_NOT_TERMINATED && pCtl != NULL && !Load(pCtl->fEnding) &&
        WinIsWindow(NULLHANDLE, *phwnd)) {
        ReleaseThreadCtl(pCtl);
        ShowWindow(*phwnd);
        const HWND hwnd = *phwnd;
        DosReleaseMutexSem(hmtx);
        return hwnd;
    }
    if (pCtl != NULL) {
        /* It has left its loop or lost its frame: its end comes soon, and its exit routines
         * must not meet the new thread's globals. */
        WaitThreadEnd(pCtl, THREAD_WAIT_ENDING);
        ReleaseThreadCtl(pCtl);
    }
    HWND hwnd = NULLHANDLE;
    if (CreateThread(ptid, pfn))
        hwnd = *phwnd;
    else
        printf(TRACE_PREFIX "ERROR creating thread hwnd=%08x tid=%u\n", __func__, __LINE__,
               (ULONG)(uintptr_t)*phwnd, (ULONG)*ptid);
    DosReleaseMutexSem(hmtx);
    return hwnd;
}

HWND ShowAreaList(VOID)
{
    return ShowList(&hwndAreaListFrame, &tidAreaList, AreaListThread);
}

HWND ShowMessageList(VOID)
{
    return ShowList(&hwndMessageListFrame, &tidMessageList, MessageListThread);
}

HWND ShowEditWindow(VOID)
{
    return ShowList(&hwndEditFrame, &tidEdit, EditThread);
}

VOID ShowWindow(HWND hwnd)
{
    const ULONG flStyle = WinQueryWindowULong(hwnd, QWL_STYLE);
    if (flStyle & WS_MAXIMIZED)
        printf(TRACE_PREFIX "Fenster %08x ist maximiert, style= %08x\n", __func__, __LINE__,
               (ULONG)(uintptr_t)hwnd, flStyle);
    if (flStyle & WS_MINIMIZED) {
        printf(TRACE_PREFIX "Fenster %08x ist minimiert, style= %08x\n", __func__, __LINE__,
               (ULONG)(uintptr_t)hwnd, flStyle);
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_RESTORE);
    } else {
        WinSetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
    }
    WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, SWP_SHOW | SWP_ACTIVATE);
}

VOID DestroyThread(HWND hwnd, PTID ptid)
{
    PTHREADCTL pCtl = FindThread(ptid);
    if (pCtl == NULL)
        *ptid = 1;
    APIRET rc = CheckThread(ptid);
    if (rc == ERROR_INVALID_THREADID || rc == NO_ERROR) {
        ReleaseThreadCtl(pCtl);
        return;
    }
    printf(TRACE_PREFIX "Post WM_QUIT an hwnd=%08x, tid=%hu\n", __func__, __LINE__,
           (ULONG)(uintptr_t)hwnd, (USHORT)*ptid);
    WinPostMsg(hwnd, WM_QUIT, NULL, NULL);
    printf(TRACE_PREFIX "Warte auf Thread tid=%hu\n", __func__, __LINE__, (USHORT)*ptid);
    for (ULONG i = 0; i < THREAD_END_CHECKS; i++) {
        rc = CheckThread(ptid);
        if (rc != ERROR_THREAD_NOT_TERMINATED)
            break;
        printf(TRACE_PREFIX "Thread laeuft noch.\n", __func__, __LINE__);
        /* Its work is done and it is only returning: it is joined, not paced through the
         * checks (its end signal stays set, so every pause would end at once) and never
         * abandoned while it ends. */
        if (pCtl != NULL && Load(pCtl->fEnded)) {
            Reap(pCtl);
            rc = NO_ERROR;
            break;
        }
        /* The pause ends early at the thread's end, and serves what the ending thread sends
         * meanwhile (its windows talk to their owners as they go). */
        if (pCtl != NULL)
            WinWaitEventSem(pCtl->hevEnd, THREAD_END_PAUSE);
        else
            DosSleep(THREAD_END_PAUSE);
    }
    if (rc == ERROR_THREAD_NOT_TERMINATED) {
        rc = DosKillThread(*ptid);
        printf(TRACE_PREFIX "Thread %hu gekillt, rc=%hu\n", __func__, __LINE__, (USHORT)*ptid,
               (USHORT)rc);
        /* Abandoned: it keeps its id until it really ends, and nobody waits for it. */
        if (pCtl != NULL)
            Store(pCtl->fReaped, TRUE);
    } else {
        printf(TRACE_PREFIX "Thread %hu gestoppt, rc=%hu\n", __func__, __LINE__, (USHORT)*ptid,
               (USHORT)rc);
    }
    ReleaseThreadCtl(pCtl);
}

static PCSZ ClientClass(PWINTHREAD pwt)
{
    return pwt->pszClass != NULL ? pwt->pszClass : pwt->pszName;
}

/* Where a window goes that has no stored position. */
static VOID DefaultPosition(PWINTHREAD pwt, HAB hab, HWND hwndFrame)
{
    SWP swp;
    LONG x = 0, y, cx, cy;
    if (WinQueryTaskSizePos(hab, 0, &swp)) {
        cx = swp.cx;
        cy = swp.cy / 2;
        y = pwt->fLowerHalf ? cy : 0;
    } else {
        y = pwt->yNoShell;
        cx = pwt->cxNoShell;
        cy = pwt->cyNoShell;
    }
    /* A first start shows the lists too: nothing else would. */
    ULONG fl = SWP_MOVE | SWP_SIZE | SWP_SHOW;
    if (pwt->fEditor)
        fl |= SWP_ACTIVATE;
    WinSetWindowPos(hwndFrame, HWND_TOP, x, y, cx, cy, fl | SWP_ZORDER);
}

VOID WindowThread(PWINTHREAD pwt, PTHREADCTL pCtl)
{
    HAB hab;
    HMQ hmq = NULLHANDLE;
    QMSG qmsg;
    BOOL fHandedOver = FALSE;

    hab = WinInitialize(0);
    *pwt->phab = hab;
    printf(TRACE_PREFIX "Thread hab = %lu\n", __func__, __LINE__, (ULONG)(uintptr_t)hab);
    if (hab == NULLHANDLE)
        goto release_hab;
    hmq = WinCreateMsgQueue(hab, 0);
    *pwt->phmq = hmq;
    printf(TRACE_PREFIX "Thread hmq = %lu\n", __func__, __LINE__, (ULONG)(uintptr_t)hmq);
    if (hmq == NULLHANDLE)
        goto release_hmq;
    if (!WinCancelShutdown(hmq, TRUE))
        printf(TRACE_PREFIX "WinCancelShutDown Fehler!\n", __func__, __LINE__);
    if (pwt->pfnExitList != NULL && DosExitList(EXLST_ADD, pwt->pfnExitList) != NO_ERROR) {
        MessageBox(HWND_DESKTOP, IDMSG_NOEXITLIST, MB_OK | MB_ERROR, TRUE);
        goto release_hmq;
    }
    if (pwt->pfnWndProc == NULL ||
        !WinRegisterClass(hab, ClientClass(pwt), pwt->pfnWndProc, pwt->flClassStyle, 12)) {
        MessageBox(HWND_DESKTOP, pwt->idmsgNoClass, MB_OK | MB_ERROR, TRUE);
        goto release_hmq;
    }
    {
        ULONG flFrame = pwt->flFrame;
        *pwt->phwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flFrame, ClientClass(pwt),
                                              pwt->fTitleAtCreation ? pwt->pszName : "", 0,
                                              hmodString, pwt->idResources, pwt->phwndClient);
    }
    if (*pwt->phwndFrame == NULLHANDLE)
        goto release_hmq;
    AssociateHelp(*pwt->phwndFrame);
    if (pwt->fEditor) {
        WinSetWindowText(*pwt->phwndFrame, pwt->pszName);
        WinSetWindowPtr(*pwt->phwndClient, 0, NULL);
        WinSetWindowPtr(*pwt->phwndClient, 4, NULL);
        WinSetWindowPtr(*pwt->phwndClient, 8, NULL);
        fHandedOver = ThreadInitDone(pCtl);
    } else {
        fHandedOver = ThreadInitDone(pCtl);
        WinSetWindowText(*pwt->phwndFrame, pwt->pszName);
    }
    /* A starter that gave up has gone on without this window. */
    if (!fHandedOver)
        goto destroy_frame;
    if (!RestoreWindowPos(*pwt->phwndFrame, hiniWin))
        DefaultPosition(pwt, hab, *pwt->phwndFrame);
    if (pwt->idFirstCommand != 0)
        WinPostMsg(*pwt->phwndClient, WM_COMMAND, MPFROMSHORT(pwt->idFirstCommand), NULL);

    for (;;) {
        if (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
            WinDispatchMsg(hab, &qmsg);
            continue;
        }
        if (qmsg.msg != WM_QUIT)
            break; /* the queue was closed */
        WinDispatchMsg(hab, &qmsg);
        printf(TRACE_PREFIX "WM_QUIT \n", __func__, __LINE__);
        printf(TRACE_PREFIX "\thwnd 0x%08x\ttime %lu\n", __func__, __LINE__,
               (ULONG)(uintptr_t)qmsg.hwnd, qmsg.time);
        printf(TRACE_PREFIX "\tmsg 0x%04x\tmp1 0x%08x\tmp2 0x%08x\n", __func__, __LINE__,
               qmsg.msg, (ULONG)(uintptr_t)qmsg.mp1, (ULONG)(uintptr_t)qmsg.mp2);
        /* The frame's own WM_QUIT (its close button) does not end the thread: the window
         * decides on its close itself. */
        if (qmsg.hwnd == *pwt->phwndFrame && qmsg.hwnd != NULLHANDLE)
            continue;
        break;
    }
    printf(TRACE_PREFIX "loop end\n", __func__, __LINE__);
    ThreadEnding(pCtl);

    if (pwt == &wtAreaList && QueryUpdateThread()) {
        printf(TRACE_PREFIX "update thread laeuft! reset sem und warten...\n", __func__,
               __LINE__);
        StopUpdateThread();
        WaitUpdateThread(THREAD_WAIT_INIT);
        printf(TRACE_PREFIX "thread beendet\n", __func__, __LINE__);
    }
destroy_frame:
    if (WinIsWindow(hab, *pwt->phwndFrame)) {
        printf(TRACE_PREFIX "Destroy Frame\n", __func__, __LINE__);
        WinDestroyWindow(*pwt->phwndFrame);
    }
release_hmq:
    if (hmq != NULLHANDLE) {
        printf(TRACE_PREFIX "Destroy HMQ\n", __func__, __LINE__);
        WinDestroyMsgQueue(hmq);
        *pwt->phmq = NULLHANDLE;
    }
release_hab:
    if (hab != NULLHANDLE) {
        printf(TRACE_PREFIX "Destroy HAB\n", __func__, __LINE__);
        WinTerminate(hab);
        *pwt->phab = NULLHANDLE;
    }
    if (pwt->pfnThreadEnd != NULL)
        pwt->pfnThreadEnd();
    printf(TRACE_PREFIX "Thread End\n", __func__, __LINE__);
}

VOID APIENTRY EditThread(PTHREADCTL pCtl)
{
    WindowThread(&wtEdit, pCtl);
}

VOID APIENTRY AreaListThread(PTHREADCTL pCtl)
{
    WindowThread(&wtAreaList, pCtl);
}

VOID APIENTRY MessageListThread(PTHREADCTL pCtl)
{
    WindowThread(&wtMessageList, pCtl);
}

/* ---- exit routines -------------------------------------------------------------------- */

static VOID ExitListThread(PCSZ pszWhich, PFNEXITLIST pfnSelf, ULONG usTermCode,
                           PWINTHREAD pwt, PTID ptid)
{
    printf("%s ExitProc TC=%hu\n", pszWhich, (USHORT)usTermCode);
    if (usTermCode == 0)
        DestroyThread(*pwt->phwndClient, ptid);
    printf(TRACE_PREFIX "destroy windows\n", __func__, __LINE__);
    if (WinIsWindow(NULLHANDLE, *pwt->phwndFrame))
        WinDestroyWindow(*pwt->phwndFrame);
    printf(TRACE_PREFIX "destroy message queue\n", __func__, __LINE__);
    if (*pwt->phmq != NULLHANDLE)
        WinDestroyMsgQueue(*pwt->phmq);
    *pwt->phmq = NULLHANDLE;
    printf(TRACE_PREFIX "terminate app\n", __func__, __LINE__);
    if (*pwt->phab != NULLHANDLE)
        WinTerminate(*pwt->phab);
    *pwt->phab = NULLHANDLE;
    printf(TRACE_PREFIX "exiting\n", __func__, __LINE__);
    DosExitList(EXLST_EXIT, pfnSelf);
}

VOID APIENTRY ExitAreaListThrd(ULONG usTermCode)
{
    ExitListThread("AREALIST", ExitAreaListThrd, usTermCode, &wtAreaList, &tidAreaList);
}

VOID APIENTRY ExitMessageListThrd(ULONG usTermCode)
{
    ExitListThread("MESSAGELIST", ExitMessageListThrd, usTermCode, &wtMessageList,
                   &tidMessageList);
}
