/* The container's state and the execution of its messages on the calling thread. */
#include "pm/win/ctl/container_model.h"

#include "pm/dos/mem_internal.h"
#include "pm/win/win_internal.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <map>
#include <new>
#include <thread>

namespace {
/* A record that two containers hold (the area list and the area selection share theirs)
 * has one attribute word and two locks: it is read whole, as it is changed. */
inline ULONG AttrOf(const MINIRECORDCORE *r)
{
    return std::atomic_ref<ULONG>(const_cast<ULONG &>(r->flRecordAttr))
        .load(std::memory_order_relaxed);
}
} // namespace

namespace pm::cnr {

namespace {

/* Objects that exit routines and late threads may still reach after static destructors ran. */
template <class T> T &Immortal()
{
    alignas(T) static unsigned char storage[sizeof(T)];
    static T *obj = ::new (static_cast<void *>(storage)) T;
    return *obj;
}

const MRESULT kError = reinterpret_cast<MRESULT>(static_cast<intptr_t>(-1));
constexpr ULONG kBlockFlags = PAG_READ | PAG_WRITE | PAG_COMMIT;
constexpr ULONG kMaxRecordExtra = 16u << 20;

/* ---- record memory ------------------------------------------------------------------- */

/* CM_ALLOCRECORD hands out a whole chain from one allocation, a slab: the list of an area of
 * 100,000 messages is one allocation, not 100,000; the slab knows the size of its records
 * (so a column's offset can be checked against it). Every record is preceded by its header:
 * its slab, its state in the record table, and its place in the item order of its home container (the first container that holds it;
 * any other container keeps its links in a map of its own). The system only ever sees the
 * record itself, which is what the memory registry knows. A slab's memory goes back when its
 * last record is freed and no snapshot pins it. */
struct Slab;

struct alignas(16) RecordHeader {
    Slab *slab = nullptr;
    ULONG containers = 0;                     /* under the table's lock, as the rest */
    bool freeRequested = false;
    bool alive = true;
    unsigned char unused[10]{};               /* a record starts on 16 bytes */
    /* What a walk reads of every record comes last, right before the record, so that with
     * the record's first bytes it is mostly one line of memory, not two. */
    std::atomic<const Model *> home{nullptr}; /* set and cleared under the table's lock */
    RecordLinks links;                        /* the home container's, under its lock */
};
static_assert(sizeof(RecordHeader) == 48 && offsetof(RecordHeader, home) == 24,
              "a record's home and links end where the record begins");
/* Bytes in front of a record that a walk reads of every record: its home and its links. */
constexpr std::size_t kWalkedHeader = sizeof(RecordHeader) - offsetof(RecordHeader, home);

struct alignas(16) Slab {
    std::uintptr_t first = 0; /* the first record */
    std::size_t size = 0;     /* bytes of each record, core included */
    std::size_t stride = 0;   /* from one record to the next */
    ULONG count = 0;
    ULONG live = 0;           /* records not yet freed */
    const Model *allocator = nullptr;
};

RecordHeader *HeaderOf(const MINIRECORDCORE *r)
{
    return reinterpret_cast<RecordHeader *>(const_cast<MINIRECORDCORE *>(r)) - 1;
}

PMINIRECORDCORE RecordOf(RecordHeader *h)
{
    return reinterpret_cast<PMINIRECORDCORE>(h + 1);
}

std::size_t RecordSize(const MINIRECORDCORE *r)
{
    return HeaderOf(r)->slab->size;
}

PMINIRECORDCORE SlabRecord(const Slab *s, ULONG i)
{
    return reinterpret_cast<PMINIRECORDCORE>(s->first + i * s->stride);
}

/* One step along the item order. The order mostly runs through memory at an even distance
 * (a chain is inserted as it was allocated, and sorted back by number it is so again), so the
 * next record is guessed at the distance of the step before, and the guess is taken only when
 * the link says the same. The processor goes on with the guess while the link is still on
 * its way from memory, instead of waiting for every record in turn; what is read is always
 * the record the link names. */
struct OrderStep {
    std::intptr_t delta = 0;
    PMINIRECORDCORE operator()(PMINIRECORDCORE r, PMINIRECORDCORE next)
    {
        auto guess = reinterpret_cast<PMINIRECORDCORE>(reinterpret_cast<std::uintptr_t>(r) +
                                                       static_cast<std::uintptr_t>(delta));
        if (__builtin_expect(next == guess, 1)) {
            /* The guess itself goes on, so the branch stays and nothing waits for the link. */
            asm volatile("" : "+r"(guess));
            return guess;
        }
        delta = static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(next) -
                                           reinterpret_cast<std::uintptr_t>(r));
        return next;
    }
};

/* Memory the system has freed while a snapshot may still show it. Each snapshot holds the
 * newest pin of its time; an older pin holds every newer one, so memory handed to a pin lives
 * until every snapshot taken before it was freed is gone. */
struct Pin {
    std::vector<void *> garbage;
    std::shared_ptr<Pin> next;
    ~Pin()
    {
        for (void *p : garbage)
            std::free(p);
    }
};

struct Reclaimer {
    std::mutex mu;
    std::weak_ptr<Pin> newest;
};

std::shared_ptr<const void> PinNow()
{
    Reclaimer &rc = Immortal<Reclaimer>();
    std::lock_guard lk(rc.mu);
    std::shared_ptr<Pin> cur = rc.newest.lock();
    if (cur && cur->garbage.empty())
        return cur;
    auto fresh = std::make_shared<Pin>();
    if (cur)
        cur->next = fresh;
    rc.newest = fresh;
    return fresh;
}

void FreeWhenUnpinned(void *block)
{
    Reclaimer &rc = Immortal<Reclaimer>();
    std::shared_ptr<Pin> cur;
    {
        std::lock_guard lk(rc.mu);
        cur = rc.newest.lock();
        if (cur) {
            cur->garbage.push_back(block);
            block = nullptr;
        }
    }
    if (block != nullptr)
        std::free(block);
}

/* Every slab with a live record, by its first record. A record may sit in several
 * containers; it is freed once it was asked to be and no container holds it any more. */
struct RecordTable {
    std::mutex mu;
    std::atomic<int> waiting{0};          /* threads blocked on mu */
    std::atomic<std::uint64_t> taken{0};  /* times mu was taken; written under it */
    std::map<std::uintptr_t, Slab *> slabs;
};

RecordTable &Records()
{
    return Immortal<RecordTable>();
}

} // namespace

/* Every container of the process meets in the record table, so no container holds it for
 * long: work over a long chain lets a waiting thread in every so many records (the mutex
 * alone would let the holder take it straight back). */
class TableLock {
public:
    static constexpr ULONG kStretch = 1024; /* records between two chances for others */

    explicit TableLock(RecordTable &t) : t_(t) { Take(); }
    ~TableLock() { t_.mu.unlock(); }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;

