/* The area list's context menus: which records a menu applies to, their source emphasis,
 * and the state of the items when a menu opens.
 *
 * A menu on a record applies to that record alone, or, when the record is selected, to
 * every selected record; those records carry the source emphasis while the menu is open.
 * A menu on empty space applies to no record and marks the container itself. Every pop-up
 * is loaded for one showing and destroyed when it ends. */
#include "arealist/MainAreaList.h"
#include "arealist/arealistwnd.h"

#include "app/globals.h"
#include "compose/winfunc.h"
#include "pm/win/pmmenu.h"
#include "resources/ids.h"

#include <string.h>

#include "diag/printf.h"

static VOID SetSource(HWND hwndCnr, PUSERRECORD pRec, BOOL fOn)
{
    WinSendMsg(hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(pRec), MPFROM2SHORT(fOn, CRA_SOURCE));
}

/* Takes the source emphasis off every record that has it and off the container. */
static VOID ClearSource(HWND hwndCnr)
{
    PUSERRECORD pRec;

    /* Each record found loses the bit, so the search from the first record ends. */
    while ((pRec = (PUSERRECORD)WinSendMsg(hwndCnr, CM_QUERYRECORDEMPHASIS,
                                           MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_SOURCE)))
               != NULL &&
           pRec != (PUSERRECORD)-1)
        SetSource(hwndCnr, pRec, FALSE);
    SetSource(hwndCnr, NULL, FALSE);
}

VOID AreaContextMenu(HWND hwnd, PUSERRECORD pRec)
{
    const HWND hwndCnr = AreaWnd.hwndCnr;
    POINTL ptl = {0, 0};
    HWND hwndMenu;

    WinQueryPointerPos(HWND_DESKTOP, &ptl);
    printf(TRACE_PREFIX "Kontextmenue rec=%08x x=%li y=%li\n", __func__, __LINE__,
           (ULONG)(uintptr_t)pRec, ptl.x, ptl.y);
    /* A menu still open ends before the next one begins. */
    if (AreaWnd.hPopupMenu != NULLHANDLE)
        AreaMenuEnd(hwnd, AreaWnd.hPopupMenu);
    AreaWnd.cSelection = 0;
    if (pRec != NULL) {
        if (AreaWnd.SelectionSet != NULL) {
            AreaWnd.SelectionSet[AreaWnd.cSelection++] = pRec;
            SetSource(hwndCnr, pRec, TRUE);
            if (AreaRecordAttr(pRec) & CRA_SELECTED) {
                AreaWnd.cSelection = 0;
                for (PUSERRECORD p = (PUSERRECORD)WinSendMsg(hwndCnr, CM_QUERYRECORDEMPHASIS,
                                                             MPFROMLONG(CMA_FIRST),
                                                             MPFROMSHORT(CRA_SELECTED));
                     p != NULL && p != (PUSERRECORD)-1 &&
                     AreaWnd.cSelection < AreaWnd.cSelectionMax;
                     p = (PUSERRECORD)WinSendMsg(hwndCnr, CM_QUERYRECORDEMPHASIS, MPFROMP(p),
                                                 MPFROMSHORT(CRA_SELECTED))) {
                    AreaWnd.SelectionSet[AreaWnd.cSelection++] = p;
                    SetSource(hwndCnr, p, TRUE);
                }
            }
        } else {
            printf(TRACE_PREFIX "SelectionSet == NULL!!!\n", __func__, __LINE__);
        }
        hwndMenu = WinLoadMenu(hwnd, hmodString, IDP_AREA);
    } else {
        SetSource(hwndCnr, NULL, TRUE);
        hwndMenu = WinLoadMenu(hwnd, hmodString, IDP_AREALIST);
    }
    AreaWnd.hPopupMenu = hwndMenu;
    if (hwndMenu == NULLHANDLE ||
        !WinPopupMenu(HWND_DESKTOP, hwnd, hwndMenu, ptl.x, ptl.y, 0,
                      PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_KEYBOARD)) {
        printf(TRACE_PREFIX "ERROR: no context menu\n", __func__, __LINE__);
        AreaMenuEnd(hwnd, hwndMenu);
    }
}

VOID AreaMenuEnd(HWND hwnd, HWND hwndMenu)
{
    (VOID)hwnd;
    ClearSource(AreaWnd.hwndCnr);
    if (hwndMenu != NULLHANDLE)
        WinDestroyWindow(hwndMenu);
    if (hwndMenu == AreaWnd.hPopupMenu)
        AreaWnd.hPopupMenu = NULLHANDLE;
}

VOID AreaInitMenu(HWND hwnd, USHORT idMenu, HWND hwndMenu)
{
    CNRINFO ci;

    (VOID)hwnd;
    switch (idMenu) {
    case FID_MENU:
        /* The records a refresh or a counter update would replace or write are in use
         * until the update that runs has ended. */
        EnableMenuItem(hwndMenu, IDM_REFRESH, !UpdateInProgress);
        EnableMenuItem(hwndMenu, IDM_UPDATECOUNTERS, !UpdateInProgress);
        break;
    case IDM_VIEWSUBMENU:
        memset(&ci, 0, sizeof ci);
        WinSendMsg(AreaWnd.hwndCnr, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
        WinCheckMenuItem(hwndMenu, IDM_VIEWDETAIL, (ci.flWindowAttr & CV_DETAIL) != 0);
        WinCheckMenuItem(hwndMenu, IDM_VIEWICON, (ci.flWindowAttr & CV_ICON) != 0);
        WinCheckMenuItem(hwndMenu, IDM_VIEWTEXT, (ci.flWindowAttr & CV_TEXT) != 0);
        WinCheckMenuItem(hwndMenu, IDM_VIEWNAME, (ci.flWindowAttr & CV_NAME) != 0);
        break;
    case IDM_SORTSUBMENU:
        WinCheckMenuItem(hwndMenu, IDM_SORTNUMBER, Settings.AreaSort == AREASORT_DEFINED);
        WinCheckMenuItem(hwndMenu, IDM_SORTAREANAME, Settings.AreaSort == AREASORT_NAME);
        WinCheckMenuItem(hwndMenu, IDM_SORTDESCRIPTION,
                         Settings.AreaSort == AREASORT_DESCRIPTION);
        WinCheckMenuItem(hwndMenu, IDM_SORTNEW, Settings.AreaSort == AREASORT_NEW);
        WinCheckMenuItem(hwndMenu, IDM_SORTVISIBLE, Settings.AreaSort == AREASORT_NUMBER);
        break;
    }
}
