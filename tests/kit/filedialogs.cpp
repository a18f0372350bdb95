#include "tests/kit/filedialogs.h"

#include "pm/win/filedlg_internal.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace pm::testkit {
namespace {

class Recorder final : public FileDialogWatcher {
public:
    void Asked(const FileDialogSeen &d) override
    {
        std::lock_guard lk(mu_);
        FileDialogRecord r;
        r.tid = d.tid;
        r.hwnd = d.hwnd;
        r.owner = d.owner;
        log_.push_back(r);
        logSerials_.push_back(d.serial);
    }

    void Shown(const FileDialogSeen &d, bool open) override
    {
        std::lock_guard lk(mu_);
        if (FileDialogRecord *r = RecordOf(d.serial)) {
            r->title = d.title;
            r->okText = d.okText;
            r->directory = d.directory;
            r->selection = d.selection;
            r->helpButton = d.helpButton;
            r->open = open;
        }
        if (!open)
            return;
        open_.push_back({d.serial, false});
        if (!answers_.empty()) {
            const std::string path = answers_.front();
            answers_.pop_front();
            open_.back().answerPending = true;
            AnswerFileDialog(d.serial, path);
        }
        cv_.notify_all();
    }

    void Ended(uint64_t serial, LONG result) override
    {
        std::lock_guard lk(mu_);
        if (FileDialogRecord *r = RecordOf(serial)) {
            r->open = false;
            r->result = result;
        }
        open_.erase(std::remove_if(open_.begin(), open_.end(),
                                   [serial](const Open &o) { return o.serial == serial; }),
                    open_.end());
    }

    void AnswerNext(const std::string &path)
    {
        std::lock_guard lk(mu_);
        answers_.push_back(path);
    }

    /* The dialog open longest that no answer is on its way to, marked as answered when
     * asked; 0 when none opened in time. */
    uint64_t WaitForOpen(std::chrono::milliseconds wait, bool markAnswered)
    {
        std::unique_lock lk(mu_);
        Open *target = nullptr;
        cv_.wait_for(lk, wait, [&] {
            for (Open &o : open_) {
                if (!o.answerPending) {
                    target = &o;
                    return true;
                }
            }
            return false;
        });
        if (target == nullptr)
            return 0;
        if (markAnswered)
            target->answerPending = true;
        return target->serial;
    }

    std::vector<FileDialogRecord> Log()
    {
        std::lock_guard lk(mu_);
        return log_;
    }

    void Clear()
    {
        std::lock_guard lk(mu_);
        log_.clear();
        logSerials_.clear();
        answers_.clear();
    }

private:
    struct Open {
        uint64_t serial;
        bool answerPending; /* an answer is on its way to it */
    };

    /* Under mu_: null when the log was cleared since the dialog was asked for. */
    FileDialogRecord *RecordOf(uint64_t serial)
    {
        auto it = std::find(logSerials_.begin(), logSerials_.end(), serial);
        return it == logSerials_.end() ? nullptr
                                       : &log_[static_cast<size_t>(it - logSerials_.begin())];
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::string> answers_; /* "" cancels */
    std::vector<FileDialogRecord> log_;
    std::vector<uint64_t> logSerials_; /* beside log_: which dialog each record is */
    std::deque<Open> open_;            /* shown and not ended, oldest first */
};

/* Never destroyed: a dialog may still end while the process ends. */
Recorder &TheRecorder()
{
    static Recorder *r = [] {
        auto *made = new Recorder;
        WatchFileDialogs(made);
        return made;
    }();
    return *r;
}

/* Watching from the start, so that a dialog asked for before the first helper call is
 * recorded too. */
const bool g_watching = (TheRecorder(), true);

} // namespace

void AnswerNextFileDialog(const std::string &path)
{
    TheRecorder().AnswerNext(path);
}

bool AnswerOpenFileDialog(const std::string &path, std::chrono::milliseconds wait)
{
    const uint64_t serial = TheRecorder().WaitForOpen(wait, true);
    return serial != 0 && AnswerFileDialog(serial, path);
}

bool PressFileDialogHelp(std::chrono::milliseconds wait)
{
    const uint64_t serial = TheRecorder().WaitForOpen(wait, false);
    return serial != 0 && ClickFileDialogHelp(serial);
}

std::vector<FileDialogRecord> FileDialogLog()
{
    return TheRecorder().Log();
}

void ClearFileDialogs()
{
    TheRecorder().Clear();
}

} // namespace pm::testkit