    /* Counts one record of a long piece of work; every kStretch records a thread that waits
     * for the table gets it first. True when the lock was let go meanwhile: whatever was
     * learnt about other records than the caller's own must be looked up again. */
    bool Step()
    {
        if (++steps_ % kStretch != 0 || t_.waiting.load(std::memory_order_relaxed) == 0)
            return false;
        const std::uint64_t seen = t_.taken.load(std::memory_order_relaxed);
        t_.mu.unlock();
        for (int i = 0; i < 2000 && t_.taken.load(std::memory_order_relaxed) == seen &&
                        t_.waiting.load(std::memory_order_relaxed) > 0;
             ++i)
            std::this_thread::yield();
        Take();
        return true;
    }

private:
    void Take()
    {
        if (!t_.mu.try_lock()) {
            t_.waiting.fetch_add(1, std::memory_order_relaxed);
            t_.mu.lock();
            t_.waiting.fetch_sub(1, std::memory_order_relaxed);
        }
        t_.taken.store(t_.taken.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    RecordTable &t_;
    ULONG steps_ = 0;
};

/* The header of a live record of any slab, or null for anything else: the system may hand
 * in any pointer, and nothing behind it is read before it is known to be a record. Caller
 * holds the table's lock. A chain is looked up record by record in the slab of the one
 * before, so a batch finds its slab once. */
class RecordFinder {
public:
    explicit RecordFinder(RecordTable &t) : t_(t) {}
    RecordHeader *Live(const MINIRECORDCORE *r)
    {
        const auto a = reinterpret_cast<std::uintptr_t>(r);
        if (last_ == nullptr || !Within(last_, a)) {
            auto it = t_.slabs.upper_bound(a);
            if (it == t_.slabs.begin())
                return nullptr;
            last_ = std::prev(it)->second;
            if (!Within(last_, a))
                return nullptr;
        }
        if ((a - last_->first) % last_->stride != 0)
            return nullptr;
        RecordHeader *h = HeaderOf(r);
        return h->alive ? h : nullptr;
    }

    /* The table's lock was let go meanwhile: the slab found last may be gone. */
    void Reset() { last_ = nullptr; }

    /* Asks the processor for the header a few records further on in the slab of the last
     * record found: a chain is walked in the order it was allocated in, and every step waits
     * for the next link otherwise. A hint only; nothing is read. */
    void Prefetch(const MINIRECORDCORE *r) const
    {
        if (last_ == nullptr)
            return;
        const char *ahead = reinterpret_cast<const char *>(r) + 16 * last_->stride;
        __builtin_prefetch(ahead - sizeof(RecordHeader), 1);
        __builtin_prefetch(ahead + sizeof(MINIRECORDCORE), 1);
    }

private:
    static bool Within(const Slab *s, std::uintptr_t a)
    {
        return a >= s->first && (a - s->first) / s->stride < s->count;
    }
    RecordTable &t_;
    Slab *last_ = nullptr;
};

namespace {

/* Caller holds the table's lock. Dead for the pointer test at once, memory later. */
void FreeRecordLocked(RecordTable &t, RecordHeader *h)
{
    h->alive = false;
    mem::Unregister(RecordOf(h));
    Slab *s = h->slab;
    if (--s->live == 0) {
        t.slabs.erase(s->first);
        FreeWhenUnpinned(s);
    }
}

void FreeField(PFIELDINFO f)
{
    mem::Unregister(f);
    std::free(f);
}


/* The order counters of containers, kept for the process: one that went is counted up once
 * more and lent to the next new container. */
struct OrderCounters {
    std::mutex mu;
    std::vector<OrderCounter *> spare;
};

OrderCounter &LendOrderCounter()
{
    OrderCounters &c = Immortal<OrderCounters>();
    {
        std::lock_guard lk(c.mu);
        if (!c.spare.empty()) {
            OrderCounter *o = c.spare.back();
            c.spare.pop_back();
            return *o;
        }
    }
    return *new OrderCounter{0};
}

void GiveBackOrderCounter(OrderCounter &o)
{
    o.fetch_add(1, std::memory_order_release);
    OrderCounters &c = Immortal<OrderCounters>();
    std::lock_guard lk(c.mu);
    c.spare.push_back(&o);
}

bool IsQuery(ULONG msg)
{
    switch (msg) {
    case CM_QUERYRECORD:
    case CM_QUERYRECORDEMPHASIS:
    case CM_QUERYCNRINFO:
    case CM_QUERYDETAILFIELDINFO:
    case CM_QUERYRECORDRECT:
    case CM_QUERYVIEWPORTRECT:
    case CM_QUERYRECORDFROMRECT:
        return true;
    default:
        return false;
    }
}

/* Marks the container as running a system callback while it lives. */
class CallbackScope {
public:
    explicit CallbackScope(int &depth) : depth_(depth) { ++depth_; }
    ~CallbackScope() { --depth_; }
    CallbackScope(const CallbackScope &) = delete;
    CallbackScope &operator=(const CallbackScope &) = delete;

private:
    int &depth_;
};

PMINIRECORDCORE AsRecord(MPARAM mp)
{
    return static_cast<PMINIRECORDCORE>(mp);
}

bool IsPosition(const void *p, ULONG cma)
{
    return reinterpret_cast<uintptr_t>(p) == cma;
}

} // namespace

/* ---- reading a column ------------------------------------------------------------------ */

/* The program's workers change a counter, an icon or a text pointer of a record in place
 * (one store each, as atomics) while the container reads the record to measure or show it;
 * such a field is read as one atomic load where its place allows, byte-wise otherwise. */
template <typename T> T LoadField(const char *at)
{
    T value;
    if (reinterpret_cast<std::uintptr_t>(at) % alignof(T) == 0)
        return std::atomic_ref<T>(*reinterpret_cast<T *>(const_cast<char *>(at)))
            .load(std::memory_order_relaxed);
    std::memcpy(&value, at, sizeof value);
    return value;
}

FieldValue ReadField(const FIELDINFO &column, const MINIRECORDCORE *record)
{
    FieldValue v;
    if (record == nullptr)
        return v;
    const ULONG kind =
        column.flData & (CFA_STRING | CFA_ULONG | CFA_DATE | CFA_TIME | CFA_BITMAPORICON);
    std::size_t width = 0;
    switch (kind) {
    case CFA_STRING: width = sizeof(PSZ); break;
    case CFA_ULONG: width = sizeof(ULONG); break;
    case CFA_DATE: width = sizeof(CDATE); break;
    case CFA_TIME: width = sizeof(CTIME); break;
    case CFA_BITMAPORICON: width = sizeof(HPOINTER); break;
    default: return v;
    }
    /* A column whose data lies beyond the record shows nothing rather than reading past it. */
    if (std::size_t{column.offStruct} + width > RecordSize(record))
        return v;
    const char *at = reinterpret_cast<const char *>(record) + column.offStruct;
    v.kind = kind;
    switch (kind) {
    case CFA_STRING: {
        PSZ s = LoadField<PSZ>(at);
        if (s != nullptr)
            v.text = s;
        break;
    }
    case CFA_ULONG: v.number = LoadField<ULONG>(at); break;
    case CFA_DATE: std::memcpy(&v.date, at, sizeof v.date); break;
    case CFA_TIME: std::memcpy(&v.time, at, sizeof v.time); break;
    case CFA_BITMAPORICON: v.icon = LoadField<HPOINTER>(at); break;
    }
    return v;
}

/* ---- the model ----------------------------------------------------------------------- */

struct Model::Outbox {
    std::vector<NOTIFYRECORDEMPHASIS> emphasis;
    ULONG changes = 0;
    std::uint64_t generation = 0;
    ChangeHook hook;
    /* The user's Enter or context menu, told after the emphasis. */
    bool tell = false;
    UserInput::Kind told = UserInput::kEnter;
    PMINIRECORDCORE toldRecord = nullptr;
    bool toldByKey = false;
};

constinit thread_local WalkAhead t_ahead [[gnu::tls_model("initial-exec")]];

Model::Model(HWND hwnd, ULONG id, ULONG style, LONG cx, LONG cy)
    : hwnd_(hwnd), id_(id), style_(style), order_(LendOrderCounter()), cx_(cx), cy_(cy)
{
    info_.cb = sizeof(CNRINFO);
}

Model::~Model()
{
    if (!Dead())
        Destroy();
    GiveBackOrderCounter(order_);
}

MRESULT Model::Execute(ULONG msg, MPARAM mp1, MPARAM mp2)
{
    /* Allocation touches only the record table: a big fill does not hold up the walkers. */
    if (msg == CM_ALLOCRECORD)
        return Dead() ? nullptr : AllocRecord(LONGFROMMP(mp1), LONGFROMMP(mp2));
    if (MRESULT step; msg == CM_QUERYRECORD && WalkStep(hwnd_, AsRecord(mp1), SHORT1FROMMP(mp2), &step))
        return step;
    Outbox out;
    MRESULT r;
    {
        std::lock_guard lk(mu_);
        if (Dead())
            return nullptr;
        if (inCallback_ > 0 && !IsQuery(msg)) {
            /* A sort or filter function may look, not change what is being walked. */
            return (msg == CM_REMOVERECORD || msg == CM_REMOVEDETAILFIELDINFO) ? kError
                                                                                : nullptr;
        }
        r = Dispatch(msg, mp1, mp2, out);
        /* The user's input waited for this change: the face applies it now, not at its next
         * look. */
        if (inputWaiting_.load(std::memory_order_relaxed))
            out.changes |= kInputWaiting;
        if (out.changes != 0) {
            out.generation = (out.changes & ~ULONG{kInputWaiting}) != 0 ? ++generation_ : generation_;
            out.hook = hook_;
        }
    }
    Deliver(out, false);
    return r;
}

void Model::Deliver(Outbox &out, bool fromUserInput)
{
    /* A posted notice carries a copy of its record that lives until the owner has read it. */
    for (NOTIFYRECORDEMPHASIS &n : out.emphasis)
        NotifyOwnerWith(hwnd_, WM_CONTROL, MPFROM2SHORT(id_, CN_EMPHASIS), n, fromUserInput);
    if (out.changes != 0 && out.hook)
        out.hook(hwnd_, out.generation, out.changes);
}

MRESULT Model::Dispatch(ULONG msg, MPARAM mp1, MPARAM mp2, Outbox &out)
{
    switch (msg) {
    case CM_FREERECORD: {
        auto **array = static_cast<PMINIRECORDCORE *>(PVOIDFROMMP(mp1));
        const USHORT count = SHORT1FROMMP(mp2);
        if (array == nullptr || count == 0)
            return MRFROMLONG(FALSE);
        RecordTable &t = Records();
        TableLock lk(t);
        RecordFinder find(t);
        for (USHORT i = 0; i < count; ++i) {
            RecordHeader *h = find.Live(array[i]);
            if (h == nullptr || h->containers != 0)
                return MRFROMLONG(FALSE);
        }
        for (USHORT i = 0; i < count; ++i) {
            /* Looked up again: named twice, it is gone the second time, and its slab may be. */
            if (RecordHeader *h = RecordFinder(t).Live(array[i]))
                FreeRecordLocked(t, h);
        }
        return MRFROMLONG(TRUE);
    }
    case CM_INSERTRECORD:
        return InsertRecord(AsRecord(mp1), static_cast<const RECORDINSERT *>(PVOIDFROMMP(mp2)),
                            out);
    case CM_REMOVERECORD:
        return RemoveRecord(static_cast<PMINIRECORDCORE *>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2),
                            SHORT2FROMMP(mp2), out);
    case CM_QUERYRECORD:
        return QueryRecord(AsRecord(mp1), SHORT1FROMMP(mp2));
    case CM_QUERYRECORDEMPHASIS:
        return QueryEmphasis(AsRecord(mp1), SHORT1FROMMP(mp2));
    case CM_SETRECORDEMPHASIS:
        return SetEmphasis(AsRecord(mp1), SHORT1FROMMP(mp2) != 0, SHORT2FROMMP(mp2), out);
    case CM_INVALIDATERECORD:
        return Invalidate(static_cast<PMINIRECORDCORE *>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2),
                          out);
    case CM_SORTRECORD:
        return Sort(reinterpret_cast<PFNCNRSORT>(PVOIDFROMMP(mp1)), PVOIDFROMMP(mp2), out);
    case CM_FILTER:
        return Filter(reinterpret_cast<PFNCNRFILTER>(PVOIDFROMMP(mp1)), PVOIDFROMMP(mp2), out);
    case CM_QUERYCNRINFO:
        return QueryInfo(static_cast<CNRINFO *>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_SETCNRINFO:
        return SetInfo(static_cast<const CNRINFO *>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2), out);
    case CM_ALLOCDETAILFIELDINFO:
        return AllocFields(SHORT1FROMMP(mp1));
    case CM_FREEDETAILFIELDINFO:
        return FreeFields(static_cast<PFIELDINFO *>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_INSERTDETAILFIELDINFO:
        return InsertFields(static_cast<PFIELDINFO>(PVOIDFROMMP(mp1)),
                            static_cast<const FIELDINFOINSERT *>(PVOIDFROMMP(mp2)), out);
    case CM_REMOVEDETAILFIELDINFO:
        return RemoveFields(static_cast<PFIELDINFO *>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2),
                            SHORT2FROMMP(mp2), out);
    case CM_QUERYDETAILFIELDINFO:
        return QueryField(static_cast<PFIELDINFO>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2));
    case CM_INVALIDATEDETAILFIELDINFO:
        for (std::size_t i = 0; i < fields_.size(); ++i)
            CopyTitle(columns_[i], *fields_[i]);
        WidthsDirty();
        out.changes |= kColumnsChanged;
        return MRFROMLONG(TRUE);
    case CM_QUERYRECORDRECT:
        return QueryRecordRect(static_cast<RECTL *>(PVOIDFROMMP(mp1)),
                               static_cast<const QUERYRECORDRECT *>(PVOIDFROMMP(mp2)));
    case CM_QUERYVIEWPORTRECT:
        return QueryViewport(static_cast<RECTL *>(PVOIDFROMMP(mp1)), SHORT1FROMMP(mp2),
                             SHORT2FROMMP(mp2) != 0);
    case CM_SCROLLWINDOW:
        return Scroll(SHORT1FROMMP(mp1), static_cast<LONG>(LONGFROMMP(mp2)), out);
    case CM_QUERYRECORDFROMRECT:
        return QueryFromRect(AsRecord(mp1), static_cast<const QUERYRECFROMRECT *>(PVOIDFROMMP(mp2)));
    default:
        return nullptr;
    }
}

