/* Window classes and windows: creation, destruction, relations and window words.
 *
 * Windows live in a table of slots. A handle carries its slot's generation, which goes up
 * each time the slot is emptied, so the handle of a destroyed window stays invalid when its
 * slot holds a new window. One mutex guards the table and every window's fields; it is never
 * held while a window procedure runs or a message is sent.
 */
#include "pm/display/display.h"
#include "pm/win/win_internal.h"
#include "pm/win/pmmenu.h"
#include "pm/win/help_internal.h"

#include <algorithm>
#include <set>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pm {
namespace {

// Creates, links, queries and destroys windows held in one slot table. Creation copies a
// registered class into a new window, links it below its parent under one lock, then calls its
// procedure with WM_CREATE after unlocking. Destruction collects and marks the subtree, sends
// messages and lets WindowGone clear state kept elsewhere while the handles still resolve, then
// unlinks the root and empties the slots. Pointers from Find are good only while the lock is held,
// so code that sends messages carries handles and looks them up again afterwards.
constexpr LHANDLE kWindowTag = LHANDLE(0x57) << 56; /* 'W' */
constexpr uint32_t kGenerationMask = 0xFFFFFF;
// User offsets count in steps of 4, yet each step owns a full uintptr_t. A pointer stored at
// offset 0 therefore leaves offset 4 untouched, even where pointers are 8 bytes wide.
constexpr LONG kBytesPerSlot = 4;

struct ClassInfo {
    PFNWP pfn = nullptr;
    ULONG style = 0;
    // Counted in words, not bytes; WinRegisterClass has already rounded the byte size up.
    ULONG slots = 0;
};

struct Window {
    HWND self = NULLHANDLE;
    std::string cls;
    // Copied from the class at creation, so registering the class again does not affect existing
    // windows, and subclassing changes this window alone. It is never null, because registration,
    // subclassing and QWP_PFNWP all refuse null.
    PFNWP pfn = nullptr;
    ULONG style = 0;
    ULONG id = 0;
    std::vector<uintptr_t> words;
    HWND parent = HWND_DESKTOP;
    HWND owner = NULLHANDLE;
    // Holds only live handles: a destroyed root is unlinked before its slot is emptied.
    // WinWindowFromID depends on this and dereferences Find without a test.
    std::vector<HWND> children; /* topmost first */
    QueuePtr queue;
    // Set for a whole subtree before the first WM_DESTROY, so a destroy call made from inside a
    // handler returns FALSE instead of starting over.
    bool destroying = false;
};

struct Slot {
    uint32_t generation = 1;
    std::unique_ptr<Window> win;
};

struct Windows {
    std::mutex mu;
    std::vector<Slot> slots;
    // Zero-based indices, unlike the one-based number inside a handle. The slot freed last is
    // reused first.
    std::vector<uint32_t> freeSlots;
    std::vector<HWND> desktopChildren;
    std::vector<HWND> objectChildren;
    std::map<std::string, ClassInfo> classes;
    std::set<std::string> displayClasses; /* classes whose windows live on the display thread */

    // Turns a handle into its window, or null if it is malformed, stale or NULLHANDLE. The caller
    // must hold mu, and must not use the pointer after releasing it.
    Window *Find(HWND h)
    {
        // With the generation and index bits masked out, exactly the tag must remain, so handles
        // of another kind stop here before they index the table.
        if ((h & ~((LHANDLE(kGenerationMask) << 32) | 0xFFFFFFFFu)) != kWindowTag)
            return nullptr;
        const uint64_t index = h & 0xFFFFFFFFu;
        if (index == 0 || index > slots.size())
            return nullptr;
        Slot &slot = slots[index - 1];
        if (!slot.win || slot.generation != ((h >> 32) & kGenerationMask))
            return nullptr;
        return slot.win.get();
    }

    // Stores the window and gives it its handle, but links it into no child list; the caller does
    // that under the same lock.
    HWND Add(std::unique_ptr<Window> win)
    {
        uint32_t index;
        if (!freeSlots.empty()) {
            index = freeSlots.back();
            freeSlots.pop_back();
        } else {
            index = static_cast<uint32_t>(slots.size());
            slots.emplace_back();
        }
        Slot &slot = slots[index];
        // Tag in the top byte, generation in the next 24 bits, one-based index in the low 32. The
        // first slot at generation 1 gives 0x5700000100000001.
        const HWND h = kWindowTag | (LHANDLE(slot.generation) << 32) | LHANDLE(index + 1);
        win->self = h;
        slot.win = std::move(win);
        return h;
    }

