/* The face of a spin button, as its window procedure (pm/win/ctl/spinbutton.cpp) sees it: a
 * field that holds what the user typed, with arrows beside it for the master kind. The
 * number, its limits and what the arrows do are the window's. No toolkit type appears here.
 * Display thread. */
#ifndef PM_DISPLAY_SPINFACE_H
#define PM_DISPLAY_SPINFACE_H

#include "pm/win/pmdlg.h"

#include <functional>
#include <string>

namespace pm::ctl {

struct SpinFaceHooks {
    /* An arrow clicked, or the Up or Down key in a field that is not read-only: +1 up, -1
     * down. */
    std::function<void(int direction)> arrow;
    std::function<void()> changed;       /* the field's text changed, typed or set */
    std::function<void(bool got)> focus; /* the field got or lost the keyboard focus */
};

/* Makes and binds the face of the spin button hwnd being created (WM_CREATE); the field
 * takes at most limit characters (only digits and a minus sign with SPBS_NUMERICONLY). */
void CreateSpinButtonFace(HWND hwnd, const CREATESTRUCT &cs, int limit, SpinFaceHooks hooks);

/* The field's text (code page 850), and a text to show in it. */
std::string SpinFaceText(HWND hwnd);
void ShowSpinFaceText(HWND hwnd, const std::string &text);

} // namespace pm::ctl

#endif
