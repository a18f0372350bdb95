/* The container's state inside the layer, and what its view (the widget that shows it) reads.
 *
 * A container window owns one Model: the records in item order, the details columns and the
 * container information, all under the model's lock. CM_* messages are executed by the model
 * on the thread that sends them; notifications the execution raises are sent to the owner
 * after the lock has been let go.
 *
 * The view never reads the live state. It takes a Snapshot: an immutable list of the records
 * shown (with their attribute bits at that moment), copies of the columns and the container
 * information, and a pin that keeps every record in the list allocated for as long as the
 * snapshot lives, even when the system removes and frees it meanwhile (such a record fails the
 * pointer test at once, but its memory stays until no snapshot refers to it). The record
 * fields themselves are read at paint time with ReadField, as the system updates them in
 * place and tells the container with CM_INVALIDATERECORD. A change hook tells the view that a
 * newer snapshot is there.
 *
 * Geometry (record rectangles, the viewport, scrolling) is answered from a simple row model,
 * one row per shown record of RowHeight pixels below the title area, until the view supplies
 * the real layout.
 */
#ifndef PM_WIN_CTL_CONTAINER_MODEL_H
#define PM_WIN_CTL_CONTAINER_MODEL_H

#include "pm/win/pmcnr.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pm::cnr {

/* ---- what the view reads ------------------------------------------------------------- */

struct Entry {
    PMINIRECORDCORE record = nullptr;
    ULONG attr = 0; /* flRecordAttr when the snapshot was taken */
};

struct Column {
    FIELDINFO info{};     /* pNextFieldInfo is not meaningful in the copy */
    std::string title;    /* the title text (code page 850); empty for an icon title */
    bool leftWindow = true; /* in the split bar's left window */
    bool object = false;    /* the column that shows in-use emphasis */
    LONG width = 0;         /* pixels: cxWidth, or as wide as its title and cells */
};

struct SnapshotData {
    std::uint64_t generation = 0;
    std::vector<Entry> shown; /* records not filtered out, in item order */
    ULONG records = 0;        /* all records, filtered ones too */
    std::vector<Column> columns;
    CNRINFO info{};           /* pszCnrTitle and the column pointers are cleared in the copy */
    std::string title;
    ULONG style = 0;
    bool containerSource = false; /* the container itself has source emphasis */
    LONG scrollY = 0;
    std::shared_ptr<const void> pin;
};
using Snapshot = std::shared_ptr<const SnapshotData>;

/* A column's data in a record, read at the column's offset. */
struct FieldValue {
    ULONG kind = 0; /* CFA_STRING, CFA_ULONG, CFA_DATE, CFA_TIME, CFA_BITMAPORICON, or 0 */
    std::string text;
    ULONG number = 0;
    CDATE date{};
    CTIME time{};
    HPOINTER icon = NULLHANDLE;
};
FieldValue ReadField(const FIELDINFO &column, const MINIRECORDCORE *record);

/* The text a details cell shows for a number, a date or a time (what the face draws and the
 * container measures); 0 for the other kinds, whose text is their own. buf holds 32. */
std::size_t FormatCell(const FieldValue &v, char *buf);

/* How the face draws the details view, so that a column with cxWidth 0 is laid out as wide
 * as the face needs for its title and every cell of the records in the view: the advance of
 * each code page 850 character in the cells' and in the titles' font (1/64 pixel), the room
 * the face adds to a cell's and to a title's text (both sides together), and the whole width
 * of a cell and of a title that show an icon. Made by the face on the display thread and
 * handed over whole; read under the container's lock. */
struct TextMeasure {
    std::uint32_t cell64[256]{};
    std::uint32_t title64[256]{};
    LONG cellRoom = 0;
    LONG titleRoom = 0;
    LONG iconCell = 0;
    LONG iconTitle = 0;
};

/* What a change touched, for the hook. */
enum Change : ULONG {
    kRecordsChanged = 0x01, /* inserted, removed, sorted, filtered */
    kColumnsChanged = 0x02,
    kInfoChanged = 0x04,
    kEmphasisChanged = 0x08,
    kInvalidated = 0x10, /* CM_INVALIDATERECORD: record fields were updated in place */
    kScrolled = 0x20,
    kInputWaiting = 0x40, /* the user's input waits for the lock: the face applies it now */
};
/* Called on the thread that made the change, after the container's lock was let go. */
using ChangeHook = std::function<void(HWND cnr, std::uint64_t generation, ULONG changes)>;

/* Pixels of the row model. */
inline constexpr LONG kRowHeight = 16;

/* ---- the model ------------------------------------------------------------------------ */

/* What the user did, as the face saw it. It is carried out on the container as it is when
 * applied, which may be a little later than it happened (after a worker's long change). */
