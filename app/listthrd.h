/* Window threads and the starting and stopping of the program's threads.
 *
 * The area list, the message list and the editor each run on a thread of their own, started
 * the first time the window is needed and afterwards only brought to the front. Short-lived
 * workers (the statistics pass, the bulk runs) are started the same way.
 *
 * Every start has a hand-over of its own: the starter waits until its thread has taken what
 * it needs (a window thread: its frame exists; a worker: it has its parameters), and only
 * for that thread. The parameters travel as the thread's own copy, so a thread that starts
 * after its starter gave up never reads the starter's expired block; it learns that the
 * starter gave up and ends without work. Every worker has a stop request of its own, which
 * nothing but RequestThreadStop (and StopWorkers, at the reader's close) sets: no other
 * thread start ends a running pass.
 *
 * hevThreadInit ("\SEM32\THREAD") marks a start in progress, as before: a starter resets it
 * and posts it again when its own start is over, whatever the outcome; the new thread never
 * touches it. */
#ifndef APP_LISTTHRD_H
#define APP_LISTTHRD_H

#include "pm/os2def.h"
#include "pm/dos/dosproc.h"
#include "pm/dos/dossem.h"
#include "pm/win/pmwin.h"

#define THREAD_SEMNAME      "\\SEM32\\THREAD"
#define THREAD_WAIT_INIT    10000   /* ms a start waits for another start, and for its
                                       thread's hand-over                                */
#define THREAD_STACK        16384   /* stack the window threads ask for                  */
#define THREAD_END_CHECKS   20      /* checks of a window thread after its WM_QUIT ...   */
#define THREAD_END_PAUSE    200     /* ... this many ms apart                            */
#define THREAD_WAIT_ENDING  2000    /* ms a new start waits for a window thread that has
                                       left its loop                                     */

extern HEV hevThreadInit;

/* ---- starting threads ---------------------------------------------------------------- */

/* The control block of a thread started with StartThread: its hand-over, its stop request
 * and its end, shared by the thread and whoever holds a reference. */
typedef struct _THREADCTL THREADCTL, *PTHREADCTL;

/* A thread's function: pCtl is its control block, valid until the function returns. */
typedef VOID (APIENTRY *PFNTHREADCTL)(PTHREADCTL pCtl);

/* flThread of StartThread */
#define THREAD_WINDOW   0x0000u     /* a window thread: it ends with WM_QUIT             */
#define THREAD_WORKER   0x0001u     /* a worker: StopWorkers asks it to stop and
                                       WaitWorkers waits for it                          */

/* Starts pfnThread on a new thread with at least cbStack bytes of stack and a copy of the
 * cbParam bytes at pParam (none when cbParam is 0), then waits up to THREAD_WAIT_INIT ms,
 * serving the calling thread's sent messages, until the thread has called ThreadInitDone.
 * Its id goes into *ptid. Answers NO_ERROR once the thread took over; the thread creation's
 * error when it could not be started; ERROR_TIMEOUT when it did not hand over in time (it
 * then ends without work when it comes to ThreadInitDone). When ppCtl is not null it gets
 * a reference to the control block (also after ERROR_TIMEOUT; null otherwise), which the
 * caller gives back with ReleaseThreadCtl. Starts of other threads are not waited for: the
 * callers that keep the program's one-start-at-a-time rule do so with hevThreadInit. */
APIRET StartThread(PTID ptid, PFNTHREADCTL pfnThread, PVOID pParam, ULONG cbParam,
                   ULONG cbStack, ULONG flThread, PTHREADCTL *ppCtl);

/* The thread's own copy of its parameters (null when none were given). */
PVOID ThreadCtlParam(PTHREADCTL pCtl);

/* Called by the thread once it has what it needs from its starter: the starter goes on.
 * FALSE when the starter gave up waiting: the thread then ends without doing its work. */
BOOL ThreadInitDone(PTHREADCTL pCtl);

/* A worker asks before each step whether it is to stop. */
BOOL ThreadStopRequested(PTHREADCTL pCtl);
VOID RequestThreadStop(PTHREADCTL pCtl);

/* The thread tells that it has left its message loop (or its work) and is ending. */
VOID ThreadEnding(PTHREADCTL pCtl);

/* Waits up to ulTimeout ms (serving the caller's sent messages when it has a queue) until
 * the thread's function has returned, and releases its id. NO_ERROR, or ERROR_TIMEOUT. */
APIRET WaitThreadEnd(PTHREADCTL pCtl, ULONG ulTimeout);

