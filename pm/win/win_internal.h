/* Layer-internal hooks of the window system core, for the controls, dialogs and the display
 * thread, and for the layer's tests. */
#ifndef PM_WIN_WIN_INTERNAL_H
#define PM_WIN_WIN_INTERNAL_H

#include "pm/dos/proc_internal.h"
#include "pm/win/pmwin.h"

#include <functional>
#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>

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

/* Marks a class whose windows live on the display thread: WinCreateWindow called on any other
 * thread makes them there (as CreateDisplayWindow does). The controls mark their classes. */
void SetClassOnDisplay(PCSZ pszClass);

/* Registers the layer's control classes (entry field, button, MLE, container ...) once per
 * process; WinCreateWindow calls it the first time a "#..." class is asked for. */
void EnsureControlClasses();

/* A control tells its owner: a notification caused by the user's input is posted; one raised
 * while the control executes a message from a thread is sent, so it arrives before that
 * message returns to that thread. On the display thread, for an owner of another thread, the
 * thread whose message is being executed sends it itself once answered (before its send
 * returns), so the display thread never waits for a window thread; the answer is then TRUE.
 * The answer of the send, or TRUE/FALSE of the post. */
MRESULT NotifyOwner(HWND control, ULONG msg, MPARAM mp1, MPARAM mp2, bool fromUserInput);

/* The same with mp2 pointing to a notification record of size bytes that the caller keeps
 * only for the call: a post, and a send left to another thread, carry a copy of their own
 * (the post's lives until the owner's procedure has returned from the message). A send made
 * here passes block itself, so the owner's changes to it are seen. */
MRESULT NotifyOwnerWithBlock(HWND control, ULONG msg, MPARAM mp1, void *block, size_t size,
                             bool fromUserInput);
template <class T>
MRESULT NotifyOwnerWith(HWND control, ULONG msg, MPARAM mp1, T &block, bool fromUserInput)
{
    static_assert(std::is_trivially_copyable_v<T>, "a notification record is plain bytes");
    return NotifyOwnerWithBlock(control, msg, mp1, &block, sizeof(T), fromUserInput);
}

/* Posts msg to hwnd with mp2 pointing to a copy of block that the receiving queue owns: it
 * lives until the receiver's procedure has returned from the message (WinDispatchMsg, or the
 * display thread's own dispatch), or until the message is dropped unread. */
bool PostWithBlock(HWND hwnd, ULONG msg, MPARAM mp1, const void *block, size_t size);

/* While the calling thread executes a message sent by another thread: work is queued for that
 * thread, which runs it once the message is answered and before its send returns. False
 * (work dropped) when no other thread's message is being executed. */
bool DeferToSender(std::function<void()> work);

/* Messages a class executes on the sending thread itself instead of its window's thread (the
 * container's CM_* messages). WinSendMsg hands every message in [first, last] to the hook
 * before anything else, as its own answer: the hook answers it when hwnd is one of its
 * windows, and otherwise lets it go its usual way with SendPastHooks. Posted messages reach
 * it when they are dispatched. Hooks stay for the process; false when there is no room for
 * one more, or when the range meets one of another hook. */
using DirectMessageHook = MRESULT (*)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
bool AddDirectMessageHook(ULONG first, ULONG last, DirectMessageHook hook);
/* WinSendMsg as if no hook were there. */
MRESULT SendPastHooks(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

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
/* The same for a send from a thread whose queue is mine (or null): target.queue stays empty
 * when the window belongs to mine. */
bool FindSendTarget(HWND hwnd, const Queue *mine, WindowTarget &target);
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

/* The text of a window whose face tells the core of every change of it (a line of text the
 * user edits): the core keeps a copy, so that a thread reads it without waiting for the
 * display. The face starts it as the window is created and reports each change on the
 * display thread before the owner hears of it; a change of a window that is gone, or whose
 * text was never started, is ignored. */
void StartKeepingWindowText(HWND hwnd, std::string text);
void KeepWindowText(HWND hwnd, std::string text);
/* The kept copy; false for a window whose text is not kept (ask its face). Any thread. */
bool QueryKeptWindowText(HWND hwnd, std::string &text);

/* Window words of frames the core does not keep itself (QWS_XRESTORE ...): answered from the
 * layer's window state. Called by the core under its table lock; they take no other lock. */
bool QueryLayerWord(HWND hwnd, LONG index, ULONG &value);
bool SetLayerWord(HWND hwnd, LONG index, ULONG value);

/* After WinSetParent changed the parent of hwnd (no lock held): its face follows, and a window
 * moved below HWND_OBJECT is hidden. */
void WindowReparented(HWND hwnd);

/* On the display thread, no lock held: the desktop minimized, maximized or restored the
 * top-level face of hwnd by itself (its buttons, its task list). The frame's state follows,
 * and the normal rectangle (x, y, cx, cy from the bottom left) becomes the one it goes back
 * to; leftMaximized tells that the face was maximized by the desktop before. */
void FaceStateChangedByDesktop(HWND hwnd, bool minimized, bool maximized, bool leftMaximized,
                               LONG x, LONG y, LONG cx, LONG cy);

/* A WM_TIMER message left its queue (called with that queue's lock held): the timer may post
 * the next one. */
void TimerMessageTaken(HWND hwnd, ULONG id);

/* The layer state of a window that is going: its timers, its presentation parameters. */
void ForgetTimers(HWND hwnd);
void ForgetPresParams(HWND hwnd);
/* The attributes a window is given at its creation (a PRESPARAMS block, or null), taken
 * before its WM_CREATE: nothing is announced, its face applies them when it is bound. */
void TakeCreationPresParams(HWND hwnd, PVOID pPresParams);

/* The RGB value (0xRRGGBB) of a colour index (CLR_* or 0x01RRGGBB) for hwnd, whose own
 * background stands for CLR_BACKGROUND. */
ULONG RgbOfIndex(HWND hwnd, LONG index);

/* Sends WM_SAVEAPPLICATION to the client of every standard frame window (on the clients'
 * threads, waiting for each). The layer calls it when the desktop session ends and when the
 * program ends normally, before windows are destroyed; tests may call it. */
void SaveApplication();

/* The height a frame gives its menu bar (the widget's preferred height; 0 without one). Any
 * thread. */
LONG MenuBarHeight(HWND menu);

} // namespace pm

#endif
