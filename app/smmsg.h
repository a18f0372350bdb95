/* The program's own window messages, through which its threads talk to each other.
 * Parameters not named are 0. */
#ifndef APP_SMMSG_H
#define APP_SMMSG_H

#include "pm/win/pmwin.h"

/* A window posts it to itself when WM_SETFOCUS brings it a window handle: the focus goes
 * on to the window's main control. */
#define SM_SETFOCUS         (WM_USER + 100)

/* The background worker has filled a list container. mp1: the record the fill returned
 * (the entry to select, or null); mp2: the fill's generation (ULONG). Only the latest
 * fill asked for by the receiving window is current (IsCurrentFill): an older one's
 * records were freed by the fill that followed it, so its mp1 must not be used. */
#define SM_LISTREFRESHED    (WM_USER + 102)

/* To the background worker, through PostBkThreadMsg. mp1: the container; mp2: the window
 * to notify with SM_LISTREFRESHED. */
#define SM_FILLAREALIST     (WM_USER + 103)
#define SM_FILLMSGLIST      (WM_USER + 104)

/* Posted once by main: the reader opens the lists, restores its position and shows. */
#define SM_STARTUP          (WM_USER + 110)

/* To the background worker, through PostBkThreadMsg. mp1: the container; mp2: the filter
 * function (PFNCNRFILTER; null shows every record), the comparison function (PFNCNRSORT)
 * or, for the renumbering, nothing. */
#define SM_FILTERMSGLIST    (WM_USER + 111)
#define SM_SORTMSGLIST      (WM_USER + 112)
#define SM_RENUMBERMSGLIST  (WM_USER + 113)

/* The area list to itself: start the statistics pass. */
#define SM_STARTUPDATE      (WM_USER + 114)
/* A worker has finished (statistics pass, bulk run). */
#define SM_WORKDONE         (WM_USER + 115)
/* A bulk run has processed one more message. */
#define SM_WORKSTEP         (WM_USER + 116)
/* To the window the area selection container was borrowed from: show its own main
 * control again. */
#define SM_SHOWCLIENT       (WM_USER + 117)
/* To the area list client (hwndAreaList), posted by the settings dialog when OK changed
 * the BBS directory while the program runs: the list is refilled from the new BBS as a
 * refresh (1590) does, once a counter update that may still run has ended. */
#define SM_SYSTEMPATHCHANGED (WM_USER + 118)
/* The background worker could not start. */
#define SM_BKTHREADFAILED   (WM_USER + 300)
/* Sent to a control right after it was subclassed; mp1: its previous procedure. */
#define SM_SETOLDWNDPROC    (WM_USER + 1000)

#endif /* APP_SMMSG_H */
