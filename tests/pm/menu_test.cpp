/* Menus of the resource library, pop-up menus with their notifications, item messages, and
 * the system menu. */
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/menu_internal.h"
#include "pm/win/resource.h"
#include "pm/win/win_internal.h"
#include "resources/ids.h"

#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pm::testkit::QueryShownItem;

// The window is kept with each message because frame, client and owner all share OwnerProc, and
// several tests check which of them was addressed.
struct Event {
    HWND hwnd;
    ULONG msg;
    // For WM_INITMENU and WM_MENUEND lo is the menu's id, for the others checked here the item's
    // id. In WM_MENUSELECT a nonzero hi marks a real choice, and 0 a mere change of highlight.
    USHORT lo, hi; /* the halves of mp1 */
    MPARAM mp2;
};

/* What the owners heard, in order; the test thread is the owners' thread. */
std::vector<Event> g_events;
/* The answer to a choice (WM_MENUSELECT with its second half set). */
std::function<BOOL(USHORT id, HWND menu)> g_onChoice;
// Called while WM_INITMENU is being handled, with the id and window of the menu about to open, so
// a check mark set here is already visible when the menu shows.
std::function<void(USHORT id, HWND menu)> g_onInit;

// Only these messages are recorded. Everything else a window receives goes to the default
// procedure, so front(), back() and the counts on g_events are not disturbed by it.
bool Heard(ULONG msg)
{
    return msg == WM_INITMENU || msg == WM_MENUSELECT || msg == WM_MENUEND ||
           msg == WM_COMMAND || msg == WM_SYSCOMMAND || msg == WM_HELP;
}

MRESULT EXPENTRY OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (!Heard(msg))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // Recorded before the hooks run, so messages that a hook causes come after the one it answers.
    g_events.push_back({hwnd, msg, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1), mp2});
    if (msg == WM_INITMENU && g_onInit)
        g_onInit(SHORT1FROMMP(mp1), HWNDFROMMP(mp2));
    // The answer decides whether a choice goes through: TRUE ends the menu and lets the command
    // follow, FALSE keeps it open. A highlight change, or a choice with no hook installed, answers
    // TRUE, so tests without a hook see the ordinary course.
    if (msg == WM_MENUSELECT)
        return MRFROMLONG(SHORT2FROMMP(mp1) && g_onChoice ? g_onChoice(SHORT1FROMMP(mp1), HWNDFROMMP(mp2)) : TRUE);
    return nullptr;
}

// One anchor block, message queue and loaded library serve all tests of the suite, while each test
// gets a fresh owner window and an empty event list.
class MenuTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Set before WinInitialize, so whatever reads the locale from then on finds the same one
        // on every machine.
        setenv("LC_ALL", "C", 1);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        // The class has to exist before SetUp, which creates an owner of it for each test.
        WinRegisterClass(hab_, "MenuOwner", OwnerProc, 0, 0);
        CHAR fail[32];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod_), NO_ERROR);
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse order of their creation; the anchor block goes last because the
        // queue was made with it.
        DosFreeModule(hmod_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    void SetUp() override
    {
        // The events and both hooks are globals and outlive a test, so without this a hook from
        // the previous test would answer this one's menus.
        g_events.clear();
        g_onChoice = nullptr;
        g_onInit = nullptr;
        owner_ = WinCreateWindow(HWND_OBJECT, "MenuOwner", nullptr, 0, 0, 0, 0, 0, NULLHANDLE,
                                 HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(owner_, NULLHANDLE);
    }
    void TearDown() override { WinDestroyWindow(owner_); }

    /* Dispatches what was posted so far. */
    static void Pump()
    {
        // Tests call this before they look for WM_MENUEND or WM_COMMAND; the WM_INITMENU asks are
        // already in g_events when WinPopupMenu returns. Peeking with PM_REMOVE ends the loop on
        // an empty queue instead of waiting for a message.
        QMSG q;
        while (WinPeekMsg(hab_, &q, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }

    static std::vector<ULONG> Messages()
    {
        std::vector<ULONG> out;
        for (const Event &e : g_events)
            out.push_back(e.msg);
        return out;
    }

    // Finds the sub-menu window behind an item. TRUE in the second half lets the search go down
    // into sub-menus, and an unknown id gives NULLHANDLE.
    static HWND Sub(HWND menu, USHORT id)
    {
        MENUITEM mi{};
        if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), &mi))
            return NULLHANDLE;
        return mi.hwndSubMenu;
    }

    static inline HAB hab_ = NULLHANDLE;
    static inline HMQ hmq_ = NULLHANDLE;
    static inline HMODULE hmod_ = NULLHANDLE;
    HWND owner_ = NULLHANDLE;
    /* A deadlock fails the program instead of hanging the run. */
    testkit::Watchdog watchdog_{std::chrono::seconds(60)};
};

