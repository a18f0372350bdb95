// The reader window as the program starts it on a generated BBS: its layout, the read-on
// button, the status icons following the flags, the menu rules, the flag commands written to
// disk, the held-key guard, copy and delete of the message the user chose, the area
// selection, the stored settings and the close sequence.
#include "app/globals.h"
#include "app/init.h"
#include "app/listthrd.h"
#include "app/Thrd.h"
#include "app/user.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "editor/newmsg.h"
#include "msgbase/readwrite.h"
#include "msglist/MainMessageList.h"
#include "msglist/bulk.h"
#include "msglist/msglist.h"
#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/boxes.h"
#include "tests/kit/containers.h"
#include "tests/kit/faces.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<std::pair<USHORT, MPARAM>> g_listCommands;   // what the stand-in list was told
std::vector<PVOID> g_listEnters;
std::vector<bool> g_enteredFiltered;     // whether the record was filtered out when entered

// The message list as the reader sees it: it records the commands and enters it is given.
MRESULT EXPENTRY ListStandIn(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND)
        g_listCommands.emplace_back(SHORT1FROMMP(mp1), mp2);
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == CN_ENTER) {
        PRECORDCORE r = static_cast<PNOTIFYRECORDENTER>(PVOIDFROMMP(mp2))->pRecord;
        g_listEnters.push_back(r);
        g_enteredFiltered.push_back(
            (std::atomic_ref<ULONG>(r->flRecordAttr).load() & CRA_FILTERED) != 0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Pump()
{
    QMSG q;
    while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE))
        WinDispatchMsg(hab, &q);
}

// The commands posted to the reader, taken from its queue without running them (the area
// list they may ask for is not part of these tests).
std::vector<USHORT> TakeReaderCommands()
{
    std::vector<USHORT> ids;
    QMSG q;
    while (WinPeekMsg(hab, &q, hwndMain, WM_COMMAND, WM_COMMAND, PM_REMOVE))
        ids.push_back(SHORT1FROMMP(q.mp1));
    return ids;
}

MPARAM Accel()
{
    return MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE);
}
MPARAM FromMenu()
{
    return MPFROM2SHORT(CMDSRC_MENU, FALSE);
}

void Command(USHORT id, MPARAM mp2 = MPFROM2SHORT(CMDSRC_MENU, FALSE))
{
    WinSendMsg(hwndMain, WM_COMMAND, MPFROMSHORT(id), mp2);
}

std::string Text(HWND h)
{
    char buf[256] = "";
    WinQueryWindowText(h, sizeof buf, buf);
    return buf;
}

XMSG HeaderOnDisk(PMSGRECORD m)
{
    XMSG x{};
    CHAR sz[MSG_CCHMAXPATH];
    MakeFullPath(sz, m->pArea->areadef.Path, m->pArea->areadef.Name);
    PXMSG px = nullptr;
    PXIDX pi = nullptr;
    const ULONG n = ReadAreaRecords(sz, &px, &pi);
    EXPECT_GE(n, m->num);
    if (n >= m->num)
        x = px[m->num - 1];
    DosFreeMem(px);
    DosFreeMem(pi);
    return x;
}

