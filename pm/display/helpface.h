/* The face of a help instance, as the window core's help manager (pm/win/help.cpp) sees it:
 * the help window, a top-level browser of the library's panels with Back and Forward, never
 * modal, that stays open beside the program's windows. One per instance, made on first use.
 * No toolkit type appears here. Display thread only. */
#ifndef PM_DISPLAY_HELPFACE_H
#define PM_DISPLAY_HELPFACE_H

#include "pm/win/pmwin.h"

#include <functional>
#include <string>

namespace pm {

struct HelpFaceSource {
    std::string root; /* native directory of the panels; links lead only to panels there */
    /* The instance's window title (code page 850) and whether topics show panel ids; asked
     * whenever the heading is drawn. */
    std::function<void(std::string &title, bool &showIds)> heading;
    /* What the window shows after each change (UTF-8; panel "2950", "index", "using"), and
     * whether it is open. */
    std::function<void(const std::string &title, const std::string &topic,
                       const std::string &panel)>
        shows;
    std::function<void(bool open)> opened;
};

/* Shows panel file (of the root) in the instance's window, made with source on first use,
 * and raises it. */
void ShowHelpFacePanel(HWND instance, const HelpFaceSource &source, const std::string &file);

/* The title or the panel id setting changed: the heading is drawn again. */
void RefreshHelpFace(HWND instance);

/* Follows a link of the shown panel as a click would (href as written in the panel); false
 * when it leads outside the library or there is no window. */
bool FollowHelpFaceLink(HWND instance, const std::string &href);

/* Closes the window; destroy: it goes for good (the instance ends). */
void CloseHelpFace(HWND instance, bool destroy);

} // namespace pm

#endif