// The resource reader looks these names up as text, apart from the C++ constants. If the two
// disagreed, a menu would load with styles, attributes or keys other than those the code tests
// for.
TEST_F(MenuTest, ConstantsAreTheResourceScriptsValues)
{
    struct Case {
        const char *name;
        ULONG value;
    } cases[] = {
        {"MIS_TEXT", MIS_TEXT}, {"MIS_SEPARATOR", MIS_SEPARATOR}, {"MIS_SUBMENU", MIS_SUBMENU},
        {"MIS_SYSCOMMAND", MIS_SYSCOMMAND}, {"MIS_HELP", MIS_HELP}, {"MIS_STATIC", MIS_STATIC},
        {"MIS_BREAK", MIS_BREAK}, {"MIS_BITMAP", MIS_BITMAP}, {"MIS_OWNERDRAW", MIS_OWNERDRAW},
        {"MIS_MULTMENU", MIS_MULTMENU}, {"MIS_BUTTONSEPARATOR", MIS_BUTTONSEPARATOR},
        {"MIS_BREAKSEPARATOR", MIS_BREAKSEPARATOR}, {"MIS_GROUP", MIS_GROUP},
        {"MIS_SINGLE", MIS_SINGLE}, {"MIA_NODISMISS", MIA_NODISMISS}, {"MIA_FRAMED", MIA_FRAMED},
        {"MIA_CHECKED", MIA_CHECKED}, {"MIA_DISABLED", MIA_DISABLED}, {"MIA_HILITED", MIA_HILITED},
        {"VK_RIGHT", VK_RIGHT}, {"VK_SPACE", VK_SPACE}, {"VK_F1", VK_F1}, {"VK_DELETE", VK_DELETE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pm::res::BuiltinValue(c.name), c.value) << c.name;
}

TEST_F(MenuTest, LoadsTheLibrarysMenusWithTheirSubmenus)
{
    struct Case {
        ULONG id;
        // Items inside sub-menus are not counted: ID_READER has 5 items at the top, and all five
        // open sub-menus.
        USHORT count;               /* items at the top */
        std::vector<USHORT> subs;   /* sub-menu ids among them */
    } cases[] = {
        {ID_READER, 5, {IDM_FILEMENU, IDM_MESSAGEMENU, IDM_VIEWMENU, IDM_WINDOWMENU, IDM_HELPMENU}},
        {ID_EDITOR, 3, {IDM_MESSAGEMENU, IDM_WINDOWMENU, IDM_HELPMENU}},
        {IDP_AREALIST, 7, {IDM_VIEWSUBMENU, IDM_SORTSUBMENU}},
        {IDP_MESSAGELIST, 8, {IDM_VIEWSUBMENU, IDM_FILTERSUBMENU, IDM_SORTSUBMENU}},
        {IDP_MESSAGE, 13, {IDM_VIEWSUBMENU, IDM_FILTERSUBMENU, IDM_SORTSUBMENU}},
        {IDP_READER, 13, {}},
        {IDP_AREA, 6, {IDM_VIEWSUBMENU, IDM_SORTSUBMENU}},
        {IDP_AREASELECT, 3, {}},
        {IDP_STATUS, 6, {IDM_DELETEDSUBMENU, IDM_PRIVATESUBMENU, IDM_SENTSUBMENU, IDM_FILESUBMENU}},
    };
    for (const Case &c : cases) {
        // Loading creates real windows, so each round destroys its menu before the next one is
        // loaded for the same owner.
        HWND menu = WinLoadMenu(owner_, hmod_, c.id);
        ASSERT_NE(menu, NULLHANDLE) << c.id;
        EXPECT_EQ(pm::WindowClass(menu), std::string(WC_MENU));
        EXPECT_EQ(WinQueryWindowUShort(menu, QWS_ID), FID_MENU) << "every loaded menu is FID_MENU";
        EXPECT_EQ(WinQueryWindow(menu, QW_OWNER), owner_);
        EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, nullptr, nullptr)), c.count) << c.id;
        for (USHORT id : c.subs) {
            HWND sub = Sub(menu, id);
            ASSERT_NE(sub, NULLHANDLE) << c.id << "/" << id;
            // A sub-menu's window carries the id of the item that opens it, unlike the loaded menu
            // itself, which gets FID_MENU whatever its resource id was.
            EXPECT_EQ(WinQueryWindowUShort(sub, QWS_ID), id);
            EXPECT_EQ(pm::WindowClass(sub), std::string(WC_MENU));
        }
        WinDestroyWindow(menu);
    }
    // An id that the library does not have and a missing module both give no menu, rather than an
    // empty one.
    EXPECT_EQ(WinLoadMenu(owner_, hmod_, 4711), NULLHANDLE);
    EXPECT_EQ(WinLoadMenu(owner_, NULLHANDLE, IDP_READER), NULLHANDLE);
}

