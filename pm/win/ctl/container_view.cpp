/* The container's view: the follower that keeps the faces up with their containers, and the
 * user's input on a face turned into the container's user actions. What the face draws is
 * the display's (pm/display/cnrface.h). */
#include "pm/win/ctl/container_view.h"

#include "pm/display/cnrface.h"
#include "pm/display/display.h"
#include "pm/win/ctl/container_model.h"
#include "pm/win/win_internal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pm::cnr {

namespace {

/* How soon the face looks again when the container was busy with a change. */
constexpr int kBusyRetryMs = 4;
/* The longest list whose input the display applies itself when the container is free. */
constexpr int kAppliedHere = 4096;
/* A frame of the display: the least time from one snapshot of a face to its next. */
constexpr int kFrameMs = 16;

/* What the change hook reaches: never the face itself, which may be gone by the time a
 * worker's hook runs. The face holds it while it lives. */
struct Relay {
    explicit Relay(HWND h) : hwnd(h) {}
    const HWND hwnd;
    std::atomic<bool> changed{true};   /* since the follower's last snapshot */
    std::atomic<bool> inFlight{false}; /* a snapshot is on its way to the display */
    std::atomic<bool> queued{false};   /* asked of the follower, not yet taken up */
    std::atomic<std::uint64_t> shown{0};
    /* The follower's thread only: when it took the last snapshot, and how long until the next. */
    std::chrono::steady_clock::time_point taken{};
    std::chrono::steady_clock::duration spacing{};
};

/* Keeps the faces up with their containers, off the display thread. A worker's change of a
 * long list holds the container for tens of milliseconds, and a snapshot of 100,000 records
 * sorted by date follows as many links through memory that is not in any cache (several
 * milliseconds each, eight times over with eight lists): the display would stand still for
 * all of it. The follower's thread takes the snapshots and applies the input that had to wait
 * for a busy container; the display thread only puts the snapshots in. It never waits for a
 * container either: a busy one is looked at again a few milliseconds later, the others are
 * served meanwhile. One snapshot per face is on its way at a time, so a worker inserting
 * record by record costs one snapshot per turn of the display's loop, not one per record. */
class Follower {
public:
    /* Any thread; cheap while the face is already asked for. */
    void Ask(const std::shared_ptr<Relay> &r)
    {
        if (r->queued.exchange(true))
            return;
        std::call_once(started_, [this] { std::thread([this] { Run(); }).detach(); });
        {
            std::lock_guard lk(mu_);
            asked_.push_back(r);
        }
        cv_.notify_one();
    }

private:
    void Run()
    {
        std::vector<std::shared_ptr<Relay>> work, again;
        for (;;) {
            {
                std::unique_lock lk(mu_);
                const auto asked = [this] { return !asked_.empty(); };
                if (again.empty())
                    cv_.wait(lk, asked);
                else
                    cv_.wait_for(lk, std::chrono::milliseconds(kBusyRetryMs), asked);
                work.swap(asked_);
            }
            for (const std::shared_ptr<Relay> &r : work)
                r->queued.store(false);
            for (std::shared_ptr<Relay> &r : again)
                if (std::find(work.begin(), work.end(), r) == work.end())
                    work.push_back(std::move(r));
            again.clear();
            for (std::shared_ptr<Relay> &r : work)
                if (Serve(r))
                    again.push_back(std::move(r));
            work.clear();
        }
    }

    /* True when the container was busy and is to be looked at again. */
    static bool Serve(const std::shared_ptr<Relay> &r);

    std::once_flag started_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::shared_ptr<Relay>> asked_;
};

/* Never destroyed: its thread serves until the process ends. */
Follower &TheFollower()
{
    static Follower *f = new Follower;
    return *f;
}

bool Follower::Serve(const std::shared_ptr<Relay> &r)
{
    std::shared_ptr<Model> m = ModelOf(r->hwnd);
    if (!m)
        return false;
    const bool inputBusy = !m->ApplyInput();
    if (r->inFlight.load() || !r->changed.load())
        return inputBusy;
    /* No face shows more than a frame's worth of snapshots, and a long list's snapshot holds
     * the container for a tenth of the time at most: each one follows every link with the lock
     * held, and the worker that changes the container waits meanwhile. */
    const auto now = std::chrono::steady_clock::now();
    if (now - r->taken < r->spacing)
        return true;
    r->changed.store(false);
    Snapshot s = m->TryTake();
    if (!s) {
        r->changed.store(true);
        return true;
    }
    r->taken = now;
    r->spacing = std::max<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(kFrameMs), (std::chrono::steady_clock::now() - now) * 10);
    if (s->generation == r->shown.load())
        return inputBusy;
    r->inFlight.store(true);
    std::weak_ptr<Relay> weak = r;
    const bool posted = PostToDisplay([weak, s] {
        std::shared_ptr<Relay> r2 = weak.lock();
        if (!r2)
            return;
        if (ShowCnrSnapshot(r2->hwnd, s))
            r2->shown.store(s->generation);
        r2->inFlight.store(false);
        if (r2->changed.load())
            TheFollower().Ask(r2);
    });
    if (!posted)
        r->inFlight.store(false);
    return inputBusy;
}

