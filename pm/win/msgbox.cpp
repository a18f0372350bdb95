/* Alarms, the texts of the resource library, and message boxes.
 *
 * A message box's face is opened by the display thread without a modal loop of its own
 * (pm/display/msgboxface.h), so the display goes on serving every other window; the thread
 * that asked waits on an event semaphore for the answer, serving the messages sent to it
 * meanwhile. Every box is answered exactly once: by a click (the user's or the test kit's),
 * or with MBID_ERROR when the face goes away unanswered or the display stops.
 */
#include "pm/display/display.h"
#include "pm/display/face.h"
#include "pm/display/msgboxface.h"
#include "pm/dos/dossem.h"
#include "pm/dos/module_internal.h"
#include "pm/win/cp850.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/win_internal.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace pm {
namespace {

/* ---- resource texts ------------------------------------------------------------------- */

struct CachedLibrary {
    const char *data = nullptr; /* the module's bytes this library was read from */
    size_t size = 0;
    std::shared_ptr<const res::Library> lib;
};

struct Libraries {
    std::mutex mu;
    std::map<HMODULE, CachedLibrary> byModule;
};

Libraries &TheLibraries()
{
    static Immortal<Libraries> libs;
    return libs.get();
}

LONG CopyText(const std::string *text, LONG cchMax, PSZ pchBuffer)
{
    if (cchMax < 1 || pchBuffer == nullptr)
        return 0;
    pchBuffer[0] = '\0';
    if (text == nullptr)
        return 0;
    const size_t n = std::min(text->size(), static_cast<size_t>(cchMax - 1));
    std::memcpy(pchBuffer, text->data(), n);
    pchBuffer[n] = '\0';
    return static_cast<LONG>(n);
}

/* ---- the watcher --------------------------------------------------------------------- */

std::atomic<BoxWatcher *> g_watcher{nullptr};

/* ---- message boxes -------------------------------------------------------------------- */

/* One box between the asking thread and the display thread. */
struct Pending {
    HEV hev = NULLHANDLE;
    uint64_t serial = 0;
    std::atomic<ULONG> answer{MBID_ERROR};
    /* Display thread only. */
    bool done = false;
    uint64_t face = 0; /* its face's number, 0 while it has none */
};
using PendingPtr = std::shared_ptr<Pending>;

/* The boxes shown and not yet answered, for AnswerMessageBox. */
struct Boxes {
    std::mutex mu;
    uint64_t serial = 0;
    std::map<uint64_t, PendingPtr> open;
};

Boxes &TheBoxes()
{
    static Immortal<Boxes> boxes;
    return boxes.get();
}

/* The buttons of a button combination (MBID_*), in order; empty for an unknown one. */
std::vector<ULONG> ButtonsOf(ULONG style)
{
    switch (style & 0x000Fu) {
    case MB_OK:
        return {MBID_OK};
    case MB_OKCANCEL:
        return {MBID_OK, MBID_CANCEL};
    case MB_RETRYCANCEL:
        return {MBID_RETRY, MBID_CANCEL};
    case MB_ABORTRETRYIGNORE:
        return {MBID_ABORT, MBID_RETRY, MBID_IGNORE};
    case MB_YESNO:
        return {MBID_YES, MBID_NO};
    case MB_YESNOCANCEL:
        return {MBID_YES, MBID_NO, MBID_CANCEL};
    case MB_CANCEL:
        return {MBID_CANCEL};
    case MB_ENTER:
        return {MBID_ENTER};
    case MB_ENTERCANCEL:
        return {MBID_ENTER, MBID_CANCEL};
    default:
        return {};
    }
}

/* On the display thread: the box has its answer. The first answer counts. */
void Finish(const PendingPtr &p, ULONG mbid, bool byButton)
{
    if (p->done)
        return;
    p->done = true;
    p->answer = mbid;
    {
        Boxes &b = TheBoxes();
        std::lock_guard lk(b.mu);
        b.open.erase(p->serial);
    }
    if (const uint64_t face = p->face) {
        p->face = 0;
        CloseBoxFace(face);
    }
    if (BoxWatcher *w = g_watcher.load())
        w->Answered(p->serial, mbid, byButton);
    DosPostEventSem(p->hev);
}

/* On the display thread: presses the box's button with that id, as a user would. */
void Press(const PendingPtr &p, ULONG mbid)
{
    if (p->face == 0 || p->done)
        return;
    if (!PressBoxButton(p->face, mbid))
        Finish(p, mbid, false);
}

struct BoxRequest {
    std::string text;
    std::string title;
    ULONG style = 0;
    BoxSeen seen; /* for the watcher */
};

/* On the display thread: builds and shows the box, non-modally as far as the display thread
 * is concerned. */
void OpenBox(const PendingPtr &p, const BoxRequest &rq)
{
    BoxLook look;
    look.text = rq.text;
    look.title = rq.title;
    look.style = rq.style;
    look.buttons = ButtonsOf(rq.style);
    look.defaultButton = (rq.style & MB_DEFBUTTON3) ? 2 : (rq.style & MB_DEFBUTTON2) ? 1 : 0;
    BoxShown shown;
    const uint64_t face =
        OpenBoxFace(look, [p](ULONG mbid, bool byButton) { Finish(p, mbid, byButton); }, shown);
    if (p->done)
        CloseBoxFace(face); /* answered while it was being shown */
    else
        p->face = face;

    if (!p->done) {
        Boxes &b = TheBoxes();
        std::lock_guard lk(b.mu);
        b.open[p->serial] = p;
    }
    if (BoxWatcher *w = g_watcher.load()) {
        BoxSeen seen = rq.seen;
        seen.shownText = std::move(shown.text);
        seen.shownTitle = std::move(shown.title);
        seen.buttons = look.buttons;
        w->Shown(seen, !p->done);
    }
}

/* The caller's wait for the answer. The display thread itself cannot block, so there the
 * wait runs the display's events until the box is answered. */
void WaitForAnswer(const PendingPtr &p)
{
    if (IsDisplayThread()) {
        ServeDisplayUntil([&p] { return p->done; });
        return;
    }
    if (WinWaitEventSem(p->hev, SEM_INDEFINITE_WAIT) != NO_ERROR) {
        /* The thread's queue was closed while it waited: the box goes unanswered. */
        RunOnDisplayThread([p] { Finish(p, MBID_ERROR, false); });
    }
}

} // namespace