TEST_F(MenuTest, PopupSendsInitMenuAndOpensTheWayToANestedPreselectedItem)
{
    HWND menu = WinLoadMenu(owner_, hmod_, IDP_STATUS);
    HWND priv = Sub(menu, IDM_PRIVATESUBMENU);
    /* As the reader does on the opening menu: the state is set while it is asked. */
    g_onInit = [&](USHORT id, HWND m) {
        if (id == IDM_PRIVATESUBMENU)
            WinCheckMenuItem(m, IDM_PRIVATEOFF, TRUE);
    };
    ASSERT_TRUE(WinPopupMenu(HWND_DESKTOP, owner_, menu, 300, 200, IDM_PRIVATEOFF,
                             PU_POSITIONONITEM | PU_HCONSTRAIN | PU_VCONSTRAIN | PU_SELECTITEM |
                                 PU_MOUSEBUTTON1 | PU_KEYBOARD));
    /* Both asks were answered before the call returned, the outer menu's first. */
    std::vector<Event> inits;
    // Other recorded messages, such as highlight changes, may lie between the two asks, so only
    // WM_INITMENU is picked out. The order among the asks is kept.
    for (const Event &e : g_events)
        if (e.msg == WM_INITMENU)
            inits.push_back(e);
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[0].lo, FID_MENU);
    EXPECT_EQ(HWNDFROMMP(inits[0].mp2), menu);
    EXPECT_EQ(inits[1].lo, IDM_PRIVATESUBMENU);
    EXPECT_EQ(HWNDFROMMP(inits[1].mp2), priv);

    EXPECT_TRUE(pm::testkit::IsMenuOpen(menu));
    EXPECT_TRUE(pm::testkit::IsMenuOpen(priv));
    // The outer menu is given although the item is in the sub-menu; the helper finds items at any
    // depth that these tests use.
    pm::testkit::ShownItem item = QueryShownItem(menu, IDM_PRIVATEOFF);
    EXPECT_TRUE(item.highlighted);
    EXPECT_TRUE(item.checked) << "the answer to WM_INITMENU shows";
    /* The item leading to it lies under the point. */
    pm::testkit::ShownItem way = QueryShownItem(menu, IDM_PRIVATESUBMENU);
    EXPECT_TRUE(way.highlighted);
    // The item covers the point when x <= 300 < x + cx and y <= 200 < y + cy. The item asked for
    // is nested, so the outer menu is placed by the item that leads to it.
    EXPECT_LE(way.x, 300);
    EXPECT_GT(way.x + way.cx, 300);
    EXPECT_LE(way.y, 200);
    EXPECT_GT(way.y + way.cy, 200);
    // Only the way to the preselected item is highlighted; an item beside that way stays plain.
    EXPECT_FALSE(QueryShownItem(menu, IDM_DELETE).highlighted);

    // Dismissing is not choosing: the last thing the owner hears is the end of the menu, with no
    // WM_COMMAND after it.
    pm::testkit::DismissMenu(menu);
    Pump();
    EXPECT_EQ(Messages().back(), ULONG{WM_MENUEND});
    WinDestroyWindow(menu);
}

TEST_F(MenuTest, PopupWithoutPreselectionHighlightsNothing)
{
    HWND menu = WinLoadMenu(owner_, hmod_, IDP_READER);
    ASSERT_TRUE(WinPopupMenu(HWND_DESKTOP, owner_, menu, 100, 100, IDM_REPLYQUOTE,
                             PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_KEYBOARD));
    EXPECT_FALSE(QueryShownItem(menu, IDM_REPLYQUOTE).highlighted) << "no PU_SELECTITEM";
    pm::testkit::DismissMenu(menu);
    /* PU_SELECTITEM alone highlights without positioning. */
    ASSERT_TRUE(WinPopupMenu(HWND_DESKTOP, owner_, menu, 100, 100, IDM_REPLYQUOTE, PU_SELECTITEM));
    // The same menu window is opened a second time after being dismissed, so closing a pop-up does
    // not destroy it.
    EXPECT_TRUE(QueryShownItem(menu, IDM_REPLYQUOTE).highlighted);
    pm::testkit::DismissMenu(menu);
    WinDestroyWindow(menu);

    // The owner window is passed as the menu here, and a window of another class is refused.
    EXPECT_FALSE(WinPopupMenu(HWND_DESKTOP, owner_, owner_, 0, 0, 0, PU_NONE)) << "no menu";
}