class Reader : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("LC_ALL", "C", 1);
        testkit::PrivateRuntimeDir();
        testkit::BbsOptions o;
        o.seed = 11;
        o.areaMessages = {{"LOCAL", 6}, {"TAVRA.SUPPORT", 4}, {"TARGET", 1}};
        bbs_ = testkit::MakeBbs(o);
        ASSERT_TRUE(bbs_.ok) << bbs_.error;

        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        HINI h = PrfOpenProfile(hab, PROFILE_SYS);
        ASSERT_NE(h, NULLHANDLE);
        ASSERT_TRUE(PrfWriteProfileString(h, "Settings", "SystemPath", bbs_.dir.c_str()));
        PrfCloseProfile(h);
        ASSERT_TRUE(Init());
        ASSERT_NE(ShowMainWindow(), NULLHANDLE);
        WinSetWindowPos(hwndMainFrame, HWND_TOP, 20, 20, 600, 440,
                        SWP_SIZE | SWP_MOVE | SWP_SHOW);
        WinRegisterClass(hab, "ReaderTestList", ListStandIn, 0, 0);
    }
    static void TearDownTestSuite()
    {
        WinDestroyWindow(hwndMainFrame);
        hwndMainFrame = hwndMain = NULLHANDLE;
        DosExitList(EXLST_REMOVE, ExitProc);
        DestroyBackgroundThread();
        PrfCloseProfile(hiniSys);
        PrfCloseProfile(hiniUser);
        PrfCloseProfile(hiniWin);
        hiniSys = hiniUser = hiniWin = NULLHANDLE;
        DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        hmq = NULLHANDLE;
        hab = NULLHANDLE;
        testkit::RemoveTree(bbs_.dir);
    }

    void SetUp() override
    {
        g_listCommands.clear();
        g_listEnters.clear();
        g_enteredFiltered.clear();
        hwndMessageList = WinCreateWindow(HWND_OBJECT, "ReaderTestList", "", 0, 0, 0, 0, 0,
                                          NULLHANDLE, HWND_TOP, 4, nullptr, nullptr);
        areas_ = testkit::ObjectContainer(1030, CCS_SINGLESEL | CCS_MINIRECORDCORE);
        hwndMessageListCnr = testkit::ObjectContainer(ID_MESSAGELISTCNR);
        PopulateAreaList(areas_);
        rs.fKeyFlag = FALSE;
    }
    void TearDown() override
    {
        Pump();
        SetCurrent(nullptr, nullptr, nullptr);
        WinSetWindowPtr(hwndMain, QWP_READERMSG, nullptr);
        WinDestroyWindow(hwndMessageList);
        hwndMessageList = NULLHANDLE;
        WinDestroyWindow(hwndMessageListCnr);
        hwndMessageListCnr = NULLHANDLE;
        WinDestroyWindow(areas_);
        pfnMsgListFilter = nullptr;
    }

    PUSERRECORD Area(const char *name)
    {
        for (auto *r : testkit::ContainerRecords<USERRECORD>(areas_))
            if (std::strcmp(r->areadef.Name, name) == 0)
                return r;
        return nullptr;
    }
    std::vector<PMSGRECORD> Enter(const char *name)
    {
        WinSetWindowPtr(hwndMain, QWP_READERAREA, Area(name));
        PopulateMessageList(hwndMessageListCnr);
        return testkit::ContainerRecords<MSGRECORD>(hwndMessageListCnr);
    }
    static void SetCurrent(PMSGRECORD cur, PMSGRECORD parent, PMSGRECORD child)
    {
        DosRequestMutexSem(hmtxpMsg, SEM_INDEFINITE_WAIT);
        pMsgRecord = cur;
        pMsgParent = parent;
        pMsgChild = child;
        DosReleaseMutexSem(hmtxpMsg);
        WinSetWindowPtr(hwndMain, QWP_READERMSG, cur);
    }
    static void Tick() { WinSendMsg(hwndMain, WM_TIMER, MPFROMLONG(TID_MAINCHECKRECORD), nullptr); }
    static std::string ReadOnText() { return Text(WinWindowFromID(hwndMain, IDM_READON)); }
    static HPOINTER Icon(USHORT col)
    {
        return (HPOINTER)PVOIDFROMMR(WinSendMsg(WinWindowFromID(hwndMain, ID_READERSTATUS),
                                                VM_QUERYITEM, MPFROM2SHORT(1, col), nullptr));
    }
    static ULONG Attr(USHORT col)
    {
        return LONGFROMMR(WinSendMsg(WinWindowFromID(hwndMain, ID_READERSTATUS),
                                     VM_QUERYITEMATTR, MPFROM2SHORT(1, col), nullptr));
    }

    static inline testkit::Bbs bbs_;
    HWND areas_ = NULLHANDLE;
};

// The example of a 600 by 440 client with a 12-pixel em height.
TEST_F(Reader, LayoutOfTheExampleClient)
{
    LayoutReader(hwndMain, 600, 440, 12);
    struct Case { ULONG id; LONG x, y, cx, cy; } cases[] = {
        {ID_READERFROM, 8, 416, 194, 16},   {ID_READERFROMADDR, 213, 416, 144, 16},
        {ID_READERDATE, 445, 419, 144, 16}, {ID_READERTO, 8, 391, 194, 16},
        {ID_READERTOADDR, 213, 391, 144, 16}, {ID_READERSUBJ, 8, 366, 349, 16},
        {ID_READERSTATUS, 395, 363, 240, 50}, {ID_READERMLE, 0, 20, 600, 340},
        {IDM_READON, 0, 0, 500, 20},        {IDM_MESSAGEFIRST, 500, 0, 25, 20},
        {IDM_MESSAGEPREV, 525, 0, 25, 20},  {IDM_MESSAGENEXT, 550, 0, 25, 20},
        {IDM_MESSAGELAST, 575, 0, 25, 20},
    };
    for (const auto &c : cases) {
        SWP swp;
        ASSERT_TRUE(WinQueryWindowPos(WinWindowFromID(hwndMain, c.id), &swp)) << c.id;
        EXPECT_EQ((std::vector<LONG>{swp.x, swp.y, swp.cx, swp.cy}),
                  (std::vector<LONG>{c.x, c.y, c.cx, c.cy}))
            << "control " << c.id;
    }
}

