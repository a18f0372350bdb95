/* The trace viewer of the tests. */
#include "tests/kit/testkit.h"

#include "pm/dos/dosmem.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <unistd.h>

namespace testkit {

namespace {

constexpr const char kTraceQueue[] = "\\QUEUES\\PRINTF32";

/* Elements the capture writes to its own queue; no trace line is ever empty (it carries at
 * least its terminating zero), so an empty element with one of these words is ours. */
constexpr ULONG kSyncWord = 0xFFFFFF01u;
constexpr ULONG kStopWord = 0xFFFFFF02u;

constexpr auto kCatchUpLimit = 10s;

} // namespace

struct TraceCapture::State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Line> lines;
    unsigned long syncsSent = 0;
    unsigned long syncsSeen = 0;
    bool ended = false;
    std::string runtimeDir; /* XDG_RUNTIME_DIR the queue was created under */
};

TraceCapture::TraceCapture() : state_(std::make_shared<State>())
{
    state_->runtimeDir = PrivateRuntimeDir();
    const APIRET rc = DosCreateQueue(&queue_, QUE_FIFO, kTraceQueue);
    if (rc != NO_ERROR) {
        queue_ = NULLHANDLE;
        ADD_FAILURE() << "the trace queue cannot be owned, rc=" << rc;
        return;
    }
    reader_ = std::thread([state = state_, hq = queue_] {
        const PID self = static_cast<PID>(getpid());
        for (;;) {
            REQUESTDATA req{};
            ULONG cb = 0;
            PVOID data = nullptr;
            BYTE prio = 0;
            const APIRET rc = DosReadQueue(hq, &req, &cb, &data, 0, DCWW_WAIT, &prio, NULLHANDLE);
            if (rc == ERROR_INTERRUPT)
                continue;
            if (rc != NO_ERROR)
                break;
            const LONG length = static_cast<LONG>(cb);
            const bool ours = length == 0 && req.pid == self;
            if (ours && req.ulData == kStopWord) {
                DosFreeMem(data);
                break;
            }
            std::lock_guard lk(state->mu);
            if (ours && req.ulData == kSyncWord) {
                ++state->syncsSeen;
            } else {
                Line line;
                const size_t n = length < 0 ? static_cast<size_t>(-static_cast<long long>(length))
                                            : static_cast<size_t>(length);
                line.text.assign(static_cast<const char *>(data), n);
                if (!line.text.empty() && line.text.back() == '\0')
                    line.text.pop_back();
                line.bell = length < 0;
                line.pid = req.pid;
                line.sent = static_cast<std::time_t>(req.ulData);
                state->lines.push_back(std::move(line));
            }
            DosFreeMem(data);
            state->cv.notify_all();
        }
        std::lock_guard lk(state->mu);
        state->ended = true;
        state->cv.notify_all();
    });
}

namespace {

/* An empty element with the request word `word` into our own queue. */
bool WriteMark(ULONG word)
{
    PID owner = 0;
    HQUEUE hq = NULLHANDLE;
    if (DosOpenQueue(&owner, &hq, kTraceQueue) != NO_ERROR)
        return false;
    const bool ok = DosWriteQueue(hq, word, 0, nullptr, 0) == NO_ERROR;
    DosCloseQueue(hq);
    return ok;
}

} // namespace

TraceCapture::~TraceCapture()
{
    if (!ok())
        return;
    if (WriteMark(kStopWord))
        reader_.join();
    else
        reader_.detach(); /* it holds its own share of the state */
    DosCloseQueue(queue_);
}

/* Every element this process wrote before is in the queue ahead of the mark, so once the
 * reader has seen the mark it has collected them all. */
void TraceCapture::CatchUp()
{
    if (!ok())
        return;
    /* The program looks the queue up under the runtime directory of the moment: once that
     * moved, no line can reach this capture any more. */
    const char *now = std::getenv("XDG_RUNTIME_DIR");
    if (!now || state_->runtimeDir != now) {
        ADD_FAILURE() << "XDG_RUNTIME_DIR changed while a trace capture runs (was "
                      << state_->runtimeDir << ")";
        return;
    }
    std::unique_lock lk(state_->mu);
    const unsigned long target = ++state_->syncsSent;
    lk.unlock();
    if (!WriteMark(kSyncWord)) {
        ADD_FAILURE() << "cannot write to the trace queue";
        return;
    }
    lk.lock();
    if (!state_->cv.wait_for(lk, kCatchUpLimit,
                             [&] { return state_->syncsSeen >= target || state_->ended; }))
        ADD_FAILURE() << "the trace reader did not catch up";
}

std::vector<TraceCapture::Line> TraceCapture::Records()
{
    CatchUp();
    std::lock_guard lk(state_->mu);
    return state_->lines;
}

std::vector<std::string> TraceCapture::Lines()
{
    std::vector<std::string> texts;
    for (Line &l : Records())
        texts.push_back(std::move(l.text));
    return texts;
}

std::vector<std::string> TraceCapture::BellLines()
{
    std::vector<std::string> texts;
    for (Line &l : Records()) {
        if (l.bell)
            texts.push_back(std::move(l.text));
    }
    return texts;
}

bool TraceCapture::Contains(std::string_view substring)
{
    for (const std::string &l : Lines()) {
        if (l.find(substring) != std::string::npos)
            return true;
    }
    return false;
}

bool TraceCapture::WaitFor(std::string_view substring, std::chrono::milliseconds timeout)
{
    CatchUp();
    return WaitUntil(
        [&] {
            std::lock_guard lk(state_->mu);
            for (const Line &l : state_->lines) {
                if (l.text.find(substring) != std::string::npos)
                    return true;
            }
            return false;
        },
        timeout);
}

bool TraceCapture::WaitForCount(size_t n, std::chrono::milliseconds timeout)
{
    CatchUp();
    return WaitUntil(
        [&] {
            std::lock_guard lk(state_->mu);
            return state_->lines.size() >= n;
        },
        timeout);
}

void TraceCapture::Clear()
{
    CatchUp();
    std::lock_guard lk(state_->mu);
    state_->lines.clear();
}

} // namespace testkit