/* Faces by window: written and read on the display thread, except the relay's generation. */
struct Faces {
    std::mutex mu;
    std::unordered_map<HWND, std::weak_ptr<Relay>> relays;
};
Faces &TheFaces()
{
    static Faces *f = new Faces;
    return *f;
}

std::shared_ptr<Relay> RelayOf(HWND hwnd)
{
    Faces &f = TheFaces();
    std::lock_guard lk(f.mu);
    auto it = f.relays.find(hwnd);
    return it == f.relays.end() ? nullptr : it->second.lock();
}

/* To the container, which applies it at once unless a worker is in the middle of a change;
 * then it is kept, and the follower looks again shortly (the worker's change tells it as well
 * when it is done). The display never waits for the worker. */
void Send(const std::shared_ptr<Relay> &relay, const UserInput &in, int rows)
{
    std::shared_ptr<Model> m = ModelOf(relay->hwnd);
    if (!m)
        return;
    /* A click on a long list walks all of it to take the selection from the others
     * (milliseconds once a sort has scattered the order through memory): the follower
     * applies it, in its order with any other input, and the display goes on. */
    if (rows > kAppliedHere) {
        m->Keep(in);
        TheFollower().Ask(relay);
    } else if (!m->User(in)) {
        TheFollower().Ask(relay);
    }
}

/* The face's source, hooked to the container's changes, and the container's first
 * snapshot. */
CnrFaceSource Hook(HWND hwnd, Snapshot &first, std::shared_ptr<Relay> &out)
{
    auto relay = std::make_shared<Relay>(hwnd);
    {
        Faces &f = TheFaces();
        std::lock_guard lk(f.mu);
        for (auto it = f.relays.begin(); it != f.relays.end();)
            it = it->second.expired() ? f.relays.erase(it) : std::next(it);
        f.relays[hwnd] = relay;
    }
    std::weak_ptr<Relay> weak = relay;
    SetChangeHook(hwnd, [weak](HWND, std::uint64_t, ULONG changes) {
        std::shared_ptr<Relay> r = weak.lock();
        if (!r)
            return;
        if ((changes & ~ULONG{kInputWaiting}) != 0)
            r->changed.store(true);
        /* A snapshot on its way asks again when it is in. */
        if ((changes & kInputWaiting) != 0 || !r->inFlight.load())
            TheFollower().Ask(r);
    });
    CnrFaceSource source;
    source.input = [relay](const UserInput &in, int rows) { Send(relay, in, rows); };
    source.inputPending = [hwnd] {
        std::shared_ptr<Model> m = ModelOf(hwnd);
        return m && m->InputPending();
    };
    source.gone = [hwnd] { SetChangeHook(hwnd, nullptr); };
    /* The container was made a moment ago on this thread: nothing else holds it yet. */
    first = TakeSnapshot(hwnd);
    if (first)
        relay->changed.store(false);
    out = relay;
    return source;
}

} // namespace

bool CreateView(HWND hwnd, const CREATESTRUCT &cs)
{
    Snapshot first;
    std::shared_ptr<Relay> relay;
    CnrFaceSource source = Hook(hwnd, first, relay);
    if (!CreateCnrFace(hwnd, cs, std::move(source), first))
        return false;
    if (first)
        relay->shown.store(first->generation);
    return true;
}

PMINIRECORDCORE ViewRecordAt(HWND hwnd, LONG x, LONG y)
{
    return CnrFaceRecordAt(hwnd, x, y);
}

std::uint64_t ViewGeneration(HWND hwnd)
{
    std::shared_ptr<Relay> r = RelayOf(hwnd);
    return r ? r->shown.load() : 0;
}

} // namespace pm::cnr