    // Requires a live handle, since nothing is checked here: a second call for the same handle
    // would raise the generation again and list the slot as free twice. The parent's list is not
    // touched, so unlink first.
    void Remove(HWND h)
    {
        const uint32_t index = static_cast<uint32_t>((h & 0xFFFFFFFFu) - 1);
        Slot &slot = slots[index];
        slot.win.reset();
        /* A slot whose generations are used up is retired rather than ever alias. */
        if (++slot.generation <= kGenerationMask)
            freeSlots.push_back(index);
    }

    /* The list a window of that parent is linked into; null for an invalid parent. */
    std::vector<HWND> *ChildList(HWND parent)
    {
        // A null parent means the desktop here too, which lets WinWindowFromID search the
        // top-level windows with NULLHANDLE.
        if (parent == HWND_DESKTOP || parent == NULLHANDLE)
            return &desktopChildren;
        if (parent == HWND_OBJECT)
            return &objectChildren;
        Window *p = Find(parent);
        return p ? &p->children : nullptr;
    }

    // Finds the list through w.parent, so it must run before that field changes. If the parent is
    // already gone there is nothing to do, as its list went with it.
    void Unlink(Window &w)
    {
        if (std::vector<HWND> *list = ChildList(w.parent))
            list->erase(std::remove(list->begin(), list->end(), w.self), list->end());
    }

    /* w and all its descendants, parents before their children. */
    void Subtree(HWND h, std::vector<HWND> &out)
    {
        Window *w = Find(h);
        if (w == nullptr)
            return;
        out.push_back(h);
        for (HWND c : w->children)
            Subtree(c, out);
    }
};

Windows &Table()
{
    static Immortal<Windows> windows;
    return windows.get();
}

// Stored parents are never null because creation and reparenting both pass through here, so a walk
// up the parents ends at HWND_DESKTOP or HWND_OBJECT.
HWND NormalParent(HWND parent)
{
    return parent == NULLHANDLE ? HWND_DESKTOP : parent;
}

/* Destroys h and its descendants on the calling thread (h's own): WM_DESTROY to each, parents
 * first (not to h itself when its creation failed), then their handles become invalid. */
BOOL DestroyTree(HWND h, bool destroyMsgToRoot)
{
    Windows &t = Table();
    std::vector<HWND> tree;
    {
        std::lock_guard lk(t.mu);
        Window *w = t.Find(h);
        if (w == nullptr || w->destroying)
            return FALSE;
        // Collecting and marking happen under one lock, so two callers cannot both take on the
        // same tree.
        t.Subtree(h, tree);
        for (HWND x : tree)
            t.Find(x)->destroying = true;
    }
    // The lock is released here because handlers call back into these functions, and the mutex is
    // not recursive. Index 0 is the root, so starting at 1 skips just the window whose WM_CREATE
    // failed.
    for (size_t i = destroyMsgToRoot ? 0 : 1; i < tree.size(); ++i)
        WinSendMsg(tree[i], WM_DESTROY, nullptr, nullptr);
    // Runs after the last WM_DESTROY, so handlers can still use the state that WindowGone erases,
    // such as a window's text.
    for (HWND x : tree)
        WindowGone(x);
    std::lock_guard lk(t.mu);
    // Looked up afresh, since the tree may have been dropped while the lock was free. Only the
    // root needs unlinking: the descendants' lists vanish with their parents.
    if (Window *w = t.Find(h))
        t.Unlink(*w);
    for (HWND x : tree) {
        if (t.Find(x) != nullptr)
            t.Remove(x);
    }
    return TRUE;
}

/* Drops h and its descendants without a message. */
void DropTree(HWND h)
{
    Windows &t = Table();
    std::vector<HWND> tree;
    {
        std::lock_guard lk(t.mu);
        t.Subtree(h, tree);
    }
    for (HWND x : tree)
        WindowGone(x);
    std::lock_guard lk(t.mu);
    // The subtree is collected a second time because it may have changed while WindowGone ran
    // unlocked, and Remove must not be given a dead handle.
    tree.clear();
    t.Subtree(h, tree);
    if (tree.empty())
        return;
    t.Unlink(*t.Find(h));
    for (HWND x : tree)
        t.Remove(x);
}

/* The slot a user offset names, or null. Caller holds the table lock. */
uintptr_t *UserSlot(Window &w, LONG index)
{
    // With three words, offset 8 gives word 2, while 6 (not a multiple of 4), 12 (past the end)
    // and negative offsets give null.
    if (index < 0 || index % kBytesPerSlot != 0)
        return nullptr;
    const size_t slot = static_cast<size_t>(index / kBytesPerSlot);
    return slot < w.words.size() ? &w.words[slot] : nullptr;
}

} // namespace

