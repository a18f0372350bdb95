/* The container's face: a table model over the latest snapshot, the list views (icon, name,
 * text, tree as a flat list), the details view as two panes on a splitter, a delegate that
 * draws the four kinds of emphasis, and the user's input handed to the window core. */
#include "pm/display/cnrfacewidget.h"

#include "pm/display/pictures.h"
#include "pm/display/widgetwin.h"
#include "pm/dos/dosmem.h"
#include "pm/win/cp850.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPixmap>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QPainter>
#include <QScrollBar>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pm::cnr {

namespace {

constexpr int kAttrRole = Qt::UserRole + 1;
constexpr int kFlagsRole = Qt::UserRole + 2;  /* the column's flData */
constexpr int kObjectRole = Qt::UserRole + 3; /* true in the column that shows in-use */
/* The largest an icon is drawn in a details cell. */
constexpr int kIconSize = 16;
/* How soon a measure of the fonts is offered again to a container that was busy. */
constexpr int kMeasureRetryMs = 4;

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

/* The text of a cell as the container measures it. */
QString FormatField(const FieldValue &v)
{
    if (v.kind == CFA_STRING)
        return FromCp850(v.text);
    char buf[32];
    return QString::fromLatin1(buf, static_cast<qsizetype>(FormatCell(v, buf)));
}

/* The details panes' fonts and room as the container lays its columns out with them: each
 * character's advance as the pane draws it, and what the style adds around a cell's and a
 * title's text or icon, asked of the style as the item delegate and the header ask it. */
std::shared_ptr<const TextMeasure> MeasureOf(const QTableView *pane)
{
    auto m = std::make_shared<TextMeasure>();
    const QHeaderView *header = pane->horizontalHeader();
    const QFontMetricsF cell(pane->font());
    /* The header sizes its sections for a bold title (a highlighted one is drawn so). */
    QFont titleFont = header->font();
    titleFont.setBold(true);
    const QFontMetricsF title(titleFont);
    for (int i = 1; i < 256; ++i) {
        const QString ch = FromCp850(std::string(1, static_cast<char>(i)));
        m->cell64[i] = static_cast<std::uint32_t>(std::ceil(cell.horizontalAdvance(ch) * 64));
        m->title64[i] = static_cast<std::uint32_t>(std::ceil(title.horizontalAdvance(ch) * 64));
    }
    const QStyle *style = pane->style();
    const QString probe = QStringLiteral("x");
    const QPixmap blank(kIconSize, kIconSize);

    QStyleOptionViewItem item;
    item.initFrom(pane);
    item.font = pane->font();
    item.fontMetrics = QFontMetrics(item.font);
    item.decorationSize = QSize(kIconSize, kIconSize);
    item.features = QStyleOptionViewItem::HasDisplay;
    item.text = probe;
    const int itemText =
        style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), pane).width();
    item.features = QStyleOptionViewItem::HasDecoration;
    item.text.clear();
    item.icon = QIcon(blank);
    m->iconCell = style->sizeFromContents(QStyle::CT_ItemViewItem, &item, QSize(), pane).width();

    QStyleOptionHeader head;
    head.initFrom(header);
    head.fontMetrics = QFontMetrics(titleFont);
    head.text = probe;
    const int headText =
        style->sizeFromContents(QStyle::CT_HeaderSection, &head, QSize(), header).width();
    head.text.clear();
    head.icon = QIcon(blank);
    m->iconTitle = style->sizeFromContents(QStyle::CT_HeaderSection, &head, QSize(), header).width();

    /* The probe's advance rounded down: the room is never less than the style's. */
    m->cellRoom = itemText - static_cast<LONG>(std::floor(cell.horizontalAdvance(probe)));
    m->titleRoom = headText - static_cast<LONG>(std::floor(title.horizontalAdvance(probe)));
    return m;
}

/* Hands the panes' measure to the container, which never makes the display wait: while a
 * worker holds it, it is offered again a moment later (with the fonts the face has then). */
void OfferMeasure(QWidget *face, HWND hwnd, const QTableView *pane)
{
    std::shared_ptr<Model> model = ModelOf(hwnd);
    if (!model || model->SetTextMeasure(MeasureOf(pane)))
        return;
    QTimer::singleShot(kMeasureRetryMs, face, [face, hwnd, pane] { OfferMeasure(face, hwnd, pane); });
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

} // namespace

void ItemModel::Swap(Snapshot s)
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

PMINIRECORDCORE ItemModel::RecordOf(int row) const
{
    if (!snap_ || row < 0 || row >= static_cast<int>(snap_->shown.size()))
        return nullptr;
    return snap_->shown[row].record;
}

int ItemModel::rowCount(const QModelIndex &parent ) const
{
    return parent.isValid() || !snap_ ? 0 : static_cast<int>(snap_->shown.size());
}

int ItemModel::columnCount(const QModelIndex &parent ) const
{
    return parent.isValid() ? 0 : NameColumn() + 1;
}

QVariant ItemModel::data(const QModelIndex &idx, int role) const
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
    /* An icon cell has no text: the room the style keeps for one is not its width. */
    if (v.kind == CFA_BITMAPORICON || v.kind == 0)
        return {};
    return FormatField(v);
}

QVariant ItemModel::headerData(int section, Qt::Orientation o, int role) const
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

