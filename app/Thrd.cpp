/* The background worker.
 *
 * Fill requests carry no room for more than the container and the window to notify, so the
 * fills a window asked for are counted per window: PostBkThreadMsg counts the requests as
 * it posts them, the worker counts them again as it takes them (the queue keeps their
 * order), and the notification carries that count as the fill's generation. A fill whose
 * window has asked for another one since is not run at all; a notification that a later
 * request overtook is recognised by its window (IsCurrentFill), whose record it no longer
 * may use: the later fill frees it. */
#include "app/Thrd.h"

#include "app/globals.h"
#include "arealist/arealist.h"
#include "msglist/msglist.h"
#include "pm/win/pmdlg.h"
#include "resources/ids.h"

#include <atomic>

#include "diag/printf.h"

TID  tidBkThread = 1;
HAB  habBkThread = NULLHANDLE;
HMQ  hmqBkThread = NULLHANDLE;
HWND hwndObject = NULLHANDLE;
HWND hwndMainArea = NULLHANDLE;
BOOL fThreadCreated = FALSE;
CHAR szObjectClass[CCHOBJECTCLASS];
VOID (*pfnUpdateTitleText)(HWND hwndFrame) = NULL;

static PTHREADCTL pBkThread;

/* The area selection container's title, from the resource library. */
static CHAR szMainAreaTitle[CCHSTRING_GLOBAL];

/* ---- fill generations ----------------------------------------------------------------- */

#define CFILLWINDOWS 16

typedef struct _FILLCOUNT {
    HWND  hwnd;                 /* the window to notify                                  */
    ULONG ulAsked;              /* fills it asked for                                    */
    ULONG ulTaken;              /* fills the worker took up                              */
} FILLCOUNT;

static FILLCOUNT aFill[CFILLWINDOWS];

static HMTX FillMutex(VOID)
{
    static HMTX hmtx = [] {
        HMTX h = NULLHANDLE;
        DosCreateMutexSem(NULL, &h, 0, FALSE);
        return h;
    }();
    return hmtx;
}

/* The count of hwnd; a window that is gone gives its place to a new one. Called with the
 * fill mutex held. */
static FILLCOUNT *FillCount(HWND hwnd)
{
    FILLCOUNT *pFree = NULL;
    for (ULONG i = 0; i < CFILLWINDOWS; i++) {
        if (aFill[i].hwnd == hwnd)
            return &aFill[i];
        if (pFree == NULL && (aFill[i].hwnd == NULLHANDLE || !WinIsWindow(NULLHANDLE, aFill[i].hwnd)))
            pFree = &aFill[i];
    }
    if (pFree != NULL) {
        pFree->hwnd = hwnd;
        pFree->ulAsked = pFree->ulTaken = 0;
    }
    return pFree;
}

static BOOL IsFillRequest(ULONG msg)
{
    return msg == SM_FILLAREALIST || msg == SM_FILLMSGLIST;
}

BOOL PostBkThreadMsg(ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const HWND hwnd = std::atomic_ref<HWND>(hwndObject).load(std::memory_order_acquire);
    if (hwnd == NULLHANDLE)
        return FALSE;
    if (!IsFillRequest(msg))
        return WinPostMsg(hwnd, msg, mp1, mp2);
    /* Counted and posted in one step, so the worker takes the requests in the order of
     * their counts. */
    DosRequestMutexSem(FillMutex(), SEM_INDEFINITE_WAIT);
    FILLCOUNT *pCount = FillCount(HWNDFROMMP(mp2));
    BOOL fPosted = FALSE;
    if (pCount != NULL) {
        fPosted = WinPostMsg(hwnd, msg, mp1, mp2);
        if (fPosted)
            pCount->ulAsked++;
    }
    DosReleaseMutexSem(FillMutex());
    return fPosted;
}

BOOL IsCurrentFill(HWND hwnd, ULONG ulFill)
{
    DosRequestMutexSem(FillMutex(), SEM_INDEFINITE_WAIT);
    FILLCOUNT *pCount = FillCount(hwnd);
    const BOOL fCurrent = pCount != NULL && pCount->ulAsked == ulFill;
    DosReleaseMutexSem(FillMutex());
    return fCurrent;
}

