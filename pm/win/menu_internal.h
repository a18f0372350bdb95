/* Layer-internal hooks of menus and accelerator tables: what a frame asks for when it is
 * created with a menu bar, a system menu or an accelerator table, the accelerator step of the
 * key translation, and the test kit's view of open menus. */
#ifndef PM_WIN_MENU_INTERNAL_H
#define PM_WIN_MENU_INTERNAL_H

#include "pm/win/pmmenu.h"

#include <string>

class QWidget;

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

/* On the display thread: the widget that shows the menu window: the QMenuBar of a menu bar,
 * the QMenu of any other menu (for the system menu: the QMenu of its SC_SYSMENU sub-menu).
 * The frame puts a menu bar into its layout; the widget stays the menu window's and is
 * deleted with it. Null for a window that is no menu. */
QWidget *MenuWidget(HWND menu);

/* Loads accelerator table id of hmod and makes it the frame's; false when hmod has none. */
bool SetFrameAccel(HWND frame, HMODULE hmod, ULONG id);

/* The frame is being destroyed: its table goes with it. */
void DropFrameAccel(HWND frame);

/* The accelerator step, for a WM_CHAR about to go to the focus window: the first window from
 * hwndFocus up its parents that holds a table is the frame. When the key matches one of its
 * entries, WM_COMMAND or WM_HELP is posted to the frame's client (to the frame when it has
 * none) and WM_SYSCOMMAND to the frame, and the answer is true: the key goes no further. */
bool TranslateAccelKey(HWND hwndFocus, MPARAM mp1, MPARAM mp2);

namespace testkit {

/* An item as the open widget shows it. */
struct ShownItem {
    bool found = false;
    std::string text;        /* UTF-8, as the widget has it ("&" marks the mnemonic) */
    bool enabled = false;
    bool checked = false;
    bool menuOpen = false;   /* the menu (or menu bar) the item is in shows */
    bool highlighted = false;
    LONG x = 0, y = 0, cx = 0, cy = 0; /* of the screen, from the bottom left; when shown */
};

/* The item id of menu or one of its sub-menus (depth first). */
ShownItem QueryShownItem(HWND menu, USHORT id);

/* True when the menu window's widget shows. */
bool IsMenuOpen(HWND menu);

/* Chooses item id of menu or of one of its sub-menus as a user would: the menus leading to it
 * open (from the open root menu, or from a menu bar), then its action is triggered on the
 * display thread. The calling thread waits, serving its sends, until the choice has been
 * handled. False when the item is not there or the root menu is a pop-up that is not open. */
bool ChooseMenuItem(HWND menu, ULONG id);

/* Clicks item id (of menu or a sub-menu) with the first mouse button: the pointer moves onto
 * it, presses and releases, as the toolkit's events on the open menu that holds it. False when
 * that menu is not open. */
bool ClickMenuItem(HWND menu, ULONG id);

/* Closes every open menu of the chain as a click outside would. */
void DismissMenu(HWND menu);

} // namespace testkit
} // namespace pm

#endif