// Button 3005 says what the reading key does next: page down, next message, end of the area.
TEST_F(Reader, ReadOnButtonFollowsTheTextAndTheNeighbours)
{
    auto msgs = Enter("LOCAL");
    ASSERT_GE(msgs.size(), 2u);
    SetCurrent(msgs[0], nullptr, msgs[1]);
    ASSERT_TRUE(GetMessage());
    std::string lines;
    for (int i = 0; i < 200; i++)
        lines += "line " + std::to_string(i) + "\n";
    LONG off = 0;
    ImportMle(hwndMLE, lines.data(), ULONG(lines.size()), &off);
    WinSendMsg(hwndMLE, MLM_SETFIRSTCHAR, MPFROMLONG(0), nullptr);
    Tick();
    EXPECT_EQ(ReadOnText(), "\x1F");

    ClearMLE(hwndMLE);
    Tick();
    EXPECT_EQ(ReadOnText(), "\x10");
    SetCurrent(msgs[0], nullptr, nullptr);
    Tick();
    EXPECT_EQ(ReadOnText(), "***");
    EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(hwndMain, IDM_MESSAGENEXT)));
    EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(hwndMain, IDM_MESSAGEPREV)));
}

// The icons follow the flag words, also when another window changed them; a message that
// is not local has columns 2 to 4 disabled and no drop target.
TEST_F(Reader, StatusIconsFollowTheFlags)
{
    auto msgs = Enter("LOCAL");
    ASSERT_FALSE(msgs.empty());
    PMSGRECORD m = msgs[0];
    const XMSG saved = m->xmsg;
    SetCurrent(m, nullptr, nullptr);
    m->xmsg.fflags = MSGF_LOCAL;
    m->xmsg.xflags = 0;
    Tick();
    EXPECT_EQ(Icon(1), rs.ahptr[0]);
    EXPECT_EQ(Icon(2), NULLHANDLE);
    EXPECT_EQ(Icon(3), rs.ahptr[7]);              // local and not sent yet
    EXPECT_FALSE(Attr(2) & VIA_DISABLED);
    EXPECT_TRUE(Attr(4) & VIA_DROPONABLE);

    m->xmsg.xflags = XF_DELETED;                  // another window marks it deleted
    m->xmsg.fflags = MSGF_LOCAL | MSGF_PRIVATE | MSGF_FILEREQUEST | MSGF_FILEUPDREQ;
    Tick();
    EXPECT_EQ(Icon(1), rs.ahptr[1]);
    EXPECT_EQ(Icon(2), rs.ahptr[3]);
    EXPECT_EQ(Icon(4), rs.ahptr[5]);              // 122: update request

    m->xmsg.fflags = MSGF_FILEREQUEST;            // not local
    m->xmsg.xflags = XF_NODELETE;
    Tick();
    EXPECT_EQ(Icon(1), rs.ahptr[2]);
    EXPECT_EQ(Icon(3), NULLHANDLE);
    EXPECT_EQ(Icon(4), rs.ahptr[6]);              // 123
    for (USHORT col : {2, 3, 4})
        EXPECT_TRUE(Attr(col) & VIA_DISABLED) << col;
    EXPECT_FALSE(Attr(4) & VIA_DROPONABLE);
    m->xmsg = saved;
}