/* ---- layer-internal ------------------------------------------------------------------- */

std::shared_ptr<const res::Library> LoadedLibrary(HMODULE hmod)
{
    Libraries &libs = TheLibraries();
    std::lock_guard lk(libs.mu);
    const std::span<const char> bytes = ModuleBytes(hmod);
    if (bytes.empty()) {
        libs.byModule.erase(hmod);
        return nullptr;
    }
    CachedLibrary &c = libs.byModule[hmod];
    if (c.data == bytes.data() && c.size == bytes.size())
        return c.lib;
    std::string error;
    std::shared_ptr<const res::Library> lib =
        res::Parse(std::string_view(bytes.data(), bytes.size()), ModulePath(hmod), &error);
    if (!lib)
        fprintf(stderr, "resource library %s: %s\n", ModulePath(hmod).c_str(), error.c_str());
    c = CachedLibrary{bytes.data(), bytes.size(), lib};
    return lib;
}

void WatchMessageBoxes(BoxWatcher *watcher)
{
    g_watcher.store(watcher);
}

bool AnswerMessageBox(uint64_t serial, ULONG mbid)
{
    PendingPtr p;
    {
        Boxes &b = TheBoxes();
        std::lock_guard lk(b.mu);
        auto it = b.open.find(serial);
        if (it == b.open.end())
            return false;
        p = it->second;
    }
    return PostToDisplay([p, mbid] { Press(p, mbid); });
}

} // namespace pm

using namespace pm;

/* ---- the API -------------------------------------------------------------------------- */

extern "C" BOOL APIENTRY WinAlarm(HWND, ULONG rgfType)
{
    if (rgfType > WA_ERROR)
        return FALSE;
    if (BoxWatcher *w = g_watcher.load())
        w->Alarm(rgfType);
    SoundAlarm();
    return TRUE;
}

