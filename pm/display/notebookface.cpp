/* The notebook's widget: tab rows whose clicks ask the core for a turn instead of changing
 * the tab themselves, the page area the page windows are laid over, and the status line
 * with the page buttons. */
#include "pm/display/notebookface.h"

#include "pm/display/controlface.h"
#include "pm/display/widgetwin.h"
#include "pm/win/pmbook.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>

namespace pm {
namespace {

// Shows a notebook whose state is kept by its owner. Looks come in through ShowNotebookLook and
// are spread over two TabRows, the status label and the page buttons; clicks and page keys go out
// through the NotebookFaceSource callbacks, and the tab on top follows with the next look. The
// free functions find the widget from its window handle and do nothing, or return false, when that
// window has no notebook face. Positions handed out are converted from the toolkit's top-left
// origin to a bottom-left one.
class TabRow : public QTabBar {
public:
    TabRow(QWidget *parent, std::function<void(ULONG)> clicked)
        : QTabBar(parent), clicked_(std::move(clicked))
    {
        // Clicking a tab leaves the focus where it was, so Page Up and Page Down keep reaching the
        // notebook.
        setFocusPolicy(Qt::NoFocus);
        setDrawBase(false);
        setExpanding(false);
        setUsesScrollButtons(true);
    }
    void SetMinimum(QSize s)
    {
        minimum_ = s;
        Reserve();
    }
    /* The row keeps its thickness without tabs, so that the page area does not change
     * when the sections on top have different minor tabs. */
    void Reserve()
    {
        // East and west rows run downwards, so their thickness is a width; for north and south
        // rows it is a height.
        const bool vertical = shape() == QTabBar::RoundedEast || shape() == QTabBar::RoundedWest;
        QTabBar probe; /* the thickness a tab of this font and shape has */
        probe.setShape(shape());
        probe.setFont(font());
        probe.addTab(QStringLiteral("Xg"));
        const int natural = vertical ? probe.sizeHint().width() : probe.sizeHint().height();
        // The larger of the requested and the natural thickness wins: a natural 24 with a
        // requested 10 reserves 24, with a requested 40 it reserves 40.
        if (vertical)
            setMinimumWidth(std::max(minimum_.width(), natural));
        else
            setMinimumHeight(std::max(minimum_.height(), natural));
        updateGeometry();
    }
    ULONG PageAt(int index) const { return tabData(index).toUInt(); }
    int IndexOf(ULONG page) const
    {
        // Tabs are found by the page number stored as their data, since positions shift whenever
        // the row is refilled. Without a match the answer is -1.
        for (int i = 0; i < count(); ++i)
            if (PageAt(i) == page)
                return i;
        return -1;
    }