// Each flag command changes exactly its bits on disk, and the status menu then checks the
// item that describes the message.
TEST_F(Reader, FlagCommandsWriteTheirBitsAndTheMenusCheckThem)
{
    struct Case {
        USHORT cmd;
        USHORT ffBefore, xfBefore, ffAfter, xfAfter;
        USHORT menu, checked;
        std::vector<USHORT> unchecked;
    } cases[] = {
        {IDM_FILEUPDATEREQ, MSGF_LOCAL | MSGF_FILEATTACHED, XF_FILE,
         MSGF_LOCAL | MSGF_FILEREQUEST | MSGF_FILEUPDREQ, 0, IDM_FILESUBMENU, IDM_FILEUPDATEREQ,
         {IDM_FILEATTACH, IDM_FILEREQUEST, IDM_NOFILE}},
        {IDM_FILEATTACH, MSGF_LOCAL | MSGF_FILEREQUEST | MSGF_FILEUPDREQ, 0,
         MSGF_LOCAL | MSGF_FILEATTACHED, XF_FILE, IDM_FILESUBMENU, IDM_FILEATTACH,
         {IDM_FILEUPDATEREQ, IDM_FILEREQUEST, IDM_NOFILE}},
        {IDM_FILEREQUEST, MSGF_LOCAL | MSGF_FILEATTACHED, XF_FILE,
         MSGF_LOCAL | MSGF_FILEREQUEST, 0, IDM_FILESUBMENU, IDM_FILEREQUEST,
         {IDM_FILEATTACH, IDM_FILEUPDATEREQ, IDM_NOFILE}},
        {IDM_NOFILE, MSGF_LOCAL | MSGF_FILEREQUEST | MSGF_FILEUPDREQ, XF_FILE, MSGF_LOCAL, 0,
         IDM_FILESUBMENU, IDM_NOFILE, {IDM_FILEATTACH, IDM_FILEREQUEST, IDM_FILEUPDATEREQ}},
        {IDM_PRIVATEON, MSGF_LOCAL, 0, MSGF_LOCAL | MSGF_PRIVATE, 0, IDM_PRIVATESUBMENU,
         IDM_PRIVATEON, {IDM_PRIVATEOFF}},
        {IDM_PRIVATEOFF, MSGF_LOCAL | MSGF_PRIVATE, 0, MSGF_LOCAL, 0, IDM_PRIVATESUBMENU,
         IDM_PRIVATEOFF, {IDM_PRIVATEON}},
        {IDM_SETXFLAGS0C40, MSGF_LOCAL, 0, MSGF_LOCAL, XF_SENTMASK, IDM_SENTSUBMENU,
         IDM_SETXFLAGS0C40, {IDM_CLEARXFLAGS0C40}},
        {IDM_CLEARXFLAGS0C40, MSGF_LOCAL, 0x0400, MSGF_LOCAL, 0, IDM_SENTSUBMENU,
         IDM_CLEARXFLAGS0C40, {IDM_SETXFLAGS0C40}},
        {IDM_SETXFLAG0080, MSGF_LOCAL, XF_DELETED, MSGF_LOCAL, XF_NODELETE, IDM_DELETEDSUBMENU,
         IDM_SETXFLAG0080, {IDM_CLEARXFLAGS0081, IDM_DELETE}},
        {IDM_CLEARXFLAGS0081, MSGF_LOCAL, XF_NODELETE, MSGF_LOCAL, 0, IDM_DELETEDSUBMENU,
         IDM_CLEARXFLAGS0081, {IDM_SETXFLAG0080, IDM_DELETE}},
    };
    auto msgs = Enter("LOCAL");
    ASSERT_FALSE(msgs.empty());
    PMSGRECORD m = msgs[0];
    HWND status = WinLoadMenu(HWND_OBJECT, hmodString, IDP_STATUS);
    ASSERT_NE(status, NULLHANDLE);
    for (const auto &c : cases) {
        // The state before, written as the BBS would, then the command on the list's entry.
        XMSG want = m->xmsg;
        want.fflags = c.ffBefore;
        want.xflags = c.xfBefore;
        ASSERT_TRUE(WriteMessageStatus(m, &want)) << c.cmd;
        SetCurrent(m, nullptr, nullptr);
        Command(c.cmd);
        const XMSG disk = HeaderOnDisk(m);
        // The header is packed: its words are compared by value.
        const USHORT ffDisk = disk.fflags, xfDisk = disk.xflags, ffEntry = m->xmsg.fflags;
        EXPECT_EQ(ffDisk, c.ffAfter) << "command " << c.cmd;
        EXPECT_EQ(xfDisk & 0x0CD1, c.xfAfter) << "command " << c.cmd;
        EXPECT_EQ(ffEntry, c.ffAfter) << "command " << c.cmd;
        ASSERT_FALSE(g_listEnters.empty());
        EXPECT_EQ(g_listEnters.back(), m);

        WinSendMsg(hwndMain, WM_INITMENU, MPFROMSHORT(c.menu),
                   MPFROMHWND(WinWindowFromID(status, c.menu)));
        EXPECT_TRUE(WinIsMenuItemChecked(status, c.checked)) << "command " << c.cmd;
        for (USHORT u : c.unchecked)
            EXPECT_FALSE(WinIsMenuItemChecked(status, u)) << "command " << c.cmd << " item " << u;
    }
    WinDestroyWindow(status);
}

BOOL EXPENTRY HidePrivate(PRECORDCORE p, PVOID)
{
    return (reinterpret_cast<PMSGRECORD>(p)->xmsg.fflags & MSGF_PRIVATE) == 0;
}

// A flag change that hides the message under the list's filter has the list filter before it
// enters the message again, so the list goes on to the next message it shows.
TEST_F(Reader, AFlagChangeThatHidesTheMessageIsFilteredBeforeTheEnter)
{
    auto msgs = Enter("LOCAL");
    PMSGRECORD m = msgs[1];
    XMSG want = m->xmsg;
    want.fflags &= ~MSGF_PRIVATE;
    ASSERT_TRUE(WriteMessageStatus(m, &want));
    pfnMsgListFilter = (PFNCNRFILTER)HidePrivate;
    WinSendMsg(hwndMessageListCnr, CM_FILTER, MPFROMP((PVOID)HidePrivate), nullptr);
    SetCurrent(m, msgs[0], msgs[2]);
    Command(IDM_PRIVATEON);
    ASSERT_EQ(g_listEnters.size(), 1u);
    EXPECT_EQ(g_listEnters[0], m);
    EXPECT_TRUE(g_enteredFiltered[0]);
    Command(IDM_PRIVATEOFF);
    ASSERT_EQ(g_listEnters.size(), 2u);
    EXPECT_FALSE(g_enteredFiltered[1]);
}