TEST_F(MenuTest, AttributesAndTextsInsideSubmenus)
{
    HWND menu = WinLoadMenu(owner_, hmod_, ID_READER);
    /* Disabling and checking reach into sub-menus only when asked to. */
    EXPECT_FALSE(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(IDM_MESSAGENEXT, FALSE),
                            MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED)));
    // This call looks into sub-menus by itself, where the message above, sent with FALSE for that,
    // did not find the item.
    EXPECT_TRUE(WinEnableMenuItem(menu, IDM_MESSAGENEXT, FALSE));
    EXPECT_TRUE(WinCheckMenuItem(menu, IDM_WORDWRAP, TRUE));
    // Both bits are asked for and one comes back: the item was disabled but never checked. The
    // answer holds only the bits that are both requested and set.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(IDM_MESSAGENEXT, TRUE),
                                      MPFROMSHORT(MIA_DISABLED | MIA_CHECKED))),
              MIA_DISABLED);
    EXPECT_FALSE(WinIsMenuItemEnabled(menu, IDM_MESSAGENEXT));
    EXPECT_TRUE(WinIsMenuItemChecked(menu, IDM_WORDWRAP));
    EXPECT_TRUE(WinIsMenuItemEnabled(menu, IDM_MESSAGEPREV)) << "its neighbour untouched";
    /* The mask keeps the other bits. */
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(IDM_WORDWRAP, TRUE),
               MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
    // The message just sent named MIA_DISABLED as mask and value, so the item is now disabled
    // while its earlier check mark stands.
    EXPECT_TRUE(WinIsMenuItemChecked(menu, IDM_WORDWRAP));
    // This asks what is displayed and not the menu's attributes, so it shows that each change also
    // reached the widget.
    EXPECT_EQ(QueryShownItem(menu, IDM_MESSAGENEXT).enabled, false);
    EXPECT_EQ(QueryShownItem(menu, IDM_WORDWRAP).checked, true);
    EXPECT_TRUE(WinEnableMenuItem(menu, IDM_MESSAGENEXT, TRUE));
    EXPECT_TRUE(QueryShownItem(menu, IDM_MESSAGENEXT).enabled);
    EXPECT_FALSE(WinEnableMenuItem(menu, 4711, TRUE)) << "no such item";

    /* Texts are code page 850 in and out, Unicode in the widget; "~" is the mnemonic. */
    const char text[] = "Gel\x94scht ~anzeigen & mehr\tF4";
    // Byte 0x94 is the letter ö in code page 850, and the hex escape ends there because "s" is no
    // hex digit. For the widget "~" becomes "&", and the plain "&" has to be doubled so that it is
    // not taken for a mnemonic.
    EXPECT_TRUE(WinSetMenuItemText(menu, IDM_SHOWKLUDGES, text));
    CHAR buf[64];
    // The second half of the first parameter is the room in buf, and the answer is the length
    // without the terminator.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(IDM_SHOWKLUDGES, sizeof buf), buf)),
              std::strlen(text));
    EXPECT_STREQ(buf, text);
    EXPECT_EQ(QueryShownItem(menu, IDM_SHOWKLUDGES).text, "Gelöscht &anzeigen && mehr\tF4");
    // A room of 4 holds three characters and the terminator, so the text is cut to "Gel" and 3 is
    // returned.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(IDM_SHOWKLUDGES, 4), buf)), 3);
    EXPECT_STREQ(buf, "Gel");
    // Only the id is passed, without a flag for searching sub-menus, and the item is found
    // although it lies inside one.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMTEXTLENGTH, MPFROMSHORT(IDM_SHOWKLUDGES), nullptr)),
              std::strlen(text));
    WinDestroyWindow(menu);
}