Qt::ItemFlags ItemModel::flags(const QModelIndex &idx) const
{
    return idx.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool ItemModel::SameRecords(const SnapshotData &a, const SnapshotData &b)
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
                const int s = std::min({r.width(), r.height(), kIconSize});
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

static void Quiet(QAbstractItemView *v)
{
    v->setSelectionMode(QAbstractItemView::NoSelection);
    v->setFocusPolicy(Qt::NoFocus);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

CnrFace::CnrFace(HWND hwnd, CnrFaceSource source, QWidget *parent)
    : QWidget(parent), hwnd_(hwnd), source_(std::move(source))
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
        /* The panes' viewports are the windows the container's geometry answers for: the
         * left one as wide as the split bar puts it, with no frame taking from its columns. */
        t->setFrameShape(QFrame::NoFrame);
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

    split_->installEventFilter(this);
    OfferMeasure(this, hwnd_, panes_[0]);
}

CnrFace::~CnrFace()
{
    if (source_.gone)
        source_.gone();
}

/* ---- what the face shows ---- */

void CnrFace::Swap(const Snapshot &s)
{
    model_.Swap(s);
    Layout(*s);
    FollowScroll(*s);
    FollowCursor();
}

ULONG CnrFace::ViewBits() const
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

void CnrFace::Layout(const SnapshotData &s)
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
            const int width = std::max<LONG>(1, col.width);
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
void CnrFace::ApplySplit()
{
    if (wantSplit_ <= 0 || split_->width() <= wantSplit_ || split_->sizes().value(0) == wantSplit_)
        return;
    split_->setSizes({wantSplit_, split_->width() - split_->handleWidth() - wantSplit_});
}

/* CM_SCROLLWINDOW moved the rows: the details view shows them where the container's row
 * geometry says they are. Scrolling by the user stays the view's own. */
void CnrFace::FollowScroll(const SnapshotData &s)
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

std::vector<QAbstractItemView *> CnrFace::Views() const { return {list_, panes_[0], panes_[1]}; }

/* The view and row under a point of the face (Qt coordinates). */
int CnrFace::RowAt(QPoint facePos) const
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

int CnrFace::CursorRow() const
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

/* To the window core, which hands it to the container or keeps it for the follower; the
 * display never waits for a worker that holds the container. */
void CnrFace::Send(const UserInput &in)
{
    if (source_.input)
        source_.input(in, model_.rowCount());
}

void CnrFace::Click(int row, Qt::KeyboardModifiers mods)
{
    UserInput in;
    in.kind = UserInput::kClick;
    in.record = model_.RecordOf(row);
    in.ctrl = (mods & Qt::ControlModifier) != 0;
    in.shift = (mods & Qt::ShiftModifier) != 0;
    if (in.record != nullptr)
        Send(in);
}

int CnrFace::PageRows() const
{
    for (QAbstractItemView *v : Views())
        if (v->isVisible())
            return std::max(1, v->viewport()->height() / kRowHeight - 1);
    return 1;
}

/* The cursor follows the keyboard; with single and extended selection the selection goes
 * with it (Shift extends it from the anchor). Nothing happens at either end. */
void CnrFace::keyPressEvent(QKeyEvent *e)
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
void CnrFace::FollowCursor()
{
    if (!followCursor_)
        return;
    if (source_.inputPending && source_.inputPending())
        return;
    followCursor_ = false;
    const int row = CursorRow();
    if (row < 0)
        return;
    for (QAbstractItemView *v : Views())
        if (v->isVisible())
            v->scrollTo(model_.index(row, 0));
}

void CnrFace::mousePressEvent(QMouseEvent *e)
{
    setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton)
        Click(RowAt(e->position().toPoint()), e->modifiers());
}

void CnrFace::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    UserInput in;
    in.kind = UserInput::kEnter;
    in.record = model_.RecordOf(RowAt(e->position().toPoint()));
    Send(in);
}

/* Clicks on the views' viewports are the face's own. */
bool CnrFace::eventFilter(QObject *obj, QEvent *ev)
{
    if (obj == split_) {
        /* After the splitter has shared out its new width. */
        if (ev->type() == QEvent::Resize || ev->type() == QEvent::Show)
            QMetaObject::invokeMethod(this, [this] { ApplySplit(); }, Qt::QueuedConnection);
        /* The face's font reaches the panes through the splitter: the container lays the
         * columns out again with it. */
        if (ev->type() == QEvent::FontChange || ev->type() == QEvent::StyleChange)
            OfferMeasure(this, hwnd_, panes_[0]);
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

CnrFace *CnrFaceOf(HWND hwnd)
{
    return dynamic_cast<CnrFace *>(FaceOf(hwnd));
}

bool CreateCnrFace(HWND hwnd, const CREATESTRUCT &cs, CnrFaceSource source,
                   const Snapshot &first)
{
    auto *face = new CnrFace(hwnd, std::move(source), ParentFaceOf(hwnd));
    if (first)
        face->Swap(first);
    if (!BindFace(hwnd, face, FaceOptions{})) {
        delete face;
        return false;
    }
    SetFaceRect(hwnd, cs.x, cs.y, cs.cx, cs.cy);
    return true;
}

bool ShowCnrSnapshot(HWND hwnd, const Snapshot &s)
{
    CnrFace *f = CnrFaceOf(hwnd);
    if (f == nullptr)
        return false;
    f->Swap(s);
    return true;
}

PMINIRECORDCORE CnrFaceRecordAt(HWND hwnd, LONG x, LONG y)
{
    CnrFace *f = CnrFaceOf(hwnd);
    if (f == nullptr)
        return nullptr;
    return f->Model().RecordOf(f->RowAt(QPoint(x, f->height() - 1 - y)));
}

} // namespace pm::cnr