/* ---- layer-internal ------------------------------------------------------------------- */

bool FindWindowTarget(HWND hwnd, WindowTarget &target)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    Window *w = t.Find(hwnd);
    if (w == nullptr)
        return false;
    // Both are copied out so that the caller can call the procedure or use the queue after the
    // lock is released. The queue copy also keeps the queue alive if the window goes meanwhile.
    target.pfn = w->pfn;
    target.queue = w->queue;
    return true;
}

// When the window belongs to mine, target.queue is left as the caller passed it. An unchanged
// queue is thus the sign that the procedure can be called directly on this thread.
bool FindSendTarget(HWND hwnd, const Queue *mine, WindowTarget &target)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    Window *w = t.Find(hwnd);
    if (w == nullptr)
        return false;
    target.pfn = w->pfn;
    /* The caller's own queue lives as long as the caller: no reference is taken. */
    if (mine == nullptr || w->queue.get() != mine)
        target.queue = w->queue;
    return true;
}

// Handles are gathered under the lock and destroyed after it is released, because both DestroyTree
// and DropTree take it themselves.
void DropWindowsOf(const Queue &q, bool sendDestroy)
{
    Windows &t = Table();
    std::vector<HWND> roots;
    {
        std::lock_guard lk(t.mu);
        for (Slot &slot : t.slots) {
            Window *w = slot.win.get();
            if (w == nullptr || w->queue.get() != &q)
                continue;
            /* Only the topmost window of q on each branch; the rest go with it. */
            Window *p = t.Find(w->parent);
            // Find returns null for the desktop and object parents, so top-level windows count as
            // roots, as do windows whose parent belongs to another queue.
            if (p == nullptr || p->queue.get() != &q)
                roots.push_back(w->self);
        }
    }
    for (HWND h : roots) {
        if (sendDestroy)
            DestroyTree(h, true);
        else
            DropTree(h);
    }
}

// Returns 0 for an invalid handle.
TID WindowThread(HWND hwnd)
{
    WindowTarget target;
    return FindWindowTarget(hwnd, target) ? QueueThread(*target.queue) : 0;
}

std::string WindowClass(HWND hwnd)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    Window *w = t.Find(hwnd);
    return w ? w->cls : std::string();
}

} // namespace pm

using namespace pm;

extern "C" BOOL APIENTRY WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc,
                                          ULONG flStyle, ULONG cbWindowData)
{
    if (pszClassName == nullptr || *pszClassName == '\0' || pfnWndProc == nullptr)
        return FALSE;
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    // Registering a name again replaces its entry. The size is rounded up to whole words: 10 bytes
    // become (10 + 3) / 4 = 3, reached at offsets 0, 4 and 8.
    t.classes[pszClassName] = ClassInfo{pfnWndProc, flStyle,
                                        (cbWindowData + kBytesPerSlot - 1) / kBytesPerSlot};
    return TRUE;
}

// Marks the name only; the class itself must still be registered. The mark is read at each
// creation, so it does not move windows that already exist.
void pm::SetClassOnDisplay(PCSZ pszClass)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    t.displayClasses.insert(pszClass);
}

namespace {

/* The layer's own control classes ("#..." names) are registered on first use; a window of
 * one of them is made on the display thread whoever asks, because its procedure works on
 * its widget. */
bool OnDisplay(PCSZ pszClass)
{
    // Must come before the lock is taken, since registering a class locks the same mutex.
    if (pszClass[0] == '#')
        EnsureControlClasses();
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    return t.displayClasses.count(pszClass) != 0;
}

} // namespace

