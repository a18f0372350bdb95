/* The help manager: help instances, their frames, and the help window.
 *
 * An instance is an object window of the thread that created it; its requests (HM_*) run
 * there and decide which panel to show from the help table it copied out of the resource
 * library at creation, so a library freed later changes nothing. Showing a panel is handed to
 * the display thread, which owns the help window (pm/display/helpface.h).
 *
 * Links are followed only to panels of the instance's own library directory; anything else
 * a panel might name (another directory, another scheme) is ignored.
 */
#include "pm/display/display.h"
#include "pm/display/helpface.h"
#include "pm/dos/module_internal.h"
#include "pm/env.h"
#include "pm/win/cp850.h"
#include "pm/win/help_internal.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/pmmenu.h"
#include "pm/win/win_internal.h"


#include <cstdlib>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace pm {
namespace {

constexpr const char kInstanceClass[] = "TvHelpInstance";

bool IsFile(const std::string &path)
{
    // A path that can't be examined counts as no file, and so does a directory: stat must succeed
    // and the result must be a regular file.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/* The directories that may hold a help library: $TVREDIT_HELP_PATH alone when set, so a
 * test or a demo decides exactly which library there is; otherwise beside the executable,
 * then the installed data directory. */
std::vector<std::string> HelpDirectories()
{
    std::vector<std::string> dirs;
    if (const char *env = std::getenv("TVREDIT_HELP_PATH"); env != nullptr && *env != '\0') {
        std::string list = env;
        size_t start = 0;
        // The bound is `<=` and the last piece ends at the list's size, so start runs past it and
        // the loop stops. Empty pieces are dropped: "/a::/b" (size 6) gives "/a", skips the empty
        // piece at 3, gives "/b", then start is 7.
        while (start <= list.size()) {
            const size_t end = std::min(list.find(':', start), list.size());
            if (end > start)
                dirs.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return dirs;
    }
    dirs.push_back(ExecutableDir() + "/help");
    dirs.push_back(DataDir() + "/help");
    return dirs;
}

/* A library name is a plain file name: it never leads anywhere else. */
bool PlainName(const char *name)
{
    // The name is only checked for form here: null, empty, 260 characters or longer, a separator,
    // a colon, "." and ".." fail. FindLibrary doesn't use it, so the panels' directory comes from
    // the locale and the search directories alone.
    if (name == nullptr || *name == '\0')
        return false;
    const std::string s = name;
    return s.size() < 260 && s.find_first_of("/\\:") == std::string::npos && s != "." &&
           s != "..";
}

/* The language directory of the library for the user's locale, English as the fallback. */
bool FindLibrary(std::string &root, std::string &language)
{
    std::vector<std::string> langs{ModuleLanguage()};
    if (langs.front() != "en")
        langs.push_back("en");
    const std::vector<std::string> dirs = HelpDirectories();
    // Language is the outer loop, so a match in the user's language in a later directory wins over
    // English in an earlier one. With "de", both directories are tried for de/index.html before
    // en/index.html is looked for. The outputs are set only on success.
    for (const std::string &l : langs) {
        for (const std::string &d : dirs) {
            if (IsFile(d + "/" + l + "/index.html")) {
                root = d + "/" + l;
                language = l;
                return true;
            }
        }
    }
    return false;
}

// One help instance, shared by the registry and by calls in progress. The fields from hwnd to
// subtables are filled in before WinCreateHelpInstance registers it and don't change afterwards,
// so they are read without a lock; the fields below them change and need Registry::mu.
struct Instance {
    HWND hwnd = NULLHANDLE;
    std::string root;     /* native directory of the panels */
    std::string language;
    std::vector<res::HelpItem> items;
    std::map<USHORT, std::vector<res::HelpSubItem>> subtables;

    /* Under Registry::mu. */
    std::string title; /* code page 850 */
    bool showIds = false;
    HWND activeWindow = NULLHANDLE;
    testkit::HelpWindowState state;
};
using InstancePtr = std::shared_ptr<Instance>;

// Ties window handles to instances for calls from any thread. The mutex isn't recursive and the
// callbacks made in SourceOf take it too, so it must be released before work goes to the display
// thread. A frame has at most one instance, while an instance may serve several frames.
struct Registry {
    std::mutex mu;
    std::map<HWND, InstancePtr> instances;
    std::map<HWND, HWND> frames; /* frame -> instance */
};

Registry &TheRegistry()
{
    static Immortal<Registry> r;
    return r.get();
}

// The shared pointer keeps the instance alive for the caller even if Forget removes it from the
// registry meanwhile. An unknown handle gives null.
InstancePtr FindInstance(HWND hwnd)
{
    Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    auto it = r.instances.find(hwnd);
    return it == r.instances.end() ? nullptr : it->second;
}

/* ---- the help window (display thread) -------------------------------------------------- */

HelpFaceSource SourceOf(const InstancePtr &inst)
{
    HelpFaceSource src;
    src.root = inst->root;
    // The callbacks hold a weak pointer, so the help window doesn't keep the instance alive. Once
    // the instance is gone they do nothing, and heading leaves its arguments as they were.
    std::weak_ptr<Instance> weak = inst;
    src.heading = [weak](std::string &title, bool &showIds) {
        if (InstancePtr i = weak.lock()) {
            Registry &r = TheRegistry();
            std::lock_guard lk(r.mu);
            title = i->title;
            showIds = i->showIds;
        }
    };
    src.shows = [weak](const std::string &title, const std::string &topic,
                       const std::string &panel) {
        if (InstancePtr i = weak.lock()) {
            Registry &r = TheRegistry();
            std::lock_guard lk(r.mu);
            i->state.title = title;
            i->state.topic = topic;
            i->state.panel = panel;
        }
    };
    src.opened = [weak](bool open) {
        if (InstancePtr i = weak.lock()) {
            Registry &r = TheRegistry();
            std::lock_guard lk(r.mu);
            i->state.open = open;
        }
    };
    return src;
}

// Only the handle is captured, so the closing doesn't depend on the instance still being
// registered; Forget calls this after it has erased the entry.
void CloseWindow(const InstancePtr &inst, bool destroy)
{
    const HWND hwnd = inst->hwnd;
    RunOnDisplayThread([hwnd, destroy] { CloseHelpFace(hwnd, destroy); });
}

/* ---- choosing the panel ---------------------------------------------------------------- */

ULONG ShowFile(const InstancePtr &inst, const std::string &file)
{
    // Checked on the calling thread so that a missing panel is answered with an error code and the
    // help window is left untouched. A missing index has a code of its own.
    if (!IsFile(inst->root + "/" + file))
        return file == "index.html" ? HMERR_INDEX_NOT_FOUND : HMERR_PANEL_NOT_FOUND;
    if (!RunOnDisplayThread([inst, file] { ShowHelpFacePanel(inst->hwnd, SourceOf(inst), file); }))
        return HMERR_PANEL_NOT_FOUND;
    return 0;
}

// Panel 0 stands for the page on using help: 0 opens using.html, 2950 opens 2950.html.
ULONG ShowPanel(const InstancePtr &inst, USHORT id)
{
    return ShowFile(inst, id == 0 ? std::string("using.html") : std::to_string(id) + ".html");
}

// Finds the table entry by the window's id, the first one if an id occurs twice. The pointer leads
// into inst.items, so it stays valid only while the caller holds the instance.
const res::HelpItem *ItemFor(const Instance &inst, HWND hwnd)
{
    if (hwnd == NULLHANDLE || !WinIsWindow(NULLHANDLE, hwnd))
        return nullptr;
    const USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
    for (const res::HelpItem &item : inst.items) {
        if (item.window == id)
            return &item;
    }
    return nullptr;
}

bool IsTopLevel(HWND parent)
{
    return parent == NULLHANDLE || parent == HWND_DESKTOP || parent == HWND_OBJECT;
}

HWND TopLevelOf(HWND hwnd)
{
    // The climb is limited to 64 steps, as in the other walks here, so that a ring or a very deep
    // chain of windows can't hold the thread.
    for (int i = 0; i < 64 && hwnd != NULLHANDLE; i++) {
        const HWND parent = WinQueryWindow(hwnd, QW_PARENT);
        if (IsTopLevel(parent))
            return hwnd;
        hwnd = parent;
    }
    return hwnd;
}

/* The top-level window from hwnd up its owners that has an entry in the help table. */
HWND WindowWithItem(const Instance &inst, HWND hwnd)
{
    for (int i = 0; i < 64 && hwnd != NULLHANDLE; i++) {
        hwnd = TopLevelOf(hwnd);
        if (ItemFor(inst, hwnd) != nullptr)
            return hwnd;
        // Parents are climbed first and the owner is taken from the top-level window. A dialog
        // without an entry thus passes the search on to the frame that owns it.
        hwnd = WinQueryWindow(hwnd, QW_OWNER);
    }
    return NULLHANDLE;
}

/* The window whose help counts: the one set with HM_SET_ACTIVE_WINDOW, else the active
 * window (or an owner of it) when it has an entry, else the first associated frame. */
HWND ActiveWindowOf(const InstancePtr &inst)
{
    HWND set = NULLHANDLE;
    // The frames are copied under the lock and tested after it, so no window call is made while
    // the mutex is held. The map yields them in handle order, not in the order they were
    // associated.
    std::vector<HWND> frames;
    {
        Registry &r = TheRegistry();
        std::lock_guard lk(r.mu);
        set = inst->activeWindow;
        for (const auto &[frame, instance] : r.frames) {
            if (instance == inst->hwnd)
                frames.push_back(frame);
        }
    }
    // The window set may have been destroyed since, so it is tested on each use. While it exists
    // it wins even without a help table entry, and ExtendedHelp then answers
    // HMERR_HELPITEM_NOT_FOUND.
    if (set != NULLHANDLE && WinIsWindow(NULLHANDLE, set))
        return set;
    if (HWND w = WindowWithItem(*inst, WinQueryActiveWindow(HWND_DESKTOP)))
        return w;
    for (HWND f : frames) {
        if (WinIsWindow(NULLHANDLE, f))
            return f;
    }
    return NULLHANDLE;
}

ULONG ExtendedHelp(const InstancePtr &inst)
{
    const res::HelpItem *item = ItemFor(*inst, ActiveWindowOf(inst));
    return item == nullptr ? HMERR_HELPITEM_NOT_FOUND : ShowPanel(inst, item->extended);
}

/* The active window answers which panel its keys help is: its client first, then the frame. */
ULONG KeysHelp(const InstancePtr &inst)
{
    const HWND active = ActiveWindowOf(inst);
    if (active == NULLHANDLE)
        return HMERR_NO_FRAME_WND_IN_CHAIN;
    ULONG panel = 0;
    if (HWND client = WinWindowFromID(active, FID_CLIENT))
        panel = LONGFROMMR(WinSendMsg(client, HM_QUERY_KEYS_HELP, MPVOID, MPVOID));
    // A panel of 0 means that the client is missing or gave no answer, so the frame is asked next.
    if (panel == 0)
        panel = LONGFROMMR(WinSendMsg(active, HM_QUERY_KEYS_HELP, MPVOID, MPVOID));
    // Checked before the cast to 16 bits, which would turn 0x10001 into panel 1.
    if (panel == 0 || panel > 0xFFFF)
        return HMERR_PANEL_NOT_FOUND;
    return ShowPanel(inst, static_cast<USHORT>(panel));
}

// Removes the instance and its frame associations in one locked step, so no frame is left pointing
// to it. It runs twice when WinDestroyHelpInstance is used, first directly and then from
// WM_DESTROY; the second run finds nothing and returns.
void Forget(HWND hwnd)
{
    InstancePtr inst;
    {
        Registry &r = TheRegistry();
        std::lock_guard lk(r.mu);
        auto it = r.instances.find(hwnd);
        if (it == r.instances.end())
            return;
        inst = it->second;
        r.instances.erase(it);
        for (auto f = r.frames.begin(); f != r.frames.end();)
            f = f->second == hwnd ? r.frames.erase(f) : std::next(f);
    }
    // Called after the lock is released, because the help window's callbacks take the same mutex.
    // The local pointer keeps the instance alive until here.
    CloseWindow(inst, true);
}

MRESULT EXPENTRY HelpInstanceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_DESTROY) {
        Forget(hwnd);
        return nullptr;
    }
    // Messages that arrive while the window is being created, before it is registered, or after
    // Forget, find no instance and get the default processing. The pointer held here also keeps
    // the instance alive if a window asked by KeysHelp destroys it.
    InstancePtr inst = FindInstance(hwnd);
    if (!inst)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case HM_DISPLAY_HELP:
        // Panels are shown by number only. A larger value is refused because SHORT1FROMMP would
        // cut it down to some other panel's number.
        if (LONGFROMMP(mp2) != HM_RESOURCEID || LONGFROMMP(mp1) > 0xFFFF)
            return MRFROMLONG(HMERR_INVALID_PARAMETER);
        return MRFROMLONG(ShowPanel(inst, SHORT1FROMMP(mp1)));
    case HM_EXT_HELP:
        return MRFROMLONG(ExtendedHelp(inst));
    case HM_KEYS_HELP:
        return MRFROMLONG(KeysHelp(inst));
    case HM_HELP_INDEX:
    case HM_HELP_CONTENTS:
        return MRFROMLONG(ShowFile(inst, "index.html"));
    case HM_DISMISS_WINDOW:
        CloseWindow(inst, false);
        return nullptr;
    case HM_SET_ACTIVE_WINDOW: {
        Registry &r = TheRegistry();
        std::lock_guard lk(r.mu);
        // A null handle clears the setting, and ActiveWindowOf goes back to the active window and
        // the associated frames.
        inst->activeWindow = HWNDFROMMP(mp1);
        return nullptr;
    }
    case HM_SET_HELP_WINDOW_TITLE:
    case HM_SET_SHOW_PANEL_ID: {
        {
            Registry &r = TheRegistry();
            std::lock_guard lk(r.mu);
            if (msg == HM_SET_HELP_WINDOW_TITLE) {
                const char *title = static_cast<const char *>(PVOIDFROMMP(mp1));
                inst->title = title ? title : "";
            } else if (LONGFROMMP(mp1) == CMIC_TOGGLE_PANEL_ID) {
                inst->showIds = !inst->showIds;
            } else {
                // Any value other than toggle or show hides the panel ids.
                inst->showIds = LONGFROMMP(mp1) == CMIC_SHOW_PANEL_ID;
            }
        }
        // The inner block has ended the lock by now. The display thread may need the mutex to read
        // the new heading, so refreshing under it could deadlock.
        const HWND instance = inst->hwnd;
        RunOnDisplayThread([instance] { RefreshHelpFace(instance); });
        return nullptr;
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

/* The frame from hwnd upwards (parents, then owners) that has an instance. */
HWND InstanceInChain(HWND hwnd)
{
    Registry &r = TheRegistry();
    // The answer is the instance's handle, not the frame's. The nearest associated window wins;
    // the owner is followed only where the parent chain ends. The lock is taken anew for each
    // step, so it isn't held during the window queries.
    for (int i = 0; i < 64 && hwnd != NULLHANDLE; i++) {
        {
            std::lock_guard lk(r.mu);
            auto it = r.frames.find(hwnd);
            if (it != r.frames.end())
                return it->second;
        }
        const HWND parent = WinQueryWindow(hwnd, QW_PARENT);
        hwnd = IsTopLevel(parent) ? WinQueryWindow(hwnd, QW_OWNER) : parent;
    }
    return NULLHANDLE;
}

// A window counts as containing itself, and a null hwnd is contained in nothing.
bool Contains(HWND ancestor, HWND hwnd)
{
    for (int i = 0; i < 64 && hwnd != NULLHANDLE; i++) {
        if (hwnd == ancestor)
            return true;
        hwnd = WinQueryWindow(hwnd, QW_PARENT);
    }
    return false;
}

} // namespace

/* ---- layer-internal ------------------------------------------------------------------- */

bool HelpRequested(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    const HWND instance = InstanceInChain(hwnd);
    InstancePtr inst = FindInstance(instance);
    if (!inst)
        return false;
    // The entry is looked for from the requesting window upwards first; only if that fails does
    // the instance's active window decide. ItemFor accepts a null window, so both may fail.
    HWND window = WindowWithItem(*inst, hwnd);
    if (window == NULLHANDLE)
        window = ActiveWindowOf(inst);
    const res::HelpItem *item = ItemFor(*inst, window);
    // Without an entry there is no subtable to search, so the instance is asked for extended help,
    // which looks for the active window again. The request still counts as taken, whatever that
    // yields.
    if (item == nullptr) {
        if (IsDisplayThread())
            WinPostMsg(instance, HM_EXT_HELP, MPVOID, MPVOID);
        else
            WinSendMsg(instance, HM_EXT_HELP, MPVOID, MPVOID);
        return true;
    }
    const std::vector<res::HelpSubItem> *sub = nullptr;
    if (auto it = inst->subtables.find(item->subtable); it != inst->subtables.end())
        sub = &it->second;
    // 0 means that the subtable is missing or lacks the id, and sends the search on to the next
    // candidate.
    auto panelOf = [sub](ULONG id) -> USHORT {
        if (sub != nullptr) {
            for (const res::HelpSubItem &s : *sub) {
                if (s.control == id)
                    return s.panel;
            }
        }
        return 0;
    };
    USHORT panel = 0;
    if (SHORT1FROMMP(mp2) == CMDSRC_MENU) {
        panel = panelOf(SHORT1FROMMP(mp1));
    } else {
        /* Help on the control that holds the focus, or on the control around it. */
        HWND focus = WinQueryFocus(HWND_DESKTOP);
        // Focus in another window says nothing about this request, so it is dropped and the id in
        // mp1 is used below.
        if (!Contains(window, focus))
            focus = NULLHANDLE;
        // Climbs from the focus window to the first id with a panel, stopping below the top-level
        // window. If control 101 has no entry but the group 100 around it maps to 2950, the first
        // step gives 0 and the second 2950.
        for (HWND w = focus; w != NULLHANDLE && w != window && panel == 0;
             w = WinQueryWindow(w, QW_PARENT))
            panel = panelOf(WinQueryWindowUShort(w, QWS_ID));
        // The id in mp1 is tried only when the focus is outside the window; a focused control
        // without a panel goes straight to the extended one.
        if (panel == 0 && focus == NULLHANDLE)
            panel = panelOf(SHORT1FROMMP(mp1));
    }
    if (panel == 0)
        panel = item->extended;
    /* The display thread never waits for a window thread because of the user's input. */
    if (IsDisplayThread())
        WinPostMsg(instance, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMLONG(HM_RESOURCEID));
    else
        WinSendMsg(instance, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMLONG(HM_RESOURCEID));
    return true;
}

namespace testkit {

HelpWindowState HelpWindowOf(HWND hwndHelpInstance)
{
    InstancePtr inst = FindInstance(hwndHelpInstance);
    if (!inst)
        return {};
    Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    // The state is copied under the lock because the display thread writes it through the SourceOf
    // callbacks.
    HelpWindowState s = inst->state;
    s.language = inst->language;
    return s;
}

bool FollowHelpLink(HWND hwndHelpInstance, const std::string &href)
{
    InstancePtr inst = FindInstance(hwndHelpInstance);
    if (!inst)
        return false;
    bool followed = false;
    const HWND instance = inst->hwnd;
    // The locals are captured by reference, so this relies on the call having finished when
    // RunOnDisplayThread returns. If it can't run, followed stays false.
    RunOnDisplayThread([&] { followed = FollowHelpFaceLink(instance, href); });
    return followed;
}

} // namespace testkit
} // namespace pm

using namespace pm;

/* ---- the API -------------------------------------------------------------------------- */

extern "C" HWND APIENTRY WinCreateHelpInstance(HAB hab, PHELPINIT phinit)
{
    // Without the structure there is nowhere to put an error code. The later failures set
    // ulReturnCode and return NULLHANDLE, and nothing is registered until the object window
    // exists.
    if (phinit == nullptr)
        return NULLHANDLE;
    if (phinit->cb < sizeof(HELPINIT)) {
        phinit->ulReturnCode = HMERR_INVALID_PARAMETER;
        return NULLHANDLE;
    }
    // The instance is a window whose requests arrive as messages, so the calling thread needs an
    // open queue.
    QueuePtr q = CurrentQueue();
    if (!q || !QueueOpen(*q)) {
        phinit->ulReturnCode = HMERR_NO_QUEUE;
        return NULLHANDLE;
    }
    auto inst = std::make_shared<Instance>();
    if (!PlainName(phinit->pszHelpLibraryName) || !FindLibrary(inst->root, inst->language)) {
        phinit->ulReturnCode = HMERR_OPEN_LIB_FILE;
        return NULLHANDLE;
    }
    if (phinit->phtHelpTable != nullptr) {
        /* A resource id in the low word under 0xFFFF, the pointer's 32-bit form either
         * zero- or sign-extended. */
        const uint64_t v = reinterpret_cast<uintptr_t>(phinit->phtHelpTable);
        // For table 100 the value is 0xFFFF0064 or, sign-extended, 0xFFFFFFFFFFFF0064; shifted by
        // 16 they give the two patterns tested, and the low word gives 0x64. Any other pointer
        // isn't read as a table in memory but ends in HMERR_HELPTABLE_UNDEFINE.
        const bool isId = (v >> 16) == 0xFFFFu || (v >> 16) == 0xFFFFFFFFFFFFull;
        std::shared_ptr<const res::Library> lib = LoadedLibrary(phinit->hmodHelpTableModule);
        const res::HelpTable *table =
            isId && lib ? lib->HelpTable(static_cast<USHORT>(v & 0xFFFFu)) : nullptr;
        if (table == nullptr) {
            phinit->ulReturnCode = HMERR_HELPTABLE_UNDEFINE;
            return NULLHANDLE;
        }
        inst->items = table->items;
        for (const res::HelpItem &item : table->items) {
            // A subtable the library lacks is no error: it gets no entry, and HelpRequested then
            // falls back to the window's extended panel.
            if (const res::HelpSubtable *sub = lib->HelpSubtable(item.subtable))
                inst->subtables[item.subtable] = sub->items;
        }
    }
    inst->title = phinit->pszHelpWindowTitle ? phinit->pszHelpWindowTitle : "";
    inst->showIds = phinit->fShowPanelId == CMIC_SHOW_PANEL_ID;

    WinRegisterClass(hab, kInstanceClass, HelpInstanceProc, 0, 0);
    const HWND hwnd = WinCreateWindow(HWND_OBJECT, kInstanceClass, "", 0, 0, 0, 0, 0,
                                      NULLHANDLE, NULLHANDLE, 0, nullptr, nullptr);
    if (hwnd == NULLHANDLE) {
        phinit->ulReturnCode = HMERR_NO_QUEUE;
        return NULLHANDLE;
    }
    // Set before the instance enters the registry, since other threads may read hwnd without a
    // lock as soon as they can find it.
    inst->hwnd = hwnd;
    {
        Registry &r = TheRegistry();
        std::lock_guard lk(r.mu);
        r.instances[hwnd] = inst;
    }
    phinit->ulReturnCode = 0;
    return hwnd;
}

extern "C" BOOL APIENTRY WinDestroyHelpInstance(HWND hwndHelpInstance)
{
    if (!FindInstance(hwndHelpInstance))
        return FALSE;
    // Done before the window goes, so that new requests no longer find the instance. A second call
    // with the same handle ends at the test above with FALSE.
    Forget(hwndHelpInstance);
    WinDestroyWindow(hwndHelpInstance);
    return TRUE;
}

extern "C" BOOL APIENTRY WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp)
{
    // Only a standard frame can be associated, "#1" being the class name of WC_FRAME. The window
    // calls come before the lock.
    if (!WinIsWindow(NULLHANDLE, hwndApp) || WindowClass(hwndApp) != "#1")
        return FALSE;
    Registry &r = TheRegistry();
    std::lock_guard lk(r.mu);
    if (hwndHelpInstance == NULLHANDLE) {
        // A null instance ends the association; this succeeds even if the frame had none.
        r.frames.erase(hwndApp);
        return TRUE;
    }
    if (r.instances.find(hwndHelpInstance) == r.instances.end())
        return FALSE;
    // Replaces an earlier association of the same frame.
    r.frames[hwndApp] = hwndHelpInstance;
    return TRUE;
}

extern "C" HWND APIENTRY WinQueryHelpInstance(HWND hwndApp)
{
    // Also answers for a window inside or owned by an associated frame, and gives NULLHANDLE when
    // the chain has none.
    return InstanceInChain(hwndApp);
}
