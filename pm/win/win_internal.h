/* Layer-internal hooks of the window system core, for the controls, dialogs and the display
 * thread, and for the layer's tests. */
#ifndef PM_WIN_WIN_INTERNAL_H
#define PM_WIN_WIN_INTERNAL_H

#include "pm/dos/proc_internal.h"
#include "pm/win/pmwin.h"

#include <functional>
#include <memory>
#include <string>

namespace pm {

/* The id of the thread whose queue the window belongs to; 0 for an invalid window. */
TID WindowThread(HWND hwnd);

/* The class name the window was created with; empty for an invalid window. */
std::string WindowClass(HWND hwnd);

/* Runs task on the thread of hwnd's queue and answers its result: directly when that is the
 * calling thread, otherwise handed over like a sent message while the caller waits serving
 * its own sends. 0 without running it when the window cannot receive. */
MRESULT RunOnWindowThread(HWND hwnd, std::function<MRESULT()> task);

/* The same on the display thread (started when needed). False when it could not run. */
bool RunOnDisplayThread(std::function<void()> task);

/* Creates a window whose procedure runs on the display thread (the owner of the widgets),
 * with the arguments of WinCreateWindow; the caller waits, serving its own sends. */
HWND CreateDisplayWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x,
                         LONG y, LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind,
                         ULONG id, PVOID pCtlData, PVOID pPresParams);

/* A control tells its owner: a notification caused by the user's input is posted; one raised
 * while the control executes a message from a thread is sent, so it arrives before that
 * message returns. The answer of the send, or TRUE/FALSE of the post. */
MRESULT NotifyOwner(HWND control, ULONG msg, MPARAM mp1, MPARAM mp2, bool fromUserInput);

/* ---- between the queues and the windows ----------------------------------------------- */

/* A thread's message queue (msgqueue.cpp). Windows hold on to the queue of the thread that
 * created them; a closed queue takes nothing more. */
struct Queue;
using QueuePtr = std::shared_ptr<Queue>;

/* The calling thread's queue (possibly closed already), or null. */
QueuePtr CurrentQueue();
TID QueueThread(const Queue &q);
HAB QueueAnchor(const Queue &q);
HMQ QueueHandle(const Queue &q);
bool QueueOpen(const Queue &q);
/* As RunOnWindowThread for the thread of queue q. */
MRESULT RunOnQueue(const QueuePtr &q, std::function<MRESULT()> task);

/* What a message to a window needs (window.cpp): its procedure and its thread's queue. */
struct WindowTarget {
    PFNWP pfn = nullptr;
    QueuePtr queue;
};
bool FindWindowTarget(HWND hwnd, WindowTarget &target);
/* Every window of queue q: destroyed with WM_DESTROY (only on q's own thread), or just made
 * invalid without a message. */
void DropWindowsOf(const Queue &q, bool sendDestroy);

/* ---- between the queues and the display thread --------------------------------------- */

/* On the display thread, before its event loop: gives it a queue. kick is called (from any
 * thread, without a queue lock) when something arrives for it, and must make the display
 * thread call ServeDisplayQueue soon. */
void OpenDisplayQueue(std::function<void()> kick);
/* On the display thread: runs every sent message, then dispatches the posted ones. */
void ServeDisplayQueue();
/* On the display thread, after its event loop: destroys its windows and closes its queue. */
void CloseDisplayQueue();

/* ---- windows with a face (frames, clients, controls) --------------------------------- */

/* Called by the core for every window just before its handle becomes invalid (destroyed or
 * dropped), from any thread, with no lock held: its face and layer state go with it. */
void WindowGone(HWND hwnd);

namespace testkit {

/* Input as the user gives it, handed to the face of hwnd on the display thread (through the
 * same translation as real input). Keys: vk a VK_* value or 0, ch a character (Unicode) or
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

} // namespace testkit
} // namespace pm

#endif