struct UserInput {
    enum Kind : std::uint8_t {
        kClick,       /* on record */
        kMove,        /* the cursor by rows shown (kToFirst / kToLast: to either end) */
        kToggle,      /* the selection of the cursored record (Space) */
        kEnter,       /* record, or the cursored one when byKey */
        kContextMenu, /* record, or the cursored one when byKey; null: empty space */
    };
    static constexpr LONG kToFirst = -0x7fffffff;
    static constexpr LONG kToLast = 0x7fffffff;
    Kind kind = kClick;
    PMINIRECORDCORE record = nullptr;
    bool byKey = false;
    bool ctrl = false;
    bool shift = false;
    LONG rows = 0;
};

/* A record's neighbours in the item order of one container. */
struct RecordLinks {
    PMINIRECORDCORE prev = nullptr;
    PMINIRECORDCORE next = nullptr;
};

class RecordFinder;
class TableLock;
class Model;

/* The stretch of one container's item order a thread read ahead when its walk last took the
 * lock: a walk of the message list asks for 100,000 records one by one, and the lock per
 * step cost many times the step. It answers only while the container's order is what it was
 * when read, and holds nothing but the record pointers, so no record is read through it.
 *
 * The container is named by its window and its order by a counter that outlives it: the
 * counter only ever goes up (it does when the container goes, and a new container that is
 * given it counts on from there), so a stretch read from a container that went meanwhile
 * never passes for the present one, and the step touches nothing that could be freed. */
using OrderCounter = std::atomic<std::uint64_t>;
struct WalkAhead {
    static constexpr std::uint32_t kMax = 256;
    HWND cnr = NULLHANDLE;
    const OrderCounter *order = nullptr;
    std::uint64_t seen = 0;    /* *order when read */
    std::uint32_t count = 0;
    std::uint32_t at = 0;      /* recs[at] is the record answered last */
    std::uint32_t want = 8;    /* grows while a walk goes on: a search that stops early
                                * reads little ahead */
    USHORT cmd = 0;            /* CMA_NEXT or CMA_PREV: the way it was read */
    bool toEnd = false;        /* the last one read is the first or last record */
    PMINIRECORDCORE recs[kMax]{};
};
/* Constant-initialised, so a step reads it without a per-thread set-up check; the layer is
 * linked into the program, so a step finds it at a fixed place from the thread's pointer
 * instead of asking the dynamic loader (which makes a step a call). */
extern constinit thread_local WalkAhead t_ahead [[gnu::tls_model("initial-exec")]];

/* CM_QUERYRECORD's next step of this thread's walk of container cnr when it can be answered
 * from what the walk read ahead, without the container's lock; false when the container must
 * answer. Any thread, any window. */
[[gnu::always_inline]] inline bool WalkStep(HWND cnr, const MINIRECORDCORE *ref, USHORT cmd,
                                            MRESULT *answer)
{
    WalkAhead &w = t_ahead;
    if (w.cnr != cnr || w.at >= w.count || w.recs[w.at] != ref || w.cmd != cmd ||
        w.order->load(std::memory_order_acquire) != w.seen)
        return false;
    if (w.at + 1 < w.count) {
        *answer = MRFROMP(w.recs[++w.at]);
        return true;
    }
    if (!w.toEnd)
        return false;
    *answer = nullptr;
    return true;
}

class Model {
public:
    Model(HWND hwnd, ULONG id, ULONG style, LONG cx, LONG cy);
    ~Model();
    Model(const Model &) = delete;
    Model &operator=(const Model &) = delete;

    /* A CM_* message, on the calling thread. */
    MRESULT Execute(ULONG msg, MPARAM mp1, MPARAM mp2);

    Snapshot Take();
    /* Null at once when another thread is in the middle of a change. */
    Snapshot TryTake();
    std::uint64_t Generation() const;
    void SetChangeHook(ChangeHook hook);
    void SetWindowSize(LONG cx, LONG cy);

    /* The user's input, as the face reports it (on the display thread): never waits for the
     * lock. When another thread is in the middle of a change (a sort of 100,000 records),
     * the input is kept, in order, and applied when the container is free again; the
     * notifications it causes are posted to the owner in the order of the input. */
    bool User(const UserInput &in); /* false: kept for later */
    /* Keeps the input for ApplyInput without trying to apply it here. */
    void Keep(const UserInput &in);
    /* Applies the input kept so far, unless the container is still busy (false then). */
    bool ApplyInput();
    /* Whether input is kept that was not applied yet. */
    bool InputPending();

    /* The window goes: every record is removed (and freed when no other container holds it),
     * every column freed; later messages answer as for an invalid window. */
    void Destroy();
    bool Dead() const { return dead_.load(std::memory_order_acquire); }