// Without a current message the flag commands change nothing and their items are disabled.
TEST_F(Reader, NoCurrentMessageChangesNothing)
{
    auto msgs = Enter("LOCAL");
    const XMSG before = HeaderOnDisk(msgs[0]);
    SetCurrent(nullptr, nullptr, nullptr);
    Command(IDM_PRIVATEON);
    Command(IDM_FILEATTACH);
    const USHORT ffBefore = before.fflags, ffAfter = HeaderOnDisk(msgs[0]).fflags;
    EXPECT_EQ(ffAfter, ffBefore);
    EXPECT_TRUE(g_listEnters.empty());
    HWND status = WinLoadMenu(HWND_OBJECT, hmodString, IDP_STATUS);
    WinSendMsg(hwndMain, WM_INITMENU, MPFROMSHORT(IDM_PRIVATESUBMENU),
               MPFROMHWND(WinWindowFromID(status, IDM_PRIVATESUBMENU)));
    EXPECT_FALSE(WinIsMenuItemEnabled(status, IDM_PRIVATEON));
    WinDestroyWindow(status);
}

// The menu bar's rules: navigation by the neighbours, the chain items never, the file menu's
// items by a current message, the view menu's check marks by the settings.
TEST_F(Reader, MenuBarRules)
{
    auto msgs = Enter("LOCAL");
    HWND bar = WinWindowFromID(hwndMainFrame, FID_MENU);
    ASSERT_NE(bar, NULLHANDLE);
    struct Case { PMSGRECORD cur, parent, child; } cases[] = {
        {nullptr, nullptr, nullptr}, {msgs[1], msgs[0], msgs[2]}, {msgs[0], nullptr, msgs[1]}};
    for (const auto &c : cases) {
        SetCurrent(c.cur, c.parent, c.child);
        WinSendMsg(hwndMain, WM_INITMENU, MPFROMSHORT(IDM_MESSAGEMENU),
                   MPFROMHWND(WinWindowFromID(bar, IDM_MESSAGEMENU)));
        WinSendMsg(hwndMain, WM_INITMENU, MPFROMSHORT(IDM_FILEMENU),
                   MPFROMHWND(WinWindowFromID(bar, IDM_FILEMENU)));
        EXPECT_EQ(WinIsMenuItemEnabled(bar, IDM_MESSAGENEXT), c.child != nullptr);
        EXPECT_EQ(WinIsMenuItemEnabled(bar, IDM_MESSAGEPREV), c.parent != nullptr);
        EXPECT_FALSE(WinIsMenuItemEnabled(bar, IDM_MESSAGEORIGINAL));
        EXPECT_FALSE(WinIsMenuItemEnabled(bar, IDM_MESSAGEREPLIES));
        for (USHORT id : {IDM_REPLY, IDM_REPLYQUOTE, IDM_FORWARD, IDM_TOGGLESELECT, IDM_DELETE,
                          IDM_COPY, IDM_MOVE})
            EXPECT_EQ(WinIsMenuItemEnabled(bar, id), c.cur != nullptr) << id;
    }
    Settings.CtrlA = 1;
    Settings.SeenBy = 0;
    WinSendMsg(hwndMain, WM_INITMENU, MPFROMSHORT(IDM_VIEWMENU),
               MPFROMHWND(WinWindowFromID(bar, IDM_VIEWMENU)));
    EXPECT_TRUE(WinIsMenuItemChecked(bar, IDM_SHOWKLUDGES));
    EXPECT_FALSE(WinIsMenuItemChecked(bar, IDM_SHOWSEENBY));
    EXPECT_TRUE(WinIsMenuItemChecked(bar, IDM_WORDWRAP));
    Command(IDM_WORDWRAP);
    Command(IDM_SHOWKLUDGES);
    WinSendMsg(hwndMain, WM_INITMENU, MPFROMSHORT(IDM_VIEWMENU),
               MPFROMHWND(WinWindowFromID(bar, IDM_VIEWMENU)));
    EXPECT_FALSE(WinIsMenuItemChecked(bar, IDM_WORDWRAP));
    EXPECT_FALSE(WinIsMenuItemChecked(bar, IDM_SHOWKLUDGES));
    Command(IDM_WORDWRAP);
    Settings.CtrlA = 0;
}