extern "C" LONG APIENTRY WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer)
{
    std::shared_ptr<const res::Library> lib = LoadedLibrary(hmod);
    const std::string *text = lib && id <= 0xFFFF ? lib->String(static_cast<USHORT>(id)) : nullptr;
    return CopyText(text, cchMax, pchBuffer);
}

extern "C" LONG APIENTRY WinLoadMessage(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ pchBuffer)
{
    std::shared_ptr<const res::Library> lib = LoadedLibrary(hmod);
    const std::string *text = lib && id <= 0xFFFF ? lib->Message(static_cast<USHORT>(id)) : nullptr;
    return CopyText(text, cchMax, pchBuffer);
}

namespace {

/* The top-level window a box is modal to: its owner's frame. Null for the desktop, an object
 * window's tree or a window that is gone. */
HWND ModalWindowOf(HWND hwndOwner)
{
    if (hwndOwner == NULLHANDLE || hwndOwner == HWND_DESKTOP || hwndOwner == HWND_OBJECT ||
        !WinIsWindow(NULLHANDLE, hwndOwner))
        return NULLHANDLE;
    HWND h = hwndOwner;
    for (HWND parent; (parent = WinQueryWindow(h, QW_PARENT)) != NULLHANDLE &&
                      parent != HWND_DESKTOP;
         h = parent) {
        if (parent == HWND_OBJECT)
            return NULLHANDLE;
    }
    return h;
}

/* Sets or clears WS_DISABLED of a window without a message to its thread, as a dialog's loop
 * does with its owner, and lets the face follow. */
void SetModalDisabled(HWND hwnd, bool disabled)
{
    const ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
    WinSetWindowULong(hwnd, QWL_STYLE, disabled ? (style | WS_DISABLED) : (style & ~WS_DISABLED));
    ApplyToFaces([hwnd] { RefreshFaceState(hwnd); });
}

} // namespace

extern "C" ULONG APIENTRY WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText,
                                        PCSZ pszCaption, ULONG idWindow, ULONG flStyle)
{
    if (pszText == nullptr || ButtonsOf(flStyle).empty())
        return MBID_ERROR;
    if (!IsDisplayThread()) {
        QueuePtr q = CurrentQueue();
        if (!q || !QueueOpen(*q))
            return MBID_ERROR;
    }
    auto p = std::make_shared<Pending>();
    if (DosCreateEventSem(nullptr, &p->hev, 0, FALSE) != NO_ERROR)
        return MBID_ERROR;
    BoxRequest rq{pszText, pszCaption ? pszCaption : "", flStyle, {}};
    {
        Boxes &b = TheBoxes();
        std::lock_guard lk(b.mu);
        p->serial = ++b.serial;
    }
    if (BoxWatcher *w = g_watcher.load()) {
        BoxSeen &seen = rq.seen;
        seen.serial = p->serial;
        seen.tid = CurrentTid();
        seen.parent = hwndParent;
        seen.owner = hwndOwner;
        seen.text = rq.text;
        seen.title = rq.title;
        seen.id = idWindow;
        seen.style = flStyle;
        w->Asked(seen);
    }
    /* The owner takes no input while its box is open, so keys pressed meanwhile (a Delete,
     * an arrow) never run once the box is answered. The display thread never waits for a
     * window thread, so a box it asks for leaves its owner as it is. */
    const HWND modal = IsDisplayThread() ? NULLHANDLE : ModalWindowOf(hwndOwner);
    const bool disableOwner =
        modal != NULLHANDLE && !(WinQueryWindowULong(modal, QWL_STYLE) & WS_DISABLED);
    if (disableOwner)
        SetModalDisabled(modal, true);
    if (RunOnDisplayThread([p, rq] { OpenBox(p, rq); }))
        WaitForAnswer(p);
    if (disableOwner && WinIsWindow(NULLHANDLE, modal))
        SetModalDisabled(modal, false);
    const ULONG answer = p->answer;
    DosCloseEventSem(p->hev);
    return answer;
}
