/* The notebook inside the settings dialog of the resource library, built as the settings
 * dialog builds it: two major pages and four minor ones, tab and status texts, tab
 * dimensions, a page dialog as page window. Pages are turned by message and by the user's
 * clicks and keys, with the notifications in order; the second major page has no window and
 * its owner turns away from it before it is ever on top. */
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/pmbook.h"
#include "pm/win/resource.h"
#include "pm/win/win_internal.h"
#include "tests/kit/faces.h"
#include "tests/kit/notebooks.h"
#include "resources/ids.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pm {
void RegisterNotebookClass();
} // namespace pm

using namespace std::chrono_literals;

namespace {

constexpr USHORT kNotebookId = 102;

struct Note {
    USHORT code;
    ULONG cur, next;
    bool operator==(const Note &) const = default;
};
std::vector<Note> g_notes;
/* The page on top whenever the owner heard of a turn. */
std::vector<ULONG> g_topsSeen;
/* What the owner does on BKN_PAGESELECTEDPENDING; may change the notice. */
std::function<void(PAGESELECTNOTIFY &)> g_onPending;

MRESULT EXPENTRY SettingsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == kNotebookId) {
        const USHORT code = SHORT2FROMMP(mp1);
        if (code == BKN_PAGESELECTEDPENDING || code == BKN_PAGESELECTED) {
            auto *n = static_cast<PAGESELECTNOTIFY *>(PVOIDFROMMP(mp2));
            g_notes.push_back({code, n->ulPageIdCur, n->ulPageIdNew});
            g_topsSeen.push_back(pm::testkit::NotebookTopPage(n->hwndBook));
            if (code == BKN_PAGESELECTEDPENDING && g_onPending)
                g_onPending(*n);
        }
        return nullptr;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

ULONG Send(HWND h, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr)
{
    return LONGFROMMR(WinSendMsg(h, msg, mp1, mp2));
}
MPARAM Id(ULONG page)
{
    return MPFROMLONG(page);
}

std::string Text(HWND book, ULONG msg, ULONG page, ULONG room = 64, ULONG *length = nullptr)
{
    std::string buf(room, '\xff');
    BOOKTEXT t{buf.data(), room};
    const ULONG n = Send(book, msg, Id(page), &t);
    if (length)
        *length = n;
    return buf.c_str();
}

class NotebookTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        CHAR fail[32];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod_), NO_ERROR);
        pm::RegisterNotebookClass();
    }
    static void TearDownTestSuite()
    {
        DosFreeModule(hmod_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    void SetUp() override
    {
        g_notes.clear();
        g_topsSeen.clear();
        g_onPending = nullptr;
        dlg_ = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, SettingsProc, hmod_, IDD_SETTINGS, nullptr);
        ASSERT_NE(dlg_, NULLHANDLE);
        book_ = WinWindowFromID(dlg_, kNotebookId);
        ASSERT_NE(book_, NULLHANDLE);
        Build();
    }
    void TearDown() override
    {
        g_onPending = nullptr;
        WinDestroyWindow(dlg_);
    }

    /* The settings dialog's notebook: pages 1 and 2 major at the end, 3 to 6 minor, each
     * after the one before; page 1 and the template pages have windows, page 2 none. */
    void Build()
    {
        Send(book_, BKM_SETDIMENSIONS, MPFROM2SHORT(80, 20), MPFROMSHORT(BKA_MAJORTAB));
        Send(book_, BKM_SETDIMENSIONS, MPFROM2SHORT(80, 20), MPFROMSHORT(BKA_MINORTAB));
        const USHORT style = BKA_AUTOPAGESIZE | BKA_STATUSTEXTON;
        const std::pair<const char *, const char *> texts[] = {
            {"~Allgemein", "Defaults"},         {"~Schablonen", "dummy"},
            {"~Neu", "Schablone f\x81r neue Nachrichten"}, {"~Antwort", "Antwort Schablone"},
            {"~Zitat", "Zitat Schablone"},      {"~Weiterleiten", "Weiterleiten Schablone"},
        };
        for (int i = 0; i < 6; ++i) {
            const ULONG page =
                i < 2 ? Send(book_, BKM_INSERTPAGE, Id(0),
                             MPFROM2SHORT(style | BKA_MAJOR, BKA_LAST))
                      : Send(book_, BKM_INSERTPAGE, Id(pages_.back()),
                             MPFROM2SHORT(style | BKA_MINOR, BKA_NEXT));
            ASSERT_NE(page, 0u);
            pages_.push_back(page);
            EXPECT_TRUE(Send(book_, BKM_SETSTATUSLINETEXT, Id(page), MPFROMP(texts[i].second)));
            EXPECT_TRUE(Send(book_, BKM_SETTABTEXT, Id(page), MPFROMP(texts[i].first)));
            if (i == 1)
                continue;
            const HWND w = WinLoadDlg(book_, book_, nullptr, hmod_, IDD_SETTINGSPAGE, nullptr);
            ASSERT_NE(w, NULLHANDLE);
            windows_.push_back(w);
            EXPECT_TRUE(Send(book_, BKM_SETPAGEWINDOWHWND, Id(page), MPFROMHWND(w)));
        }
    }
    ULONG P(int n) const { return pages_[static_cast<size_t>(n - 1)]; }
    HWND Window(int n) const { return windows_[static_cast<size_t>(n == 1 ? 0 : n - 2)]; }

    /* The settings dialog's answer to a turn to a page without a window. */
    void TurnAwayFromEmptyPages()
    {
        g_onPending = [this](PAGESELECTNOTIFY &n) {
            if (Send(book_, BKM_QUERYPAGEWINDOWHWND, Id(n.ulPageIdNew)) != 0)
                return;
            const ULONG after = Send(book_, BKM_QUERYPAGEID, Id(n.ulPageIdCur),
                                     MPFROM2SHORT(BKA_NEXT, BKA_MINOR));
            const ULONG to = after == n.ulPageIdCur
                                 ? Send(book_, BKM_QUERYPAGEID, Id(n.ulPageIdNew),
                                        MPFROM2SHORT(BKA_PREV, BKA_MAJOR))
                                 : Send(book_, BKM_QUERYPAGEID, Id(n.ulPageIdNew),
                                        MPFROM2SHORT(BKA_NEXT, BKA_MINOR));
            Send(book_, BKM_TURNTOPAGE, Id(to));
        };
    }

    /* Serves this thread's queue until pred holds (generous time-out). */
    static bool WaitFor(const std::function<bool()> &pred)
    {
        const auto until = std::chrono::steady_clock::now() + 10s;
        QMSG q;
        while (std::chrono::steady_clock::now() < until) {
            while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab_, &q);
            if (pred())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    /* Serves the queue a little longer, for notices that should not come. */
    static void Settle()
    {
        const auto until = std::chrono::steady_clock::now() + 100ms;
        QMSG q;
        while (std::chrono::steady_clock::now() < until) {
            while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab_, &q);
            std::this_thread::sleep_for(2ms);
        }
    }
    bool Selected(ULONG page) const
    {
        for (const Note &n : g_notes)
            if (n.code == BKN_PAGESELECTED && n.next == page)
                return true;
        return false;
    }
    void ClickTab(ULONG page)
    {
        LONG x = 0, y = 0, cx = 0, cy = 0;
        ASSERT_TRUE(pm::testkit::NotebookTabRect(book_, page, &x, &y, &cx, &cy));
        ASSERT_TRUE(pm::testkit::InjectClick(book_, 1, x + cx / 2, y + cy / 2, false));
    }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    static inline HMODULE hmod_ = NULLHANDLE;
    HWND dlg_ = NULLHANDLE;
    HWND book_ = NULLHANDLE;
    std::vector<ULONG> pages_;
    std::vector<HWND> windows_;
};

