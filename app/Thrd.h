/* The background worker: an object window on a thread of its own that fills, filters,
 * sorts and renumbers the list containers on request, so that the list windows stay
 * responsive while a message base is read. It also owns the area selection container
 * hwndMainArea, which the other windows borrow in turn. */
#ifndef APP_THRD_H
#define APP_THRD_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "app/listthrd.h"
#include "app/smmsg.h"

#define BKTHREAD_STACK      8192    /* stack the worker asks for                         */
#define ID_OBJECTWINDOW     1010    /* the worker's object window                        */
#define ID_MAINAREA         1009    /* the area selection container                      */
#define CCHOBJECTCLASS      60

extern TID  tidBkThread;
extern HAB  habBkThread;
extern HMQ  hmqBkThread;
extern HWND hwndObject;
extern HWND hwndMainArea;
extern BOOL fThreadCreated;
extern CHAR szObjectClass[CCHOBJECTCLASS];

/* Called on the worker after a renumbering, with the reader's frame (the reader's title
 * shows the list position). Null until the reader is built; set once at start-up. */
extern VOID (*pfnUpdateTitleText)(HWND hwndFrame);

/* Starts the worker and waits until its windows exist. TRUE only then; FALSE when it is
 * running already, could not be started or did not come up in time. */
BOOL CreateBackgroundThread(VOID);
/* Closes the worker's object window and waits for the thread's end. */
VOID DestroyBackgroundThread(VOID);
VOID APIENTRY BackgroundThread(PTHREADCTL pCtl);

/* Posts a request to the worker's object window; every request goes through here. A fill
 * request (SM_FILLAREALIST, SM_FILLMSGLIST) gets the next fill generation of the window
 * to notify (mp2). */
BOOL PostBkThreadMsg(ULONG msg, MPARAM mp1, MPARAM mp2);

/* TRUE when ulFill (mp2 of SM_LISTREFRESHED) is the latest fill hwnd asked for. */
BOOL IsCurrentFill(HWND hwnd, ULONG ulFill);

MRESULT EXPENTRY ObjectWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Numbers the records of the container that are not filtered out 1, 2, 3 ... (vnum of the
 * message records) in item order and redraws it. FALSE when it holds no records. */
BOOL RenumberContainer(HWND hwndCnr);

#endif /* APP_THRD_H */
