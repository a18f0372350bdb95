/* Deleting, undeleting, copying and moving one message or a set of them: the progress
 * dialog and its worker.
 *
 * The caller fills a PROCESSMSG and runs the dialog modally:
 *
 *     WinDlgBox(HWND_DESKTOP, hwndOwner, MsgProcessDlgProc, hmodString, IDD_PROCESS, &pm);
 *
 * The dialog asks, then runs the work on a worker of its own, shows the count of processed
 * messages and stops between two messages when the user cancels. It answers TRUE when the
 * work ran to its end and FALSE when it was cancelled, refused or could not start. Failed
 * messages are told in one box at the end, with their number.
 *
 * The worker changes the message base and, under the record mutex, only the header copy and
 * the icon of each entry it processed; it never touches the container's filter bits, the
 * visible numbers or the count. When cProcessed is not 0 afterwards the caller has the list
 * filtered again (SM_FILTERMSGLIST with its filter) and redrawn, so that the new icons show
 * and newly hidden entries go. The records of the set must stay in the container while the
 * dialog runs; the worker acts only on an entry whose area, record number and MSGID serial
 * are still those it had when the dialog opened. */
#ifndef MSGLIST_BULK_H
#define MSGLIST_BULK_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "app/listthrd.h"
#include "msglist/msglist.h"

/* Operation codes of PROCESSMSG.id: the reader's and the message list's commands. */
#define PMSG_DELETE         3030    /* delete, or undelete when the first entry is deleted */
#define PMSG_COPY           3031
#define PMSG_MOVE           3032
#define PMSG_DELETESET      3101
#define PMSG_MOVESET        3102
#define PMSG_COPYSET        3103

#define BULK_STACK          8192    /* stack the worker asks for                            */
#define BULK_MUTEX_WAIT     10000   /* ms the worker waits for the record mutex             */
#define BULK_CCHTEXT        256     /* a question, a progress text, a title                 */

/* The block the caller hands to the dialog; it lives in the caller while the dialog runs. */
typedef struct _PROCESSMSG {
    ULONG       id;             /* PMSG_*                                                */
    ULONG       count;          /* entries in Set                                        */
    PMSGRECORD *Set;            /* the entries to process                                */
    PUSERRECORD pArea;          /* target area of a copy or move; null for a delete      */
    ULONG       cProcessed;     /* out: entries the worker came to                       */
    ULONG       cFailed;        /* out: entries that could not be processed              */
} PROCESSMSG, *PPROCESSMSG;

/* The progress dialog (IDD_PROCESS). The worker reports to it with SM_WORKSTEP (mp1: the
 * number of entries done, mp2: TRUE when the last one failed) and SM_WORKDONE (mp1: a
 * BULK_* end). */
MRESULT EXPENTRY MsgProcessDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* How a worker ended (SM_WORKDONE's mp1). */
#define BULK_ENDED          0       /* every entry was come to                              */
#define BULK_STOPPED        1       /* stopped before the next entry                        */
#define BULK_LISTBUSY       2       /* the record mutex was not granted: nothing changed    */

/* The worker's run: built by the dialog, which keeps it until the worker has ended. */
typedef struct _BULKRUN BULKRUN, *PBULKRUN;

/* Starts pfnthrd (DeleteThread or MoveThread) for pRun, reporting to the dialog hwnd, in
 * the program's one-start-at-a-time order. The thread id, or 0 when no worker started
 * (*ppCtl is then null); the caller waits for the worker's end through *ppCtl. */
TID CreateUpdateThread2(PFNTHREADCTL pfnthrd, HWND hwnd, PBULKRUN pRun, PTHREADCTL *ppCtl);

VOID APIENTRY DeleteThread(PTHREADCTL pCtl);
VOID APIENTRY MoveThread(PTHREADCTL pCtl);

/* TRUE while a bulk dialog is open anywhere in the program: a second one is refused, and
 * the message list leaves its records alone (no refill) meanwhile. */
BOOL BulkOperationRunning(VOID);

#endif /* MSGLIST_BULK_H */
