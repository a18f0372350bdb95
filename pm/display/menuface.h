/* The face of a menu window, as the window core's menus (pm/win/menu.cpp) see it: a pop-up
 * menu (also a sub-menu, and the system menu's), or a bar inside its frame's face, showing
 * the items the core keeps. Each item shown has a number the face gives it (never 0); the
 * face tells the core what the user does through the events given when it was made, and
 * takes the user's choices before the toolkit would close the menu (the mouse release,
 * Enter, a mnemonic key), so that an owner answering FALSE keeps it open. No toolkit type
 * appears here. Display thread only. */
#ifndef PM_DISPLAY_MENUFACE_H
#define PM_DISPLAY_MENUFACE_H

#include "pm/win/pmwin.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pm {

struct MenuFaceEvents {
    void (*shows)(HWND menu) = nullptr;                  /* a pop-up is about to show */
    void (*hides)(HWND menu) = nullptr;                  /* and to hide */
    void (*hovered)(HWND menu, uint64_t item) = nullptr; /* the pointer or a key on an item */
    /* An item chosen: by the mouse, or by a key or as the toolkit triggers it. */
    void (*chosen)(HWND menu, uint64_t item, bool mouse) = nullptr;
};

/* Makes the face of the menu window being created; a bar is bound as the window's face in
 * its parent's (the frame places it at its top). */
void CreateMenuFace(HWND menu, bool bar, const MenuFaceEvents &events);
/* The window goes: its face hides and goes too (a bar's with the window's binding). */
void DestroyMenuFace(HWND menu);

/* Puts an item into the menu's face before item `before` (0: at the end): a separator, a
 * text, or the pop-up face of sub as a sub-menu. Answers the item's number, 0 when the menu
 * or the sub-menu has no face for it. */
uint64_t AddMenuFaceItem(HWND menu, uint64_t before, bool separator, HWND sub);
/* Takes the item out of the menu's face; a text goes for good, a sub-menu stays its own. */
void RemoveMenuFaceItem(HWND menu, uint64_t item, bool sub);
/* What an item shows: its text (code page 850, '~' before the mnemonic, '\t' before the
 * key), whether it can be chosen, and for a leaf whether it is checked. */
void ShowMenuFaceItem(uint64_t item, const std::string &text, bool enabled, bool leaf,
                      bool checked);

/* Whether the menu's face shows; a pop-up hidden; a bar's highlight taken away. */
bool MenuFaceShows(HWND menu);
void HideMenuFace(HWND menu);
void LeaveMenuBarFace(HWND bar);
/* The item highlighted in its menu's face (a sub-menu's item opens it); false when the item
 * or the face is gone. */
bool HighlightMenuFaceItem(HWND menu, uint64_t item);
/* Opens the pop-up at (x, y) of parent, from its bottom left (the desktop's for
 * HWND_DESKTOP), with item `at` under the pointer (0: its top left there). */
void PopupMenuFace(HWND menu, HWND parent, LONG x, LONG y, uint64_t at);

/* Runs fn once the events the toolkit is handling now are done. */
void AfterMenuEvents(std::function<void()> fn);

} // namespace pm

#endif
