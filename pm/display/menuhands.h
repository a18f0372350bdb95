/* The display-thread access to menus that the test kit's hands need, to read and work them as
 * a user would (tests/kit/menus): item id of menu or one of its sub-menus (depth first), its
 * action and the widget of the menu that holds it, false when it is not there; the widget
 * that shows the menu (a bar's; for the system menu the pop-up of its SC_SYSMENU sub-menu);
 * the way to an item opened as a user takes it (from the open root menu, from a menu bar, or
 * from the system menu's button) and highlighted, answering the action to trigger, null
 * when the item is not there, the root is a pop-up that is not open, or the menu that holds
 * it does not show. Display thread only. */
#ifndef PM_DISPLAY_MENUHANDS_H
#define PM_DISPLAY_MENUHANDS_H

#include "pm/win/pmmenu.h"

class QAction;
class QWidget;

namespace pm {

bool MenuItemAction(HWND menu, USHORT id, QAction *&action, QWidget *&holder);
QWidget *MenuWidget(HWND menu);
QAction *OpenWayToMenuItem(HWND menu, USHORT id);

} // namespace pm

#endif