TEST_F(NotebookTest, StylesHaveTheResourceScriptsValues)
{
    const std::pair<const char *, ULONG> names[] = {
        {"BKS_BACKPAGESBR", BKS_BACKPAGESBR},     {"BKS_BACKPAGESTL", BKS_BACKPAGESTL},
        {"BKS_MAJORTABRIGHT", BKS_MAJORTABRIGHT}, {"BKS_MAJORTABLEFT", BKS_MAJORTABLEFT},
        {"BKS_MAJORTABTOP", BKS_MAJORTABTOP},     {"BKS_MAJORTABBOTTOM", BKS_MAJORTABBOTTOM},
        {"BKS_ROUNDEDTABS", BKS_ROUNDEDTABS},     {"BKS_POLYGONTABS", BKS_POLYGONTABS},
        {"BKS_SPIRALBIND", BKS_SPIRALBIND},       {"BKS_STATUSTEXTRIGHT", BKS_STATUSTEXTRIGHT},
        {"BKS_STATUSTEXTCENTER", BKS_STATUSTEXTCENTER},
        {"BKS_TABTEXTRIGHT", BKS_TABTEXTRIGHT},   {"BKS_TABTEXTCENTER", BKS_TABTEXTCENTER},
    };
    for (const auto &[name, value] : names)
        EXPECT_EQ(pm::res::BuiltinValue(name), value) << name;
}

