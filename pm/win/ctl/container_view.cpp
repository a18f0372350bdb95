/* The container's face: a table model over the latest snapshot, the list views (icon, name,
 * text, tree as a flat list), the details view as two panes on a splitter, a delegate that
 * draws the four kinds of emphasis, and the user's input turned into the container's user
 * actions. */
#include "pm/win/ctl/container_view.h"

#include "pm/display/display.h"
#include "pm/display/widgetwin.h"
#include "pm/dos/dosmem.h"
#include "pm/win/cp850.h"
#include "pm/win/ctl/container_model.h"
#include "pm/win/pointer_internal.h"
#include "pm/win/win_internal.h"

#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace pm::cnr {

namespace {

/* How soon the face looks again when the container was busy with a change. */
constexpr int kBusyRetryMs = 4;
/* The longest list whose input the display applies itself when the container is free. */
constexpr int kAppliedHere = 4096;
/* A frame of the display: the least time from one snapshot of a face to its next. */
constexpr int kFrameMs = 16;

constexpr int kAttrRole = Qt::UserRole + 1;
constexpr int kFlagsRole = Qt::UserRole + 2;  /* the column's flData */
constexpr int kObjectRole = Qt::UserRole + 3; /* true in the column that shows in-use */

QString FromCp850(const std::string &s)
{
    return QString::fromStdString(cp850::ToUtf8(s));
}

/* The system may free a record's strings right after removing it with CMA_FREE; the snapshot
 * keeps the record's memory, not what its fields point to. So a dead record shows nothing. */
bool RecordAlive(const MINIRECORDCORE *r)
{
    ULONG cb = 0, fl = 0;
    return DosQueryMem(const_cast<MINIRECORDCORE *>(r), &cb, &fl) == 0 &&
           (fl & PAG_COMMIT) != 0 && (fl & PAG_FREE) == 0;
}

QString FormatField(const FieldValue &v)
{
    char buf[32];
    switch (v.kind) {
    case CFA_STRING: return FromCp850(v.text);
    case CFA_ULONG: return QString::number(v.number);
    case CFA_DATE:
        /* Two-digit years stay as written: no century is made up. */
        std::snprintf(buf, sizeof buf, v.date.year < 100 ? "%02u.%02u.%02u" : "%02u.%02u.%04u",
                      unsigned{v.date.day}, unsigned{v.date.month}, unsigned{v.date.year});
        return QString::fromLatin1(buf);
    case CFA_TIME:
        std::snprintf(buf, sizeof buf, "%02u:%02u:%02u", unsigned{v.time.hours},
                      unsigned{v.time.minutes}, unsigned{v.time.seconds});
        return QString::fromLatin1(buf);
    default: return {};
    }
}

Qt::Alignment AlignOf(ULONG fl, Qt::Alignment fallback)
{
    Qt::Alignment a;
    if (fl & CFA_RIGHT)
        a |= Qt::AlignRight;
    else if (fl & CFA_CENTER)
        a |= Qt::AlignHCenter;
    else if (fl & CFA_LEFT)
        a |= Qt::AlignLeft;
    else
        a |= fallback & Qt::AlignHorizontal_Mask;
    if (fl & CFA_TOP)
        a |= Qt::AlignTop;
    else if (fl & CFA_BOTTOM)
        a |= Qt::AlignBottom;
    else
        a |= Qt::AlignVCenter;
    return a;
}

/* Rows are the snapshot's shown records; columns the details columns, and one more (the
 * last) for the name and icon the list views show. */
class ItemModel : public QAbstractTableModel {
public:
    void Swap(Snapshot s)
    {
        const bool sameShape = snap_ && s && snap_->shown.size() == s->shown.size() &&
                               snap_->columns.size() == s->columns.size() &&
                               SameRecords(*snap_, *s);
        if (sameShape) {
            snap_ = std::move(s);
            if (rowCount() > 0)
                emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
            emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        } else {
            beginResetModel();
            snap_ = std::move(s);
            endResetModel();
        }
    }
    const Snapshot &Snap() const { return snap_; }
    int NameColumn() const { return snap_ ? static_cast<int>(snap_->columns.size()) : 0; }
    PMINIRECORDCORE RecordOf(int row) const
    {
        if (!snap_ || row < 0 || row >= static_cast<int>(snap_->shown.size()))
            return nullptr;
        return snap_->shown[row].record;
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() || !snap_ ? 0 : static_cast<int>(snap_->shown.size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : NameColumn() + 1;
    }
    QVariant data(const QModelIndex &idx, int role) const override
    {
        if (!snap_ || !idx.isValid() || idx.row() >= rowCount())
            return {};
        const Entry &e = snap_->shown[idx.row()];
        if (role == kAttrRole)
            return QVariant::fromValue(static_cast<uint>(e.attr));
        const bool name = idx.column() == NameColumn();
        const Column *c = name ? nullptr : &snap_->columns[idx.column()];
        if (role == kFlagsRole)
            return QVariant::fromValue(static_cast<uint>(c ? c->info.flData : 0));
        if (role == kObjectRole)
            return c != nullptr && c->object;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(
                AlignOf(c ? c->info.flData : 0, Qt::AlignLeft | Qt::AlignVCenter));
        if (role != Qt::DisplayRole && role != Qt::DecorationRole)
            return {};
        if (!RecordAlive(e.record))
            return {};
        if (name) {
            if (role == Qt::DisplayRole)
                return e.record->pszIcon ? FromCp850(e.record->pszIcon) : QString();
            /* The tree view shows icons too, unless it is the tree's text view. */
            if ((snap_->info.flWindowAttr & CV_TEXT) != 0)
                return {};
            return e.record->hptrIcon ? IconOf(e.record->hptrIcon) : QIcon();
        }
        const FieldValue v = ReadField(c->info, e.record);
        if (role == Qt::DecorationRole)
            return v.kind == CFA_BITMAPORICON && v.icon ? IconOf(v.icon) : QVariant();
        return FormatField(v);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || !snap_ || section < 0 || section >= NameColumn())
            return {};
        const Column &c = snap_->columns[section];
        if (role == Qt::DisplayRole)
            return (c.info.flTitle & CFA_BITMAPORICON) ? QString() : FromCp850(c.title);
        if (role == Qt::DecorationRole && (c.info.flTitle & CFA_BITMAPORICON))
            return IconOf(reinterpret_cast<HPOINTER>(c.info.pTitleData));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(AlignOf(c.info.flTitle, Qt::AlignHCenter));
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex &idx) const override
    {
        return idx.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    static bool SameRecords(const SnapshotData &a, const SnapshotData &b)
    {
        for (std::size_t i = 0; i < a.shown.size(); ++i)
            if (a.shown[i].record != b.shown[i].record)
                return false;
        for (std::size_t i = 0; i < a.columns.size(); ++i)
            if (a.columns[i].info.flData != b.columns[i].info.flData ||
                a.columns[i].info.offStruct != b.columns[i].info.offStruct)
                return false;
        return true;
    }

    Snapshot snap_;
};

/* Draws a cell or item with the container's emphasis rather than the view's own selection:
 * selected filled with the highlight, in use hatched (in the object column, or the whole item
 * when there is none), source a dashed outline, the cursor a dotted one. */
class EmphasisDelegate : public QStyledItemDelegate {
public:
    EmphasisDelegate(QObject *parent, bool details) : QStyledItemDelegate(parent), details_(details) {}