/* ---- the item order ------------------------------------------------------------------- */

/* Every walk over the list asks this once per record: the record at home here is answered
 * in place, and only the one held from another container is looked up. */
RecordLinks &Model::LinksOf(const MINIRECORDCORE *r)
{
    RecordHeader *h = HeaderOf(r);
    if (h->home.load(std::memory_order_relaxed) == this) [[likely]]
        return h->links;
    return AwayLinksOf(r);
}

const RecordLinks &Model::LinksOf(const MINIRECORDCORE *r) const
{
    RecordHeader *h = HeaderOf(r);
    if (h->home.load(std::memory_order_relaxed) == this) [[likely]]
        return h->links;
    return const_cast<Model *>(this)->AwayLinksOf(r);
}

RecordLinks &Model::AwayLinksOf(const MINIRECORDCORE *r)
{
    return away_.at(r);
}

bool Model::Holds(const MINIRECORDCORE *r) const
{
    if (r == nullptr)
        return false;
    RecordTable &t = Records();
    TableLock lk(t);
    RecordFinder find(t);
    return HoldsLocked(find, r);
}

bool Model::HoldsLocked(RecordFinder &find, const MINIRECORDCORE *r) const
{
    RecordHeader *h = find.Live(r);
    return h != nullptr && (h->home.load(std::memory_order_relaxed) == this || away_.count(r) != 0);
}

/* Takes r out of the item order and out of this container; the table's lock is held. */
void Model::Unlink(PMINIRECORDCORE r)
{
    const RecordLinks l = LinksOf(r);
    if (l.prev != nullptr)
        LinksOf(l.prev).next = l.next;
    else
        head_ = l.next;
    if (l.next != nullptr)
        LinksOf(l.next).prev = l.prev;
    else
        tail_ = l.prev;
    Release(r);
}

/* r's links here go: the ones in its header when this is its home, its entry here otherwise.
 * The table's lock is held. */
void Model::Forget(PMINIRECORDCORE r)
{
    RecordHeader *h = HeaderOf(r);
    if (h->home.load(std::memory_order_relaxed) == this) {
        h->links = RecordLinks{};
        h->home.store(nullptr, std::memory_order_relaxed);
    } else {
        away_.erase(r);
    }
}

/* r is no longer in this container. */
void Model::Release(PMINIRECORDCORE r)
{
    Forget(r);
    if (lastAnswer_ == r)
        lastAnswer_ = nullptr;
    if (anchor_ == r)
        anchor_ = nullptr;
    --count_;
}

/* Every record leaves this container; they are handed back in item order. The table's lock
 * is held (and let go now and then: the records are still counted as held here). */
std::vector<PMINIRECORDCORE> Model::ForgetAll(TableLock &lk)
{
    OrderChange change(*this);
    std::vector<PMINIRECORDCORE> all = InOrder();
    for (PMINIRECORDCORE r : all) {
        lk.Step();
        Forget(r);
    }
    head_ = tail_ = nullptr;
    count_ = 0;
    lastAnswer_ = nullptr;
    anchor_ = nullptr;
    return all;
}

/* r is in this container already, not yet in the item order. */
void Model::LinkAfter(PMINIRECORDCORE after, PMINIRECORDCORE r)
{
    RecordLinks &l = LinksOf(r);
    l.prev = after;
    l.next = after != nullptr ? LinksOf(after).next : head_;
    if (after != nullptr)
        LinksOf(after).next = r;
    else
        head_ = r;
    if (l.next != nullptr)
        LinksOf(l.next).prev = r;
    else
        tail_ = r;
}

void Model::Relink(const std::vector<PMINIRECORDCORE> &order)
{
    head_ = order.empty() ? nullptr : order.front();
    tail_ = order.empty() ? nullptr : order.back();
    for (std::size_t i = 0; i < order.size(); ++i) {
        RecordLinks &l = LinksOf(order[i]);
        l.prev = i > 0 ? order[i - 1] : nullptr;
        l.next = i + 1 < order.size() ? order[i + 1] : nullptr;
    }
}

