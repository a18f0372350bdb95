/* Alarms, the texts of the resource library, and message boxes.
 *
 * A message box's face is opened by the display thread without a modal loop of its own
 * (pm/display/msgboxface.h), so the display goes on serving every other window; the thread
 * that asked waits on an event semaphore for the answer, serving the messages sent to it
 * meanwhile. Every box is answered exactly once: by a click (the user's or the test kit's),
 * or with MBID_ERROR when the face goes away unanswered or the display stops.
 */
#include "pm/display/display.h"
#include "pm/display/msgboxface.h"
#include "pm/dos/dossem.h"
#include "pm/dos/module_internal.h"
#include "pm/win/cp850.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/win_internal.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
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

/* ---- alarms --------------------------------------------------------------------------- */

struct Alarms {
    std::mutex mu;
    std::vector<ULONG> log;
};

Alarms &TheAlarms()
{
    static Immortal<Alarms> alarms;
    return alarms.get();
}

/* ---- message boxes -------------------------------------------------------------------- */

/* One box between the asking thread and the display thread. */
struct Pending {
    HEV hev = NULLHANDLE;
    uint64_t serial = 0;
    std::atomic<ULONG> answer{MBID_ERROR};
    /* Display thread only. */
    bool done = false;
    uint64_t face = 0; /* its face's number, 0 while it has none */
    /* Under Boxes::mu: an answer is on its way to it. */
    bool answerPending = false;
};
using PendingPtr = std::shared_ptr<Pending>;

struct Boxes {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t serial = 0;
    std::deque<ULONG> answers;
    std::vector<testkit::MessageBoxRecord> log;
    std::vector<uint64_t> logSerials; /* beside log: which box each record is */
    std::deque<PendingPtr> open;      /* shown and not answered, oldest first */
};

Boxes &TheBoxes()
{
    static Immortal<Boxes> boxes;
    return boxes.get();
}

/* The record of box `serial`, under Boxes::mu; null when the log was cleared since. */
testkit::MessageBoxRecord *RecordOf(Boxes &b, uint64_t serial)
{
    auto it = std::find(b.logSerials.begin(), b.logSerials.end(), serial);
    return it == b.logSerials.end() ? nullptr : &b.log[static_cast<size_t>(it - b.logSerials.begin())];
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
        if (testkit::MessageBoxRecord *r = RecordOf(b, p->serial)) {
            r->open = false;
            r->answered = true;
            r->answer = mbid;
            r->byButton = byButton;
        }
        b.open.erase(std::remove(b.open.begin(), b.open.end(), p), b.open.end());
    }
    if (const uint64_t face = p->face) {
        p->face = 0;
        CloseBoxFace(face);
    }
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

/* Under Boxes::mu: asks the display thread to press a button of p. */
void SendAnswer(const PendingPtr &p, ULONG mbid)
{
    p->answerPending = true;
    PostToDisplay([p, mbid] { Press(p, mbid); });
}

struct BoxRequest {
    std::string text;
    std::string title;
    ULONG style = 0;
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

    Boxes &b = TheBoxes();
    std::lock_guard lk(b.mu);
    if (testkit::MessageBoxRecord *r = RecordOf(b, p->serial)) {
        r->shownText = shown.text;
        r->shownTitle = shown.title;
        r->buttons = look.buttons;
        r->open = !p->done;
    }
    if (p->done)
        return;
    b.open.push_back(p);
    if (!b.answers.empty()) {
        const ULONG mbid = b.answers.front();
        b.answers.pop_front();
        SendAnswer(p, mbid);
    }
    b.cv.notify_all();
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

std::vector<ULONG> AlarmLog()
{
    Alarms &a = TheAlarms();
    std::lock_guard lk(a.mu);
    return a.log;
}

void ClearAlarmLog()
{
    Alarms &a = TheAlarms();
    std::lock_guard lk(a.mu);
    a.log.clear();
}

namespace testkit {

void AnswerNextMessageBox(ULONG mbid)
{
    Boxes &b = TheBoxes();
    std::lock_guard lk(b.mu);
    b.answers.push_back(mbid);
}

bool AnswerOpenMessageBox(ULONG mbid, std::chrono::milliseconds wait)
{
    Boxes &b = TheBoxes();
    std::unique_lock lk(b.mu);
    PendingPtr target;
    auto unanswered = [&] {
        for (const PendingPtr &p : b.open) {
            if (!p->answerPending) {
                target = p;
                return true;
            }
        }
        return false;
    };
    if (!b.cv.wait_for(lk, wait, unanswered))
        return false;
    SendAnswer(target, mbid);
    return true;
}

std::vector<MessageBoxRecord> MessageBoxLog()
{
    Boxes &b = TheBoxes();
    std::lock_guard lk(b.mu);
    return b.log;
}

void ClearMessageBoxes()
{
    Boxes &b = TheBoxes();
    std::lock_guard lk(b.mu);
    b.log.clear();
    b.logSerials.clear();
    b.answers.clear();
}

} // namespace testkit
} // namespace pm

using namespace pm;

/* ---- the API -------------------------------------------------------------------------- */

extern "C" BOOL APIENTRY WinAlarm(HWND, ULONG rgfType)
{
    if (rgfType > WA_ERROR)
        return FALSE;
    {
        Alarms &a = TheAlarms();
        std::lock_guard lk(a.mu);
        a.log.push_back(rgfType);
    }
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
    BoxRequest rq{pszText, pszCaption ? pszCaption : "", flStyle};
    {
        Boxes &b = TheBoxes();
        std::lock_guard lk(b.mu);
        p->serial = ++b.serial;
        testkit::MessageBoxRecord r;
        r.tid = CurrentTid();
        r.parent = hwndParent;
        r.owner = hwndOwner;
        r.text = rq.text;
        r.title = rq.title;
        r.id = idWindow;
        r.style = flStyle;
        b.log.push_back(r);
        b.logSerials.push_back(p->serial);
    }
    if (RunOnDisplayThread([p, rq] { OpenBox(p, rq); }))
        WaitForAnswer(p);
    const ULONG answer = p->answer;
    DosCloseEventSem(p->hev);
    return answer;
}