// A held navigation key moves once; the release lets the next press move. A menu command is
// never held back, and the last message's "next" opens the area list instead.
TEST_F(Reader, HeldKeyNavigatesOnce)
{
    auto msgs = Enter("LOCAL");
    SetCurrent(msgs[1], msgs[0], msgs[2]);
    Command(IDM_MESSAGENEXT, Accel());
    Command(IDM_MESSAGENEXT, Accel());
    Command(IDM_MESSAGENEXT, Accel());
    Pump();
    EXPECT_EQ(g_listCommands.size(), 1u);
    WinSendMsg(hwndMain, WM_CHAR, MPFROMSH2CH(KC_KEYUP | KC_VIRTUALKEY, 1, 0),
               MPFROM2SHORT(0, VK_RIGHT));
    Command(IDM_MESSAGEPREV, Accel());
    Command(IDM_MESSAGEPREV, FromMenu());
    Command(IDM_MESSAGEPREV, FromMenu());
    Pump();
    ASSERT_EQ(g_listCommands.size(), 4u);
    EXPECT_EQ(g_listCommands[1].first, IDM_MESSAGEPREV);

    g_listCommands.clear();
    SetCurrent(msgs[0], nullptr, nullptr);
    Command(IDM_MESSAGEPREV, FromMenu());
    Command(IDM_MESSAGENEXT, FromMenu());
    EXPECT_EQ(TakeReaderCommands(), std::vector<USHORT>{IDM_SHOWAREALIST});
    Pump();
    EXPECT_TRUE(g_listCommands.empty());
}

// Read on pages down while text lies below, then moves to the next message, and at the end
// of the area opens the area list.
TEST_F(Reader, ReadOnPagesThenMovesOn)
{
    auto msgs = Enter("LOCAL");
    SetCurrent(msgs[0], nullptr, msgs[1]);
    ASSERT_TRUE(GetMessage());
    std::string lines;
    for (int i = 0; i < 300; i++)
        lines += "line " + std::to_string(i) + "\n";
    LONG off = 0;
    ImportMle(hwndMLE, lines.data(), ULONG(lines.size()), &off);
    WinSendMsg(hwndMLE, MLM_SETFIRSTCHAR, MPFROMLONG(0), nullptr);
    ASSERT_TRUE(CheckScrollBar(hwndMLE, 0));
    const LONG first = LONGFROMMR(WinSendMsg(hwndMLE, MLM_QUERYFIRSTCHAR, nullptr, nullptr));
    Command(IDM_READON);
    EXPECT_GT(LONGFROMMR(WinSendMsg(hwndMLE, MLM_QUERYFIRSTCHAR, nullptr, nullptr)), first);
    EXPECT_TRUE(g_listCommands.empty());

    ClearMLE(hwndMLE);
    Command(IDM_READON);
    ASSERT_EQ(g_listCommands.size(), 1u);
    EXPECT_EQ(g_listCommands[0].first, IDM_MESSAGENEXT);
}

// Copy acts on the message it was chosen for, even when the user moved on to another message
// before picking the area; 1900 during the selection ends only the selection.
TEST_F(Reader, CopyActsOnTheChosenMessage)
{
    auto msgs = Enter("LOCAL");
    ASSERT_GE(msgs.size(), 3u);
    PUSERRECORD target = Area("TARGET");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(hwndMainArea, NULLHANDLE);
    ULONG before = 0, lmr = 0;
    GetAreaStat(target->areadef.Path, target->areadef.Name, &before, &lmr);

    SetCurrent(msgs[0], nullptr, msgs[1]);
    Command(IDM_COPY);
    EXPECT_EQ(WinQueryWindow(hwndMainArea, QW_PARENT), hwndMain);
    EXPECT_FALSE(WinIsWindowVisible(hwndMLE));
    Command(IDM_EXIT);      // cancels the selection, keeps the program
    EXPECT_NE(WinQueryWindow(hwndMainArea, QW_PARENT), hwndMain);
    EXPECT_TRUE(WinIsWindowVisible(hwndMLE));

    Command(IDM_COPY);
    SetCurrent(msgs[2], msgs[1], nullptr);    // the user moved on in the list
    std::thread user([] {
        HWND dlg = NULLHANDLE;
        testkit::WaitUntil([&] { return (dlg = WinWindowFromID(HWND_DESKTOP, IDD_PROCESS)) != 0
                                        && WinIsWindowVisible(dlg); });
        testkit::Mouse::Click(WinWindowFromID(dlg, DID_OK));
    });
    WinSendMsg(hwndMain, WM_COMMAND, MPFROMSHORT(IDM_TAKEAREA), MPFROMP(target));
    user.join();

    ULONG after = 0;
    GetAreaStat(target->areadef.Path, target->areadef.Name, &after, &lmr);
    ASSERT_EQ(after, before + 1);
    CHAR sz[MSG_CCHMAXPATH];
    MakeFullPath(sz, target->areadef.Path, target->areadef.Name);
    PXMSG px = nullptr;
    PXIDX pi = nullptr;
    ULONG n = ReadAreaRecords(sz, &px, &pi);
    ASSERT_EQ(n, after);
    EXPECT_EQ(std::string(px[n - 1].subj, strnlen(px[n - 1].subj, XMSG_CCHSUBJ)),
              std::string(msgs[0]->xmsg.subj, strnlen(msgs[0]->xmsg.subj, XMSG_CCHSUBJ)));
    DosFreeMem(px);
    DosFreeMem(pi);
}

