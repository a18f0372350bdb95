/* The area list: one container record per message area, and the statistics worker that
 * fills in their counters. */
#ifndef AREALIST_AREALIST_H
#define AREALIST_AREALIST_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "pm/win/pmcnr.h"
#include "bbscfg/cfg.h"

/* One entry of the area list. Every part that works on an area's files reaches them
 * through areadef.Path and areadef.Name.
 *
 * Area records are never freed while the program runs: a refill takes the old ones out of
 * both containers and keeps them, so every pointer to an area that another window, the
 * editor or a worker still holds designates a consistent copy of that area's definition
 * (the strings it shares with the definitions live as long). */
typedef struct _USERRECORD {
    MINIRECORDCORE recordCore;  /* pszIcon is the area's Name                          */
    AREADEF areadef;            /* copy of the definition; strings shared with it      */
    ULONG New;                  /* messages behind the last-read pointer ("new" is a
                                   keyword of the language the program is built in)  */
    ULONG high;                 /* messages in the area                                */
    ULONG num;                  /* position in the definitions file, from 1            */
} USERRECORD, *PUSERRECORD;

#define AREA_ICON_ID        7       /* pointer resource of the area icon               */
#define AREA_CFIELDS        9       /* details columns of the area list                */
#define AREA_CXICONCOLUMN   15      /* width of the icon column                        */
#define AREA_THREAD_WAIT    10000   /* ms a thread start waits for its hand-over       */
#define AREA_STACK          8192    /* stack the statistics worker asks for            */

/* The reader's area selection container; the background worker creates it and every fill
 * of the area list puts the same records into it. */
extern HWND hwndMainArea;

/* Fills the container hwnd (and hwndMainArea) with the areas of the definitions file and
 * returns the record whose Number is Settings.Area, selected and cursored, or null. */
PUSERRECORD PopulateAreaList(HWND hwnd);

/* The container work of PopulateAreaList for cAreas definitions at pAreas. */
PUSERRECORD InsertAreaItems(HWND hWnd, PAREADEF pAreas, ULONG cAreas);

/* TRUE when both records stand for the same area: a refill makes new records for the same
 * areas, so the address alone says nothing. The same number, name and path. */
BOOL SameArea(PUSERRECORD p1, PUSERRECORD p2);

/* Counters of the two running fields of an area record, which the statistics worker
 * writes while the list paints them: loads and stores of the whole 32 bits. */
ULONG QueryAreaNew(PUSERRECORD pRec);
ULONG QueryAreaHigh(PUSERRECORD pRec);

/* Starts the statistics worker for the first count records of Set (it stops early at a
 * null entry); the worker copies the array, so Set may go once this returns. SM_WORKDONE
 * goes to hwnd when the pass is over, also after a stop. TRUE once the worker has taken
 * its parameters; FALSE when another pass still runs, or the worker could not be started
 * or did not take them in time. */
BOOL CreateUpdateThread(HWND hwnd, PUSERRECORD *Set, ULONG count);

/* Asks a running statistics pass to stop before its next area; it then reports
 * SM_WORKDONE as usual. Other thread starts no longer stop it. */
VOID StopUpdateThread(VOID);

/* TRUE while a statistics pass runs (from its start until it has posted SM_WORKDONE). */
BOOL QueryUpdateThread(VOID);

/* Waits at most ulTimeout ms for a running statistics pass to end; TRUE when none runs. */
BOOL WaitUpdateThread(ULONG ulTimeout);

/* The worker's function, started by CreateUpdateThread. */
typedef struct _THREADCTL THREADCTL, *PTHREADCTL;
VOID APIENTRY UpdateAreaStat(PTHREADCTL pCtl);

#endif /* AREALIST_AREALIST_H */
