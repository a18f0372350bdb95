/* Where the editor's controls go as the window is sized. */
#include "editor/MainEdit.h"

#include "app/Thrd.h"

static VOID Place(HWND hwnd, ULONG id, LONG x, LONG y, LONG cx, LONG cy)
{
    HWND h = WinWindowFromID(hwnd, id);

    if (h != NULLHANDLE)
        WinSetWindowPos(h, HWND_TOP, x, y, cx, cy, SWP_SIZE | SWP_MOVE | SWP_ZORDER);
}

VOID LayoutEditor(HWND hwnd, LONG dx, LONG dy, LONG h)
{
    const LONG cxName = dx / 3, cxAddr = dx / 4, cxSubj = cxName + cxAddr;
    /* A drop-down box's height takes its list in: one entry line of h + 4 and a list of
     * twice that. The box shows only the line at the top of it. */
    const LONG cyBox = 3 * h + 18;
    const LONG y1 = dy - cyBox - 8;
    const LONG y2 = y1 - (h + 10) - 3;
    const LONG ySubj = y2 + 2 * (h + 4) - (h + 10) - 3;
    const LONG yStatusTop = dy - (h + 15);
    HWND hwndArea = hwndMainArea;

    Place(hwnd, ID_EDITFROM, 5, y1, cxName, cyBox);
    Place(hwnd, ID_EDITFROMADDR, cxName + 8, y1, cxAddr, cyBox);
    Place(hwnd, ID_EDITTO, 5, y2, cxName, cyBox);
    Place(hwnd, ID_EDITTOADDR, cxName + 8, y2, cxAddr, cyBox);
    Place(hwnd, ID_EDITSTATUS, dx - dx / 3 - 5, ySubj, dx / 3, yStatusTop - ySubj);
    Place(hwnd, ID_EDITSUBJ, 8, ySubj + 3, cxSubj - 3, h + 4);
    Place(hwnd, ID_EDITMLE, 0, 0, dx, ySubj - 3);
    if (hwndArea != NULLHANDLE && WinQueryWindow(hwndArea, QW_PARENT) == hwnd)
        WinSetWindowPos(hwndArea, HWND_TOP, 0, 0, dx, ySubj - 3, SWP_SIZE | SWP_MOVE | SWP_ZORDER);
}