extern "C" HWND APIENTRY WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName,
                                         ULONG flStyle, LONG x, LONG y, LONG cx, LONG cy,
                                         HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                                         PVOID pCtlData, PVOID pPresParams)
{
    QueuePtr queue = CurrentQueue();
    if (!queue || !QueueOpen(*queue) || pszClass == nullptr)
        return NULLHANDLE;
    // The thread test comes first, so the display thread goes on to build the window below rather
    // than hand the request over again.
    if (!IsDisplayThread() && OnDisplay(pszClass))
        return CreateDisplayWindow(hwndParent, pszClass, pszName, flStyle, x, y, cx, cy,
                                   hwndOwner, hwndInsertBehind, id, pCtlData, pPresParams);
    const HWND parent = NormalParent(hwndParent);
    Windows &t = Table();
    HWND hwnd;
    PFNWP pfn;
    {
        std::lock_guard lk(t.mu);
        auto cls = t.classes.find(pszClass);
        if (cls == t.classes.end())
            return NULLHANDLE;
        // The parent is checked before a slot is taken, so an invalid one leaves nothing to undo.
        std::vector<HWND> *siblings = t.ChildList(parent);
        if (siblings == nullptr)
            return NULLHANDLE;
        auto w = std::make_unique<Window>();
        w->cls = pszClass;
        // The local copy is what WM_CREATE is sent through once the lock is gone.
        w->pfn = pfn = cls->second.pfn;
        w->style = flStyle;
        w->id = id;
        w->words.assign(cls->second.slots, 0);
        w->parent = parent;
        w->owner = hwndOwner;
        w->queue = queue;
        hwnd = t.Add(std::move(w));
        /* ChildList may point into the slot table, which Add can grow: ask again. */
        siblings = t.ChildList(parent);
        // The front of the list is the top of the stack, and it is also the fallback when
        // hwndInsertBehind is not a sibling. With siblings A, B, C, inserting behind B gives A, B,
        // new, C.
        auto pos = siblings->begin();
        if (hwndInsertBehind == HWND_BOTTOM) {
            pos = siblings->end();
        } else if (hwndInsertBehind != HWND_TOP && hwndInsertBehind != NULLHANDLE) {
            auto it = std::find(siblings->begin(), siblings->end(), hwndInsertBehind);
            if (it != siblings->end())
                pos = it + 1;
        }
        siblings->insert(pos, hwnd);
    }
    TakeCreationPresParams(hwnd, pPresParams);
    CREATESTRUCT cs{};
    cs.pPresParams = pPresParams;
    cs.pCtlData = pCtlData;
    cs.id = id;
    cs.hwndInsertBehind = hwndInsertBehind;
    cs.hwndOwner = hwndOwner;
    cs.cy = cy;
    cs.cx = cx;
    cs.y = y;
    cs.x = x;
    cs.flStyle = flStyle;
    cs.pszText = pszName;
    cs.pszClass = pszClass;
    cs.hwndParent = parent;
    // The window is already linked and its handle valid, so the procedure may create children or
    // query itself. Any non-null result refuses the creation, and the whole subtree made so far is
    // taken down.
    if (pfn(hwnd, WM_CREATE, pCtlData, &cs) != nullptr) {
        DestroyTree(hwnd, false);
        return NULLHANDLE;
    }
    return hwnd;
}

extern "C" BOOL APIENTRY WinDestroyWindow(HWND hwnd)
{
    WindowTarget target;
    if (!FindWindowTarget(hwnd, target))
        return FALSE;
    // Windows are destroyed on the thread that owns their queue, so WM_DESTROY handlers run there.
    // Other threads pass the work over and wait for its result.
    if (QueueThread(*target.queue) == CurrentTid())
        return DestroyTree(hwnd, true);
    // Non-null means DestroyTree ran and succeeded. Null does not say whether it failed or never
    // ran, so the queue and the handle are checked again before the tree is dropped without
    // messages.
    if (RunOnQueue(target.queue, [hwnd]() -> MRESULT {
            return MRFROMLONG(DestroyTree(hwnd, true));
        }) != nullptr)
        return TRUE;
    /* Its thread can no longer receive: nothing of it runs any more. */
    if (!QueueOpen(*target.queue) && WinIsWindow(NULLHANDLE, hwnd)) {
        DropTree(hwnd);
        return TRUE;
    }
    return FALSE;
}

