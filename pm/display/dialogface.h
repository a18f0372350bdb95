/* The face of a dialog, as the window core's dialogs (pm/win/dialog.cpp) see it: the dialog's
 * own face (a top-level dialog window, or a plain child inside another window's face), the
 * placeholder of a control class without a face, and what the dialog's keys ask of its
 * controls' faces. No toolkit type appears here. */
#ifndef PM_DISPLAY_DIALOGFACE_H
#define PM_DISPLAY_DIALOGFACE_H

#include "pm/win/pmwin.h"

#include <string>

namespace pm::ctl {

/* Makes and binds the face of dialog hwnd with its title (code page 850) and answers the
 * measures of its font that dialog units are taken from: the average character width and
 * the character height. False when it could not be made. Any thread. */
bool CreateDialogFace(HWND hwnd, const std::string &title, int &avgCharWidth, int &charHeight);

/* Makes and binds the face of a control whose class has none (WM_CREATE): an empty, clearly
 * labelled frame. Display thread. */
void CreateUnsupportedFace(HWND hwnd, const CREATESTRUCT &cs);

/* Display thread: whether the face of h can take the keyboard focus now (enabled, shown and
 * a control that takes it); whether it is enabled and shown; the focus moved to it as Tab
 * moves it; the window inside dlg's face whose face has the focus there (whether or not the
 * dialog is the active window), or 0. */
bool FaceTakesFocus(HWND h);
bool FaceUsable(HWND h);
void TabToFace(HWND h);
HWND FocusWithinFace(HWND dlg);

/* A top-level face made the active window (a dialog shown); nothing for a face inside
 * another. Display thread. */
void ActivateTopLevelFace(HWND hwnd);

} // namespace pm::ctl

#endif