// The navigation buttons carry the code page's arrow bytes and show them as arrows.
TEST_F(Reader, ButtonsShowArrows)
{
    struct Case { ULONG id; const char *bytes, *shown; } cases[] = {
        {IDM_MESSAGEFIRST, "\x11\x11", "\u25C4\u25C4"}, {IDM_MESSAGEPREV, "\x11", "\u25C4"},
        {IDM_MESSAGENEXT, "\x10", "\u25BA"}, {IDM_MESSAGELAST, "\x10\x10", "\u25BA\u25BA"},
    };
    for (const auto &c : cases) {
        const HWND b = WinWindowFromID(hwndMain, c.id);
        EXPECT_EQ(Text(b), c.bytes) << c.id;
        EXPECT_EQ(pm::testkit::FaceTextUtf8(b), c.shown) << c.id;
    }
    SetCurrent(nullptr, nullptr, nullptr);
    Tick();
    EXPECT_EQ(pm::testkit::FaceTextUtf8(WinWindowFromID(hwndMain, IDM_READON)), "***");
}

// While a box of the reader is open, the reader takes no input: a key pressed meanwhile never
// runs once the box is answered.
TEST_F(Reader, BoxKeepsKeysFromTheReader)
{
    auto msgs = Enter("LOCAL");
    SetCurrent(msgs[1], msgs[0], msgs[2]);
    WinSetFocus(HWND_DESKTOP, hwndMLE);
    testkit::MessageBoxes boxes;
    bool disabled = false;
    std::thread user([&] {
        auto box = boxes.WaitForOpen();
        if (!box)
            return;
        disabled = !pm::testkit::FaceEnabled(hwndMainFrame);
        pm::testkit::InjectKey(hwndMLE, VK_RIGHT, 0, 0, false);
        pm::testkit::InjectKey(hwndMLE, VK_RIGHT, 0, 0, true);
        boxes.AnswerOpen(MBID_OK);
    });
    Command(IDM_HELPTUTORIAL);      // the tutorial is a box
    user.join();
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(pm::testkit::FaceEnabled(hwndMainFrame));
    testkit::WaitUntil([] { return false; }, 300ms);
    Pump();
    EXPECT_TRUE(g_listCommands.empty());
}

// The context menu of the text is the reader's pop-up, with the quoting reply preselected;
// while the area selection covers the text there is none.
TEST_F(Reader, ContextMenuOfTheText)
{
    auto msgs = Enter("LOCAL");
    SetCurrent(msgs[0], nullptr, msgs[1]);
    rs.hwndPopup = NULLHANDLE;
    ASSERT_TRUE(testkit::Mouse::ContextMenu(hwndMLE, 20, 20));
    ASSERT_TRUE(testkit::WaitUntil([] {
        Pump();
        return rs.hwndPopup != NULLHANDLE && testkit::Menus::IsOpen(rs.hwndPopup);
    }));
    EXPECT_TRUE(testkit::Menus::Item(rs.hwndPopup, IDM_REPLYQUOTE).highlighted);
    const HWND popup = rs.hwndPopup;
    testkit::Menus::Dismiss(popup);
    ASSERT_TRUE(testkit::WaitUntil([&] {
        Pump();
        return !WinIsWindow(hab, popup);
    })) << "the pop-up goes with its end";

    Command(IDM_COPY);
    ASSERT_EQ(WinQueryWindow(hwndMainArea, QW_PARENT), hwndMain);
    WinSendMsg(hwndMain, WM_CONTEXTMENU, MPFROM2SHORT(10, 10), MPFROM2SHORT(0, TRUE));
    EXPECT_EQ(rs.hwndPopup, NULLHANDLE);
    Command(IDM_EXIT);
}

// The end of a pull-down of the menu bar leaves the pull-down where it is.
TEST_F(Reader, MenuEndKeepsTheMenuBarsPullDowns)
{
    HWND bar = WinWindowFromID(hwndMainFrame, FID_MENU);
    HWND file = WinWindowFromID(bar, IDM_FILEMENU);
    ASSERT_NE(file, NULLHANDLE);
    WinSendMsg(hwndMain, WM_MENUEND, MPFROMSHORT(IDM_FILEMENU), MPFROMHWND(file));
    EXPECT_TRUE(WinIsWindow(hab, file));
    EXPECT_TRUE(WinIsWindow(hab, bar));

}