    void Fill(const std::vector<NotebookTabLook> &tabs, ULONG current)
    {
        // Adding, removing and selecting tabs below would otherwise emit currentChanged for turns
        // nobody asked for.
        const QSignalBlocker quiet(this);
        // Existing tabs are reused in place. Going from five tabs to three removes indices 4 and 3
        // and rewrites 0 to 2; going from three to five rewrites 0 to 2 and appends two.
        while (count() > static_cast<int>(tabs.size()))
            removeTab(count() - 1);
        for (size_t i = 0; i < tabs.size(); ++i) {
            const int idx = static_cast<int>(i);
            if (idx >= count())
                addTab(QString());
            setTabText(idx, ctl::MnemonicToQt(tabs[i].text));
            setTabData(idx, QVariant::fromValue(tabs[i].page));
        }
        const int cur = IndexOf(current);
        // A page that has no tab in this row leaves the row's selection as it is.
        if (cur >= 0)
            setCurrentIndex(cur);
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        // Each dimension is raised on its own: a hint of 40 by 20 with a minimum of 10 by 30 gives
        // 40 by 30.
        return QTabBar::tabSizeHint(index).expandedTo(minimum_);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        const int i = tabAt(e->position().toPoint());
        // The base handler is deliberately not called, because it would select the tab before the
        // owner has agreed to the turn. A press beside the tabs gives index -1 and is dropped.
        if (e->button() == Qt::LeftButton && i >= 0)
            clicked_(PageAt(i));
    }

private:
    std::function<void(ULONG)> clicked_;
    QSize minimum_;
};

// Arranges the two rows, the page area and the bottom line, and turns user input into calls on
// source_. The page area is an empty placeholder: only its geometry matters, since page windows
// are placed over it.
class NotebookWidget : public QWidget {
public:
    NotebookWidget(ULONG style, NotebookFaceSource source) : source_(std::move(source))
    {
        setFocusPolicy(Qt::StrongFocus);
        auto ask = [this](ULONG page) {
            // Tested at the time of the click, so an owner may leave the callback unset.
            if (source_.tabClicked)
                source_.tabClicked(page);
        };
        major_ = new TabRow(this, ask);
        minor_ = new TabRow(this, ask);
        area_ = new QWidget(this);
        area_->setMinimumSize(1, 1);
        status_ = new QLabel(this);
        status_->setAlignment((style & BKS_STATUSTEXTCENTER)  ? Qt::AlignCenter
                              : (style & BKS_STATUSTEXTRIGHT) ? Qt::AlignRight | Qt::AlignVCenter
                                                              : Qt::AlignLeft | Qt::AlignVCenter);
        prev_ = new QToolButton(this);
        prev_->setArrowType(Qt::LeftArrow);
        prev_->setFocusPolicy(Qt::NoFocus);
        next_ = new QToolButton(this);
        next_->setArrowType(Qt::RightArrow);
        next_->setFocusPolicy(Qt::NoFocus);
        QObject::connect(prev_, &QToolButton::clicked, this, [this] { TurnBy(-1); });
        QObject::connect(next_, &QToolButton::clicked, this, [this] { TurnBy(+1); });

        auto *bottom = new QHBoxLayout;
        bottom->setContentsMargins(0, 0, 0, 0);
        bottom->addWidget(status_, 1);
        bottom->addWidget(prev_);
        bottom->addWidget(next_);

        /* Major tabs on the side the style says (right without one), minor tabs along the
         * edge next to it. */
        auto *grid = new QGridLayout(this);
        grid->setContentsMargins(2, 2, 2, 2);
        grid->setSpacing(0);
        // Top or bottom majors use grid rows 0 to 3: majors in 0 or 2, the area in 1, the bottom
        // line in 3. The unused row of the two takes no space. If both bits are set, top wins.
        if (style & (BKS_MAJORTABTOP | BKS_MAJORTABBOTTOM)) {
            const bool top = (style & BKS_MAJORTABTOP) != 0;
            major_->setShape(top ? QTabBar::RoundedNorth : QTabBar::RoundedSouth);
            minor_->setShape(QTabBar::RoundedEast);
            grid->addWidget(major_, top ? 0 : 2, 0);
            grid->addWidget(area_, 1, 0);
            grid->addWidget(minor_, 1, 1);
            grid->addLayout(bottom, 3, 0, 1, 2);
            grid->setRowStretch(1, 1);
            grid->setColumnStretch(0, 1);
        } else {
            // Side majors swap the two columns, so the area is in column 1 for left and in column
            // 0 for right. The minor row always shares the area's column, and only the area's row
            // and column stretch.
            const bool left = (style & BKS_MAJORTABLEFT) != 0;
            major_->setShape(left ? QTabBar::RoundedWest : QTabBar::RoundedEast);
            minor_->setShape(QTabBar::RoundedSouth);
            grid->addWidget(major_, 0, left ? 0 : 1);
            grid->addWidget(area_, 0, left ? 1 : 0);
            grid->addWidget(minor_, 1, left ? 1 : 0);
            grid->addLayout(bottom, 2, 0, 1, 2);
            grid->setRowStretch(0, 1);
            grid->setColumnStretch(left ? 1 : 0, 1);
        }
        // Must follow setShape, because the shape decides whether a width or a height is reserved.
        major_->Reserve();
        minor_->Reserve();
        /* The tab rows are as thick as their tabs; the page area takes the rest. */
        major_->setSizePolicy(major_->shape() == QTabBar::RoundedEast ||
                                      major_->shape() == QTabBar::RoundedWest
                                  ? QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding)
                                  : QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
        // Only the east shape is tested, since the layouts above give the minor row either east or
        // south.
        minor_->setSizePolicy(minor_->shape() == QTabBar::RoundedEast
                                  ? QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding)
                                  : QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
        /* No pages yet: nothing to turn to. The first page area is no change of its size. */
        prev_->setEnabled(false);
        next_->setEnabled(false);
        LayOutNow();
        lastArea_ = area_->size();
    }

    void Show(const NotebookLook &look)
    {
        major_->Fill(look.majors, look.majorOnTop);
        minor_->Fill(look.minors, look.minorOnTop);
        status_->setText(ctl::ToQt(look.status));
        prev_->setEnabled(look.previous);
        next_->setEnabled(look.next);
    }

    void SetDimensions(USHORT which, LONG cx, LONG cy)
    {
        // Negative sizes are clamped, so -5 by 20 becomes 0 by 20. For a tab, 0 leaves the natural
        // size in force.
        const QSize s(std::max<int>(cx, 0), std::max<int>(cy, 0));
        if (which == BKA_MAJORTAB)
            major_->SetMinimum(s);
        else if (which == BKA_MINORTAB)
            minor_->SetMinimum(s);
        else if (which == BKA_PAGEBUTTON) {
            prev_->setFixedSize(s);
            next_->setFixedSize(s);
        }
    }