TEST_F(MenuTest, ChoosingAnItemPostsTheCommandAfterTheMenuEnds)
{
    HWND menu = WinLoadMenu(owner_, hmod_, IDP_STATUS);
    HWND file = Sub(menu, IDM_FILESUBMENU);
    WinEnableMenuItem(menu, IDM_NOFILE, FALSE);
    ASSERT_TRUE(WinPopupMenu(HWND_DESKTOP, owner_, menu, 50, 400, 0, PU_MOUSEBUTTON1 | PU_KEYBOARD));

    /* A disabled item cannot be chosen. */
    ASSERT_TRUE(pm::testkit::ChooseMenuItem(menu, IDM_NOFILE));
    // The TRUE from ChooseMenuItem does not mean that the item was taken. The menu staying open
    // shows that the disabled item had no effect.
    EXPECT_TRUE(pm::testkit::IsMenuOpen(menu));

    // Drops what opening the menu and the attempt on the disabled item produced, so the order
    // checked below belongs to the one successful choice.
    g_events.clear();
    ASSERT_TRUE(pm::testkit::ChooseMenuItem(menu, IDM_FILEREQUEST));
    EXPECT_FALSE(pm::testkit::IsMenuOpen(menu));
    EXPECT_FALSE(pm::testkit::IsMenuOpen(file));
    Pump();
    std::vector<Event> seen;
    // Opening sub-menus and moving the highlight send a number of messages that depends on the way
    // taken. They are left out, and just the choice itself, the ends and the command remain.
    for (const Event &e : g_events)
        if (e.msg != WM_INITMENU && !(e.msg == WM_MENUSELECT && e.hi == 0))
            seen.push_back(e);
    // The expected order is the owner's answer to the choice, the end of the inner menu, the end
    // of the outer one, and the command last. An owner that cleans up on WM_MENUEND has thus done
    // so before it handles the command.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].msg, ULONG{WM_MENUSELECT});
    EXPECT_EQ(seen[0].lo, IDM_FILEREQUEST);
    // The ask names the menu that holds the item, here the sub-menu, and not the pop-up that was
    // opened.
    EXPECT_EQ(HWNDFROMMP(seen[0].mp2), file);
    EXPECT_EQ(seen[1].msg, ULONG{WM_MENUEND});
    EXPECT_EQ(seen[1].lo, IDM_FILESUBMENU);
    EXPECT_EQ(seen[2].msg, ULONG{WM_MENUEND});
    EXPECT_EQ(seen[2].lo, FID_MENU);
    EXPECT_EQ(seen[3].msg, ULONG{WM_COMMAND});
    EXPECT_EQ(seen[3].lo, IDM_FILEREQUEST);
    EXPECT_EQ(SHORT1FROMMP(seen[3].mp2), CMDSRC_MENU);
    // The second half of mp2 tells whether the mouse was used; ChooseMenuItem does not count as a
    // mouse choice.
    EXPECT_EQ(SHORT2FROMMP(seen[3].mp2), FALSE);
    /* Choosing never changes a check mark behind the owner's back. */
    EXPECT_FALSE(WinIsMenuItemChecked(menu, IDM_FILEREQUEST));
    WinDestroyWindow(menu);
}

TEST_F(MenuTest, AnOwnerAnsweringFalseKeepsTheMenuOpenAndGetsNoCommand)
{
    HWND menu = WinLoadMenu(owner_, hmod_, IDP_MESSAGE);
    HWND filter = Sub(menu, IDM_FILTERSUBMENU);
    /* As the message list's filter items work: toggled in place, the menu stays. */
    g_onChoice = [](USHORT id, HWND m) -> BOOL {
        // Every item but these two gets TRUE and so ends the menu, which the click on
        // IDM_FILTERALL relies on at the end.
        if (id != IDM_FILTERDELETED && id != IDM_FILTERREAD)
            return TRUE;
        WinCheckMenuItem(m, id, !WinIsMenuItemChecked(m, id));
        return FALSE;
    };
    ASSERT_TRUE(WinPopupMenu(HWND_DESKTOP, owner_, menu, 100, 300, IDM_FILTERALL, PU_POSITIONONITEM));
    // The item to position on lies in this sub-menu, so PU_POSITIONONITEM alone is enough to open
    // the way to it.
    ASSERT_TRUE(pm::testkit::IsMenuOpen(filter));
    g_events.clear();
    ASSERT_TRUE(pm::testkit::ChooseMenuItem(menu, IDM_FILTERDELETED));
    /* The mouse goes through the toolkit's own handling, which would close the menu. */
    ASSERT_TRUE(pm::testkit::ClickMenuItem(menu, IDM_FILTERREAD));
    EXPECT_TRUE(pm::testkit::IsMenuOpen(menu));
    EXPECT_TRUE(pm::testkit::IsMenuOpen(filter));
    // Both marks come from the hook, which toggles each item once: one by ChooseMenuItem and one
    // by a mouse click. A choice handled twice would have cleared its mark again.
    EXPECT_TRUE(QueryShownItem(menu, IDM_FILTERDELETED).checked);
    EXPECT_TRUE(QueryShownItem(menu, IDM_FILTERREAD).checked);
    // Dispatches anything that might have been posted; without this, a command or menu end still
    // waiting in the queue would go unnoticed by the loop.
    Pump();
    for (const Event &e : g_events) {
        EXPECT_NE(e.msg, ULONG{WM_COMMAND});
        EXPECT_NE(e.msg, ULONG{WM_MENUEND});
    }
    /* A click on an item answered TRUE ends the menu and says it came from the mouse. */
    g_events.clear();
    ASSERT_TRUE(pm::testkit::ClickMenuItem(menu, IDM_FILTERALL));
    EXPECT_FALSE(pm::testkit::IsMenuOpen(menu));
    Pump();
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(g_events.back().msg, ULONG{WM_COMMAND});
    EXPECT_EQ(g_events.back().lo, IDM_FILTERALL);
    // The same source as in a choice without the mouse, but with TRUE in the second half.
    EXPECT_EQ(g_events.back().mp2, MPFROM2SHORT(CMDSRC_MENU, TRUE));
    WinDestroyWindow(menu);
}