// The header fields only show the message: what is typed there changes nothing.
TEST_F(Reader, HeaderFieldsAreReadOnly)
{
    auto msgs = Enter("LOCAL");
    SetCurrent(msgs[0], nullptr, msgs[1]);
    ASSERT_TRUE(GetMessage());
    for (HWND h : {hwndENFrom, hwndENFromAddr, hwndENTo, hwndENToAddr, hwndENSubj}) {
        const std::string before = Text(h);
        WinSetFocus(HWND_DESKTOP, h);
        testkit::Keys::Type(h, "xyz");
        testkit::WaitUntil([] { return false; }, 100ms);
        EXPECT_EQ(Text(h), before) << WinQueryWindowUShort(h, QWS_ID);
    }
    WinSetFocus(HWND_DESKTOP, hwndMLE);
}

// Closing while a message is being composed asks first; Cancel keeps everything running.
TEST_F(Reader, CloseWhileComposingCancelKeepsRunning)
{
    testkit::TraceCapture trace;
    ASSERT_TRUE(trace.ok());
    testkit::MessageBoxes boxes;
    boxes.AnswerNext(MBID_CANCEL);
    EditFlag.store(TRUE);
    const MRESULT r = WinSendMsg(hwndMain, WM_CLOSE, nullptr, nullptr);
    EditFlag.store(FALSE);
    EXPECT_EQ(LONGFROMMR(r), TRUE);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Records()[0].style & 0x000Fu, ULONG{MB_YESNOCANCEL});
    EXPECT_TRUE(trace.Contains("CANCEL"));
    EXPECT_FALSE(trace.Contains("schliesse"));
    QMSG q;
    EXPECT_FALSE(WinPeekMsg(hab, &q, NULLHANDLE, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// Closing: the window threads are ended in order, then the loop is told to end.
TEST_F(Reader, CloseEndsTheThreadsInOrderAndTheLoop)
{
    testkit::TraceCapture trace;
    ASSERT_TRUE(trace.ok());
    WinSendMsg(hwndMain, WM_CLOSE, nullptr, nullptr);
    std::vector<std::string> order;
    for (const auto &l : trace.Lines())
        for (const char *w : {"WM_CLOSE", "schliesse editfenster", "schliesse arealiste",
                              "schliesse messageliste", "schliesse selbst"})
            if (l.find(w) != std::string::npos)
                order.push_back(w);
    EXPECT_EQ(order, (std::vector<std::string>{"WM_CLOSE", "schliesse editfenster",
                                               "schliesse arealiste", "schliesse messageliste",
                                               "schliesse selbst"}));
    QMSG q;
    EXPECT_TRUE(WinPeekMsg(hab, &q, NULLHANDLE, WM_QUIT, WM_QUIT, PM_REMOVE));
    DosPostEventSem(hevThreadInit);
}

// The stored settings record; a last-read pointer is written only for a message reached in a
// filled list, never 0.
TEST_F(Reader, SaveApplicationNeverWritesLastReadZero)
{
    auto msgs = Enter("LOCAL");
    PUSERRECORD area = Area("LOCAL");
    SetLastReadPointer(area, 3);
    ULONG max = 0, lmr = 0;

    UpdateLastReadPointer = TRUE;
    Settings.Message = 0;             // entered, not filled yet
    SetCurrent(nullptr, nullptr, nullptr);
    ArmApplicationSave();
    WinSendMsg(hwndMain, WM_SAVEAPPLICATION, nullptr, nullptr);
    GetAreaStat(area->areadef.Path, area->areadef.Name, &max, &lmr);
    EXPECT_EQ(lmr, 3u);
    SETTINGS stored{};
    ULONG cb = sizeof stored;
    ASSERT_TRUE(PrfQueryProfileData(hiniSys, "Settings", "Settings", &stored, &cb));
    EXPECT_EQ(cb, sizeof(SETTINGS));
    EXPECT_EQ(std::memcmp(&stored, &Settings, sizeof stored), 0);

    Settings.Message = 5;
    SetCurrent(msgs[4], msgs[3], msgs[5]);
    ArmApplicationSave();
    WinSendMsg(hwndMain, WM_SAVEAPPLICATION, nullptr, nullptr);
    WinSendMsg(hwndMain, WM_SAVEAPPLICATION, nullptr, nullptr);
    GetAreaStat(area->areadef.Path, area->areadef.Name, &max, &lmr);
    EXPECT_EQ(lmr, 5u);
    UpdateLastReadPointer = FALSE;
}

} // namespace
