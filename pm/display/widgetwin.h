/* Windows with a face: the binding of a window (HWND) to the widget that shows it.
 *
 * A face is a QWidget owned by the display thread. The binding maps the window to its widget
 * and back, and translates what happens to the widget into the window's messages:
 *
 *   resize                    WM_SIZE         mp1 old (cx, cy), mp2 new (cx, cy)
 *   move                      WM_MOVE
 *   focus in / out            WM_SETFOCUS     mp1 the other window (or 0), mp2 TRUE / FALSE
 *   key press / release       WM_CHAR         mp1 (KC_* flags, repeat 1, scan code),
 *                                             mp2 (character, VK_* virtual key)
 *   button 1 / 2 press, release, double click
 *                             WM_BUTTON1DOWN... mp1 (x, y) from the bottom left,
 *                                             mp2 (hit test 0, KC_* modifier flags)
 *   context menu request      WM_CONTEXTMENU  mp1 (x, y), mp2 (0, TRUE when by the pointer)
 *   paint                     WM_PAINT        (faces painted by their procedure only)
 *   close (window manager)    WM_CLOSE
 *
 * Where the messages run: a window whose procedure lives on the display thread (a control, see
 * CreateDisplayWindow) gets them at once, through its whole subclass chain. A window of another
 * thread (the client of a window thread's frame) gets them posted, as user input is posted:
 * the display thread never waits for another thread because of user input. Changes a thread
 * makes through the window API (WinSetWindowPos, WinSetFocus, ...) are different: the messages
 * they cause are collected while the layer applies the change to the widgets and then sent by
 * the calling thread, so they have arrived when the call returns, as the system expects.
 *
 * Keys: WM_CHAR reaches the window's procedure chain BEFORE the widget sees the key. An answer
 * of TRUE means consumed, and the widget never sees the key; FALSE lets the widget act on it.
 * A control's own procedure therefore answers WM_CHAR with WidgetCharDefault(), which does the
 * right thing in both directions: for the key the widget is about to handle it answers FALSE
 * (the widget acts), and for a WM_CHAR a thread sent or posted (for example a Page Down the
 * system sends to a text control) it hands the key to the widget and answers TRUE.
 *
 * How a control class plugs in (an entry field, say):
 *
 *   1. Its class is registered with a procedure that runs on the display thread; the window
 *      is created with pm::CreateDisplayWindow (the dialog code does that for its controls).
 *   2. On WM_CREATE the procedure creates its widget with the parent's face as Qt parent,
 *         auto *edit = new QLineEdit(pm::ParentFaceOf(hwnd));
 *      and binds it:  pm::BindFace(hwnd, edit, pm::FaceOptions{});
 *      The binding places the widget from the CREATESTRUCT position, shows it when the style
 *      says WS_VISIBLE, and deletes it when the window is destroyed (the Qt parent may delete
 *      it earlier; the binding notices).
 *   3. Text controls set FaceOptions::getText / setText so that WinQueryWindowText and
 *      WinSetWindowText read and write the widget (the widget is the truth; texts are code page
 *      850 at the API and converted here).
 *   4. WM_CHAR: answer WidgetCharDefault(hwnd, mp1, mp2) unless the control handles the key.
 *   5. Notifications caused by the user go to the owner with NotifyOwner(..., true).
 *
 * Everything here runs on the display thread unless a function says otherwise. Only layer
 * code (pm/display, pm/win and their controls) includes this header.
 */
#ifndef PM_DISPLAY_WIDGETWIN_H
#define PM_DISPLAY_WIDGETWIN_H

#include "pm/display/face.h"
#include "pm/win/pmwin.h"

#include <functional>
#include <string>
#include <vector>

class QFont;
class QWidget;

namespace pm {

struct FaceOptions {
    /* The procedure paints the face (WM_PAINT with WinBeginPaint...): plain client windows.
     * Off for widgets that draw themselves (controls). */
    bool paintedByProcedure = false;
    /* Texts of the window in code page 850; unset: the layer keeps the text itself (a top-level
     * face shows it as its window title). */
    std::function<std::string()> getText;
    std::function<void(const std::string &)> setText;
    /* Offer the font and colour choosers on the widget's context menu (the system's way of
     * dropping a font or colour on a window); the choice arrives as WM_PRESPARAMCHANGED. */
    bool offerPresParamChooser = true;
};

/* Binds widget to hwnd. A widget without a Qt parent becomes owned by the binding. Places the
 * widget at the window's position and shows it when the window has WS_VISIBLE. False when
 * hwnd is not a window or already has a face. */
bool BindFace(HWND hwnd, QWidget *widget, FaceOptions options);

/* The same from any thread: make runs on the display thread with the parent's face (null for
 * a top-level window) and answers the new widget. */
bool CreateFace(HWND hwnd, std::function<QWidget *(QWidget *parentFace)> make,
                FaceOptions options);

/* A plain widget (a client area, a frame): what most faces of the system's own windows are. */
QWidget *NewPlainFace(QWidget *parent);

/* The face of hwnd, or null. */
QWidget *FaceOf(HWND hwnd);

/* The window a widget (or the nearest of its Qt ancestors) is the face of, or 0. */
HWND WindowOfFace(const QWidget *widget);

/* The face of the nearest ancestor window that has one: the Qt parent for a new child's face.
 * Null for a window whose ancestors have none (a top-level window). */
QWidget *ParentFaceOf(HWND hwnd);

/* The font of the window: its PP_FONTNAMESIZE, inherited from its parents, "8.Helv" when
 * none has one ("Helv" is the sans-serif family). */
QFont FontOfWindow(HWND hwnd);
/* The user's way to drop a font or colour on a window: a small menu at the global position
 * (x, y) opens the font or colour chooser, non-modally; the choice becomes a presentation
 * parameter of the window (WM_PRESPARAMCHANGED). Opened by a context menu request with Shift
 * held; the plain request stays the window's own (WM_CONTEXTMENU). */
bool OpenPresParamChooser(HWND hwnd, int x, int y);

/* Told, on the display thread, of every key event that goes on to the widget of hwnd's face
 * because the window's procedure chain left it to the widget. One observer for the process
 * (the test kit counts them); null removes it. Any thread. */
using KeyPassObserver = void (*)(HWND hwnd);
void SetKeyPassObserver(KeyPassObserver observer);

/* A message for a window raised on the display thread: collected during ApplyToFaces, sent
 * at once to a display-thread window, posted to a window of another thread. */
void RaiseFromFace(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

} // namespace pm

#endif