    /* The tree view: every record is a root (records have no children here), indented by
     * indent pixels, with the lines that join the roots when lines is set. */
    void SetTree(bool tree, int indent, int lineWidth, bool lines)
    {
        tree_ = tree;
        indent_ = indent;
        lineWidth_ = lineWidth;
        lines_ = lines;
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option,
               const QModelIndex &idx) const override
    {
        const ULONG attr = idx.data(kAttrRole).toUInt();
        const ULONG fl = idx.data(kFlagsRole).toUInt();
        QStyleOptionViewItem o = option;
        o.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        p->save();
        if (tree_) {
            if (lines_) {
                const QRect full = option.rect;
                const int x = full.left() + indent_ / 2;
                const int y = full.center().y();
                p->setPen(QPen(option.palette.color(QPalette::Mid), lineWidth_));
                const int top = idx.row() == 0 ? y : full.top();
                const int bottom =
                    idx.row() + 1 == idx.model()->rowCount() ? y : full.bottom() + 1;
                p->drawLine(x, top, x, bottom);
                p->drawLine(x, y, full.left() + indent_ - 2, y);
            }
            o.rect.setLeft(o.rect.left() + indent_);
        }
        const QRect r = o.rect;
        if (attr & CRA_SELECTED) {
            p->fillRect(r, option.palette.highlight());
            o.palette.setColor(QPalette::Text, option.palette.color(QPalette::HighlightedText));
        }
        /* In use: hatched under the text, in a shade between the background and the text, so
         * the text stays readable on it. */
        const bool object = idx.data(kObjectRole).toBool();
        if ((attr & CRA_INUSE) && (!details_ || object || !HasObjectColumn(idx))) {
            const QColor back = (attr & CRA_SELECTED) ? option.palette.color(QPalette::Highlight)
                                                      : option.palette.color(QPalette::Base);
            const QColor fore = o.palette.color(QPalette::Text);
            const QColor hatch((back.red() * 3 + fore.red()) / 4, (back.green() * 3 + fore.green()) / 4,
                               (back.blue() * 3 + fore.blue()) / 4);
            p->fillRect(r.adjusted(1, 1, -1, -1), QBrush(hatch, Qt::BDiagPattern));
        }
        if (details_ && (fl & CFA_BITMAPORICON)) {
            const QIcon icon = qvariant_cast<QIcon>(idx.data(Qt::DecorationRole));
            if (!icon.isNull()) {
                const int s = std::min({r.width(), r.height(), 16});
                QRect ir(0, 0, s, s);
                ir.moveCenter(r.center());
                icon.paint(p, ir);
            }
        } else {
            QStyledItemDelegate::paint(p, o, idx);
        }
        if (attr & CRA_SOURCE) {
            p->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DashLine));
            p->drawRect(r.adjusted(0, 0, -1, -1));
        }
        if (attr & CRA_CURSORED) {
            p->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
            p->drawRect(r.adjusted(1, 1, -2, -2));
        }
        if (details_ && (fl & CFA_SEPARATOR)) {
            p->setPen(QPen(option.palette.color(QPalette::Mid), 1));
            p->drawLine(r.topRight(), r.bottomRight());
        }
        if (details_ && (fl & CFA_HORZSEPARATOR)) {
            p->setPen(QPen(option.palette.color(QPalette::Mid), 1));
            p->drawLine(r.bottomLeft(), r.bottomRight());
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &idx) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, idx);
        if (details_)
            s.setHeight(kRowHeight);
        if (tree_)
            s.setWidth(s.width() + indent_);
        return s;
    }

