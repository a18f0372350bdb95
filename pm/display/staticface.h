/* The face of a static control, as its window procedure (pm/win/ctl/static.cpp) sees it: a
 * text, a group box or a plain frame by the window's style, which never takes the focus and
 * answers its text exactly as it was set. No toolkit type appears here. Display thread. */
#ifndef PM_DISPLAY_STATICFACE_H
#define PM_DISPLAY_STATICFACE_H

#include "pm/win/pmdlg.h"

namespace pm::ctl {

/* Makes and binds the face of the static control hwnd being created (WM_CREATE). With
 * DT_MNEMONIC a text underlines the character behind its '~' as a button does, without
 * taking the key; a group box shows its title without the mark. */
void CreateStaticFace(HWND hwnd, const CREATESTRUCT &cs);

} // namespace pm::ctl

#endif
