/* The area list window: the message areas with their counters, where the user picks the
 * area the whole program works on. It runs on the area list thread; the background worker
 * fills and sorts its container, the statistics worker fills in the counters. */
#ifndef AREALIST_MAINAREALIST_H
#define AREALIST_MAINAREALIST_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "pm/win/pmcnr.h"
#include "arealist/arealist.h"

#define ID_AREALISTCNR      1020    /* the list container, child of the client           */

/* Settings.AreaSort: the order of the list. Any other code orders as AREASORT_DEFINED
 * (an old profile may hold one). */
#define AREASORT_DEFINED    0       /* as in the definitions file (num)                  */
#define AREASORT_NAME       4       /* area name, case-insensitive                       */
#define AREASORT_DESCRIPTION 5      /* description, case-insensitive                     */
#define AREASORT_NEW        6       /* most new messages first                           */
#define AREASORT_NUMBER     7       /* the area's number                                 */

/* The area entered last (null after a refresh until one is entered again), and its nearest
 * neighbours in item order that are not filtered out. Written only by the area list thread;
 * the records themselves are never freed (arealist.h). */
extern PUSERRECORD pAreaRecord;
extern PUSERRECORD pAreaParent;
extern PUSERRECORD pAreaChild;

/* TRUE from a refresh request until the counter update that follows it has ended (also
 * while a counter update asked for on its own runs). The area list thread's own flag. */
extern BOOL UpdateInProgress;

/* The list container, once the window exists. */
extern HWND hwndAreaListCnr;

/* The client window procedure of the area list. */
MRESULT EXPENTRY AreaListWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* The container's sort function, by Settings.AreaSort: negative when p1 comes first, 0 when
 * both keys are equal (there is no second key), positive otherwise. pp is not read. */
SHORT EXPENTRY pfnAreaSort(PRECORDCORE p1, PRECORDCORE p2, PVOID pp);

#endif /* AREALIST_MAINAREALIST_H */
