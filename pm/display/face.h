/* The face as the window core sees it: what the core (window positions, texts, painting,
 * focus) asks of the widgets that show its windows, with no toolkit type in sight. The
 * display implements it (pm/display/widgetwin.cpp); controls, which build widgets of their
 * own, use pm/display/widgetwin.h on top of it.
 *
 * Changes run inside ApplyToFaces, on the display thread, so that the messages the widgets
 * raise are sent by the calling thread before its call returns; the queries may be asked
 * from any thread unless they say otherwise. */
#ifndef PM_DISPLAY_FACE_H
#define PM_DISPLAY_FACE_H

#include "pm/win/pmwin.h"

#include <functional>
#include <string>
#include <vector>

namespace pm {

/* Runs apply on the display thread on behalf of the calling thread; the messages the widgets
 * raise meanwhile (WM_SIZE, WM_MOVE, WM_SETFOCUS ...) are collected and then sent by the
 * calling thread, in order, before this returns. From the display thread: run and send at
 * once. False when the display could not run it. Any thread. */
bool ApplyToFaces(std::function<void()> apply);

/* Deletes the face of hwnd (any thread, does not wait). Windows do this when destroyed. */
void DestroyFace(HWND hwnd);

/* True when hwnd has a face (any thread). */
bool HasFace(HWND hwnd);

/* The window's rectangle in its parent, from the bottom left (the desktop's for a top-level
 * face). Setting it moves the widget, raises WM_MOVE / WM_SIZE (old and new size) when they
 * changed, and keeps the children where they are in the window's own coordinates. */
bool SetFaceRect(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy);
bool QueryFaceRect(HWND hwnd, LONG &x, LONG &y, LONG &cx, LONG &cy);

/* The height of the desktop (the primary screen), for coordinates from the bottom. */
LONG DesktopHeight();
LONG DesktopWidth();

/* Where the mouse pointer is on the desktop, from the bottom left (any thread). */
bool QueryPointerPos(LONG &x, LONG &y);

/* What a face painted by its procedure shows: filled rectangles in window coordinates, in the
 * order they were painted. The widget replays them; a thread other than the display thread
 * never touches a painter. */
struct PaintOp {
    LONG xLeft = 0, yBottom = 0, xRight = 0, yTop = 0; /* exclusive right and top */
    ULONG rgb = 0;                                     /* 0xRRGGBB */
};
/* Adds ops to the picture of hwnd and repaints it (any thread). */
void AddToPicture(HWND hwnd, std::vector<PaintOp> ops);
/* Marks (part of) the face for painting: the next paint raises WM_PAINT (any thread). A null
 * rectangle means all of it. */
void InvalidateFace(HWND hwnd, const PaintOp *area);
/* The part waiting for WM_PAINT (window coordinates), taken by WinBeginPaint; false when
 * nothing waits (any thread). */
bool TakeUpdateRect(HWND hwnd, PaintOp &area, bool remove);

/* Whether the face repaints as its window changes (WinEnableWindowUpdate), and the metrics
 * of the window's font as the display draws it (inside ApplyToFaces). */
void EnableFaceUpdate(HWND hwnd, bool enable);
void QueryFaceFontMetrics(HWND hwnd, FONTMETRICS &fm);

/* The window's font and colours (its own or inherited) on its widget; after one of its own
 * presentation parameters went, the toolkit's default for it first (inside ApplyToFaces). */
void ApplyPresParamsToFace(HWND hwnd);
void ResetFacePresParam(HWND hwnd, ULONG id);

/* After the window's parent or its WS_VISIBLE / WS_DISABLED style changed: the widget
 * follows (Qt parent, shown or hidden, enabled). */
void RefreshFaceState(HWND hwnd);

/* The window's text in code page 850, read from or written to its face. False without one. */
bool SetFaceText(HWND hwnd, const std::string &cp850Text);
bool QueryFaceText(HWND hwnd, std::string &cp850Text);

/* The keyboard focus moves to `to` (0: away from the program): WM_SETFOCUS to the window that
 * loses it and to the one that gets it, each once. The window that has it (any thread). */
void MoveFocus(HWND to);
HWND FocusWindow();

/* The window's place among the top-level windows, as the window manager shows it (inside
 * ApplyToFaces): raised and made the active window; shown as an icon (minimized) or as a
 * window again; stacked below the face of behind (HWND_BOTTOM: below all, another window
 * without a face: on top). Nothing for a window without a face. */
void ActivateFace(HWND hwnd);
void ShowFaceMinimized(HWND hwnd, bool minimized);
void StackFace(HWND hwnd, HWND behind);

/* A plain face for a window of the system's own (a frame, a client), made and bound on the
 * display thread; a client's is painted by its procedure. False when it could not be made.
 * Any thread. */
bool CreatePlainFace(HWND hwnd, bool paintedByProcedure);

/* The height the face's widget would like (a menu bar's), 0 without a face (inside
 * ApplyToFaces). */
LONG PreferredFaceHeight(HWND hwnd);

/* save runs, on a thread of its own, when the desktop session ends (the display's session
 * manager asks the program to save its state). Once per process is enough; any thread. */
void WhenSessionEnds(void (*save)());

/* The keyboard focus goes to the widget of hwnd's face, whose window becomes the active one
 * (inside ApplyToFaces). Nothing for a window without a face. */
void FocusFace(HWND hwnd);

/* A control's default answer to WM_CHAR (display thread): for the key its face is about to
 * handle FALSE, so the face acts on it; for a WM_CHAR a thread sent or posted the key handed
 * to the face, and TRUE. */
MRESULT WidgetCharDefault(HWND hwnd, MPARAM mp1, MPARAM mp2);

} // namespace pm

#endif