std::vector<PMINIRECORDCORE> Model::InOrder() const
{
    std::vector<PMINIRECORDCORE> v;
    v.reserve(count_);
    OrderStep step;
    for (PMINIRECORDCORE r = head_; r != nullptr; r = step(r, LinksOf(r).next))
        v.push_back(r);
    return v;
}

/* ---- records -------------------------------------------------------------------------- */

MRESULT Model::AllocRecord(ULONG cbExtra, ULONG count)
{
    if (count == 0 || cbExtra > kMaxRecordExtra)
        return nullptr;
    const std::size_t size = sizeof(MINIRECORDCORE) + cbExtra;
    const std::size_t stride = (sizeof(RecordHeader) + size + 15) / 16 * 16;
    if (count > (SIZE_MAX - sizeof(Slab)) / stride)
        return nullptr;
    /* Not calloc: each record is cleared as its header is written, so a chain bigger than
     * the caches is gone through once, not twice. */
    void *block = std::malloc(sizeof(Slab) + count * stride);
    if (block == nullptr)
        return nullptr;
    auto *slab = ::new (block) Slab;
    unsigned char *at = static_cast<unsigned char *>(block) + sizeof(Slab);
    slab->first = reinterpret_cast<std::uintptr_t>(at + sizeof(RecordHeader));
    slab->size = size;
    slab->stride = stride;
    slab->count = count;
    slab->live = count;
    slab->allocator = this;
    for (ULONG i = 0; i < count; ++i) {
        std::memset(at + i * stride, 0, stride);
        auto *h = ::new (static_cast<void *>(at + i * stride)) RecordHeader;
        h->slab = slab;
        PMINIRECORDCORE r = RecordOf(h);
        r->cb = sizeof(MINIRECORDCORE);
        r->preccNextRecord = i + 1 < count ? SlabRecord(slab, i + 1) : nullptr;
    }
    mem::RegisterRow(SlabRecord(slab, 0), size, stride, count, kBlockFlags);
    RecordTable &t = Records();
    TableLock lk(t);
    t.slabs.emplace(slab->first, slab);
    return MRFROMP(SlabRecord(slab, 0));
}

MRESULT Model::InsertRecord(PMINIRECORDCORE first, const RECORDINSERT *ri, Outbox &out)
{
    if (first == nullptr || ri == nullptr || ri->cb < sizeof(RECORDINSERT) ||
        ri->pRecordParent != nullptr || ri->cRecordsInsert == 0)
        return MRFROMLONG(0);
    PMINIRECORDCORE after = ri->pRecordOrder;
    const bool atFront = IsPosition(after, CMA_FIRST);
    const bool atEnd = IsPosition(after, CMA_END);
    if (!atFront && !atEnd && !Holds(after))
        return MRFROMLONG(0);

    std::vector<PMINIRECORDCORE> batch;
    batch.reserve(std::min<ULONG>(ri->cRecordsInsert, 1u << 20));
    {
        /* Under the table's lock, so no other container frees one of them meanwhile. Each
         * record is known to be one before its link to the next is followed; once in the
         * batch it is held here, so the lock may be let go between two records. */
        RecordTable &t = Records();
        TableLock lk(t);
        RecordFinder find(t);
        auto undo = [&] {
            for (PMINIRECORDCORE r : batch) {
                --HeaderOf(r)->containers;
                Forget(r);
            }
            return MRFROMLONG(0);
        };
        /* One pass over the chain: a list of 100,000 messages is more memory than the caches
         * hold, so each record is visited once, and linked to the one before while it is. */
        for (PMINIRECORDCORE r = first; r != nullptr && batch.size() < ri->cRecordsInsert;
             r = r->preccNextRecord) {
            if (lk.Step())
                find.Reset();
            RecordHeader *h = find.Live(r);
            if (h == nullptr)
                return undo();
            find.Prefetch(r);
            const Model *home = h->home.load(std::memory_order_relaxed);
            RecordLinks *l;
            /* Already in this container, or named twice by the chain. */
            if (home == this)
                return undo();
            if (home == nullptr) {
                h->home.store(this, std::memory_order_relaxed);
                l = &h->links;
            } else {
                auto [it, fresh] = away_.try_emplace(r);
                if (!fresh)
                    return undo();
                l = &it->second;
            }
            ++h->containers;
            l->prev = batch.empty() ? nullptr : batch.back();
            l->next = nullptr;
            if (!batch.empty())
                LinksOf(batch.back()).next = r;
            batch.push_back(r);
        }
    }
    count_ += static_cast<ULONG>(batch.size());
    OrderChange change(*this);

    if (auto sort = reinterpret_cast<PFNCNRSORT>(info_.pSortRecord)) {
        /* Each one after every record already there that does not sort behind it, as if
         * inserted one by one. */
        CallbackScope scope(inCallback_);
        std::stable_sort(batch.begin(), batch.end(), [sort](PMINIRECORDCORE a, PMINIRECORDCORE b) {
            return sort(a, b, nullptr) < 0;
        });
        PMINIRECORDCORE prev = nullptr;
        PMINIRECORDCORE cur = head_;
        for (PMINIRECORDCORE r : batch) {
            while (cur != nullptr && sort(cur, r, nullptr) <= 0) {
                prev = cur;
                cur = LinksOf(cur).next;
            }
            LinkAfter(prev, r);
            prev = r;
        }
    } else {
        /* The batch as one run, spliced in between two neighbours. */
        PMINIRECORDCORE prev = atEnd ? tail_ : atFront ? nullptr : after;
        PMINIRECORDCORE next = prev != nullptr ? LinksOf(prev).next : head_;
        LinksOf(batch.front()).prev = prev;
        LinksOf(batch.back()).next = next;
        if (prev != nullptr)
            LinksOf(prev).next = batch.front();
        else
            head_ = batch.front();
        if (next != nullptr)
            LinksOf(next).prev = batch.back();
        else
            tail_ = batch.back();
    }
    MeasureInserted(batch);
    out.changes |= kRecordsChanged;
    return MRFROMLONG(count_);
}

MRESULT Model::RemoveRecord(PMINIRECORDCORE *array, USHORT count, USHORT flags, Outbox &out)
{
    if (count != 0 && array == nullptr)
        return kError;
    std::vector<PMINIRECORDCORE> removed;
    RecordTable &t = Records();
    OrderChange change(*this);
    {
        /* What this container holds no other frees, so the lock may be let go between two
         * records once all were found here. */
        TableLock lk(t);
        if (count == 0) {
            removed = ForgetAll(lk);
        } else {
            RecordFinder find(t);
            for (USHORT i = 0; i < count; ++i) {
                if (!HoldsLocked(find, array[i]))
                    return kError;
            }
            removed.reserve(count);
            for (USHORT i = 0; i < count; ++i) {
                if (lk.Step())
                    find.Reset();
                if (HoldsLocked(find, array[i])) { /* not when named twice */
                    Unlink(array[i]);
                    removed.push_back(array[i]);
                }
            }
        }
        for (PMINIRECORDCORE r : removed) {
            lk.Step();
            RecordHeader *h = HeaderOf(r);
            --h->containers;
            if ((flags & CMA_FREE) != 0)
                h->freeRequested = true;
            if (h->containers == 0 && h->freeRequested)
                FreeRecordLocked(t, h);
        }
    }
    if (!removed.empty())
        out.changes |= kRecordsChanged;
    WidthsDirty();
    const LONG shown = ShownCount();
    if (scrollY_ > 0 && scrollY_ > std::max<LONG>(0, shown * RowHeight() - ViewportHeight()))
        scrollY_ = std::max<LONG>(0, shown * RowHeight() - ViewportHeight());
    return MRFROMLONG(count_);
}

MRESULT Model::QueryRecord(PMINIRECORDCORE ref, USHORT cmd) const
{
    switch (cmd) {
    case CMA_FIRST:
    case CMA_LAST: {
        t_ahead.want = 8;
        PMINIRECORDCORE r = cmd == CMA_FIRST ? head_ : tail_;
        ReadAhead(r, cmd == CMA_LAST);
        return MRFROMP(r);
    }
    case CMA_NEXT:
    case CMA_PREV: {
        /* A walk asks for the neighbour of the record it was given last: that one is known
         * to be here without looking it up. */
        if (ref == nullptr || (ref != lastAnswer_ && !Holds(ref)))
            return kError;
        const RecordLinks &l = LinksOf(ref);
        PMINIRECORDCORE r = cmd == CMA_NEXT ? l.next : l.prev;
        ReadAhead(r, cmd == CMA_PREV);
        return MRFROMP(r);
    }
    case CMA_PARENT:
    case CMA_FIRSTCHILD:
    case CMA_LASTCHILD:
        /* No record has children here. */
        return Holds(ref) ? nullptr : kError;
    default:
        return kError;
    }
}

