/* The notebook: a row of major tabs, a row of minor tabs for the section on top, the page
 * area, and a status line with the page buttons.
 *
 * The pages are the control's own, kept here on the display thread; its face
 * (pm/display/notebookface.h) shows the tabs and the status line it is given and hands back
 * the user's clicks and page keys. Page windows are not children of the page area: their
 * faces stay children of the notebook's face, as their windows are children of the notebook,
 * and are laid over the page area. A page window is shown exactly
 * while its page is on top, through its WS_VISIBLE style, so that the window's own view of
 * itself agrees with what the user sees.
 *
 * A turn the user asks for must wait for the owner's answer to BKN_PAGESELECTEDPENDING, and
 * the display thread never waits for another thread because of the user's input. A courier
 * thread therefore asks the owner and posts the answer back to the notebook, which turns then
 * unless another turn has happened meanwhile (the owner turning elsewhere while asked). */
#include "pm/display/notebookface.h"
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/pmbook.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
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

class Notebook {
public:
    Notebook(HWND hwnd, ULONG style) : hwnd_(hwnd), style_(style) {}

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
        SetNotebookDimensions(hwnd_, which, cx, cy);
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

    /* Everything the user sees follows the pages and the top page. */
    void ShowTop()
    {
        const ULONG section = SectionOf(top_);
        NotebookLook look;
        bool inSection = false;
        for (const Page &p : pages_) {
            if (p.style & BKA_MAJOR) {
                look.majors.push_back({p.id, p.tabText});
                inSection = p.id == section;
            } else if ((p.style & BKA_MINOR) && inSection && section != 0) {
                look.minors.push_back({p.id, p.tabText});
            }
        }
        look.majorOnTop = section;
        look.minorOnTop = top_;
        const Page *top = Find(top_);
        if (top && (top->style & BKA_STATUSTEXTON))
            look.status = top->statusText;
        const int at = IndexOf(top_);
        look.previous = at > 0;
        look.next = at >= 0 && at + 1 < static_cast<int>(pages_.size());
        ShowNotebookLook(hwnd_, look);
        PlacePages();
    }

public:
    /* The page windows over the page area; only the top page's shown. */
    void PlacePages()
    {
        /* Laid out now: the page area must be right before a page window is placed on it. */
        LONG x = 0, y = 0, cx = 0, cy = 0;
        bool resized = false;
        if (!NotebookPageArea(hwnd_, x, y, cx, cy, &resized))
            return;
        for (const Page &p : pages_) {
            if (p.hwnd == NULLHANDLE || !WinIsWindow(NULLHANDLE, p.hwnd))
                continue;
            if (p.id == top_) {
                if (p.style & BKA_AUTOPAGESIZE) {
                    SetFaceRect(p.hwnd, x, y, cx, cy);
                } else {
                    LONG ox, oy, pcx = 0, pcy = 0;
                    QueryFaceRect(p.hwnd, ox, oy, pcx, pcy);
                    SetFaceRect(p.hwnd, x, y + cy - pcy, pcx, pcy);
                }
                SetWindowShown(p.hwnd, true);
                RaisePageFace(p.hwnd);
            } else {
                SetWindowShown(p.hwnd, false);
            }
        }
        if (resized) {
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
    std::vector<Page> pages_;
    ULONG top_ = 0;
    ULONG lastId_ = 0;
    ULONG serial_ = 0;
};

/* The notebooks by window. Their windows live on the display thread, and so does all that
 * reads or changes them; the lock only keeps the table sound. */
struct Notebooks {
    std::mutex mu;
    std::unordered_map<HWND, std::shared_ptr<Notebook>> byWindow;
};
Notebooks &TheNotebooks()
{
    static Notebooks *n = new Notebooks; /* read by faces until the display ends */
    return *n;
}

std::shared_ptr<Notebook> NotebookOf(HWND hwnd)
{
    Notebooks &n = TheNotebooks();
    std::lock_guard lk(n.mu);
    auto it = n.byWindow.find(hwnd);
    return it == n.byWindow.end() ? nullptr : it->second;
}

bool Create(HWND hwnd, const CREATESTRUCT &cs)
{
    auto nb = std::make_shared<Notebook>(hwnd, cs.flStyle);
    {
        Notebooks &n = TheNotebooks();
        std::lock_guard lk(n.mu);
        n.byWindow[hwnd] = nb;
    }
    /* The face holds the notebook for as long as it may hand in input. */
    NotebookFaceSource source;
    source.tabClicked = [nb](ULONG page) { nb->RequestTurn(page); };
    source.turnBy = [nb](int step) { nb->TurnBy(step); };
    source.resized = [nb] { nb->PlacePages(); };
    return CreateNotebookFace(hwnd, cs, std::move(source));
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
    case WM_CREATE:
        Create(hwnd, *static_cast<PCREATESTRUCT>(mp2));
        return nullptr;
    case WM_DESTROY: {
        Notebooks &n = TheNotebooks();
        std::lock_guard lk(n.mu);
        n.byWindow.erase(hwnd);
        break;
    }
    case WM_CHAR: {
        const USHORT fs = SHORT1FROMMP(mp1);
        const USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
        if (vk == VK_PAGEUP || vk == VK_PAGEDOWN)
            return WidgetCharDefault(hwnd, mp1, mp2);
        return ctl::ControlChar(hwnd, mp1, mp2);
    }
    case WM_BUTTON1DOWN:
        return nullptr; /* the face takes the click */
    default:
        break;
    }
    const std::shared_ptr<Notebook> nb = NotebookOf(hwnd);
    if (!nb)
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

} // namespace pm
