/* The notebook: a row of major tabs, a row of minor tabs for the section on top, the page
 * area, and a status line with the page buttons.
 *
 * The pages live in the widget, on the display thread. Page windows are not children of the
 * page area widget: their faces stay children of the notebook's face, as their windows are
 * children of the notebook, and are laid over the page area. A page window is shown exactly
 * while its page is on top, through its WS_VISIBLE style, so that the window's own view of
 * itself agrees with what the user sees.
 *
 * A turn the user asks for must wait for the owner's answer to BKN_PAGESELECTEDPENDING, and
 * the display thread never waits for another thread because of the user's input. A courier
 * thread therefore asks the owner and posts the answer back to the notebook, which turns then
 * unless another turn has happened meanwhile (the owner turning elsewhere while asked). */
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/pmbook.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QTabBar>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pm {
namespace {

constexpr ULONG kWindowData = 4; /* QWL_USER, as every control has */
/* The courier's answer to a turn the user asked for: mp1 the turn's number, mp2 the page to
 * turn to (0: the owner stopped the turn). Private to the control. */
constexpr ULONG kTurnAnswered = 0x036F;
/* The owner's answer to a turn a thread asked for, sent by that thread: as kTurnAnswered, and
 * the turn is told to the owner before the thread's send returns. */
constexpr ULONG kTurnDecided = 0x036E;

/* ---- the courier ---------------------------------------------------------------------- */

struct TurnQuestion {
    HWND book = NULLHANDLE;
    HWND owner = NULLHANDLE;
    USHORT id = 0;
    ULONG serial = 0;
    ULONG cur = 0, next = 0;
};

/* One thread for the process, started with the first question: asks owners on behalf of the
 * display thread. It never ends; process end does not wait for it. */
class Courier {
public:
    static Courier &Instance()
    {
        static Courier *c = new Courier; /* lives as long as its thread */
        return *c;
    }

    void Ask(const TurnQuestion &q)
    {
        std::lock_guard lk(mu_);
        if (!started_) {
            std::thread([this] { Run(); }).detach();
            started_ = true;
        }
        questions_.push_back(q);
        cv_.notify_one();
    }

private:
    void Run()
    {
        for (;;) {
            TurnQuestion q;
            {
                std::unique_lock lk(mu_);
                cv_.wait(lk, [this] { return !questions_.empty(); });
                q = questions_.front();
                questions_.pop_front();
            }
            PAGESELECTNOTIFY n{q.book, q.cur, q.next};
            WinSendMsg(q.owner, WM_CONTROL, MPFROM2SHORT(q.id, BKN_PAGESELECTEDPENDING), &n);
            WinPostMsg(q.book, kTurnAnswered, MPFROMLONG(q.serial), MPFROMLONG(n.ulPageIdNew));
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<TurnQuestion> questions_;
    bool started_ = false;
};

/* ---- the widget ----------------------------------------------------------------------- */

struct Page {
    ULONG id = 0;
    USHORT style = 0;
    std::string tabText;
    std::string statusText;
    HWND hwnd = NULLHANDLE;
    ULONG data = 0;
};

/* A tab row whose clicks ask for a turn instead of changing the tab themselves: the
 * notebook decides, after asking its owner, and then shows the page on top. */
class TabRow : public QTabBar {
public:
    TabRow(QWidget *parent, std::function<void(ULONG)> clicked)
        : QTabBar(parent), clicked_(std::move(clicked))
    {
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
        const bool vertical = shape() == QTabBar::RoundedEast || shape() == QTabBar::RoundedWest;
        QTabBar probe; /* the thickness a tab of this font and shape has */
        probe.setShape(shape());
        probe.setFont(font());
        probe.addTab(QStringLiteral("Xg"));
        const int natural = vertical ? probe.sizeHint().width() : probe.sizeHint().height();
        if (vertical)
            setMinimumWidth(std::max(minimum_.width(), natural));
        else
            setMinimumHeight(std::max(minimum_.height(), natural));
        updateGeometry();
    }
    ULONG PageAt(int index) const { return tabData(index).toUInt(); }
    int IndexOf(ULONG page) const
    {
        for (int i = 0; i < count(); ++i)
            if (PageAt(i) == page)
                return i;
        return -1;
    }

protected:
    QSize tabSizeHint(int index) const override
    {
        return QTabBar::tabSizeHint(index).expandedTo(minimum_);
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        const int i = tabAt(e->position().toPoint());
        if (e->button() == Qt::LeftButton && i >= 0)
            clicked_(PageAt(i));
    }

private:
    std::function<void(ULONG)> clicked_;
    QSize minimum_;
};

class Notebook : public QWidget {
public:
    Notebook(HWND hwnd, ULONG style) : hwnd_(hwnd), style_(style)
    {
        setFocusPolicy(Qt::StrongFocus);
        auto ask = [this](ULONG page) { RequestTurn(page); };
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
        major_->Reserve();
        minor_->Reserve();
        /* The tab rows are as thick as their tabs; the page area takes the rest. */
        major_->setSizePolicy(major_->shape() == QTabBar::RoundedEast ||
                                      major_->shape() == QTabBar::RoundedWest
                                  ? QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding)
                                  : QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
        minor_->setSizePolicy(minor_->shape() == QTabBar::RoundedEast
                                  ? QSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding)
                                  : QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed));
        ShowTop();
        /* The first page area is no change of its size. */
        lastArea_ = area_->size();
        sizeKnown_ = true;
    }

    /* ---- pages ---- */

    Page *Find(ULONG id)
    {
        auto it = std::find_if(pages_.begin(), pages_.end(), [id](const Page &p) { return p.id == id; });
        return it == pages_.end() ? nullptr : &*it;
    }
    int IndexOf(ULONG id) const
    {
        for (size_t i = 0; i < pages_.size(); ++i)
            if (pages_[i].id == id)
                return static_cast<int>(i);
        return -1;
    }

    ULONG Insert(ULONG ref, USHORT style, USHORT order)
    {
        size_t pos;
        const int at = IndexOf(ref);
        switch (order) {
        case BKA_FIRST: pos = 0; break;
        case BKA_LAST: pos = pages_.size(); break;
        case BKA_NEXT:
            if (at < 0)
                return 0;
            pos = static_cast<size_t>(at) + 1;
            break;
        case BKA_PREV:
            if (at < 0)
                return 0;
            pos = static_cast<size_t>(at);
            break;
        default: return 0;
        }
        Page p;
        p.id = ++lastId_;
        p.style = style;
        pages_.insert(pages_.begin() + static_cast<std::ptrdiff_t>(pos), p);
        /* The first page comes on top by itself: there is nothing to turn away from. */
        if (top_ == 0)
            top_ = p.id;
        ShowTop();
        return p.id;
    }

    bool Delete(ULONG id, USHORT how)
    {
        std::vector<ULONG> gone;
        if (how == BKA_ALL) {
            for (const Page &p : pages_)
                gone.push_back(p.id);
        } else {
            const int at = IndexOf(id);
            if (at < 0)
                return false;
            gone.push_back(id);
            if (how == BKA_TAB && (pages_[static_cast<size_t>(at)].style & BKA_MAJOR))
                for (size_t i = static_cast<size_t>(at) + 1;
                     i < pages_.size() && !(pages_[i].style & BKA_MAJOR); ++i)
                    gone.push_back(pages_[i].id);
        }
        for (ULONG g : gone) {
            const int at = IndexOf(g);
            const Page p = pages_[static_cast<size_t>(at)];
            if (top_ == g) {
                /* The page after it comes on top, or the one before at the end. */
                const size_t i = static_cast<size_t>(at);
                top_ = i + 1 < pages_.size() ? pages_[i + 1].id : i > 0 ? pages_[i - 1].id : 0;
            }
            pages_.erase(pages_.begin() + at);
            if (p.hwnd != NULLHANDLE && WinIsWindow(NULLHANDLE, p.hwnd))
                SetWindowShown(p.hwnd, false);
            DELETENOTIFY n{hwnd_, p.hwnd, p.data};
            NotifyOwnerWith(hwnd_, WM_CONTROL, MPFROM2SHORT(Id(), BKN_PAGEDELETED), n, false);
        }
        ShowTop();
        return true;
    }

    ULONG QueryId(ULONG ref, USHORT order, USHORT kind) const
    {
        auto fits = [kind](const Page &p) { return kind == 0 || (p.style & kind) != 0; };
        const int n = static_cast<int>(pages_.size());
        switch (order) {
        case BKA_TOP: return top_;
        case BKA_FIRST:
            for (int i = 0; i < n; ++i)
                if (fits(pages_[static_cast<size_t>(i)]))
                    return pages_[static_cast<size_t>(i)].id;
            return 0;
        case BKA_LAST:
            for (int i = n - 1; i >= 0; --i)
                if (fits(pages_[static_cast<size_t>(i)]))
                    return pages_[static_cast<size_t>(i)].id;
            return 0;
        case BKA_NEXT:
        case BKA_PREV: {
            const int at = IndexOf(ref);
            if (at < 0)
                return 0;
            const int step = order == BKA_NEXT ? 1 : -1;
            for (int i = at + step; i >= 0 && i < n; i += step)
                if (fits(pages_[static_cast<size_t>(i)]))
                    return pages_[static_cast<size_t>(i)].id;
            return 0;
        }
        default: return 0;
        }
    }

    ULONG Count(ULONG from, USHORT kind) const
    {
        int at = from == 0 ? 0 : IndexOf(from);
        if (at < 0)
            return 0;
        ULONG n = 0;
        for (size_t i = static_cast<size_t>(at); i < pages_.size(); ++i) {
            if (i > static_cast<size_t>(at) && kind != BKA_END && (pages_[i].style & kind))
                break;
            ++n;
        }
        return n;
    }

    bool SetTabText(ULONG id, const char *text)
    {
        Page *p = Find(id);
        if (p == nullptr)
            return false;
        p->tabText = text ? text : "";
        ShowTop();
        return true;
    }
    bool SetStatusText(ULONG id, const char *text)
    {
        Page *p = Find(id);
        if (p == nullptr)
            return false;
        p->statusText = text ? text : "";
        ShowTop();
        return true;
    }

    bool SetPageWindow(ULONG id, HWND page)
    {
        Page *p = Find(id);
        if (p == nullptr || (page != NULLHANDLE && !WinIsWindow(NULLHANDLE, page)))
            return false;
        if (p->hwnd != NULLHANDLE && p->hwnd != page && WinIsWindow(NULLHANDLE, p->hwnd))
            SetWindowShown(p->hwnd, false);
        p->hwnd = page;
        if (page != NULLHANDLE && WinQueryWindow(page, QW_PARENT) != hwnd_)
            WinSetParent(page, hwnd_, FALSE);
        ShowTop();
        return true;
    }

    void SetDimensions(USHORT which, int cx, int cy)
    {
        const QSize s(std::max(cx, 0), std::max(cy, 0));
        if (which == BKA_MAJORTAB)
            major_->SetMinimum(s);
        else if (which == BKA_MINORTAB)
            minor_->SetMinimum(s);
        else if (which == BKA_PAGEBUTTON) {
            prev_->setFixedSize(s);
            next_->setFixedSize(s);
        }
        PlacePages();
    }

    /* ---- turning ---- */

    /* A turn by a message of a thread: the owner is asked and told before that thread's send
     * returns. An owner of another thread is asked by the thread that asked for the turn, once
     * this message is answered: the display thread does not wait for a window thread. */
    bool TurnTo(ULONG id)
    {
        if (Find(id) == nullptr)
            return false;
        if (id == top_)
            return true;
        const ULONG serial = ++serial_;
        const HWND owner = WinQueryWindow(hwnd_, QW_OWNER);
        if (owner != NULLHANDLE && WindowThread(owner) != CurrentTid()) {
            const HWND book = hwnd_;
            const USHORT ctlId = Id();
            const ULONG current = top_;
            const bool deferred = DeferToSender([=] {
                PAGESELECTNOTIFY n{book, current, id};
                WinSendMsg(owner, WM_CONTROL, MPFROM2SHORT(ctlId, BKN_PAGESELECTEDPENDING), &n);
                WinSendMsg(book, kTurnDecided, MPFROMLONG(serial), MPFROMLONG(n.ulPageIdNew));
            });
            if (!deferred) /* the display's own doing: asked and told as for the user */
                Courier::Instance().Ask({hwnd_, owner, ctlId, serial, current, id});
            return true;
        }
        PAGESELECTNOTIFY n{hwnd_, top_, id};
        NotifyOwner(hwnd_, WM_CONTROL, MPFROM2SHORT(Id(), BKN_PAGESELECTEDPENDING), &n, false);
        Answered(serial, n.ulPageIdNew, false);
        return true;
    }

    /* A turn the user asked for: the courier asks the owner; Answered completes it. */
    void RequestTurn(ULONG id)
    {
        if (Find(id) == nullptr || id == top_)
            return;
        const HWND owner = WinQueryWindow(hwnd_, QW_OWNER);
        const ULONG serial = ++serial_;
        if (owner == NULLHANDLE) {
            Complete(id, true);
            return;
        }
        Courier::Instance().Ask({hwnd_, owner, Id(), serial, top_, id});
    }

    /* The owner's answer: nothing when it turned elsewhere while asked (the turn's number
     * moved on) or stopped the turn. */
    void Answered(ULONG serial, ULONG id, bool fromUser)
    {
        if (serial != serial_ || id == 0 || Find(id) == nullptr || id == top_)
            return;
        ++serial_;
        Complete(id, fromUser);
    }

    /* Page Down / Page Up and the page buttons: the page after or before the top page. */
    void TurnBy(int step)
    {
        const ULONG id = QueryId(top_, step > 0 ? BKA_NEXT : BKA_PREV, 0);
        if (id != 0)
            RequestTurn(id);
    }

    ULONG Top() const { return top_; }

    /* A page's tab in the notebook's own coordinates from the bottom left; false when the
     * tab is not shown. */
    bool TabRect(ULONG id, LONG &x, LONG &y, LONG &cx, LONG &cy)
    {
        for (TabRow *row : {major_, minor_}) {
            const int i = row->IndexOf(id);
            if (i < 0)
                continue;
            const QRect r(row->mapTo(this, row->tabRect(i).topLeft()), row->tabRect(i).size());
            x = r.x();
            y = height() - r.y() - r.height();
            cx = r.width();
            cy = r.height();
            return true;
        }
        return false;
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        PlacePages();
    }

    /* A click that reaches the notebook itself over a tab row (as one handed to the face
     * does) is that row's click. */
    void mousePressEvent(QMouseEvent *e) override
    {
        auto *row = dynamic_cast<TabRow *>(childAt(e->position().toPoint()));
        if (row == nullptr || e->button() != Qt::LeftButton)
            return;
        const int i = row->tabAt(row->mapFrom(this, e->position().toPoint()));
        if (i >= 0)
            RequestTurn(row->PageAt(i));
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
    USHORT Id() const { return WinQueryWindowUShort(hwnd_, QWS_ID); }

    void Complete(ULONG id, bool fromUser)
    {
        PAGESELECTNOTIFY n{hwnd_, top_, id};
        top_ = id;
        ShowTop();
        /* Posted, the owner reads its own copy later, perhaps after the notebook has gone. */
        NotifyOwnerWith(hwnd_, WM_CONTROL, MPFROM2SHORT(Id(), BKN_PAGESELECTED), n, fromUser);
    }

    /* The section of a page: its major page, or 0 before the first one. */
    ULONG SectionOf(ULONG id) const
    {
        ULONG major = 0;
        for (const Page &p : pages_) {
            if (p.style & BKA_MAJOR)
                major = p.id;
            if (p.id == id)
                return major;
        }
        return 0;
    }

    static void Fill(TabRow *row, const std::vector<const Page *> &pages, ULONG current)
    {
        const QSignalBlocker quiet(row);
        while (row->count() > static_cast<int>(pages.size()))
            row->removeTab(row->count() - 1);
        for (size_t i = 0; i < pages.size(); ++i) {
            const int idx = static_cast<int>(i);
            if (idx >= row->count())
                row->addTab(QString());
            row->setTabText(idx, ctl::MnemonicToQt(pages[i]->tabText));
            row->setTabData(idx, QVariant::fromValue(pages[i]->id));
        }
        const int cur = row->IndexOf(current);
        if (cur >= 0)
            row->setCurrentIndex(cur);
    }

    /* Everything the user sees follows the pages and the top page. */
    void ShowTop()
    {
        const ULONG section = SectionOf(top_);
        std::vector<const Page *> majors, minors;
        bool inSection = false;
        for (const Page &p : pages_) {
            if (p.style & BKA_MAJOR) {
                majors.push_back(&p);
                inSection = p.id == section;
            } else if ((p.style & BKA_MINOR) && inSection && section != 0) {
                minors.push_back(&p);
            }
        }
        Fill(major_, majors, section);
        Fill(minor_, minors, top_);

        const Page *top = Find(top_);
        status_->setText(top && (top->style & BKA_STATUSTEXTON) ? ctl::ToQt(top->statusText)
                                                                 : QString());
        const int at = IndexOf(top_);
        prev_->setEnabled(at > 0);
        next_->setEnabled(at >= 0 && at + 1 < static_cast<int>(pages_.size()));
        PlacePages();
    }

public:
    /* The page windows over the page area; only the top page's shown. */
    void PlacePages()
    {
        /* Laid out now: the page area must be right before a page window is placed on it,
         * whether or not the toolkit has got round to it (a hidden face, a resize in
         * progress). */
        if (layout() != nullptr) {
            layout()->activate();
            layout()->setGeometry(rect());
        }
        const QRect a = area_->geometry();
        const LONG x = a.x(), y = height() - a.y() - a.height();
        for (const Page &p : pages_) {
            if (p.hwnd == NULLHANDLE || !WinIsWindow(NULLHANDLE, p.hwnd))
                continue;
            if (p.id == top_) {
                if (p.style & BKA_AUTOPAGESIZE) {
                    SetFaceRect(p.hwnd, x, y, a.width(), a.height());
                } else {
                    LONG ox, oy, cx = 0, cy = 0;
                    QueryFaceRect(p.hwnd, ox, oy, cx, cy);
                    SetFaceRect(p.hwnd, x, y + a.height() - cy, cx, cy);
                }
                SetWindowShown(p.hwnd, true);
                if (QWidget *face = FaceOf(p.hwnd))
                    face->raise();
            } else {
                SetWindowShown(p.hwnd, false);
            }
        }
        if (sizeKnown_ && a.size() != lastArea_) {
            lastArea_ = a.size();
            NotifyOwner(hwnd_, WM_CONTROL, MPFROM2SHORT(Id(), BKN_NEWPAGESIZE),
                        MPFROMHWND(hwnd_), !ctl::InThreadMessage());
        }
    }

private:
    /* WS_VISIBLE of a page window, set here without a message to its thread: the display
     * thread does not wait for a page's thread. */
    static void SetWindowShown(HWND page, bool shown)
    {
        const ULONG style = WinQueryWindowULong(page, QWL_STYLE);
        const ULONG want = shown ? (style | WS_VISIBLE) : (style & ~WS_VISIBLE);
        if (want == style)
            return;
        WinSetWindowULong(page, QWL_STYLE, want);
        RefreshFaceState(page);
    }

    HWND hwnd_;
    ULONG style_;
    TabRow *major_ = nullptr;
    TabRow *minor_ = nullptr;
    QWidget *area_ = nullptr;
    QLabel *status_ = nullptr;
    QToolButton *prev_ = nullptr;
    QToolButton *next_ = nullptr;
    std::vector<Page> pages_;
    ULONG top_ = 0;
    ULONG lastId_ = 0;
    ULONG serial_ = 0;
    QSize lastArea_;
    bool sizeKnown_ = false;
};

Notebook *NotebookOf(HWND hwnd)
{
    return dynamic_cast<Notebook *>(FaceOf(hwnd));
}

/* A text into a BOOKTEXT: cut to the buffer, always terminated; answers the full length. */
MRESULT CopyText(const std::string &text, PBOOKTEXT out)
{
    if (out != nullptr && out->pString != nullptr && out->textLen > 0) {
        const size_t n = std::min<size_t>(text.size(), out->textLen - 1);
        std::memcpy(out->pString, text.data(), n);
        out->pString[n] = '\0';
    }
    return MRFROMLONG(static_cast<ULONG>(text.size()));
}

MRESULT EXPENTRY NotebookWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ctl::ThreadMessageScope scope;
    switch (msg) {
    case WM_CREATE: {
        const auto &cs = *static_cast<PCREATESTRUCT>(mp2);
        auto *w = new Notebook(hwnd, cs.flStyle);
        ctl::AttachWidget(hwnd, w, cs, {}, {});
        return nullptr;
    }
    case WM_CHAR: {
        const USHORT fs = SHORT1FROMMP(mp1);
        const USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
        if (vk == VK_PAGEUP || vk == VK_PAGEDOWN)
            return WidgetCharDefault(hwnd, mp1, mp2);
        return ctl::ControlChar(hwnd, mp1, mp2);
    }
    case WM_BUTTON1DOWN:
        return nullptr; /* the widget takes the click */
    default:
        break;
    }
    Notebook *nb = NotebookOf(hwnd);
    if (nb == nullptr)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const ULONG page = LONGFROMMP(mp1);
    switch (msg) {
    case BKM_INSERTPAGE:
        return MRFROMLONG(nb->Insert(page, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)));
    case BKM_DELETEPAGE:
        return MRFROMLONG(nb->Delete(page, SHORT1FROMMP(mp2)));
    case BKM_TURNTOPAGE:
        return MRFROMLONG(nb->TurnTo(page));
    case BKM_QUERYPAGECOUNT:
        return MRFROMLONG(nb->Count(page, SHORT1FROMMP(mp2)));
    case BKM_QUERYPAGEID:
        return MRFROMLONG(nb->QueryId(page, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)));
    case BKM_SETPAGEDATA:
        if (Page *p = nb->Find(page)) {
            p->data = LONGFROMMP(mp2);
            return MRFROMLONG(TRUE);
        }
        return nullptr;
    case BKM_QUERYPAGEDATA:
        if (Page *p = nb->Find(page))
            return MRFROMLONG(p->data);
        return nullptr;
    case BKM_SETPAGEWINDOWHWND:
        return MRFROMLONG(nb->SetPageWindow(page, HWNDFROMMP(mp2)));
    case BKM_QUERYPAGEWINDOWHWND:
        if (Page *p = nb->Find(page))
            return reinterpret_cast<MRESULT>(static_cast<uintptr_t>(p->hwnd));
        return nullptr;
    case BKM_SETTABTEXT:
        return MRFROMLONG(nb->SetTabText(page, static_cast<const char *>(PVOIDFROMMP(mp2))));
    case BKM_SETSTATUSLINETEXT:
        return MRFROMLONG(nb->SetStatusText(page, static_cast<const char *>(PVOIDFROMMP(mp2))));
    case BKM_QUERYTABTEXT:
        if (Page *p = nb->Find(page))
            return CopyText(p->tabText, static_cast<PBOOKTEXT>(PVOIDFROMMP(mp2)));
        return nullptr;
    case BKM_QUERYSTATUSLINETEXT:
        if (Page *p = nb->Find(page))
            return CopyText(p->statusText, static_cast<PBOOKTEXT>(PVOIDFROMMP(mp2)));
        return nullptr;
    case BKM_QUERYPAGESTYLE:
        if (Page *p = nb->Find(page))
            return MRFROMLONG(p->style);
        return nullptr;
    case BKM_SETDIMENSIONS:
        nb->SetDimensions(SHORT1FROMMP(mp2), SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(TRUE);
    case WM_SIZE:
        /* Also while the face is hidden, when the toolkit holds its resize events back. */
        nb->PlacePages();
        return nullptr;
    case kTurnAnswered:
        nb->Answered(LONGFROMMP(mp1), LONGFROMMP(mp2), true);
        return nullptr;
    case kTurnDecided:
        nb->Answered(LONGFROMMP(mp1), LONGFROMMP(mp2), false);
        return nullptr;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

/* Registers the notebook's class once, as one whose windows live on the display thread;
 * the layer's control registration calls it. Any thread. */
void RegisterNotebookClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WinRegisterClass(NULLHANDLE, WC_NOTEBOOK, NotebookWndProc, 0, kWindowData);
        SetClassOnDisplay(WC_NOTEBOOK);
    });
}

namespace testkit {

/* A page's tab, from the bottom left of the notebook; false when the page has no tab shown.
 * The page on top. Any thread. */
bool NotebookTabRect(HWND book, ULONG page, LONG *x, LONG *y, LONG *cx, LONG *cy)
{
    bool ok = false;
    RunOnDisplayThread([&] {
        Notebook *nb = NotebookOf(book);
        ok = nb != nullptr && nb->TabRect(page, *x, *y, *cx, *cy);
    });
    return ok;
}

ULONG NotebookTopPage(HWND book)
{
    ULONG top = 0;
    RunOnDisplayThread([&] {
        if (Notebook *nb = NotebookOf(book))
            top = nb->Top();
    });
    return top;
}

} // namespace testkit
} // namespace pm