private:
    static bool HasObjectColumn(const QModelIndex &idx)
    {
        const QAbstractItemModel *m = idx.model();
        for (int c = 0; c + 1 < m->columnCount(); ++c)
            if (m->index(idx.row(), c).data(kObjectRole).toBool())
                return true;
        return false;
    }
    bool details_;
    bool tree_ = false;
    int indent_ = 0;
    int lineWidth_ = 1;
    bool lines_ = false;
};

void Quiet(QAbstractItemView *v)
{
    v->setSelectionMode(QAbstractItemView::NoSelection);
    v->setFocusPolicy(Qt::NoFocus);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

class CnrFace;

/* What the change hook reaches: never the widget itself, which may be gone by the time a
 * worker's hook runs. */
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
    QPointer<CnrFace> face; /* display thread only */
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

class CnrFace : public QWidget {
public:
    CnrFace(HWND hwnd, QWidget *parent)
        : QWidget(parent), hwnd_(hwnd), relay_(std::make_shared<Relay>(hwnd))
    {
        setFocusPolicy(Qt::StrongFocus);
        setAutoFillBackground(true);
        auto *lay = new QVBoxLayout(this);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        title_ = new QLabel(this);
        title_->setFixedHeight(kRowHeight);
        title_->setContentsMargins(4, 0, 4, 0);
        separator_ = new QFrame(this);
        separator_->setFrameShape(QFrame::HLine);
        separator_->setFrameShadow(QFrame::Plain);
        separator_->setFixedHeight(1);
        list_ = new QListView(this);
        list_->setModel(&model_);
        listDelegate_ = new EmphasisDelegate(list_, false);
        list_->setItemDelegate(listDelegate_);
        list_->setUniformItemSizes(true);
        list_->setResizeMode(QListView::Adjust);
        Quiet(list_);
        split_ = new QSplitter(Qt::Horizontal, this);
        split_->setChildrenCollapsible(false);
        /* Tables, not trees: a tree view lays out every row of a new set of records on the
         * display thread (100,000 model look-ups per pane), a table only what it paints. */
        for (QTableView *&t : panes_) {
            t = new QTableView(split_);
            t->setModel(&model_);
            t->setItemDelegate(new EmphasisDelegate(t, true));
            t->setShowGrid(false);
            t->setWordWrap(false);
            t->setCornerButtonEnabled(false);
            t->verticalHeader()->hide();
            t->verticalHeader()->setMinimumSectionSize(1);
            t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
            t->verticalHeader()->setDefaultSectionSize(kRowHeight);
            t->horizontalHeader()->setSectionsMovable(false);
            t->horizontalHeader()->setStretchLastSection(false);
            t->horizontalHeader()->setFixedHeight(kRowHeight);
            t->horizontalHeader()->setHighlightSections(false);
            /* The style's minimum would widen a narrow icon column. */
            t->horizontalHeader()->setMinimumSectionSize(1);
            t->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
            t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
            Quiet(t);
        }
        /* The two panes scroll together: they show the same rows. */
        connect(panes_[0]->verticalScrollBar(), &QScrollBar::valueChanged,
                panes_[1]->verticalScrollBar(), &QScrollBar::setValue);
        connect(panes_[1]->verticalScrollBar(), &QScrollBar::valueChanged,
                panes_[0]->verticalScrollBar(), &QScrollBar::setValue);
        panes_[0]->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        lay->addWidget(title_);
        lay->addWidget(separator_);
        lay->addWidget(list_, 1);
        lay->addWidget(split_, 1);
        for (QAbstractItemView *v : Views())
            v->viewport()->installEventFilter(this);

        relay_->face = this;
        std::weak_ptr<Relay> weak = relay_;
        SetChangeHook(hwnd_, [weak](HWND, std::uint64_t, ULONG changes) {
            std::shared_ptr<Relay> r = weak.lock();
            if (!r)
                return;
            if ((changes & ~ULONG{kInputWaiting}) != 0)
                r->changed.store(true);
            /* A snapshot on its way asks again when it is in. */
            if ((changes & kInputWaiting) != 0 || !r->inFlight.load())
                TheFollower().Ask(r);
        });
        split_->installEventFilter(this);
        SwapNow();
    }
    ~CnrFace() override
    {
        SetChangeHook(hwnd_, nullptr);
        relay_->face = nullptr;
    }

    /* ---- what the face shows ---- */

    /* The container was made a moment ago on this thread: nothing else holds it yet. */
    void SwapNow()
    {
        if (Snapshot s = TakeSnapshot(hwnd_)) {
            relay_->changed.store(false);
            Swap(s);
        }
    }

    void Swap(const Snapshot &s)
    {
        model_.Swap(s);
        Layout(*s);
        FollowScroll(*s);
        FollowCursor();
        relay_->shown.store(s->generation);
    }

    ULONG ViewBits() const
    {
        const Snapshot &s = model_.Snap();
        const ULONG fl = s ? s->info.flWindowAttr : 0;
        if (fl & CV_DETAIL)
            return CV_DETAIL;
        if (fl & CV_TREE)
            return CV_TREE;
        if (fl & CV_NAME)
            return CV_NAME;
        if (fl & CV_TEXT)
            return CV_TEXT;
        return CV_ICON;
    }

    void Layout(const SnapshotData &s)
    {
        const ULONG fl = s.info.flWindowAttr;
        const bool showTitle = (fl & CA_CONTAINERTITLE) != 0;
        title_->setVisible(showTitle);
        title_->setText(FromCp850(s.title));
        Qt::Alignment ta = Qt::AlignVCenter;
        ta |= (fl & CA_TITLELEFT) ? Qt::AlignLeft : (fl & CA_TITLERIGHT) ? Qt::AlignRight : Qt::AlignHCenter;
        title_->setAlignment(ta);
        const bool separator = showTitle && (fl & CA_TITLESEPARATOR) != 0;
        separator_->setVisible(separator);
        /* Title and separator together take the one row the container's geometry gives
         * the title. */
        title_->setFixedHeight(separator ? kRowHeight - 1 : kRowHeight);

        const ULONG view = ViewBits();
        const bool details = view == CV_DETAIL;
        list_->setVisible(!details);
        split_->setVisible(details);
        if (!details) {
            list_->setModelColumn(model_.NameColumn());
            /* PM's default indentation and line width when the container sets none. */
            listDelegate_->SetTree(view == CV_TREE,
                                   s.info.cxTreeIndent > 0 ? s.info.cxTreeIndent : 16,
                                   s.info.cxTreeLine > 0 ? s.info.cxTreeLine : 1,
                                   (fl & CA_TREELINE) != 0);
            const bool flowed = (fl & CV_FLOW) != 0;
            const int icon = (fl & CV_MINI) ? 16 : 32;
            if (view == CV_ICON) {
                list_->setViewMode(QListView::IconMode);
                list_->setMovement(QListView::Static);
                list_->setIconSize(QSize(icon, icon));
            } else {
                list_->setViewMode(QListView::ListMode);
                list_->setFlow(flowed ? QListView::TopToBottom : QListView::TopToBottom);
                list_->setWrapping(flowed);
                list_->setIconSize(QSize(16, 16));
            }
            return;
        }
        /* Details: the left pane ends with the last left column. */
        const int n = static_cast<int>(s.columns.size());
        bool anyRight = false;
        for (int c = 0; c < n; ++c)
            anyRight = anyRight || !s.columns[c].leftWindow;
        for (int pane = 0; pane < 2; ++pane) {
            QTableView *t = panes_[pane];
            t->horizontalHeader()->setVisible((fl & CA_DETAILSVIEWTITLES) != 0);
            t->setColumnHidden(n, true);
            for (int c = 0; c < n; ++c) {
                const Column &col = s.columns[c];
                const bool inPane = anyRight ? (col.leftWindow == (pane == 0)) : pane == 0;
                t->setColumnHidden(c, !inPane || (col.info.flData & CFA_INVISIBLE) != 0);
                /* Every time: a new set of records resets the header's sections to its own
                 * default width, and the container answers its geometry from these. */
                const int width = col.info.cxWidth ? LONG(col.info.cxWidth) : kDefaultColumnWidth;
                if (t->columnWidth(c) != width)
                    t->setColumnWidth(c, width);
            }
        }
        panes_[1]->setVisible(anyRight);
        panes_[0]->setVerticalScrollBarPolicy(anyRight ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        wantSplit_ = anyRight ? s.info.xVertSplitbar : -1;
        ApplySplit();
    }

    /* The split bar where the container information puts it, once the splitter has its
     * width (the sizes given are shares of the width it has). */
    void ApplySplit()
    {
        if (wantSplit_ <= 0 || split_->width() <= wantSplit_ || split_->sizes().value(0) == wantSplit_)
            return;
        split_->setSizes({wantSplit_, split_->width() - split_->handleWidth() - wantSplit_});
    }

    /* CM_SCROLLWINDOW moved the rows: the details view shows them where the container's row
     * geometry says they are. Scrolling by the user stays the view's own. */
    void FollowScroll(const SnapshotData &s)
    {
        if (s.scrollY == appliedScroll_ || ViewBits() != CV_DETAIL)
            return;
        appliedScroll_ = s.scrollY;
        panes_[0]->doItemsLayout();
        panes_[1]->doItemsLayout();
        QScrollBar *bar = panes_[1]->isHidden() ? panes_[0]->verticalScrollBar()
                                                : panes_[1]->verticalScrollBar();
        bar->setValue(s.scrollY);
    }

    std::vector<QAbstractItemView *> Views() const { return {list_, panes_[0], panes_[1]}; }

    /* The view and row under a point of the face (Qt coordinates). */
    int RowAt(QPoint facePos) const
    {
        for (QAbstractItemView *v : Views()) {
            if (!v->isVisible())
                continue;
            const QPoint vp = v->viewport()->mapFrom(this, facePos);
            if (!v->viewport()->rect().contains(vp))
                continue;
            const QModelIndex idx = v->indexAt(vp);
            return idx.isValid() ? idx.row() : -1;
        }
        return -1;
    }

    int CursorRow() const
    {
        const Snapshot &s = model_.Snap();
        if (!s)
            return -1;
        for (std::size_t i = 0; i < s->shown.size(); ++i)
            if (s->shown[i].attr & CRA_CURSORED)
                return static_cast<int>(i);
        return -1;
    }

    /* ---- the user's input ---- */

    /* To the container, which applies it at once unless a worker is in the middle of a
     * change; then it is kept, and the face looks again shortly (the worker's change tells
     * it as well when it is done). The display never waits for the worker. */
    void Send(const UserInput &in)
    {
        std::shared_ptr<Model> m = ModelOf(hwnd_);
        if (!m)
            return;
        /* A click on a long list walks all of it to take the selection from the others
         * (milliseconds once a sort has scattered the order through memory): the follower
         * applies it, in its order with any other input, and the display goes on. */
        if (model_.rowCount() > kAppliedHere) {
            m->Keep(in);
            TheFollower().Ask(relay_);
        } else if (!m->User(in)) {
            TheFollower().Ask(relay_);
        }
    }

    void Click(int row, Qt::KeyboardModifiers mods)
    {
        UserInput in;
        in.kind = UserInput::kClick;
        in.record = model_.RecordOf(row);
        in.ctrl = (mods & Qt::ControlModifier) != 0;
        in.shift = (mods & Qt::ShiftModifier) != 0;
        if (in.record != nullptr)
            Send(in);
    }

    int PageRows() const
    {
        for (QAbstractItemView *v : Views())
            if (v->isVisible())
                return std::max(1, v->viewport()->height() / kRowHeight - 1);
        return 1;
    }

    /* The cursor follows the keyboard; with single and extended selection the selection goes
     * with it (Shift extends it from the anchor). Nothing happens at either end. */
    void keyPressEvent(QKeyEvent *e) override
    {
        UserInput in;
        in.kind = UserInput::kMove;
        in.shift = (e->modifiers() & Qt::ShiftModifier) != 0;
        switch (e->key()) {
        case Qt::Key_Up: case Qt::Key_Left: in.rows = -1; break;
        case Qt::Key_Down: case Qt::Key_Right: in.rows = 1; break;
        case Qt::Key_Home: in.rows = UserInput::kToFirst; break;
        case Qt::Key_End: in.rows = UserInput::kToLast; break;
        case Qt::Key_PageUp: in.rows = -PageRows(); break;
        case Qt::Key_PageDown: in.rows = PageRows(); break;
        case Qt::Key_Space: in.kind = UserInput::kToggle; break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            in.kind = UserInput::kEnter;
            in.byKey = true;
            break;
        default: QWidget::keyPressEvent(e); return;
        }
        if (in.kind == UserInput::kMove)
            followCursor_ = true;
        Send(in);
    }

    /* Once what the keys asked for shows, the cursored row is scrolled into sight. */
    void FollowCursor()
    {
        if (!followCursor_)
            return;
        std::shared_ptr<Model> m = ModelOf(hwnd_);
        if (m && m->InputPending())
            return;
        followCursor_ = false;
        const int row = CursorRow();
        if (row < 0)
            return;
        for (QAbstractItemView *v : Views())
            if (v->isVisible())
                v->scrollTo(model_.index(row, 0));
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        setFocus(Qt::MouseFocusReason);
        if (e->button() == Qt::LeftButton)
            Click(RowAt(e->position().toPoint()), e->modifiers());
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        UserInput in;
        in.kind = UserInput::kEnter;
        in.record = model_.RecordOf(RowAt(e->position().toPoint()));
        Send(in);
    }

    /* Clicks on the views' viewports are the face's own. */
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (obj == split_) {
            /* After the splitter has shared out its new width. */
            if (ev->type() == QEvent::Resize || ev->type() == QEvent::Show)
                QMetaObject::invokeMethod(this, [this] { ApplySplit(); }, Qt::QueuedConnection);
            return false;
        }
        if (ev->type() != QEvent::MouseButtonPress && ev->type() != QEvent::MouseButtonDblClick)
            return false;
        auto *vp = qobject_cast<QWidget *>(obj);
        auto *me = static_cast<QMouseEvent *>(ev);
        const QPointF p = vp->mapTo(this, me->position().toPoint());
        QMouseEvent copy(ev->type(), p, me->globalPosition(), me->button(), me->buttons(),
                         me->modifiers());
        QCoreApplication::sendEvent(this, &copy);
        return true;
    }

    HWND hwnd_;
    std::shared_ptr<Relay> relay_;
    ItemModel model_;
    QLabel *title_ = nullptr;
    QFrame *separator_ = nullptr;
    QListView *list_ = nullptr;
    EmphasisDelegate *listDelegate_ = nullptr;
    QSplitter *split_ = nullptr;
    QTableView *panes_[2] = {nullptr, nullptr};
    int wantSplit_ = -1;
    LONG appliedScroll_ = 0;
    bool followCursor_ = false;
};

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
        if (r2->face)
            r2->face->Swap(s);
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

CnrFace *FaceFor(HWND hwnd)
{
    std::shared_ptr<Relay> r;
    {
        Faces &f = TheFaces();
        std::lock_guard lk(f.mu);
        auto it = f.relays.find(hwnd);
        if (it == f.relays.end())
            return nullptr;
        r = it->second.lock();
    }
    return r ? r->face.data() : nullptr;
}

QPoint ToQt(const QWidget *w, LONG x, LONG y)
{
    return QPoint(x, w->height() - 1 - y);
}

template <typename T, typename F> T OnDisplay(F f)
{
    T result{};
    if (IsDisplayThread())
        return f();
    RunOnDisplayThread([&] { result = f(); });
    return result;
}

} // namespace

