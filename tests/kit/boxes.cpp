/*
 * Keeps a log of message boxes and alarms for the tests, and answers boxes on their behalf. One
 * Recorder, registered through WatchMessageBoxes, hears when a box is asked for, shown and
 * answered, and ties these reports together by the box's serial. An answer queued beforehand is
 * used up when a box is shown; a test can also wait for an open box and answer that one. A single
 * mutex guards the log, the queue, the open list and the alarms.
 */
#include "tests/kit/boxes.h"

#include "pm/win/msgbox_internal.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace pm {
namespace {

class Recorder final : public BoxWatcher {
public:
    void Asked(const BoxSeen &box) override
    {
        std::lock_guard lk(mu_);
        testkit::MessageBoxRecord r;
        r.tid = box.tid;
        r.parent = box.parent;
        r.owner = box.owner;
        r.text = box.text;
        r.title = box.title;
        r.id = box.id;
        r.style = box.style;
        log_.push_back(std::move(r));
        logSerials_.push_back(box.serial);
    }

    void Shown(const BoxSeen &box, bool open) override
    {
        std::lock_guard lk(mu_);
        if (testkit::MessageBoxRecord *r = RecordOf(box.serial)) {
            r->shownText = box.shownText;
            r->shownTitle = box.shownTitle;
            r->buttons = box.buttons;
            r->open = open;
        }
        if (!open)
            return;
        // Pushed before an answer is sent, so that open_.back() is this box. With answers 1 and 2
        // queued, the first box shown takes 1 and the next takes 2.
        open_.push_back({box.serial, false});
        if (!answers_.empty()) {
            const ULONG mbid = answers_.front();
            answers_.pop_front();
            SendAnswer(open_.back(), mbid);
        }
        // Wakes a waiter even if a queued answer was just used; its predicate passes over boxes
        // with answerPending set, so it keeps waiting.
        cv_.notify_all();
    }

    void Answered(uint64_t serial, ULONG mbid, bool byButton) override
    {
        std::lock_guard lk(mu_);
        if (testkit::MessageBoxRecord *r = RecordOf(serial)) {
            r->open = false;
            r->answered = true;
            r->answer = mbid;
            r->byButton = byButton;
        }
        // Done even when a clear has dropped the record, so that AnswerOpen cannot pick a finished
        // box.
        open_.erase(std::remove_if(open_.begin(), open_.end(),
                                   [serial](const Open &o) { return o.serial == serial; }),
                    open_.end());
    }

    void Alarm(ULONG type) override
    {
        std::lock_guard lk(mu_);
        alarms_.push_back(type);
    }

    void AnswerNext(ULONG mbid)
    {
        std::lock_guard lk(mu_);
        answers_.push_back(mbid);
    }

    bool AnswerOpen(ULONG mbid, std::chrono::milliseconds wait)
    {
        std::unique_lock lk(mu_);
        Open *target = nullptr;
        // Leaves target at the oldest box with no answer on its way. mu_ is held from this check
        // through SendAnswer, so the pointer into open_ stays valid.
        auto unanswered = [&] {
            for (Open &o : open_) {
                if (!o.answerPending) {
                    target = &o;
                    return true;
                }
            }
            return false;
        };
        if (!cv_.wait_for(lk, wait, unanswered))
            return false;
        SendAnswer(*target, mbid);
        return true;
    }

    std::vector<testkit::MessageBoxRecord> Log()
    {
        std::lock_guard lk(mu_);
        return log_;
    }

    // open_ is kept: a box still showing can be answered after a clear, though it no longer has a
    // record.
    void Clear()
    {
        std::lock_guard lk(mu_);
        log_.clear();
        logSerials_.clear();
        answers_.clear();
    }

    std::vector<ULONG> Alarms()
    {
        std::lock_guard lk(mu_);
        return alarms_;
    }

    void ClearAlarms()
    {
        std::lock_guard lk(mu_);
        alarms_.clear();
    }

private:
    struct Open {
        uint64_t serial;
        bool answerPending; /* an answer is on its way to it */
    };

    /* Under mu_: null when the log was cleared since the box was asked for. */
    testkit::MessageBoxRecord *RecordOf(uint64_t serial)
    {
        // Both vectors grow and are cleared together, so a position in one fits the other: with
        // serials {7, 9}, box 9 is log_[1].
        auto it = std::find(logSerials_.begin(), logSerials_.end(), serial);
        return it == logSerials_.end() ? nullptr
                                       : &log_[static_cast<size_t>(it - logSerials_.begin())];
    }

    /* Under mu_. */
    static void SendAnswer(Open &o, ULONG mbid)
    {
        // Set before sending, so that a second AnswerOpen takes another box; the entry itself goes
        // when Answered arrives.
        o.answerPending = true;
        AnswerMessageBox(o.serial, mbid);
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<ULONG> answers_;
    std::vector<testkit::MessageBoxRecord> log_;
    std::vector<uint64_t> logSerials_; /* beside log_: which box each record is */
    std::deque<Open> open_;            /* shown and not answered, oldest first */
    std::vector<ULONG> alarms_;
};

/* Never destroyed: boxes may still be answered while the process ends. */
Recorder &TheRecorder()
{
    static Recorder *r = [] {
        auto *made = new Recorder;
        WatchMessageBoxes(made);
        return made;
    }();
    return *r;
}

/* Watching from the start, so that a box asked for before the first helper call is
 * recorded too. */
const bool g_watching = (TheRecorder(), true);

} // namespace

std::vector<ULONG> AlarmLog()
{
    return TheRecorder().Alarms();
}

void ClearAlarmLog()
{
    TheRecorder().ClearAlarms();
}

namespace testkit {

void AnswerNextMessageBox(ULONG mbid)
{
    TheRecorder().AnswerNext(mbid);
}

bool AnswerOpenMessageBox(ULONG mbid, std::chrono::milliseconds wait)
{
    return TheRecorder().AnswerOpen(mbid, wait);
}

std::vector<MessageBoxRecord> MessageBoxLog()
{
    return TheRecorder().Log();
}

void ClearMessageBoxes()
{
    TheRecorder().Clear();
}

} // namespace testkit
} // namespace pm