TEST_F(MenuTest, ItemsDeletedAndInserted)
{
    HWND menu = WinLoadMenu(owner_, hmod_, IDP_AREA);
    HWND view = Sub(menu, IDM_VIEWSUBMENU);
    ASSERT_NE(view, NULLHANDLE);
    // Positions count from 0 within the menu that holds the item. With FALSE only the top level is
    // searched and the nested item is not found; the cast brings MIT_NONE to the unsigned type
    // that SHORT1FROMMR returns.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(IDM_VIEWTEXT, TRUE), nullptr)), 2)
        << "the place in the sub-menu";
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_ITEMPOSITIONFROMID, MPFROM2SHORT(IDM_VIEWTEXT, FALSE), nullptr)),
              USHORT(MIT_NONE));
    /* Deleting an item with a sub-menu destroys the sub-menu. */
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(IDM_VIEWSUBMENU, TRUE), nullptr)), 5);
    EXPECT_FALSE(WinIsWindow(hab_, view));
    // The items of the destroyed sub-menu went with it, so an id from it is no longer valid
    // anywhere in the menu.
    EXPECT_FALSE(WinIsMenuItemValid(menu, IDM_VIEWICON));
    /* Deleting inside a sub-menu answers that sub-menu's count. */
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(IDM_SORTNEW, TRUE), nullptr)), 4);

    // Zeroed first, so the new item has no attributes and no sub-menu beyond what is set here.
    MENUITEM mi{};
    mi.iPosition = 0;
    mi.afStyle = MIS_TEXT;
    mi.id = 4711;
    // The answer is the position at which the item was inserted. At 0 it pushes the former first
    // item, IDM_UPDATECOUNTERS, to position 1.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_INSERTITEM, &mi, (PVOID) "~Neu")), 0);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), nullptr)), 4711);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(1), nullptr)), IDM_UPDATECOUNTERS);
    // The top level had 6 items, lost one and gained one, so its positions run from 0 to 5 and 7
    // is past the end.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(7), nullptr)), USHORT(MIT_ERROR));
    EXPECT_EQ(QueryShownItem(menu, 4711).text, "&Neu");

    /* The chosen inserted item is a command like any other. */
    ASSERT_TRUE(WinPopupMenu(HWND_DESKTOP, owner_, menu, 10, 10, 0, PU_NONE));
    ASSERT_TRUE(pm::testkit::ChooseMenuItem(menu, 4711));
    Pump();
    EXPECT_EQ(g_events.back().msg, ULONG{WM_COMMAND});
    EXPECT_EQ(g_events.back().lo, 4711);

    /* The menu goes with its owner and parent, open or not. */
    HWND sort = Sub(menu, IDM_SORTSUBMENU);
    ASSERT_TRUE(WinPopupMenu(HWND_DESKTOP, owner_, menu, 10, 10, IDM_SORTAREANAME, PU_SELECTITEM));
    // The owner is destroyed while the pop-up and its sort sub-menu are open, the harder of the
    // two cases; neither window may survive it.
    WinDestroyWindow(owner_);
    EXPECT_FALSE(WinIsWindow(hab_, menu));
    EXPECT_FALSE(WinIsWindow(hab_, sort));
}

