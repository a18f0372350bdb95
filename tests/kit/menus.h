/* The test kit's hands and eyes on menus: items as the open widget shows them, and choosing,
 * clicking and dismissing as a user would, on the display thread through the menus' own
 * widgets. The kit's Menus helpers (testkit.h) are built on these. No toolkit type appears
 * here. */
#ifndef TESTS_KIT_MENUS_H
#define TESTS_KIT_MENUS_H

#include "pm/win/pmmenu.h"

#include <string>

namespace pm::testkit {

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

/* True when the menu window's widget shows (for the system menu: its sub-menu's). */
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

} // namespace pm::testkit

#endif