    QRect Area(bool *resized)
    {
        // Reading the geometry without this could return the place from before a resize or a new
        // tab minimum.
        LayOutNow();
        const QRect a = area_->geometry();
        if (resized != nullptr)
            *resized = a.size() != lastArea_;
        // Updated even when the caller passes null for resized, so such a call uses up the change:
        // the next caller is told false unless the size has changed again.
        lastArea_ = a.size();
        return a;
    }

    bool TabRect(ULONG page, QRect &out) const
    {
        // The major row is searched first, so a page with a tab in both rows gets its major tab's
        // rectangle.
        for (TabRow *row : {major_, minor_}) {
            const int i = row->IndexOf(page);
            if (i < 0)
                continue;
            // tabRect counts from the row's own corner; mapTo moves it into the notebook's
            // coordinates.
            out = QRect(row->mapTo(this, row->tabRect(i).topLeft()), row->tabRect(i).size());
            return true;
        }
        return false;
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        if (source_.resized)
            source_.resized();
    }

    /* A click that reaches the notebook itself over a tab row (as one handed to the face
     * does) is that row's click. */
    void mousePressEvent(QMouseEvent *e) override
    {
        // A press over the page area, the label or a button gives no TabRow and is ignored.
        // Presses delivered straight to a row are handled there and stay accepted, so they do not
        // arrive here a second time.
        auto *row = dynamic_cast<TabRow *>(childAt(e->position().toPoint()));
        if (row == nullptr || e->button() != Qt::LeftButton)
            return;
        const int i = row->tabAt(row->mapFrom(this, e->position().toPoint()));
        if (i >= 0 && source_.tabClicked)
            source_.tabClicked(row->PageAt(i));
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_PageDown)
            TurnBy(+1);
        else if (e->key() == Qt::Key_PageUp)
            TurnBy(-1);
        else
            QWidget::keyPressEvent(e);
    }

private:
    // Page buttons and page keys meet here. Nothing is turned locally; the owner gets only the
    // direction.
    void TurnBy(int step)
    {
        if (source_.turnBy)
            source_.turnBy(step);
    }

    void LayOutNow()
    {
        if (layout() != nullptr) {
            layout()->activate();
            // A hidden widget gets its resize event late, so activating the layout alone could
            // keep old positions; setting the geometry places the children for the current size.
            layout()->setGeometry(rect());
        }
    }

    NotebookFaceSource source_;
    TabRow *major_ = nullptr;
    TabRow *minor_ = nullptr;
    QWidget *area_ = nullptr;
    QLabel *status_ = nullptr;
    QToolButton *prev_ = nullptr;
    QToolButton *next_ = nullptr;
    // The area size last reported by Area(), started in the constructor, against which the next
    // call is compared.
    QSize lastArea_;
};

NotebookWidget *NotebookOf(HWND hwnd)
{
    return dynamic_cast<NotebookWidget *>(FaceOf(hwnd));
}

} // namespace

bool CreateNotebookFace(HWND hwnd, const CREATESTRUCT &cs, NotebookFaceSource source)
{
    auto *w = new NotebookWidget(cs.flStyle, std::move(source));
    if (!BindFace(hwnd, w, FaceOptions{})) {
        // A failed bind leaves the widget owned here, so it has to be deleted before reporting
        // failure.
        delete w;
        return false;
    }
    SetFaceRect(hwnd, cs.x, cs.y, cs.cx, cs.cy);
    return true;
}

void ShowNotebookLook(HWND hwnd, const NotebookLook &look)
{
    if (NotebookWidget *w = NotebookOf(hwnd))
        w->Show(look);
}

void SetNotebookDimensions(HWND hwnd, USHORT which, LONG cx, LONG cy)
{
    if (NotebookWidget *w = NotebookOf(hwnd))
        w->SetDimensions(which, cx, cy);
}

bool NotebookPageArea(HWND hwnd, LONG &x, LONG &y, LONG &cx, LONG &cy, bool *resized)
{
    NotebookWidget *w = NotebookOf(hwnd);
    if (w == nullptr)
        return false;
    const QRect a = w->Area(resized);
    x = a.x();
    // Flips the origin: in a notebook 200 high, an area starting 20 from the top and 150 high gets
    // y = 200 - 20 - 150 = 30.
    y = w->height() - a.y() - a.height();
    cx = a.width();
    cy = a.height();
    return true;
}

bool NotebookTabRect(HWND hwnd, ULONG page, LONG &x, LONG &y, LONG &cx, LONG &cy)
{
    NotebookWidget *w = NotebookOf(hwnd);
    QRect r;
    // On failure the output coordinates are left untouched.
    if (w == nullptr || !w->TabRect(page, r))
        return false;
    x = r.x();
    y = w->height() - r.y() - r.height();
    cx = r.width();
    cy = r.height();
    return true;
}

void RaisePageFace(HWND page)
{
    if (QWidget *face = FaceOf(page))
        face->raise();
}

} // namespace pm