TEST_F(MenuTest, SystemMenuTrimmedAndItsCommandsGoToTheFrame)
{
    /* A frame as the menus see one: a window with a client. */
    HWND frame = owner_;
    // Owner and client share one window procedure, so the hwnd in each event is what tells them
    // apart in the checks below.
    HWND client = WinCreateWindow(frame, "MenuOwner", nullptr, 0, 0, 0, 0, 0, frame, HWND_TOP,
                                  FID_CLIENT, nullptr, nullptr);
    HWND sys = pm::CreateSystemMenu(frame, 0);
    ASSERT_NE(sys, NULLHANDLE);
    EXPECT_EQ(WinWindowFromID(frame, FID_SYSMENU), sys);
    MENUITEM mi{};
    // The commands are not at the top of the system menu but in the sub-menu behind its SC_SYSMENU
    // item, whose window the trimming loop needs.
    ASSERT_TRUE(WinSendMsg(sys, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), &mi));
    HWND sub = mi.hwndSubMenu;
    ASSERT_NE(sub, NULLHANDLE);
    EXPECT_FALSE(WinIsMenuItemEnabled(sys, SC_MAXIMIZE)) << "no maximize button";
    EXPECT_TRUE(WinIsMenuItemEnabled(sys, SC_MOVE));

    /* Keep Move and Close, delete the rest walking by position. */
    SHORT pos = 0;
    // Deleting an item moves the next one to the same position, so pos advances only past the
    // items that are kept; stepping on after a deletion would skip one. The loop ends when pos is
    // past the last item and the id comes back as MIT_ERROR, here with pos at 2.
    for (;;) {
        const USHORT id = SHORT1FROMMR(WinSendMsg(sub, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), nullptr));
        if (id == USHORT(MIT_ERROR))
            break;
        if (id == SC_MOVE || id == SC_CLOSE)
            ++pos;
        else
            WinSendMsg(sub, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), nullptr);
    }
    // The count is checked together with both ids, so neither a leftover item nor a wrong order
    // can pass.
    ASSERT_EQ(SHORT1FROMMR(WinSendMsg(sub, MM_QUERYITEMCOUNT, nullptr, nullptr)), 2);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(sub, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), nullptr)), SC_MOVE);
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(sub, MM_ITEMIDFROMPOSITION, MPFROMSHORT(1), nullptr)), SC_CLOSE);

    /* Close: WM_SYSCOMMAND to the frame; the asks went to the client. */
    WinEnableMenuItem(sys, SC_CLOSE, FALSE);
    // The item is reached through the outer menu and its widget follows the change. It is enabled
    // again before the choice, because a disabled item cannot be chosen.
    EXPECT_FALSE(QueryShownItem(sys, SC_CLOSE).enabled);
    WinEnableMenuItem(sys, SC_CLOSE, TRUE);
    ASSERT_TRUE(pm::testkit::ChooseMenuItem(sys, SC_CLOSE));
    Pump();
    ASSERT_FALSE(g_events.empty());
    const Event &last = g_events.back();
    EXPECT_EQ(last.msg, ULONG{WM_SYSCOMMAND});
    // The command goes to the frame and not to the client, although the client was the one asked
    // while the menu was open.
    EXPECT_EQ(last.hwnd, frame);
    EXPECT_EQ(last.lo, SC_CLOSE);
    EXPECT_EQ(SHORT1FROMMP(last.mp2), CMDSRC_MENU);
    for (const Event &e : g_events) {
        if (e.msg == WM_INITMENU || e.msg == WM_MENUSELECT) {
            EXPECT_EQ(e.hwnd, client);
        }
    }
    EXPECT_EQ(g_events.front().msg, ULONG{WM_INITMENU});
    // The first thing heard is the ask for the sub-menu, which bears the id of the item that opens
    // it.
    EXPECT_EQ(g_events.front().lo, SC_SYSMENU);
}