    /* The face's measure of its fonts (on a font change): the columns as wide as their
     * contents are measured again with it. Never waits: false while another thread is in
     * the middle of a change, and the face offers it again a moment later. */
    bool SetTextMeasure(std::shared_ptr<const TextMeasure> measure);

private:
    struct Outbox;

    MRESULT Dispatch(ULONG msg, MPARAM mp1, MPARAM mp2, Outbox &out);
    void Deliver(Outbox &out, bool fromUserInput);
    /* Under the lock: what one input changes; the notices go out with Deliver. */
    void Apply(const UserInput &in, Outbox &out);
    void Select(PMINIRECORDCORE r, bool extend, bool keepOthers, Outbox &out);
    PMINIRECORDCORE Cursored();
    PMINIRECORDCORE Shown(PMINIRECORDCORE from, LONG rows) const;
    /* Posted to the owner; the record was found here (or is null). */
    bool UserEnter(PMINIRECORDCORE record, bool byKey);
    bool UserContextMenu(PMINIRECORDCORE record);

    MRESULT AllocRecord(ULONG cbExtra, ULONG count);
    MRESULT InsertRecord(PMINIRECORDCORE first, const RECORDINSERT *ri, Outbox &out);
    MRESULT RemoveRecord(PMINIRECORDCORE *array, USHORT count, USHORT flags, Outbox &out);
    MRESULT QueryRecord(PMINIRECORDCORE ref, USHORT cmd) const;
    void ReadAhead(PMINIRECORDCORE from, bool backward) const;
    /* Lives while the item order or the records held change; the lock is held. Before: no
     * walk answers with a record that is going; after: none with what was read meanwhile. */
    class OrderChange {
    public:
        explicit OrderChange(Model &m) : m_(m) { m_.order_.fetch_add(1, std::memory_order_release); }
        ~OrderChange() { m_.order_.fetch_add(1, std::memory_order_release); }
        OrderChange(const OrderChange &) = delete;
        OrderChange &operator=(const OrderChange &) = delete;

    private:
        Model &m_;
    };
    MRESULT QueryEmphasis(PMINIRECORDCORE start, ULONG mask) const;
    MRESULT SetEmphasis(PMINIRECORDCORE record, bool on, ULONG mask, Outbox &out);
    MRESULT Invalidate(PMINIRECORDCORE *array, USHORT count, Outbox &out);
    MRESULT Sort(PFNCNRSORT pfn, PVOID storage, Outbox &out);
    MRESULT Filter(PFNCNRFILTER pfn, PVOID storage, Outbox &out);
    MRESULT QueryInfo(CNRINFO *info, ULONG cb) const;
    MRESULT SetInfo(const CNRINFO *info, ULONG fields, Outbox &out);
    MRESULT AllocFields(ULONG count);
    MRESULT FreeFields(PFIELDINFO *array, USHORT count);
    MRESULT InsertFields(PFIELDINFO first, const FIELDINFOINSERT *fi, Outbox &out);
    MRESULT RemoveFields(PFIELDINFO *array, USHORT count, USHORT flags, Outbox &out);
    MRESULT QueryField(PFIELDINFO ref, USHORT cmd) const;
    MRESULT QueryRecordRect(RECTL *rect, const QUERYRECORDRECT *q) const;
    MRESULT QueryViewport(RECTL *rect, USHORT which, bool right) const;
    MRESULT Scroll(USHORT direction, LONG amount, Outbox &out);
    MRESULT QueryFromRect(PMINIRECORDCORE start, const QUERYRECFROMRECT *q) const;

    /* Whether r is a live record in this container; any pointer may be asked about. */
    bool Holds(const MINIRECORDCORE *r) const;
    bool HoldsLocked(RecordFinder &find, const MINIRECORDCORE *r) const;
    /* The links of a record this container holds. */
    [[gnu::always_inline]] inline RecordLinks &LinksOf(const MINIRECORDCORE *r);
    [[gnu::always_inline]] inline const RecordLinks &LinksOf(const MINIRECORDCORE *r) const;
    [[gnu::noinline]] RecordLinks &AwayLinksOf(const MINIRECORDCORE *r);
    void Unlink(PMINIRECORDCORE r);
    void Forget(PMINIRECORDCORE r);
    void Release(PMINIRECORDCORE r);
    std::vector<PMINIRECORDCORE> ForgetAll(TableLock &lk);
    void LinkAfter(PMINIRECORDCORE after, PMINIRECORDCORE r); /* after null: at the front */
    void Relink(const std::vector<PMINIRECORDCORE> &order);
    std::vector<PMINIRECORDCORE> InOrder() const;
    void ChangeAttr(PMINIRECORDCORE r, ULONG set, ULONG clear, Outbox &out);
    PMINIRECORDCORE FindWith(ULONG attr, PMINIRECORDCORE hint) const;
    void CopyTitle(Column &c, const FIELDINFO &f) const;
    bool SingleSelect() const;