extern "C" MRESULT APIENTRY WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CLOSE:
        // Nothing is destroyed here: the window stays until its program acts on WM_QUIT.
        WinPostMsg(hwnd, WM_QUIT, nullptr, nullptr);
        return nullptr;
    case WM_MENUSELECT:
        /* A window that leaves menu choices to the default takes them: the menu closes and
         * the command is posted. */
        return MRFROMLONG(TRUE);
    case WM_HELP:
        /* Help the window does not give itself comes from the help instance of its frame. */
        HelpRequested(hwnd, mp1, mp2);
        return nullptr;
    default:
        // Null is also the answer that lets WM_CREATE succeed, so a procedure may pass that
        // message on to here.
        return nullptr;
    }
}

// The answer holds only for the moment of the call, as another thread may destroy the window right
// afterwards.
extern "C" BOOL APIENTRY WinIsWindow(HAB, HWND hwnd)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    return t.Find(hwnd) != nullptr;
}

// Searches direct children only, from the top down, so of several with the same id the topmost is
// found.
extern "C" HWND APIENTRY WinWindowFromID(HWND hwndParent, ULONG id)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    const std::vector<HWND> *children = t.ChildList(hwndParent);
    if (children == nullptr)
        return NULLHANDLE;
    for (HWND c : *children) {
        if (t.Find(c)->id == id)
            return c;
    }
    return NULLHANDLE;
}

extern "C" HWND APIENTRY WinQueryWindow(HWND hwnd, LONG cmd)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    Window *w = t.Find(hwnd);
    if (w == nullptr)
        return NULLHANDLE;
    switch (cmd) {
    case QW_PARENT:
        return w->parent;
    case QW_OWNER:
        return w->owner;
    case QW_TOP:
        return w->children.empty() ? NULLHANDLE : w->children.front();
    case QW_BOTTOM:
        return w->children.empty() ? NULLHANDLE : w->children.back();
    case QW_NEXT:
    case QW_PREV: {
        const std::vector<HWND> *siblings = t.ChildList(w->parent);
        if (siblings == nullptr)
            return NULLHANDLE;
        auto it = std::find(siblings->begin(), siblings->end(), hwnd);
        if (it == siblings->end())
            return NULLHANDLE;
        // Lists run topmost first, so QW_NEXT moves down the stack. For A, B, C, the next of B is
        // C and the previous is A; both ends give NULLHANDLE.
        if (cmd == QW_NEXT)
            return it + 1 == siblings->end() ? NULLHANDLE : *(it + 1);
        return it == siblings->begin() ? NULLHANDLE : *(it - 1);
    }
    default:
        return NULLHANDLE;
    }
}

extern "C" BOOL APIENTRY WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL)
{
    const HWND parent = NormalParent(hwndNewParent);
    Windows &t = Table();
    // A unique_lock, because it has to be released before WindowReparented, which queries windows
    // and would block on this mutex.
    std::unique_lock lk(t.mu);
    Window *w = t.Find(hwnd);
    if (w == nullptr || t.ChildList(parent) == nullptr)
        return FALSE;
    /* Never below itself. */
    for (HWND p = parent; p != HWND_DESKTOP && p != HWND_OBJECT;) {
        // Catches both hwnd as its own parent and a parent among its descendants. Either would
        // form a cycle, and Subtree and the walks up the parents would not end.
        if (p == hwnd)
            return FALSE;
        p = t.Find(p)->parent;
    }
    // Unlinking needs the old parent, so it precedes the assignment. The window then enters its
    // new list as the topmost child.
    t.Unlink(*w);
    w->parent = parent;
    std::vector<HWND> *list = t.ChildList(parent);
    list->insert(list->begin(), hwnd);
    lk.unlock();
    WindowReparented(hwnd);
    return TRUE;
}