/* Caller holds the lock. */
void Model::ReadAhead(PMINIRECORDCORE from, bool backward) const
{
    WalkAhead &w = t_ahead;
    const USHORT cmd = backward ? CMA_PREV : CMA_NEXT;
    const bool goesOn = w.cnr == hwnd_ && w.order == &order_ && w.cmd == cmd && w.count > 0 &&
                        w.at + 1 == w.count;
    const std::uint32_t asked = w.want; /* how far the stretch before reached beyond it */
    w.want = goesOn ? std::min(w.want * 2, WalkAhead::kMax) : std::max<std::uint32_t>(w.want, 8);
    w.cnr = hwnd_;
    w.order = &order_;
    w.seen = order_.load(std::memory_order_relaxed);
    w.cmd = cmd;
    w.at = 0;
    /* The order is mostly the order of allocation, and following it link by link would wait
     * for memory at every record: the processor is asked for the stretch of the slab the
     * walk is likely to go through next, all at once (a hint only; nothing is read through
     * it, and it stays inside the slab): what a record's step reads in front of it, and the
     * record's first bytes, which its caller reads. A walk that goes on asked for this
     * stretch the time before. */
    if (from != nullptr) {
        const Slab *slab = HeaderOf(from)->slab;
        const auto at = reinterpret_cast<std::uintptr_t>(from);
        const std::uintptr_t index = (at - slab->first) / slab->stride;
        const std::uintptr_t left = backward ? index + 1 : slab->count - index;
        const std::uintptr_t n = std::min<std::uintptr_t>(left, 2 * w.want);
        for (std::uintptr_t i = goesOn ? asked : 1; i < n; ++i) {
            const std::uintptr_t p = backward ? at - i * slab->stride : at + i * slab->stride;
            __builtin_prefetch(reinterpret_cast<const void *>(p - kWalkedHeader));
            __builtin_prefetch(reinterpret_cast<const void *>(p + sizeof(ULONG) * 2));
        }
    }
    PMINIRECORDCORE r = from;
    OrderStep step;
    std::uint32_t count = 0;
    const std::uint32_t want = w.want;
    while (r != nullptr && count < want) {
        w.recs[count++] = r;
        const RecordLinks &l = LinksOf(r);
        r = step(r, backward ? l.prev : l.next);
    }
    w.count = count;
    w.toEnd = r == nullptr;
    lastAnswer_ = w.count > 0 ? w.recs[w.count - 1] : nullptr;
}

MRESULT Model::QueryEmphasis(PMINIRECORDCORE start, ULONG mask) const
{
    if (mask == 0)
        return kError;
    PMINIRECORDCORE r;
    if (IsPosition(start, CMA_FIRST)) {
        r = head_;
    } else {
        if (!Holds(start))
            return kError;
        r = LinksOf(start).next;
    }
    OrderStep step;
    for (; r != nullptr; r = step(r, LinksOf(r).next)) {
        if ((AttrOf(r) & mask) == mask)
            return MRFROMP(r);
    }
    return nullptr;
}

bool Model::SingleSelect() const
{
    return (style_ & (CCS_EXTENDSEL | CCS_MULTIPLESEL)) == 0;
}

PMINIRECORDCORE Model::FindWith(ULONG attr, PMINIRECORDCORE hint) const
{
    if (hint != nullptr && Holds(hint) && (AttrOf(hint) & attr) != 0)
        return hint;
    OrderStep step;
    for (PMINIRECORDCORE r = head_; r != nullptr; r = step(r, LinksOf(r).next)) {
        if ((AttrOf(r) & attr) != 0)
            return r;
    }
    return nullptr;
}

void Model::ChangeAttr(PMINIRECORDCORE r, ULONG set, ULONG clear, Outbox &out)
{
    /* One step of read and write, as another container holding the record may change its
     * word under its own lock at the same moment. */
    std::atomic_ref<ULONG> word(r->flRecordAttr);
    ULONG before = word.load(std::memory_order_relaxed);
    ULONG after;
    do {
        after = (before | set) & ~clear;
        if (after == before)
            return;
    } while (!word.compare_exchange_weak(before, after, std::memory_order_relaxed));
    out.emphasis.push_back(NOTIFYRECORDEMPHASIS{hwnd_, r, before ^ after});
    out.changes |= kEmphasisChanged;
}

MRESULT Model::SetEmphasis(PMINIRECORDCORE record, bool on, ULONG mask, Outbox &out)
{
    constexpr ULONG kSettable = CRA_SELECTED | CRA_CURSORED | CRA_INUSE | CRA_SOURCE | CRA_TARGET;
    if (mask == 0 || (mask & ~kSettable) != 0)
        return MRFROMLONG(FALSE);
    if (record == nullptr) {
        /* The container itself: only as the source of a context menu. */
        if (mask != CRA_SOURCE)
            return MRFROMLONG(FALSE);
        if (containerSource_ != on) {
            containerSource_ = on;
            out.changes |= kEmphasisChanged;
        }
        return MRFROMLONG(TRUE);
    }
    if (!Holds(record))
        return MRFROMLONG(FALSE);
    if (!on) {
        ChangeAttr(record, 0, mask, out);
        return MRFROMLONG(TRUE);
    }
    /* The record that loses the cursor (and, with single selection, the selection) hears of
     * it first, in one notification when it loses both. */
    PMINIRECORDCORE oldCursor = nullptr;
    PMINIRECORDCORE oldSelected = nullptr;
    if ((mask & CRA_CURSORED) != 0) {
        oldCursor = FindWith(CRA_CURSORED, cursored_);
        if (oldCursor == record)
            oldCursor = nullptr;
        cursored_ = record;
    }
    if ((mask & CRA_SELECTED) != 0 && SingleSelect()) {
        oldSelected = FindWith(CRA_SELECTED, selected_);
        if (oldSelected == record)
            oldSelected = nullptr;
        selected_ = record;
    }
    if (oldCursor != nullptr && oldCursor == oldSelected) {
        ChangeAttr(oldCursor, 0, CRA_CURSORED | CRA_SELECTED, out);
    } else {
        if (oldCursor != nullptr)
            ChangeAttr(oldCursor, 0, CRA_CURSORED, out);
        if (oldSelected != nullptr)
            ChangeAttr(oldSelected, 0, CRA_SELECTED, out);
    }
    ChangeAttr(record, mask, 0, out);
    return MRFROMLONG(TRUE);
}

MRESULT Model::Invalidate(PMINIRECORDCORE *array, USHORT count, Outbox &out)
{
    if (count != 0) {
        if (array == nullptr)
            return MRFROMLONG(FALSE);
        for (USHORT i = 0; i < count; ++i) {
            if (!Holds(array[i]))
                return MRFROMLONG(FALSE);
        }
    }
    MeasureInvalidated(array, count);
    out.changes |= kInvalidated;
    return MRFROMLONG(TRUE);
}

MRESULT Model::Sort(PFNCNRSORT pfn, PVOID storage, Outbox &out)
{
    if (pfn == nullptr)
        return MRFROMLONG(FALSE);
    std::vector<PMINIRECORDCORE> order = InOrder();
    {
        CallbackScope scope(inCallback_);
        std::stable_sort(order.begin(), order.end(), [pfn, storage](PMINIRECORDCORE a, PMINIRECORDCORE b) {
            return pfn(a, b, storage) < 0;
        });
    }
    OrderChange change(*this);
    Relink(order);
    out.changes |= kRecordsChanged;
    return MRFROMLONG(TRUE);
}

MRESULT Model::Filter(PFNCNRFILTER pfn, PVOID storage, Outbox &out)
{
    CallbackScope scope(inCallback_);
    OrderStep step;
    for (PMINIRECORDCORE r = head_; r != nullptr; r = step(r, LinksOf(r).next)) {
        const bool shown = pfn == nullptr || pfn(r, storage) != FALSE;
        std::atomic_ref<ULONG> word(r->flRecordAttr);
        if (shown)
            word.fetch_and(~ULONG{CRA_FILTERED}, std::memory_order_relaxed);
        else
            word.fetch_or(CRA_FILTERED, std::memory_order_relaxed);
    }
    const LONG maxScroll = std::max<LONG>(0, ShownCount() * RowHeight() - ViewportHeight());
    scrollY_ = std::min(scrollY_, maxScroll);
    WidthsDirty();
    out.changes |= kRecordsChanged;
    return MRFROMLONG(TRUE);
}