/* The generation of the fill the worker takes up now; 0 when the window has asked for a
 * later one already. */
static ULONG TakeFill(HWND hwndNotify)
{
    DosRequestMutexSem(FillMutex(), SEM_INDEFINITE_WAIT);
    FILLCOUNT *pCount = FillCount(hwndNotify);
    ULONG ulFill = 0;
    if (pCount != NULL) {
        ulFill = ++pCount->ulTaken;
        if (ulFill != pCount->ulAsked)
            ulFill = 0;
    }
    DosReleaseMutexSem(FillMutex());
    return ulFill;
}

/* ---- the worker's window ---------------------------------------------------------------- */

/* Renumbers inside the container's filter pass: the pass visits the records in item order
 * while the container is locked, so the filter state is read as it stands and nothing can
 * change it meanwhile. Every record keeps what it shows. */
typedef struct _RENUMBER {
    ULONG vnum;
} RENUMBER, *PRENUMBER;

static BOOL EXPENTRY pfnRenumber(PRECORDCORE p, PVOID pStorage)
{
    PMINIRECORDCORE pRec = (PMINIRECORDCORE)p;
    if (pRec->flRecordAttr & CRA_FILTERED)
        return FALSE;
    PMSGRECORD pMsg = (PMSGRECORD)pRec;
    std::atomic_ref<ULONG>(pMsg->vnum).store(++((PRENUMBER)pStorage)->vnum,
                                              std::memory_order_relaxed);
    return TRUE;
}

BOOL RenumberContainer(HWND hwndCnr)
{
    printf(TRACE_PREFIX "start renumber\n", __func__, __LINE__);
    if (WinSendMsg(hwndCnr, CM_QUERYRECORD, NULL, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)) ==
        NULL)
        return FALSE;
    RENUMBER renumber = {};
    WinSendMsg(hwndCnr, CM_FILTER, MPFROMP(pfnRenumber), MPFROMP(&renumber));
    printf(TRACE_PREFIX "invalidate container\n", __func__, __LINE__);
    WinSendMsg(hwndCnr, CM_INVALIDATERECORD, NULL, MPFROM2SHORT(0, CMA_TEXTCHANGED));
    printf(TRACE_PREFIX "end\n", __func__, __LINE__);
    return TRUE;
}

/* The container's title shows what the worker does; the caller's own title comes back. */
static VOID WorkOnList(HWND hwndCnr, ULONG msg, MPARAM mp2)
{
    CNRINFO cnrInfo = {};
    WinSendMsg(hwndCnr, CM_QUERYCNRINFO, MPFROMP(&cnrInfo), MPFROMLONG(sizeof cnrInfo));
    CNRINFO cnrWork = {};
    cnrWork.pszCnrTitle = msg == SM_FILTERMSGLIST ? szFilterList
                          : msg == SM_SORTMSGLIST ? szSortList
                                                  : szRenumberList;
    WinSendMsg(hwndCnr, CM_SETCNRINFO, MPFROMP(&cnrWork), MPFROMLONG(CMA_CNRTITLE));
    switch (msg) {
    case SM_FILTERMSGLIST:
        WinSendMsg(hwndCnr, CM_FILTER, mp2, NULL);
        break;
    case SM_SORTMSGLIST:
        WinSendMsg(hwndCnr, CM_SORTRECORD, mp2, NULL);
        break;
    default:
        RenumberContainer(hwndCnr);
        break;
    }
    WinSendMsg(hwndCnr, CM_SETCNRINFO, MPFROMP(&cnrInfo), MPFROMLONG(CMA_CNRTITLE));
    if (msg == SM_RENUMBERMSGLIST && pfnUpdateTitleText != NULL)
        pfnUpdateTitleText(hwndMainFrame);
}