QWidget *CreateView(HWND hwnd, QWidget *parent)
{
    auto *face = new CnrFace(hwnd, parent);
    Faces &f = TheFaces();
    std::lock_guard lk(f.mu);
    for (auto it = f.relays.begin(); it != f.relays.end();)
        it = it->second.expired() ? f.relays.erase(it) : std::next(it);
    f.relays[hwnd] = face->relay_;
    return face;
}

PMINIRECORDCORE ViewRecordAt(HWND hwnd, LONG x, LONG y)
{
    CnrFace *f = FaceFor(hwnd);
    if (f == nullptr)
        return nullptr;
    return f->model_.RecordOf(f->RowAt(ToQt(f, x, y)));
}


namespace testkit {

std::uint64_t ViewGeneration(HWND hwnd)
{
    Faces &f = TheFaces();
    std::lock_guard lk(f.mu);
    auto it = f.relays.find(hwnd);
    if (it == f.relays.end())
        return 0;
    std::shared_ptr<Relay> r = it->second.lock();
    return r ? r->shown.load() : 0;
}

bool WaitForView(HWND hwnd)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        const std::uint64_t want = Generation(hwnd);
        if (want != 0 && ViewGeneration(hwnd) >= want) {
            /* Let the views lay out what they were given. */
            RunOnDisplayThread([] {});
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

ViewState QueryView(HWND hwnd)
{
    return OnDisplay<ViewState>([hwnd] {
        ViewState v;
        CnrFace *f = FaceFor(hwnd);
        if (f == nullptr)
            return v;
        switch (f->ViewBits()) {
        case CV_DETAIL: v.mode = "details"; break;
        case CV_TREE: v.mode = "tree"; break;
        case CV_NAME: v.mode = "name"; break;
        case CV_TEXT: v.mode = "text"; break;
        default: v.mode = "icon"; break;
        }
        if (!f->title_->isHidden())
            v.title = f->title_->text().toStdString();
        v.titleSeparator = !f->separator_->isHidden();
        v.rows = f->model_.rowCount();
        const int n = f->model_.NameColumn();
        for (int c = 0; c < n; ++c) {
            v.headers.push_back(f->model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
            if (!f->panes_[0]->isColumnHidden(c))
                v.leftColumns.push_back(c);
            if (!f->panes_[1]->isColumnHidden(c) && !f->panes_[1]->isHidden())
                v.rightColumns.push_back(c);
        }
        v.rightPane = !f->panes_[1]->isHidden();
        v.splitPos = f->split_->sizes().value(0, -1);
        return v;
    });
}

std::string CellText(HWND hwnd, int row, int column, ULONG *align)
{
    return OnDisplay<std::string>([=] {
        CnrFace *f = FaceFor(hwnd);
        if (f == nullptr)
            return std::string();
        const int col = column < 0 ? f->model_.NameColumn() : column;
        const QModelIndex idx = f->model_.index(row, col);
        if (!idx.isValid())
            return std::string();
        if (align != nullptr) {
            const auto a = qvariant_cast<Qt::Alignment>(idx.data(Qt::TextAlignmentRole));
            *align = (a & Qt::AlignRight) ? CFA_RIGHT : (a & Qt::AlignHCenter) ? CFA_CENTER : CFA_LEFT;
        }
        return idx.data(Qt::DisplayRole).toString().toStdString();
    });
}

PMINIRECORDCORE RowRecord(HWND hwnd, int row)
{
    return OnDisplay<PMINIRECORDCORE>([=] {
        CnrFace *f = FaceFor(hwnd);
        return f ? f->model_.RecordOf(row) : nullptr;
    });
}

bool CellCenter(HWND hwnd, int row, int column, LONG &x, LONG &y)
{
    struct P { bool ok = false; LONG x = 0, y = 0; };
    const P p = OnDisplay<P>([=] {
        P out;
        CnrFace *f = FaceFor(hwnd);
        if (f == nullptr)
            return out;
        const int col = column < 0 ? f->model_.NameColumn() : column;
        for (QAbstractItemView *v : f->Views()) {
            if (v->isHidden() || (v != f->list_ && static_cast<QTableView *>(v)->isColumnHidden(col)))
                continue;
            if (v == f->list_ && column >= 0)
                continue;
            const QRect r = v->visualRect(f->model_.index(row, col));
            if (!r.isValid() || !v->viewport()->rect().intersects(r))
                continue;
            const QPoint c = v->viewport()->mapTo(f, r.center());
            out.ok = true;
            out.x = c.x();
            out.y = f->height() - 1 - c.y();
            return out;
        }
        return out;
    });
    x = p.x;
    y = p.y;
    return p.ok;
}

bool SaveViewPicture(HWND hwnd, const std::string &path)
{
    return OnDisplay<bool>([&] {
        CnrFace *f = FaceFor(hwnd);
        return f != nullptr && f->grab().save(QString::fromStdString(path), "PNG");
    });
}

} // namespace testkit
} // namespace pm::cnr
