/* The test kit's hands and eyes on faces: input as the user gives it, handed to a window's
 * widget on the display thread through the same translation as real input, and the
 * widget's own state as the display shows it. The kit's Keys, Mouse and Menus helpers
 * (testkit.h) are built on these; tests and the demonstration program's scripted run call
 * them directly too. No toolkit type appears here. */
#ifndef TESTS_KIT_FACES_H
#define TESTS_KIT_FACES_H

#include "pm/win/pmwin.h"

#include <string>

namespace pm {
namespace testkit {

/* Input handed to the face of hwnd. Keys: vk a VK_* value or 0, ch a character (Unicode) or
 * 0, modifiers KC_SHIFT / KC_CTRL / KC_ALT. False when hwnd has no face. */
bool InjectKey(HWND hwnd, USHORT vk, char32_t ch, ULONG modifiers, bool release);
/* A click (press and release, or a double click) of button 1 or 2 at (x, y) from the bottom
 * left of the window. */
bool InjectClick(HWND hwnd, int button, LONG x, LONG y, bool doubleClick);
bool InjectContextMenu(HWND hwnd, LONG x, LONG y, bool byPointer, bool withShift);
/* The window manager's close button. */
bool InjectClose(HWND hwnd);
/* The user moves or sizes a top-level face (as the window manager would). */
bool InjectUserGeometry(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy);
/* The window manager's minimize (SWP_MINIMIZE), maximize (SWP_MAXIMIZE) or restore
 * (SWP_RESTORE) of a top-level face, as its buttons or task list give them. */
bool InjectDesktopState(HWND hwnd, ULONG state);

/* Key events that went on to the widget itself (not consumed by the window's procedure). */
int KeysPassedToWidget(HWND hwnd);

/* The face painted into an image: the colour (0xRRGGBB) at (x, y) from the bottom left; -1
 * without a face or outside it. */
LONG FacePixel(HWND hwnd, LONG x, LONG y);

/* The widget's own state, read on the display thread. */
bool FaceShown(HWND hwnd);  /* isVisible: shown and all its Qt ancestors shown */
bool FaceEnabled(HWND hwnd);
bool FaceHasFocus(HWND hwnd);
std::string FaceTitleUtf8(HWND hwnd);
std::string FaceTextUtf8(HWND hwnd); /* the text the widget shows (button, label, field) */

} // namespace testkit
} // namespace pm

#endif