MRESULT EXPENTRY ObjectWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    printf(TRACE_PREFIX "ThreadMessage %lu\n", __func__, __LINE__, msg);
    switch (msg) {
    case SM_FILLAREALIST:
    case SM_FILLMSGLIST: {
        const HWND hwndNotify = HWNDFROMMP(mp2);
        const ULONG ulFill = TakeFill(hwndNotify);
        if (ulFill == 0) {
            /* The window asked again meanwhile: that fill follows and notifies. */
            printf(TRACE_PREFIX "fill for %08x overtaken\n", __func__, __LINE__,
                   (ULONG)(uintptr_t)hwndNotify);
        } else {
            PVOID pRecord = msg == SM_FILLAREALIST
                                ? (PVOID)PopulateAreaList(HWNDFROMMP(mp1))
                                : (PVOID)PopulateMessageList(HWNDFROMMP(mp1));
            WinPostMsg(hwndNotify, SM_LISTREFRESHED, MPFROMP(pRecord), MPFROMLONG(ulFill));
        }
        printf(TRACE_PREFIX "Thread End\n", __func__, __LINE__);
        return 0;
    }
    case SM_FILTERMSGLIST:
    case SM_SORTMSGLIST:
    case SM_RENUMBERMSGLIST:
        WorkOnList(HWNDFROMMP(mp1), msg, mp2);
        printf(TRACE_PREFIX "Thread End\n", __func__, __LINE__);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* ---- the worker's thread ---------------------------------------------------------------- */

static VOID SetCreated(BOOL f)
{
    std::atomic_ref<BOOL>(fThreadCreated).store(f, std::memory_order_release);
}

static BOOL QueryCreated(VOID)
{
    return std::atomic_ref<BOOL>(fThreadCreated).load(std::memory_order_acquire);
}

VOID APIENTRY BackgroundThread(PTHREADCTL pCtl)
{
    QMSG qmsg;
    HWND hwndObj = NULLHANDLE;

    habBkThread = WinInitialize(0);
    printf(TRACE_PREFIX "Thread hab = %lu\n", __func__, __LINE__, (ULONG)(uintptr_t)habBkThread);
    if (habBkThread == NULLHANDLE) {
        WinPostMsg(hwndMain, SM_BKTHREADFAILED, NULL, NULL);
        return;
    }
    hmqBkThread = WinCreateMsgQueue(habBkThread, 0);
    printf(TRACE_PREFIX "Thread hmq = %lu\n", __func__, __LINE__, (ULONG)(uintptr_t)hmqBkThread);
    if (hmqBkThread == NULLHANDLE) {
        WinPostMsg(hwndMain, SM_BKTHREADFAILED, NULL, NULL);
        WinTerminate(habBkThread);
        habBkThread = NULLHANDLE;
        return;
    }
    WinCancelShutdown(hmqBkThread, TRUE);
    if (WinLoadString(habBkThread, hmodString, IDS_OBJECTCLASS, sizeof szObjectClass,
                      szObjectClass) == 0 ||
        !WinRegisterClass(habBkThread, szObjectClass, ObjectWndProc, 0, 0) ||
        (hwndObj = WinCreateWindow(HWND_OBJECT, szObjectClass, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                   HWND_TOP, ID_OBJECTWINDOW, NULL, NULL)) == NULLHANDLE) {
        WinPostMsg(hwndMain, SM_BKTHREADFAILED, NULL, NULL);
    } else {
        hwndMainArea = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, "",
                                       CCS_SINGLESEL | CCS_AUTOPOSITION | CCS_READONLY |
                                           CCS_MINIRECORDCORE,
                                       0, 0, 0, 0, HWND_OBJECT, HWND_TOP, ID_MAINAREA, NULL,
                                       NULL);
        if (hwndMainArea != NULLHANDLE) {
            CNRINFO cnrInfo = {};
            if (WinLoadString(habBkThread, hmodString, IDS_MAINAREATITLE, sizeof szMainAreaTitle,
                              szMainAreaTitle) == 0)
                szMainAreaTitle[0] = '\0';
            cnrInfo.pszCnrTitle = szMainAreaTitle;
            cnrInfo.flWindowAttr = CV_TEXT | CV_FLOW | CA_CONTAINERTITLE;
            WinSendMsg(hwndMainArea, CM_SETCNRINFO, MPFROMP(&cnrInfo),
                       MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR));
        } else {
            printf(TRACE_PREFIX "ERROR: no area selection container\n", __func__, __LINE__);
        }
        std::atomic_ref<HWND>(hwndObject).store(hwndObj, std::memory_order_release);
        SetCreated(TRUE);
        /* A starter that gave up has gone on without the worker: no window may use it. */
        if (ThreadInitDone(pCtl))
            while (WinGetMsg(habBkThread, &qmsg, NULLHANDLE, 0, 0))
                WinDispatchMsg(habBkThread, &qmsg);
        else
            SetCreated(FALSE);
    }
    std::atomic_ref<HWND>(hwndObject).store(NULLHANDLE, std::memory_order_release);
    if (hwndObj != NULLHANDLE)
        WinDestroyWindow(hwndObj);
    if (hwndMainArea != NULLHANDLE) {
        WinDestroyWindow(hwndMainArea);
        hwndMainArea = NULLHANDLE;
    }
    WinDestroyMsgQueue(hmqBkThread);
    hmqBkThread = NULLHANDLE;
    WinTerminate(habBkThread);
    habBkThread = NULLHANDLE;
    printf(TRACE_PREFIX "Thread end\n", __func__, __LINE__);
}

