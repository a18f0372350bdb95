/* Layer-internal hooks of the help manager: the help request of a window (WM_HELP left to the
 * default processing), and the test kit's view of the help window. */
#ifndef PM_WIN_HELP_INTERNAL_H
#define PM_WIN_HELP_INTERNAL_H

#include "pm/win/pmhelp.h"

#include <string>

namespace pm {

/* WM_HELP (mp1 the command or control id, mp2 (CMDSRC_*, fPointer)) reached the default
 * processing of hwnd: the help instance associated with hwnd's frame (or the frames above
 * it) shows the panel for it. The window whose help table entry counts is hwnd's top-level
 * window (a dialog or frame), else the nearest owner with an entry; a menu item's help is the
 * subtable's panel of the item id, any other the subtable's panel of the focus window's id;
 * an id the subtable lacks gets the window's extended panel. Answers whether an instance
 * took the request. Any thread. */
bool HelpRequested(HWND hwnd, MPARAM mp1, MPARAM mp2);

namespace testkit {

/* What the help window of an instance shows. */
struct HelpWindowState {
    bool open = false;     /* shown on the display */
    std::string panel;     /* "2950", "index", "using"; empty before the first panel */
    std::string language;  /* the library's language directory: "en", "de" */
    std::string title;     /* the window's title (UTF-8) */
    std::string topic;     /* the topic line above the panel (UTF-8) */
};
HelpWindowState HelpWindowOf(HWND hwndHelpInstance);

/* Follows a link of the shown panel as a click would (href as written in the panel). */
bool FollowHelpLink(HWND hwndHelpInstance, const std::string &href);

} // namespace testkit
} // namespace pm

#endif
