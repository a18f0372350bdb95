/* The face of a button, as its window procedure (pm/win/ctl/button.cpp) sees it: a push
 * button, a check box or a radio button by the window's style, showing the window's text
 * with its '~' mnemonic underlined. The face never takes the mnemonic key for itself: the
 * dialog runs mnemonics. No toolkit type appears here. Display thread. */
#ifndef PM_DISPLAY_BUTTONFACE_H
#define PM_DISPLAY_BUTTONFACE_H

#include "pm/win/pmdlg.h"

#include <functional>

namespace pm::ctl {

struct ButtonFaceHooks {
    /* After every click, the user's or one asked for (ClickButtonFace). */
    std::function<void()> clicked;
    /* A check box's state after a click, from the state before (0 unchecked, 1 checked,
     * 2 indeterminate); the box shows what this answers. */
    std::function<LONG(LONG state)> nextState;
};

/* Makes and binds the face of the button hwnd being created (WM_CREATE). An automatic radio
 * button clears the other automatic radio buttons of its parent when it is checked. */
void CreateButtonFace(HWND hwnd, const CREATESTRUCT &cs, ButtonFaceHooks hooks);

/* The state the face shows (0, 1, 2; a push button 0), and the state to show (2 only on a
 * three-state box). */
LONG QueryButtonFaceState(HWND hwnd);
void ShowButtonFaceState(HWND hwnd, LONG state);

/* Clicks the face as the pointer would; false when hwnd has no button face or it is
 * disabled. */
bool ClickButtonFace(HWND hwnd);

/* A push button drawn as the default button, or not. */
void ShowButtonFaceDefault(HWND hwnd, bool on);

} // namespace pm::ctl

#endif