BOOL CreateBackgroundThread(VOID)
{
    APIRET rc = WinWaitEventSem(hevThreadInit, SEM_IMMEDIATE_RETURN);
    if (rc == ERROR_INVALID_HANDLE) {
        printf(TRACE_PREFIX "Semphore noch nicht angelegt\n", __func__, __LINE__);
        rc = DosCreateEventSem((PCSZ)THREAD_SEMNAME, &hevThreadInit, DC_SEM_SHARED, FALSE);
        if (rc == ERROR_DUPLICATE_NAME)
            rc = DosOpenEventSem((PCSZ)THREAD_SEMNAME, &hevThreadInit);
        if (rc != NO_ERROR) {
            printf(TRACE_PREFIX "Create Sem rc=%lu\n", __func__, __LINE__, rc);
            return FALSE;
        }
    } else if (rc == ERROR_TIMEOUT) {
        if (WinWaitEventSem(hevThreadInit, THREAD_WAIT_INIT) != NO_ERROR)
            return FALSE;
    }
    ULONG ulPosts;
    DosResetEventSem(hevThreadInit, &ulPosts);
    if (QueryCreated()) {
        DosPostEventSem(hevThreadInit);
        return FALSE;
    }
    printf(TRACE_PREFIX "Create Thread\n", __func__, __LINE__);
    rc = StartThread(&tidBkThread, BackgroundThread, NULL, 0, BKTHREAD_STACK, THREAD_WINDOW,
                     &pBkThread);
    printf(TRACE_PREFIX "Thread Created rc=%lu tid=%lu\n", __func__, __LINE__, rc, tidBkThread);
    DosPostEventSem(hevThreadInit);
    /* Only a worker whose windows exist counts: start-up cannot go on without it. */
    if (rc == NO_ERROR && QueryCreated())
        return TRUE;
    if (pBkThread != NULL) {
        WaitThreadEnd(pBkThread, THREAD_WAIT_INIT);
        ReleaseThreadCtl(pBkThread);
        pBkThread = NULL;
    }
    return FALSE;
}

VOID DestroyBackgroundThread(VOID)
{
    if (pBkThread == NULL)
        return;
    const HWND hwnd = std::atomic_ref<HWND>(hwndObject).load(std::memory_order_acquire);
    if (hwnd != NULLHANDLE)
        WinPostMsg(hwnd, WM_CLOSE, NULL, NULL);
    WaitThreadEnd(pBkThread, SEM_INDEFINITE_WAIT);
    ReleaseThreadCtl(pBkThread);
    pBkThread = NULL;
    SetCreated(FALSE);
}