TEST_F(MenuTest, AFramesMenuBarSpeaksToItsClient)
{
    HWND frame = WinCreateWindow(HWND_DESKTOP, "MenuOwner", nullptr, WS_VISIBLE, 0, 0, 0, 0,
                                 NULLHANDLE, HWND_TOP, 7, nullptr, nullptr);
    // The frame needs a face of its own, because the menu bar gets one inside it and the pop-up
    // below is placed relative to its rectangle.
    ASSERT_TRUE(pm::CreateFace(frame, pm::NewPlainFace, pm::FaceOptions{}));
    ASSERT_TRUE(pm::SetFaceRect(frame, 100, 100, 400, 300));
    HWND client = WinCreateWindow(frame, "MenuOwner", nullptr, 0, 0, 0, 0, 0, frame, HWND_TOP,
                                  FID_CLIENT, nullptr, nullptr);
    // The bar is found under FID_MENU whatever resource it came from. An id that the library lacks
    // yields no bar.
    HWND bar = pm::CreateMenuBar(frame, hmod_, ID_READER);
    ASSERT_NE(bar, NULLHANDLE);
    EXPECT_EQ(WinWindowFromID(frame, FID_MENU), bar);
    EXPECT_TRUE(pm::HasFace(bar)) << "the frame lays its bar out";
    EXPECT_EQ(pm::CreateMenuBar(frame, hmod_, 4711), NULLHANDLE);

    ASSERT_TRUE(pm::testkit::ChooseMenuItem(bar, IDM_MESSAGENEXT));
    Pump();
    std::vector<Event> inits;
    // Every recorded message, the ends and the command included, must have gone to the client.
    // With a system menu the command goes to the frame instead.
    for (const Event &e : g_events) {
        EXPECT_EQ(e.hwnd, client) << e.msg;
        if (e.msg == WM_INITMENU)
            inits.push_back(e);
    }
    ASSERT_EQ(inits.size(), 2u);
    EXPECT_EQ(inits[0].lo, FID_MENU) << "the bar first";
    EXPECT_EQ(inits[1].lo, IDM_MESSAGEMENU);
    // Guards the index below: the size is unsigned, so with fewer than two events size() - 2 would
    // wrap around to a huge number.
    ASSERT_GE(g_events.size(), 2u);
    EXPECT_EQ(g_events[g_events.size() - 2].msg, ULONG{WM_MENUEND});
    EXPECT_EQ(g_events[g_events.size() - 2].lo, FID_MENU) << "the bar ends before the command";
    EXPECT_EQ(g_events.back().msg, ULONG{WM_COMMAND});
    EXPECT_EQ(g_events.back().lo, IDM_MESSAGENEXT);

    /* A pop-up at a point of a window: the point is the window's, from its bottom left. */
    HWND menu = WinLoadMenu(client, hmod_, IDP_READER);
    ASSERT_TRUE(WinPopupMenu(frame, client, menu, 20, 30, IDM_DELETE, PU_POSITIONONITEM));
    pm::testkit::ShownItem item = QueryShownItem(menu, IDM_DELETE);
    // The frame's corner is at 100, 100 and the point at 20, 30 within it, so the item must cover
    // 120, 130 on the screen.
    EXPECT_LE(item.x, 120);
    EXPECT_GT(item.x + item.cx, 120);
    EXPECT_LE(item.y, 130);
    EXPECT_GT(item.y + item.cy, 130);
    pm::testkit::DismissMenu(menu);
    // Takes the bar along with the frame, as the next line checks.
    WinDestroyWindow(frame);
    EXPECT_FALSE(WinIsWindow(hab_, bar));
}

TEST_F(MenuTest, AMenuCannotBeMadeOffTheDisplayThread)
{
    // With the class known, the failure below can only come from creating the menu on the wrong
    // thread and not from an unknown class name.
    WinLoadMenu(owner_, hmod_, IDP_READER); /* registers the class */
    EXPECT_EQ(WinCreateWindow(HWND_OBJECT, WC_MENU, nullptr, 0, 0, 0, 0, 0, owner_, HWND_TOP,
                              FID_MENU, nullptr, nullptr),
              NULLHANDLE);
}

/* The display thread ends with the last anchor block and starts again with the next
 * WinInitialize: the menus made then work as the first ones did (a click is a mouse choice,
 * which only the display's own handling of menu input tells apart). */
TEST(MenuDisplayRestart, MenusWorkTheSameAfterTheDisplayStartedAgain)
{
    // A plain TEST, since MenuTest keeps an anchor block for its whole suite and the display would
    // not end between the rounds. The second round repeats the first exactly and differs only in
    // running on a restarted display.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first display" : "display started again");
        const HAB hab = WinInitialize(0);
        const HMQ hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hmq, NULLHANDLE);
        WinRegisterClass(hab, "MenuOwner", OwnerProc, 0, 0);
        HMODULE hmod = NULLHANDLE;
        CHAR fail[32];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod), NO_ERROR);
        // No fixture clears the globals here, so events and hooks left by an earlier test or round
        // are dropped by hand.
        g_events.clear();
        g_onChoice = nullptr;
        g_onInit = nullptr;
        const HWND owner = WinCreateWindow(HWND_OBJECT, "MenuOwner", nullptr, 0, 0, 0, 0, 0,
                                           NULLHANDLE, HWND_TOP, 1, nullptr, nullptr);
        const HWND menu = WinLoadMenu(owner, hmod, IDP_READER);
        ASSERT_TRUE(WinPopupMenu(HWND_DESKTOP, owner, menu, 10, 10, 0, PU_NONE));
        // A real click is needed: a menu whose mouse input was no longer handled by the display
        // might still deliver the command, but without the mouse flag checked below.
        ASSERT_TRUE(testkit::Menus::Click(menu, IDM_REPLYQUOTE));
        QMSG q;
        while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        ASSERT_FALSE(g_events.empty());
        EXPECT_EQ(g_events.back().msg, ULONG{WM_COMMAND});
        EXPECT_EQ(g_events.back().lo, IDM_REPLYQUOTE);
        EXPECT_EQ(SHORT2FROMMP(g_events.back().mp2), TRUE) << "chosen with the mouse";
        // Destroying the owner takes the menu with it. The module and the queue follow, and the
        // anchor block goes last, because its release is what ends the display thread.
        WinDestroyWindow(owner);
        DosFreeModule(hmod);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
}

} // namespace