/* ---- container information ------------------------------------------------------------ */

MRESULT Model::QueryInfo(CNRINFO *info, ULONG cb) const
{
    if (info == nullptr || cb == 0)
        return MRFROMLONG(0);
    CNRINFO c = info_;
    c.cb = sizeof(CNRINFO);
    c.cRecords = count_;
    c.cFields = static_cast<ULONG>(fields_.size());
    const ULONG n = std::min<ULONG>(cb, sizeof(CNRINFO));
    std::memcpy(info, &c, n);
    return MRFROMLONG(n);
}

MRESULT Model::SetInfo(const CNRINFO *info, ULONG fields, Outbox &out)
{
    if (info == nullptr)
        return MRFROMLONG(FALSE);
    auto inserted = [this](const FIELDINFO *f) {
        return f == nullptr || std::find(fields_.begin(), fields_.end(), f) != fields_.end();
    };
    if (((fields & CMA_PFIELDINFOLAST) != 0 && !inserted(info->pFieldInfoLast)) ||
        ((fields & CMA_PFIELDINFOOBJECT) != 0 && !inserted(info->pFieldInfoObject)))
        return MRFROMLONG(FALSE);
    if (fields & CMA_PSORTRECORD)
        info_.pSortRecord = info->pSortRecord;
    if (fields & CMA_PFIELDINFOLAST)
        info_.pFieldInfoLast = info->pFieldInfoLast;
    if (fields & CMA_PFIELDINFOOBJECT)
        info_.pFieldInfoObject = info->pFieldInfoObject;
    if (fields & CMA_CNRTITLE) {
        /* The pointer is kept for the queries (the system sets it back from a kept copy);
         * the text is copied now for the view. */
        info_.pszCnrTitle = info->pszCnrTitle;
        title_ = info->pszCnrTitle != nullptr ? info->pszCnrTitle : "";
    }
    if (fields & CMA_FLWINDOWATTR)
        info_.flWindowAttr = info->flWindowAttr;
    if (fields & CMA_PTLORIGIN)
        info_.ptlOrigin = info->ptlOrigin;
    if (fields & CMA_DELTA)
        info_.cDelta = info->cDelta;
    if (fields & CMA_SLBITMAPORICON)
        info_.slBitmapOrIcon = info->slBitmapOrIcon;
    if (fields & CMA_SLTREEBITMAPORICON)
        info_.slTreeBitmapOrIcon = info->slTreeBitmapOrIcon;
    if (fields & CMA_TREEBITMAP) {
        info_.hbmExpanded = info->hbmExpanded;
        info_.hbmCollapsed = info->hbmCollapsed;
    }
    if (fields & CMA_TREEICON) {
        info_.hptrExpanded = info->hptrExpanded;
        info_.hptrCollapsed = info->hptrCollapsed;
    }
    if (fields & CMA_LINESPACING)
        info_.cyLineSpacing = info->cyLineSpacing;
    if (fields & CMA_CXTREEINDENT)
        info_.cxTreeIndent = info->cxTreeIndent;
    if (fields & CMA_CXTREELINE)
        info_.cxTreeLine = info->cxTreeLine;
    if (fields & CMA_XVERTSPLITBAR)
        info_.xVertSplitbar = info->xVertSplitbar;
    out.changes |= kInfoChanged;
    return MRFROMLONG(TRUE);
}

/* ---- details columns ------------------------------------------------------------------ */

void Model::CopyTitle(Column &c, const FIELDINFO &f) const
{
    c.info = f;
    c.info.pNextFieldInfo = nullptr;
    c.title = ((f.flTitle & CFA_BITMAPORICON) == 0 && f.pTitleData != nullptr)
                  ? static_cast<const char *>(f.pTitleData)
                  : "";
}

MRESULT Model::AllocFields(ULONG count)
{
    if (count == 0)
        return nullptr;
    std::vector<PFIELDINFO> made;
    made.reserve(count);
    for (ULONG i = 0; i < count; ++i) {
        auto *f = static_cast<PFIELDINFO>(std::calloc(1, sizeof(FIELDINFO)));
        if (f == nullptr) {
            for (PFIELDINFO m : made)
                std::free(m);
            return nullptr;
        }
        f->cb = sizeof(FIELDINFO);
        if (!made.empty())
            made.back()->pNextFieldInfo = f;
        made.push_back(f);
    }
    for (PFIELDINFO f : made) {
        mem::Register(f, sizeof(FIELDINFO), kBlockFlags);
        ownFields_.insert(f);
    }
    return MRFROMP(made.front());
}

MRESULT Model::FreeFields(PFIELDINFO *array, USHORT count)
{
    if (array == nullptr || count == 0)
        return MRFROMLONG(FALSE);
    for (USHORT i = 0; i < count; ++i) {
        if (ownFields_.count(array[i]) == 0 ||
            std::find(fields_.begin(), fields_.end(), array[i]) != fields_.end())
            return MRFROMLONG(FALSE);
    }
    for (USHORT i = 0; i < count; ++i) {
        if (ownFields_.erase(array[i]) != 0)
            FreeField(array[i]);
    }
    return MRFROMLONG(TRUE);
}

