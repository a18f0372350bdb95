/* Layer-internal hooks of menus and accelerator tables: what a frame asks for when it is
 * created with a menu bar, a system menu or an accelerator table, the accelerator step of the
 * key translation, and the display-thread access the test kit's hands on menus need. */
#ifndef PM_WIN_MENU_INTERNAL_H
#define PM_WIN_MENU_INTERNAL_H

#include "pm/win/pmmenu.h"

#include <cstdint>
#include <string>

namespace pm {

/* The frame's menu bar: menu id of module hmod as a menu window with the id FID_MENU and the
 * style MS_ACTIONBAR, child and owned by frame. Null when hmod has no such menu. */
HWND CreateMenuBar(HWND frame, HMODULE hmod, ULONG id);

/* The frame's system menu (FID_SYSMENU, child and owned by frame): one item SC_SYSMENU whose
 * sub-menu holds SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, a separator and
 * SC_CLOSE. Size, minimize and maximize are disabled unless the frame flags (FCF_SIZEBORDER,
 * FCF_MINBUTTON, FCF_MAXBUTTON) give the frame the means; restore is disabled until the
 * frame is minimized or maximized (the frame keeps it up to date with MM_SETITEMATTR). */
HWND CreateSystemMenu(HWND frame, ULONG frameFlags);

/* On the display thread: the menu window whose face shows the menu: the menu itself, or for
 * the system menu its SC_SYSMENU sub-menu. The frame puts a menu bar's face into its layout;
 * the face stays the menu window's and goes with it. 0 for a window that is no menu. */
HWND ShownMenuOf(HWND menu);

/* Loads accelerator table id of hmod and makes it the frame's; false when hmod has none. */
bool SetFrameAccel(HWND frame, HMODULE hmod, ULONG id);

/* The frame is being destroyed: its table goes with it. */
void DropFrameAccel(HWND frame);

/* The accelerator step, for a WM_CHAR about to go to the focus window: the first window from
 * hwndFocus up its parents that holds a table is the frame. When the key matches one of its
 * entries, WM_COMMAND or WM_HELP is posted to the frame's client (to the frame when it has
 * none) and WM_SYSCOMMAND to the frame, and the answer is true: the key goes no further. */
bool TranslateAccelKey(HWND hwndFocus, MPARAM mp1, MPARAM mp2);

/* On the display thread, for the hands that work menus as a user would (the test kit's, on
 * pm/display/menuhands.h): item id of menu or one of its sub-menus (depth first), the number
 * its menu's face gave it and the menu window that holds it, false when it is not there; the
 * way to it opened as a user takes it (from the open root menu, from a menu bar, or from the
 * system menu's button) and highlighted, answering the item's number to trigger, 0 when the
 * item is not there, the root is a pop-up that is not open, or the menu that holds it does
 * not show; and every open menu of the chain closed as a click outside would. */
bool MenuItemOf(HWND menu, USHORT id, uint64_t &item, HWND &holder);
uint64_t OpenWayToItem(HWND menu, USHORT id);
void DismissMenuChain(HWND menu);

} // namespace pm

#endif
