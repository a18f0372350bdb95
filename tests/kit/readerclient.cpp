/* The stand-in reader window of the tests. */
#include "tests/kit/readerclient.h"

#include "app/globals.h"
#include "compose/winfunc.h"
#include "msglist/msglist.h"

#include <gtest/gtest.h>

#include <mutex>

namespace testkit {

namespace {

// Runs a window on its own thread that logs the commands and program messages it gets, so a test
// on another thread can wait for them and inspect them. The constructor registers the class,
// creates the windows and publishes their handles in the program's globals. The window procedure
// finds the shared state through an extra window word, takes a snapshot of each message and
// appends it under the state's mutex. The query and wait methods read that log under the same
// mutex.
constexpr const char kReaderClass[] = "TestkitReaderClient";
/* The reader's three pointers, then the client's state. */
constexpr LONG kStateWord = CB_READERWORDS;
constexpr ULONG kRecordWait = 1000;

} // namespace

// Written on the window thread and read by the tests, so mu guards both the log and the hook. The
// window word holds only a raw pointer to this, so it must outlive the window.
struct ReaderClient::State {
    mutable std::mutex mu;
    std::vector<Told> received;
    std::function<void(const Told &)> hook;
};

namespace {

/* What the record in the reader's message pointer says, read as the reader would: a refill
 * frees records only with the record mutex held. */
void ReadMessagePointer(ReaderClient::Told &t)
{
    if (t.message == nullptr)
        return;
    const HMTX hmtx = hmtxpMsg;
    // Without a mutex handle the record is read unlocked; if the wait fails, msgNum and msgSerial
    // stay 0.
    if (hmtx != NULLHANDLE && WinRequestMutexSem(hmtx, kRecordWait) != NO_ERROR)
        return;
    if (CheckPtr(t.message, sizeof(MSGRECORD))) {
        const auto *p = static_cast<const MSGRECORD *>(t.message);
        t.msgNum = p->num;
        t.msgSerial = p->xidx.msgidserialno;
    }
    if (hmtx != NULLHANDLE)
        DosReleaseMutexSem(hmtx);
}

MRESULT EXPENTRY ReaderClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // WM_COMMAND lies below WM_USER, so it needs its own test.
    if (msg == WM_COMMAND || msg >= WM_USER) {
        auto *s = static_cast<ReaderClient::State *>(WinQueryWindowPtr(hwnd, kStateWord));
        if (s != nullptr) {
            ReaderClient::Told t;
            t.msg = msg;
            // Only the low 16 bits of mp1 are the command: 0x00010005 gives id 5.
            t.id = msg == WM_COMMAND ? SHORT1FROMMP(mp1) : 0;
            t.mp1 = mp1;
            t.mp2 = mp2;
            t.area = WinQueryWindowPtr(hwnd, QWP_READERAREA);
            t.message = WinQueryWindowPtr(hwnd, QWP_READERMSG);
            t.text = WinQueryWindowPtr(hwnd, QWP_READERTEXT);
            ReadMessagePointer(t);
            // Copied under the lock but called after it is released, so a hook may call Received
            // or Clear without deadlocking on mu.
            std::function<void(const ReaderClient::Told &)> hook;
            {
                std::lock_guard lk(s->mu);
                s->received.push_back(t);
                hook = s->hook;
            }
            if (hook)
                hook(t);
        }
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

ReaderClient::ReaderClient(bool shown) : state_(std::make_shared<State>())
{
    thread_ = std::make_unique<WindowThread>([this, shown] {
        const HAB habThread = WinQueryAnchorBlock(HWND_DESKTOP);
        // The extra pointer's room holds the state at offset kStateWord, just past the reader's
        // own words.
        if (!WinRegisterClass(habThread, kReaderClass, ReaderClientWndProc, 0,
                              CB_READERWORDS + sizeof(PVOID)))
            return;
        ULONG fcf = FCF_TITLEBAR | FCF_SIZEBORDER | FCF_SYSMENU;
        HWND client = NULLHANDLE;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kReaderClass, "Reader", 0,
                                        NULLHANDLE, 0, &client);
        if (frame == NULLHANDLE || client == NULLHANDLE)
            return;
        WinSetWindowPtr(client, kStateWord, state_.get());
        if (shown)
            WinSetWindowPos(frame, HWND_TOP, 500, 300, 400, 300,
                            SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
        // Set only once both windows exist, so an early return above leaves ok() false.
        frame_ = frame;
        client_ = client;
    });
    if (ok()) {
        hwndMainFrame = frame_;
        hwndMain = client_;
    }
}

ReaderClient::~ReaderClient()
{
    // The globals are cleared only while they still name this client; handles set by someone else
    // since then stay.
    if (hwndMain == client_ && client_ != NULLHANDLE) {
        hwndMain = NULLHANDLE;
        hwndMainFrame = NULLHANDLE;
    }
    if (thread_ && thread_->ok()) {
        const HWND frame = frame_;
        // A window must be destroyed by the thread that created it, so this comes before the
        // thread is reset.
        thread_->Run([frame] {
            if (frame != NULLHANDLE)
                WinDestroyWindow(frame);
        });
    }
    thread_.reset();
}

bool ReaderClient::ok() const
{
    return thread_ && thread_->ok() && client_ != NULLHANDLE;
}

HWND ReaderClient::frame() const { return frame_; }
HWND ReaderClient::client() const { return client_; }
WindowThread &ReaderClient::thread() { return *thread_; }

std::vector<ReaderClient::Told> ReaderClient::Received() const
{
    std::lock_guard lk(state_->mu);
    return state_->received;
}

std::vector<ReaderClient::Told> ReaderClient::Commands(USHORT id) const
{
    std::vector<Told> v;
    std::lock_guard lk(state_->mu);
    // Program messages are stored with id 0, so the msg test keeps them out of Commands(0).
    for (const Told &t : state_->received)
        if (t.msg == WM_COMMAND && t.id == id)
            v.push_back(t);
    return v;
}

size_t ReaderClient::Count(USHORT id) const
{
    return Commands(id).size();
}

std::optional<ReaderClient::Told> ReaderClient::Last(USHORT id) const
{
    std::vector<Told> v = Commands(id);
    if (v.empty())
        return std::nullopt;
    return v.back();
}

bool ReaderClient::WaitForCount(USHORT id, size_t n, std::chrono::milliseconds timeout)
{
    // Counts everything since the last Clear, so commands recorded before the call satisfy it too.
    return WaitUntil([&] { return Count(id) >= n; }, timeout);
}

bool ReaderClient::WaitForMessage(ULONG msg, std::chrono::milliseconds timeout)
{
    return WaitUntil(
        [&] {
            // Locked anew for each poll, which lets the window procedure record in between.
            std::lock_guard lk(state_->mu);
            for (const Told &t : state_->received)
                if (t.msg == msg)
                    return true;
            return false;
        },
        timeout);
}

void ReaderClient::Clear()
{
    std::lock_guard lk(state_->mu);
    // The hook stays installed.
    state_->received.clear();
}

PVOID ReaderClient::Ptr(LONG index) const
{
    return WinQueryWindowPtr(client_, index);
}

bool ReaderClient::SetPtr(LONG index, PVOID p)
{
    return WinSetWindowPtr(client_, index, p) != FALSE;
}

void ReaderClient::OnReceive(std::function<void(const Told &)> hook)
{
    std::lock_guard lk(state_->mu);
    // A call already copied by the window procedure may still run the old hook after this returns.
    state_->hook = std::move(hook);
}

} // namespace testkit