extern "C" BOOL APIENTRY WinSetOwner(HWND hwnd, HWND hwndNewOwner)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    Window *w = t.Find(hwnd);
    if (w == nullptr)
        return FALSE;
    w->owner = hwndNewOwner;
    return TRUE;
}

extern "C" HAB APIENTRY WinQueryAnchorBlock(HWND hwnd)
{
    WindowTarget target;
    return FindWindowTarget(hwnd, target) ? QueueAnchor(*target.queue) : NULLHANDLE;
}

extern "C" PFNWP APIENTRY WinSubclassWindow(HWND hwnd, PFNWP pfnwp)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    Window *w = t.Find(hwnd);
    if (w == nullptr || pfnwp == nullptr)
        return nullptr;
    // After the swap pfnwp holds the previous procedure, which is returned so that the new one can
    // pass messages on to it.
    std::swap(w->pfn, pfnwp);
    return pfnwp;
}

extern "C" BOOL APIENTRY WinSetWindowPtr(HWND hwnd, LONG index, PVOID p)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    Window *w = t.Find(hwnd);
    if (w == nullptr)
        return FALSE;
    if (index == QWP_PFNWP) {
        if (p == nullptr)
            return FALSE;
        w->pfn = reinterpret_cast<PFNWP>(p);
        return TRUE;
    }
    uintptr_t *slot = UserSlot(*w, index);
    if (slot == nullptr)
        return FALSE;
    *slot = reinterpret_cast<uintptr_t>(p);
    return TRUE;
}

extern "C" PVOID APIENTRY WinQueryWindowPtr(HWND hwnd, LONG index)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    Window *w = t.Find(hwnd);
    if (w == nullptr)
        return nullptr;
    if (index == QWP_PFNWP)
        return reinterpret_cast<PVOID>(w->pfn);
    // Readable only: WinSetWindowPtr has no case for the queue.
    if (index == QWL_HMQ)
        return reinterpret_cast<PVOID>(QueueHandle(*w->queue));
    uintptr_t *slot = UserSlot(*w, index);
    return slot ? reinterpret_cast<PVOID>(*slot) : nullptr;
}

extern "C" BOOL APIENTRY WinSetWindowULong(HWND hwnd, LONG index, ULONG ul)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    Window *w = t.Find(hwnd);
    if (w == nullptr)
        return FALSE;
    switch (index) {
    case QWL_STYLE:
        // Changes the stored bits and nothing on screen; callers such as WinEnableWindow refresh
        // the face themselves.
        w->style = ul;
        return TRUE;
    case QWS_ID:
        w->id = ul;
        return TRUE;
    default:
        if (uintptr_t *slot = UserSlot(*w, index)) {
            *slot = ul;
            return TRUE;
        }
        // Negative indices not handled above go to the restore-rectangle words, and others return
        // FALSE. The table lock is still held, so SetLayerWord must not call anything that takes
        // it.
        return index < 0 && SetLayerWord(hwnd, index, ul);
    }
}

extern "C" ULONG APIENTRY WinQueryWindowULong(HWND hwnd, LONG index)
{
    Windows &t = Table();
    std::lock_guard lk(t.mu);
    Window *w = t.Find(hwnd);
    if (w == nullptr)
        return 0;
    switch (index) {
    case QWL_STYLE:
        return w->style;
    case QWS_ID:
        return w->id;
    default:
        // The cast keeps what fits in a ULONG; a stored pointer should be read with
        // WinQueryWindowPtr. A result of 0 can be a stored value, a bad index or an invalid
        // window.
        if (uintptr_t *slot = UserSlot(*w, index))
            return static_cast<ULONG>(*slot);
        if (ULONG v = 0; index < 0 && QueryLayerWord(hwnd, index, v))
            return v;
        return 0;
    }
}

// Replaces the whole word at the index, not just its low 16 bits.
extern "C" BOOL APIENTRY WinSetWindowUShort(HWND hwnd, LONG index, USHORT us)
{
    return WinSetWindowULong(hwnd, index, us);
}

extern "C" USHORT APIENTRY WinQueryWindowUShort(HWND hwnd, LONG index)
{
    // Keeps the low 16 bits: a stored 0x12345 reads as 0x2345.
    return static_cast<USHORT>(WinQueryWindowULong(hwnd, index));
}