MRESULT Model::InsertFields(PFIELDINFO first, const FIELDINFOINSERT *fi, Outbox &out)
{
    if (first == nullptr || fi == nullptr || fi->cb < sizeof(FIELDINFOINSERT) ||
        fi->cFieldInfoInsert == 0)
        return MRFROMLONG(0);
    std::size_t pos;
    if (IsPosition(fi->pFieldInfoOrder, CMA_FIRST)) {
        pos = 0;
    } else if (IsPosition(fi->pFieldInfoOrder, CMA_END)) {
        pos = fields_.size();
    } else {
        auto it = std::find(fields_.begin(), fields_.end(), fi->pFieldInfoOrder);
        if (it == fields_.end())
            return MRFROMLONG(0);
        pos = static_cast<std::size_t>(it - fields_.begin()) + 1;
    }
    std::vector<PFIELDINFO> batch;
    for (PFIELDINFO f = first; f != nullptr && batch.size() < fi->cFieldInfoInsert;
         f = f->pNextFieldInfo) {
        if (ownFields_.count(f) == 0 ||
            std::find(fields_.begin(), fields_.end(), f) != fields_.end() ||
            std::find(batch.begin(), batch.end(), f) != batch.end())
            return MRFROMLONG(0);
        batch.push_back(f);
    }
    std::vector<Column> cols(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
        CopyTitle(cols[i], *batch[i]);
    fields_.insert(fields_.begin() + static_cast<std::ptrdiff_t>(pos), batch.begin(), batch.end());
    columns_.insert(columns_.begin() + static_cast<std::ptrdiff_t>(pos), cols.begin(), cols.end());
    WidthsDirty();
    out.changes |= kColumnsChanged;
    return MRFROMLONG(static_cast<ULONG>(fields_.size()));
}

MRESULT Model::RemoveFields(PFIELDINFO *array, USHORT count, USHORT flags, Outbox &out)
{
    std::vector<PFIELDINFO> victims;
    if (count == 0) {
        victims = fields_;
    } else {
        if (array == nullptr)
            return kError;
        victims.assign(array, array + count);
        for (PFIELDINFO f : victims) {
            if (std::find(fields_.begin(), fields_.end(), f) == fields_.end())
                return kError;
        }
    }
    for (PFIELDINFO f : victims) {
        auto it = std::find(fields_.begin(), fields_.end(), f);
        if (it == fields_.end())
            continue; /* named twice */
        columns_.erase(columns_.begin() + (it - fields_.begin()));
        fields_.erase(it);
        if (info_.pFieldInfoLast == f)
            info_.pFieldInfoLast = nullptr;
        if (info_.pFieldInfoObject == f)
            info_.pFieldInfoObject = nullptr;
        if ((flags & CMA_FREE) != 0 && ownFields_.erase(f) != 0)
            FreeField(f);
    }
    WidthsDirty();
    out.changes |= kColumnsChanged;
    return MRFROMLONG(static_cast<ULONG>(fields_.size()));
}

MRESULT Model::QueryField(PFIELDINFO ref, USHORT cmd) const
{
    switch (cmd) {
    case CMA_FIRST:
        return MRFROMP(fields_.empty() ? nullptr : fields_.front());
    case CMA_LAST:
        return MRFROMP(fields_.empty() ? nullptr : fields_.back());
    case CMA_NEXT:
    case CMA_PREV: {
        auto it = std::find(fields_.begin(), fields_.end(), ref);
        if (it == fields_.end())
            return kError;
        if (cmd == CMA_NEXT)
            return MRFROMP(it + 1 == fields_.end() ? nullptr : *(it + 1));
        return MRFROMP(it == fields_.begin() ? nullptr : *(it - 1));
    }
    default:
        return kError;
    }
}

/* ---- geometry of the row model --------------------------------------------------------- */

LONG Model::RowHeight() const
{
    return std::max<LONG>(kRowHeight, info_.slBitmapOrIcon.cy);
}

LONG Model::HeaderHeight() const
{
    LONG h = 0;
    if ((info_.flWindowAttr & CA_CONTAINERTITLE) != 0)
        h += kRowHeight;
    if ((info_.flWindowAttr & CV_DETAIL) != 0 && (info_.flWindowAttr & CA_DETAILSVIEWTITLES) != 0)
        h += kRowHeight;
    return h;
}

LONG Model::ViewportHeight() const
{
    return std::max<LONG>(0, cy_ - HeaderHeight());
}

LONG Model::ShownCount() const
{
    LONG n = 0;
    OrderStep step;
    for (PMINIRECORDCORE r = head_; r != nullptr; r = step(r, LinksOf(r).next))
        n += (AttrOf(r) & CRA_FILTERED) == 0 ? 1 : 0;
    return n;
}

/* The width of a row in the left or right window of the details view (the columns it
 * shows), the window's width in the other views. */
LONG Model::WindowWidth(bool right) const
{
    if ((info_.flWindowAttr & CV_DETAIL) == 0 || fields_.empty())
        return right ? 0 : cx_;
    LONG w = 0;
    bool left = true;
    for (PFIELDINFO f : fields_) {
        if ((f->flData & CFA_INVISIBLE) == 0 && left != right)
            w += ColumnWidth(f);
        if (f == info_.pFieldInfoLast)
            left = false;
    }
    return w;
}

LONG Model::RowOf(const MINIRECORDCORE *target) const
{
    if ((AttrOf(target) & CRA_FILTERED) != 0)
        return -1;
    LONG row = 0;
    OrderStep step;
    for (PMINIRECORDCORE r = head_; r != nullptr; r = step(r, LinksOf(r).next)) {
        if (r == target)
            return row;
        row += (AttrOf(r) & CRA_FILTERED) == 0 ? 1 : 0;
    }
    return -1;
}

RECTL Model::RowRect(LONG row, bool right) const
{
    const LONG top = ViewportHeight() - row * RowHeight() + scrollY_;
    return RECTL{0, top - RowHeight(), WindowWidth(right), top};
}

MRESULT Model::QueryRecordRect(RECTL *rect, const QUERYRECORDRECT *q) const
{
    if (rect == nullptr || q == nullptr || !Holds(q->pRecord) ||
        (q->fsExtent & (CMA_ICON | CMA_TEXT)) == 0)
        return MRFROMLONG(FALSE);
    const LONG row = RowOf(q->pRecord);
    if (row < 0)
        return MRFROMLONG(FALSE);
    *rect = RowRect(row, q->fRightSplitWindow != FALSE);
    return MRFROMLONG(TRUE);
}

MRESULT Model::QueryViewport(RECTL *rect, USHORT which, bool right) const
{
    if (rect == nullptr || (which != CMA_WINDOW && which != CMA_WORKSPACE))
        return MRFROMLONG(FALSE);
    LONG width = cx_;
    if ((info_.flWindowAttr & CV_DETAIL) != 0 && info_.pFieldInfoLast != nullptr &&
        info_.xVertSplitbar > 0) {
        const LONG split = std::min(info_.xVertSplitbar, cx_);
        width = right ? cx_ - split : split;
    }
    const LONG vp = ViewportHeight();
    if (which == CMA_WINDOW) {
        *rect = RECTL{0, 0, width, vp};
    } else {
        const LONG total = std::max(ShownCount() * RowHeight(), vp);
        *rect = RECTL{0, total - scrollY_ - vp, width, total - scrollY_};
    }
    return MRFROMLONG(TRUE);
}

MRESULT Model::Scroll(USHORT direction, LONG amount, Outbox &out)
{
    if (direction == CMA_HORIZONTAL)
        return MRFROMLONG(TRUE); /* rows fit the window's width in this model */
    if (direction != CMA_VERTICAL)
        return MRFROMLONG(FALSE);
    const LONG maxScroll = std::max<LONG>(0, ShownCount() * RowHeight() - ViewportHeight());
    const LONG to = std::clamp<LONG>(scrollY_ + amount, 0, maxScroll);
    if (to != scrollY_) {
        scrollY_ = to;
        out.changes |= kScrolled;
    }
    return MRFROMLONG(TRUE);
}

MRESULT Model::QueryFromRect(PMINIRECORDCORE start, const QUERYRECFROMRECT *q) const
{
    if (q == nullptr || (q->fsSearch & (CMA_PARTIAL | CMA_COMPLETE)) == 0)
        return kError;
    const bool fromFirst = IsPosition(start, CMA_FIRST);
    if (!fromFirst && !Holds(start))
        return kError;
    const bool complete = (q->fsSearch & CMA_COMPLETE) != 0;
    bool searching = fromFirst;
    LONG row = 0;
    OrderStep step;
    for (PMINIRECORDCORE r = head_; r != nullptr; r = step(r, LinksOf(r).next)) {
        if ((AttrOf(r) & CRA_FILTERED) != 0) {
            if (r == start)
                searching = true;
            continue;
        }
        if (searching) {
            const RECTL rr = RowRect(row, false);
            if (rr.yTop <= q->rect.yBottom)
                break; /* rows only go down from here */
            const bool hit = complete ? (rr.yBottom >= q->rect.yBottom && rr.yTop <= q->rect.yTop)
                                      : (rr.yTop > q->rect.yBottom && rr.yBottom < q->rect.yTop);
            if (hit)
                return MRFROMP(r);
        }
        if (r == start)
            searching = true;
        ++row;
    }
    return nullptr;
}

/* ---- the view's side -------------------------------------------------------------------- */

Snapshot Model::TryTake()
{
    std::unique_lock lk(mu_, std::try_to_lock);
    if (!lk.owns_lock())
        return nullptr;
    return Take();
}

Snapshot Model::Take()
{
    std::lock_guard lk(mu_);
    if (Snapshot s = last_.lock(); s && s->generation == generation_)
        return s;
    auto s = std::make_shared<SnapshotData>();
    s->pin = PinNow();
    s->generation = generation_;
    s->records = count_;
    s->shown.reserve(count_);
    OrderStep step;
    for (PMINIRECORDCORE r = head_; r != nullptr; r = step(r, LinksOf(r).next)) {
        if ((AttrOf(r) & CRA_FILTERED) == 0)
            s->shown.push_back(Entry{r, AttrOf(r)});
    }
    s->columns = columns_;
    PutWidths(s->columns);
    bool left = true;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        s->columns[i].leftWindow = left;
        s->columns[i].object = fields_[i] == info_.pFieldInfoObject;
        if (fields_[i] == info_.pFieldInfoLast)
            left = false;
    }
    s->info = info_;
    s->info.cRecords = s->records;
    s->info.cFields = static_cast<ULONG>(fields_.size());
    s->info.pszCnrTitle = nullptr;
    s->info.pFieldInfoLast = nullptr;
    s->info.pFieldInfoObject = nullptr;
    s->title = title_;
    s->style = style_;
    s->containerSource = containerSource_;
    s->scrollY = scrollY_;
    last_ = s;
    return s;
}

std::uint64_t Model::Generation() const
{
    std::lock_guard lk(mu_);
    return generation_;
}

void Model::SetChangeHook(ChangeHook hook)
{
    std::lock_guard lk(mu_);
    hook_ = std::move(hook);
}

void Model::SetWindowSize(LONG cx, LONG cy)
{
    Outbox out;
    {
        std::lock_guard lk(mu_);
        if (cx == cx_ && cy == cy_)
            return;
        cx_ = cx;
        cy_ = cy;
        out.changes = kScrolled;
        out.generation = ++generation_;
        out.hook = hook_;
    }
    Deliver(out, false);
}