TEST_F(NotebookTest, PagesTextsAndWindowsAreAsBuilt)
{
    EXPECT_EQ(Send(book_, BKM_QUERYPAGECOUNT, Id(0), MPFROMSHORT(BKA_END)), 6u);
    EXPECT_EQ(Send(book_, BKM_QUERYPAGECOUNT, Id(P(2)), MPFROMSHORT(BKA_MAJOR)), 5u)
        << "the second major page and its section";
    EXPECT_EQ(Send(book_, BKM_QUERYPAGESTYLE, Id(P(3))),
              ULONG(BKA_AUTOPAGESIZE | BKA_STATUSTEXTON | BKA_MINOR));

    /* Order and kind lookups, as the settings dialog's page change uses them. */
    struct Case {
        ULONG ref;
        USHORT order, kind;
        ULONG want;
    } cases[] = {
        {0, BKA_FIRST, 0, P(1)},         {0, BKA_LAST, 0, P(6)},
        {0, BKA_TOP, 0, P(1)},           {0, BKA_FIRST, BKA_MINOR, P(3)},
        {0, BKA_LAST, BKA_MAJOR, P(2)},  {P(1), BKA_NEXT, 0, P(2)},
        {P(1), BKA_NEXT, BKA_MINOR, P(3)}, {P(2), BKA_NEXT, BKA_MINOR, P(3)},
        {P(4), BKA_PREV, BKA_MAJOR, P(2)}, {P(2), BKA_PREV, BKA_MAJOR, P(1)},
        {P(6), BKA_NEXT, 0, 0},          {P(1), BKA_PREV, 0, 0},
        {P(3), BKA_NEXT, BKA_MAJOR, 0},  {4711, BKA_NEXT, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Send(book_, BKM_QUERYPAGEID, Id(c.ref), MPFROM2SHORT(c.order, c.kind)), c.want)
            << "ref " << c.ref << " order " << c.order << " kind " << c.kind;

    /* Texts: whole, and cut to a small buffer with the full length answered. */
    EXPECT_EQ(Text(book_, BKM_QUERYTABTEXT, P(1)), "~Allgemein");
    EXPECT_EQ(Text(book_, BKM_QUERYSTATUSLINETEXT, P(3)), "Schablone f\x81r neue Nachrichten");
    ULONG length = 0;
    EXPECT_EQ(Text(book_, BKM_QUERYTABTEXT, P(6), 4, &length), "~We");
    EXPECT_EQ(length, 13u);

    /* Page windows: children of the notebook on this thread, only the top page's shown. */
    EXPECT_EQ(HWND(uintptr_t(WinSendMsg(book_, BKM_QUERYPAGEWINDOWHWND, Id(P(1)), nullptr))), Window(1));
    EXPECT_EQ(Send(book_, BKM_QUERYPAGEWINDOWHWND, Id(P(2))), 0u);
    EXPECT_EQ(WinQueryWindow(Window(1), QW_PARENT), book_);
    EXPECT_TRUE(WinIsWindowVisible(Window(1)));
    EXPECT_FALSE(WinIsWindowVisible(Window(3)));

    /* Tabs at least as large as asked; the minor tabs of a section only while it is on top. */
    LONG x, y, cx, cy;
    ASSERT_TRUE(pm::testkit::NotebookTabRect(book_, P(2), &x, &y, &cx, &cy));
    EXPECT_GE(cx, 80);
    EXPECT_GE(cy, 20);
    EXPECT_FALSE(pm::testkit::NotebookTabRect(book_, P(3), &x, &y, &cx, &cy));

    /* Unknown pages and references. */
    EXPECT_FALSE(Send(book_, BKM_SETTABTEXT, Id(4711), MPFROMP("x")));
    EXPECT_FALSE(Send(book_, BKM_SETPAGEWINDOWHWND, Id(4711), MPFROMHWND(Window(1))));
    EXPECT_FALSE(Send(book_, BKM_TURNTOPAGE, Id(4711)));
    EXPECT_EQ(Send(book_, BKM_INSERTPAGE, Id(4711), MPFROM2SHORT(BKA_MINOR, BKA_NEXT)), 0u);
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(NotebookTest, AutoSizedPageWindowsFillThePageAreaAndFollowIt)
{
    SWP book{}, page{};
    ASSERT_TRUE(WinQueryWindowPos(book_, &book));
    ASSERT_TRUE(WinQueryWindowPos(Window(1), &page));
    /* Inside the notebook, leaving room for the tabs and the status line, and most of it. */
    EXPECT_GE(page.x, 0);
    EXPECT_GE(page.y, 0);
    EXPECT_LE(page.x + page.cx, book.cx);
    EXPECT_LE(page.y + page.cy, book.cy);
    EXPECT_GT(page.cx, book.cx / 2);
    EXPECT_GT(page.cy, book.cy / 2);
    EXPECT_LT(page.cx, book.cx - 60) << "room for the major tabs on the right";

    ASSERT_TRUE(WinSetWindowPos(book_, NULLHANDLE, 0, 0, book.cx + 100, book.cy + 50, SWP_SIZE));
    SWP grown{};
    ASSERT_TRUE(WinQueryWindowPos(Window(1), &grown));
    EXPECT_EQ(grown.cx, page.cx + 100);
    EXPECT_EQ(grown.cy, page.cy + 50);

    /* A page that comes on top later gets the area as it is then. */
    ASSERT_TRUE(Send(book_, BKM_TURNTOPAGE, Id(P(5))));
    SWP other{};
    ASSERT_TRUE(WinQueryWindowPos(Window(5), &other));
    EXPECT_EQ(other.cx, grown.cx);
    EXPECT_EQ(other.cy, grown.cy);
}

TEST_F(NotebookTest, TurningByMessageAsksTellsAndMayBeStopped)
{
    ASSERT_TRUE(Send(book_, BKM_TURNTOPAGE, Id(P(4))));
    /* Both sent before the turn returned; the page was on top only after the question. */
    EXPECT_EQ(g_notes, (std::vector<Note>{{BKN_PAGESELECTEDPENDING, P(1), P(4)},
                                          {BKN_PAGESELECTED, P(1), P(4)}}));
    EXPECT_EQ(g_topsSeen, (std::vector<ULONG>{P(1), P(4)}));
    EXPECT_EQ(Send(book_, BKM_QUERYPAGEID, Id(0), MPFROM2SHORT(BKA_TOP, 0)), P(4));
    EXPECT_TRUE(WinIsWindowVisible(Window(4)));
    EXPECT_FALSE(WinIsWindowVisible(Window(1)));
    LONG x, y, cx, cy;
    ASSERT_TRUE(pm::testkit::NotebookTabRect(book_, P(4), &x, &y, &cx, &cy));
    EXPECT_GE(cx, 80);
    EXPECT_GE(cy, 20);

    /* The owner stops a turn: nothing changes, nothing more is said. */
    g_notes.clear();
    g_onPending = [](PAGESELECTNOTIFY &n) { n.ulPageIdNew = 0; };
    EXPECT_TRUE(Send(book_, BKM_TURNTOPAGE, Id(P(1))));
    EXPECT_EQ(g_notes, (std::vector<Note>{{BKN_PAGESELECTEDPENDING, P(4), P(1)}}));
    EXPECT_EQ(pm::testkit::NotebookTopPage(book_), P(4));
    EXPECT_TRUE(WinIsWindowVisible(Window(4)));

    /* Turning to the page on top is no turn. */
    g_notes.clear();
    EXPECT_TRUE(Send(book_, BKM_TURNTOPAGE, Id(P(4))));
    EXPECT_TRUE(g_notes.empty());
}

TEST_F(NotebookTest, PageWithoutWindowIsTurnedAwayFromBeforeItIsOnTop)
{
    TurnAwayFromEmptyPages();

    /* By message: from the first page to the second, which sends the owner on to the first
     * template page. */
    ASSERT_TRUE(Send(book_, BKM_TURNTOPAGE, Id(P(2))));
    EXPECT_EQ(g_notes, (std::vector<Note>{{BKN_PAGESELECTEDPENDING, P(1), P(2)},
                                          {BKN_PAGESELECTEDPENDING, P(1), P(3)},
                                          {BKN_PAGESELECTED, P(1), P(3)}}));
    EXPECT_EQ(pm::testkit::NotebookTopPage(book_), P(3));

    /* By the user's click on the second page's tab, from the first page again. */
    g_onPending = nullptr;
    ASSERT_TRUE(Send(book_, BKM_TURNTOPAGE, Id(P(1))));
    TurnAwayFromEmptyPages();
    g_notes.clear();
    g_topsSeen.clear();
    ClickTab(P(2));
    ASSERT_TRUE(WaitFor([&] { return Selected(P(3)); }));
    Settle();
    EXPECT_EQ(g_notes, (std::vector<Note>{{BKN_PAGESELECTEDPENDING, P(1), P(2)},
                                          {BKN_PAGESELECTEDPENDING, P(1), P(3)},
                                          {BKN_PAGESELECTED, P(1), P(3)}}));
    for (ULONG top : g_topsSeen)
        EXPECT_NE(top, P(2)) << "the empty page was on top";
    EXPECT_EQ(pm::testkit::NotebookTopPage(book_), P(3));
    EXPECT_TRUE(WinIsWindowVisible(Window(3)));
}

TEST_F(NotebookTest, UserTurnsPagesByTabsAndKeys)
{
    /* A major tab, then Page Down and Page Up; the selections are posted in order. */
    ClickTab(P(2));
    ASSERT_TRUE(WaitFor([&] { return Selected(P(2)); }));
    ASSERT_TRUE(pm::testkit::InjectKey(book_, VK_PAGEDOWN, 0, 0, false));
    ASSERT_TRUE(WaitFor([&] { return Selected(P(3)); }));
    ASSERT_TRUE(pm::testkit::InjectKey(book_, VK_PAGEUP, 0, 0, false));
    ASSERT_TRUE(WaitFor([&] { return g_notes.size() == 6; }));
    Settle();
    EXPECT_EQ(g_notes, (std::vector<Note>{{BKN_PAGESELECTEDPENDING, P(1), P(2)},
                                          {BKN_PAGESELECTED, P(1), P(2)},
                                          {BKN_PAGESELECTEDPENDING, P(2), P(3)},
                                          {BKN_PAGESELECTED, P(2), P(3)},
                                          {BKN_PAGESELECTEDPENDING, P(3), P(2)},
                                          {BKN_PAGESELECTED, P(3), P(2)}}));
    EXPECT_EQ(pm::testkit::NotebookTopPage(book_), P(2));
    EXPECT_FALSE(WinIsWindowVisible(Window(1)));
    EXPECT_FALSE(WinIsWindowVisible(Window(3)));

    /* A minor tab of the section on top. */
    g_notes.clear();
    ClickTab(P(5));
    ASSERT_TRUE(WaitFor([&] { return Selected(P(5)); }));
    EXPECT_TRUE(WinIsWindowVisible(Window(5)));
}

TEST_F(NotebookTest, DeletingPagesTellsTheOwnerAndKeepsAPageOnTop)
{
    std::vector<std::pair<HWND, ULONG>> deleted;
    static std::vector<std::pair<HWND, ULONG>> *sink;
    static PFNWP previous;
    sink = &deleted;
    struct Local {
        static MRESULT EXPENTRY Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
        {
            if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == BKN_PAGEDELETED) {
                auto *n = static_cast<DELETENOTIFY *>(PVOIDFROMMP(mp2));
                sink->push_back({n->hwndPage, n->ulAppPageData});
                return nullptr;
            }
            return previous(hwnd, msg, mp1, mp2);
        }
    };
    previous = WinSubclassWindow(dlg_, Local::Proc);
    ASSERT_NE(previous, nullptr);
    ASSERT_TRUE(Send(book_, BKM_SETPAGEDATA, Id(P(4)), MPFROMLONG(44)));
    ASSERT_TRUE(Send(book_, BKM_TURNTOPAGE, Id(P(4))));

    /* The page on top goes: the one after it comes on top, with its window shown. */
    ASSERT_TRUE(Send(book_, BKM_DELETEPAGE, Id(P(4)), MPFROMSHORT(BKA_SINGLE)));
    EXPECT_EQ(deleted, (std::vector<std::pair<HWND, ULONG>>{{Window(4), 44}}));
    EXPECT_EQ(pm::testkit::NotebookTopPage(book_), P(5));
    EXPECT_TRUE(WinIsWindowVisible(Window(5)));
    EXPECT_FALSE(WinIsWindowVisible(Window(4)));
    EXPECT_EQ(Send(book_, BKM_QUERYPAGEID, Id(P(3)), MPFROM2SHORT(BKA_NEXT, 0)), P(5));

    /* A major page with its tab: its whole section. */
    deleted.clear();
    ASSERT_TRUE(Send(book_, BKM_DELETEPAGE, Id(P(2)), MPFROMSHORT(BKA_TAB)));
    EXPECT_EQ(deleted.size(), 4u);
    EXPECT_EQ(Send(book_, BKM_QUERYPAGECOUNT, Id(0), MPFROMSHORT(BKA_END)), 1u);
    EXPECT_EQ(pm::testkit::NotebookTopPage(book_), P(1));
    EXPECT_TRUE(WinIsWindowVisible(Window(1)));

    ASSERT_TRUE(Send(book_, BKM_DELETEPAGE, Id(0), MPFROMSHORT(BKA_ALL)));
    EXPECT_EQ(Send(book_, BKM_QUERYPAGEID, Id(0), MPFROM2SHORT(BKA_TOP, 0)), 0u);
    EXPECT_FALSE(Send(book_, BKM_DELETEPAGE, Id(P(1)), MPFROMSHORT(BKA_SINGLE)));
    /* A new first page comes on top by itself. */
    const ULONG fresh = Send(book_, BKM_INSERTPAGE, Id(0), MPFROM2SHORT(BKA_MAJOR, BKA_FIRST));
    EXPECT_NE(fresh, 0u);
    EXPECT_EQ(pm::testkit::NotebookTopPage(book_), fresh);
}

} // namespace