    /* The widths of the columns with cxWidth 0 (container_columns.cpp), under the lock: the
     * widest cell of each is kept as records come and grow, and measured again from all
     * records only once something may have made a column narrower. */
    void MeasureInserted(const std::vector<PMINIRECORDCORE> &records);
    void MeasureInvalidated(PMINIRECORDCORE *array, USHORT count);
    void WidthsDirty() { widthsDirty_ = true; }
    LONG ColumnWidth(const FIELDINFO *f) const;
    void PutWidths(std::vector<Column> &columns) const;
    void UpdateWidths() const;
    void GrowWidths(const MINIRECORDCORE *r) const;
    const TextMeasure &Measure() const;

    LONG RowHeight() const;
    LONG HeaderHeight() const;
    LONG ViewportHeight() const;
    LONG ShownCount() const;
    LONG WindowWidth(bool right) const;
    /* Row of a shown record (0 at the top), -1 for one filtered out. */
    LONG RowOf(const MINIRECORDCORE *r) const;
    RECTL RowRect(LONG row, bool right) const;

    const HWND hwnd_;
    const ULONG id_;
    const ULONG style_;
    std::atomic<bool> dead_{false};
    /* Changes with every change of the item order or of the records held: a walking thread
     * keeps the next stretch of the order it read under the lock and answers its next steps
     * from it, without the lock, for as long as this stays what it was. Lent to this
     * container for its life (see WalkAhead). */
    OrderCounter &order_;

    mutable std::recursive_mutex mu_;
    int inCallback_ = 0;
    /* The user's input that waits for mu_; draining_ while one thread applies it. */
    std::mutex inputMu_;
    std::deque<UserInput> input_;
    bool draining_ = false;
    std::atomic<bool> inputWaiting_{false};
    PMINIRECORDCORE anchor_ = nullptr; /* where a range selection starts; a hint */
    /* Links of the records whose home is another container; the rest are in the records. */
    std::unordered_map<const MINIRECORDCORE *, RecordLinks> away_;
    ULONG count_ = 0;
    /* A record known to be here (the last one a walk was answered with or read ahead to),
     * while it is: a walk's next step needs no look-up. */
    mutable PMINIRECORDCORE lastAnswer_ = nullptr;
    PMINIRECORDCORE head_ = nullptr;
    PMINIRECORDCORE tail_ = nullptr;
    PMINIRECORDCORE cursored_ = nullptr; /* a hint: the attribute bits are the truth */
    PMINIRECORDCORE selected_ = nullptr; /* a hint, single selection only */
    std::vector<PFIELDINFO> fields_;
    std::unordered_set<const FIELDINFO *> ownFields_; /* allocated here, not yet freed */
    std::vector<Column> columns_;                     /* parallel to fields_ */
    std::shared_ptr<const TextMeasure> measure_;      /* null: the face gave none yet */
    /* The widest cell of each column (parallel to columns_), and what it was measured with. */
    mutable std::vector<LONG> cellWidths_;
    mutable bool widthsDirty_ = true;
    mutable const TextMeasure *measuredWith_ = nullptr;
    CNRINFO info_{};
    std::string title_;
    bool containerSource_ = false;
    LONG cx_ = 0;
    LONG cy_ = 0;
    LONG scrollY_ = 0;
    std::uint64_t generation_ = 1;
    std::weak_ptr<const SnapshotData> last_;
    ChangeHook hook_;
};

/* ---- by window ------------------------------------------------------------------------- */

/* Registers WC_CONTAINER (display-thread procedure) and the direct execution of its
 * messages; once per process, from any thread. */
void RegisterContainerClass();

/* A container window on the display thread, with the arguments of WinCreateWindow. */
HWND CreateContainer(HWND hwndParent, ULONG flStyle, LONG x, LONG y, LONG cx, LONG cy,
                     HWND hwndOwner, ULONG id);

/* The model of a container window, or null. */
std::shared_ptr<Model> ModelOf(HWND hwnd);

/* For the view and the tests: null / 0 / false for a window that is no container. */
Snapshot TakeSnapshot(HWND cnr);
/* As TakeSnapshot, but without waiting: *busy tells that the container was in the middle of
 * a change on another thread (null then). For the display thread, which must not wait out a
 * worker's sort of a long list. */
Snapshot TryTakeSnapshot(HWND cnr, bool *busy);
std::uint64_t Generation(HWND cnr);
bool SetChangeHook(HWND cnr, ChangeHook hook);

} // namespace pm::cnr

#endif