bool Model::UserEnter(PMINIRECORDCORE record, bool byKey)
{
    NOTIFYRECORDENTER n{hwnd_, byKey ? ULONG{TRUE} : ULONG{FALSE}, record};
    return NotifyOwnerWith(hwnd_, WM_CONTROL, MPFROM2SHORT(id_, CN_ENTER), n, true) != nullptr;
}

bool Model::UserContextMenu(PMINIRECORDCORE record)
{
    return NotifyOwner(hwnd_, WM_CONTROL, MPFROM2SHORT(id_, CN_CONTEXTMENU), MPFROMP(record),
                       true) != nullptr;
}

bool Model::User(const UserInput &in)
{
    {
        std::lock_guard q(inputMu_);
        input_.push_back(in);
    }
    return ApplyInput();
}

void Model::Keep(const UserInput &in)
{
    std::lock_guard q(inputMu_);
    input_.push_back(in);
}

bool Model::InputPending()
{
    std::lock_guard q(inputMu_);
    return draining_ || !input_.empty();
}

bool Model::ApplyInput()
{
    for (;;) {
        std::deque<UserInput> batch;
        {
            std::lock_guard q(inputMu_);
            /* One thread at a time applies, so the owner hears of the input in its order;
             * the one applying takes what comes meanwhile as well. */
            if (draining_ || input_.empty())
                return true;
            draining_ = true;
        }
        std::vector<Outbox> outs;
        {
            std::unique_lock lk(mu_, std::try_to_lock);
            {
                std::lock_guard q(inputMu_);
                if (!lk.owns_lock()) {
                    /* The one that holds the container tells the face when it is done. */
                    draining_ = false;
                    inputWaiting_.store(true, std::memory_order_relaxed);
                    return false;
                }
                inputWaiting_.store(false, std::memory_order_relaxed);
                batch.swap(input_);
            }
            /* Not under the input's lock: a click after a sort walks the whole list, and the
             * display keeps input for it meanwhile without waiting. */
            if (!Dead()) {
                outs.resize(batch.size());
                for (std::size_t i = 0; i < batch.size(); ++i) {
                    Apply(batch[i], outs[i]);
                    if (outs[i].changes != 0) {
                        outs[i].generation = ++generation_;
                        outs[i].hook = hook_;
                    }
                }
            }
        }
        for (Outbox &out : outs) {
            Deliver(out, true);
            if (!out.tell)
                continue;
            if (out.told == UserInput::kEnter)
                UserEnter(out.toldRecord, out.toldByKey);
            else
                UserContextMenu(out.toldRecord);
        }
        std::lock_guard q(inputMu_);
        draining_ = false;
        if (input_.empty())
            return true;
    }
}

PMINIRECORDCORE Model::Cursored()
{
    PMINIRECORDCORE r = FindWith(CRA_CURSORED, cursored_);
    return r != nullptr && (AttrOf(r) & CRA_FILTERED) == 0 ? r : nullptr;
}

/* The shown record rows away from `from` (up when negative), or the first or last shown one;
 * stops at either end. */
PMINIRECORDCORE Model::Shown(PMINIRECORDCORE from, LONG rows) const
{
    auto shown = [](PMINIRECORDCORE r) { return (AttrOf(r) & CRA_FILTERED) == 0; };
    if (rows == UserInput::kToFirst || rows == UserInput::kToLast || from == nullptr) {
        const bool up = rows == UserInput::kToLast;
        PMINIRECORDCORE r = up ? tail_ : head_;
        while (r != nullptr && !shown(r))
            r = up ? LinksOf(r).prev : LinksOf(r).next;
        return r;
    }
    PMINIRECORDCORE at = from;
    for (PMINIRECORDCORE r = from; r != nullptr && rows != 0;) {
        r = rows < 0 ? LinksOf(r).prev : LinksOf(r).next;
        if (r != nullptr && shown(r)) {
            at = r;
            rows += rows < 0 ? 1 : -1;
        }
    }
    return at;
}

/* r gets the selection and the cursor. With extended selection and `extend` every shown
 * record from the anchor to r is selected; unless keepOthers, every other record loses the
 * selection, in item order, before r hears of its own. */
void Model::Select(PMINIRECORDCORE r, bool extend, bool keepOthers, Outbox &out)
{
    if (SingleSelect()) {
        SetEmphasis(r, true, CRA_SELECTED | CRA_CURSORED, out);
        return;
    }
    PMINIRECORDCORE anchor =
        extend && anchor_ != nullptr && (AttrOf(anchor_) & CRA_FILTERED) == 0 ? anchor_ : r;
    bool inRange = false;
    OrderStep step;
    for (PMINIRECORDCORE x = head_; x != nullptr; x = step(x, LinksOf(x).next)) {
        const bool edge = x == anchor || x == r;
        const bool within = inRange || edge;
        if (edge)
            inRange = anchor != r && !inRange;
        if (x == r)
            continue;
        if ((AttrOf(x) & CRA_FILTERED) == 0 && within && extend)
            ChangeAttr(x, CRA_SELECTED, 0, out);
        else if (!within && !keepOthers && (AttrOf(x) & CRA_SELECTED) != 0)
            ChangeAttr(x, 0, CRA_SELECTED, out);
    }
    SetEmphasis(r, true, CRA_SELECTED | CRA_CURSORED, out);
    if (!extend)
        anchor_ = r;
}

void Model::Apply(const UserInput &in, Outbox &out)
{
    const bool multiple = (style_ & CCS_MULTIPLESEL) != 0;
    const bool extended = (style_ & CCS_EXTENDSEL) != 0 && !multiple;
    switch (in.kind) {
    case UserInput::kClick:
    case UserInput::kToggle: {
        PMINIRECORDCORE r = in.kind == UserInput::kToggle ? Cursored() : in.record;
        if (r == nullptr || !Holds(r))
            return;
        if (multiple || in.kind == UserInput::kToggle || (extended && in.ctrl && !in.shift)) {
            const bool selected = (AttrOf(r) & CRA_SELECTED) != 0;
            SetEmphasis(r, true, CRA_CURSORED, out);
            if (selected)
                ChangeAttr(r, 0, CRA_SELECTED, out);
            else
                SetEmphasis(r, true, CRA_SELECTED, out);
            anchor_ = r;
            return;
        }
        Select(r, extended && in.shift, extended && in.ctrl, out);
        return;
    }
    case UserInput::kMove: {
        PMINIRECORDCORE from = Cursored();
        PMINIRECORDCORE to = Shown(from, in.rows);
        if (to == nullptr || to == from)
            return;
        if (multiple)
            SetEmphasis(to, true, CRA_CURSORED, out);
        else
            Select(to, extended && in.shift, false, out);
        return;
    }
    case UserInput::kEnter:
    case UserInput::kContextMenu: {
        PMINIRECORDCORE r = in.byKey ? Cursored() : in.record;
        if (r != nullptr && !Holds(r))
            return;
        out.tell = true;
        out.told = in.kind;
        out.toldRecord = r;
        out.toldByKey = in.byKey;
        return;
    }
    }
}

void Model::Destroy()
{
    std::lock_guard lk(mu_);
    if (dead_.exchange(true, std::memory_order_acq_rel))
        return;
    RecordTable &t = Records();
    {
        TableLock tl(t);
        for (PMINIRECORDCORE r : ForgetAll(tl)) {
            tl.Step();
            RecordHeader *h = HeaderOf(r);
            --h->containers;
            h->freeRequested = true;
            if (h->containers == 0)
                FreeRecordLocked(t, h);
        }
        /* What this container handed out and nobody holds goes with it; records another
         * container still holds stay until that one lets go. */
        std::vector<RecordHeader *> orphans;
        for (auto &[first, slab] : t.slabs) {
            (void)first;
            if (slab->allocator != this)
                continue;
            slab->allocator = nullptr;
            for (ULONG i = 0; i < slab->count; ++i) {
                RecordHeader *h = HeaderOf(SlabRecord(slab, i));
                if (h->alive && h->containers == 0)
                    orphans.push_back(h);
            }
        }
        std::sort(orphans.begin(), orphans.end());
        orphans.erase(std::unique(orphans.begin(), orphans.end()), orphans.end());
        for (RecordHeader *h : orphans)
            FreeRecordLocked(t, h);
    }
    for (const FIELDINFO *f : ownFields_)
        FreeField(const_cast<PFIELDINFO>(f));
    ownFields_.clear();
    fields_.clear();
    columns_.clear();
    hook_ = nullptr;
}

} // namespace pm::cnr