TID  ThreadCtlTid(PTHREADCTL pCtl);
VOID ReleaseThreadCtl(PTHREADCTL pCtl);

/* Asks every running worker to stop (the reader's close); waits for the running workers one
 * after the other, each up to ulTimeout ms: NO_ERROR once none runs, ERROR_TIMEOUT when one
 * did not end in its time. */
VOID   StopWorkers(VOID);
APIRET WaitWorkers(ULONG ulTimeout);

/* ---- window threads ------------------------------------------------------------------- */

/* What tells the three window threads apart. The title is the string that start-up loaded
 * (szEditName, szAreaListName, szMessageListName); pfnWndProc is the client's window
 * procedure. */
typedef struct _WINTHREAD {
    PSZ         pszName;        /* title                                                 */
    PFNWP       pfnWndProc;     /* the client's procedure                                */
    ULONG       flClassStyle;
    ULONG       flFrame;        /* FCF_* of the frame                                    */
    ULONG       idResources;    /* frame resources and frame id                          */
    ULONG       idmsgNoClass;   /* message shown when the class cannot be registered     */
    BOOL        fEditor;        /* title and pointers before the hand-over; shown and
                                   activated where no position was stored                */
    BOOL        fTitleAtCreation;
    PFNEXITLIST pfnExitList;    /* exit routine of a list thread, else null              */
    ULONG       idFirstCommand; /* WM_COMMAND posted to its client before the loop, or 0 */
    BOOL        fLowerHalf;     /* placed in the upper half of the task area             */
    LONG        yNoShell, cxNoShell, cyNoShell; /* placement without a task position     */
    VOID      (*pfnThreadEnd)(VOID);  /* run as the thread ends, or null                 */
    PHAB        phab;
    PHMQ        phmq;
    PHWND       phwndFrame;
    PHWND       phwndClient;
    PCSZ        pszClass;       /* the client's class: fixed, whatever the translation calls
                                   the window, so two translated titles that happen to be
                                   equal never share a class; null: pszName               */
} WINTHREAD, *PWINTHREAD;

extern WINTHREAD wtEdit, wtAreaList, wtMessageList;

/* The window threads' globals: written by their own thread, read by others for posting and
 * by the exit routines. The id variables start as 1: no thread. */
extern TID  tidAreaList, tidMessageList, tidEdit;
extern HAB  habAreaList, habMessageList, habEdit;
extern HMQ  hmqAreaList, hmqMessageList, hmqEdit;
extern HWND hwndAreaListFrame, hwndAreaList;
extern HWND hwndMessageListFrame, hwndMessageList;
extern HWND hwndEditFrame, hwndEdit;

/* The window thread body, run by the three entries below with their table. */
VOID WindowThread(PWINTHREAD pwt, PTHREADCTL pCtl);
VOID APIENTRY EditThread(PTHREADCTL pCtl);
VOID APIENTRY AreaListThread(PTHREADCTL pCtl);
VOID APIENTRY MessageListThread(PTHREADCTL pCtl);

/* Starts a window thread through its id variable (see StartThread; the program's
 * one-start-at-a-time rule and its trace lines). */
BOOL CreateThread(PTID ptid, PFNTHREADCTL pfn);

/* The frame *phwnd brought to the front when its thread runs, else the thread started;
 * null when it could not be started. A thread that has ended, or whose id another thread
 * has by now, does not count as running. */
HWND ShowList(PHWND phwnd, PTID ptid, PFNTHREADCTL pfn);
HWND ShowAreaList(VOID);
HWND ShowMessageList(VOID);
HWND ShowEditWindow(VOID);

/* To the top of the z-order, restored when minimized, visible and active. */
VOID ShowWindow(HWND hwnd);

/* The state of thread *ptid without waiting: 0 (it has ended, and is released now),
 * ERROR_THREAD_NOT_TERMINATED or ERROR_INVALID_THREADID. */
APIRET CheckThread(PTID ptid);

/* Ends the window thread *ptid whose client is hwnd: WM_QUIT, then up to THREAD_END_CHECKS
 * checks THREAD_END_PAUSE ms apart, then it is abandoned. */
VOID DestroyThread(HWND hwnd, PTID ptid);

/* The list threads' process exit routines. */
VOID APIENTRY ExitAreaListThrd(ULONG usTermCode);
VOID APIENTRY ExitMessageListThrd(ULONG usTermCode);

#endif /* APP_LISTTHRD_H */
