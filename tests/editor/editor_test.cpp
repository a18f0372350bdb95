/* The editor window on its own thread, with the background worker, the message list, a
 * stand-in reader whose fields and text show a message of a BBS that tools/mkbbs writes:
 * every composing command with its template, saved and read back from the area's files,
 * the new message in the list with its real record number, the recipient lists in step,
 * Tab and Back-Tab, the area choice, flag commands, dropping a file and the file dialog,
 * the save question on close, and two saves asked for at the same moment. */
#include "editor/MainEdit.h"

#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "editor/file.h"
#include "editor/newmsg.h"
#include "msgbase/readwrite.h"
#include "msglist/MainMessageList.h"
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmmle.h"
#include "resources/ids.h"
#include "tests/kit/containers.h"
#include "tests/kit/drops.h"
#include "tests/kit/faces.h"
#include "tests/kit/grab.h"
#include "tests/kit/filedialogs.h"
#include "tests/kit/menus.h"
#include "tests/kit/readerclient.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

/* A copy of a packed header field, which a reference must not bind to. */
template <typename T> T V(T v) { return v; }

std::string ReadFile(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string Text(HWND h)
{
    CHAR buf[600] = {};
    WinQueryWindowText(h, sizeof buf, buf);
    return buf;
}

std::string MleText(HWND h)
{
    PVOID p = nullptr;
    ULONG cb = 0;
    LONG off = 0;
    ExportMle(h, &p, &cb, &off, FALSE);
    std::string s = p ? static_cast<const char *>(p) : "";
    free(p);
    return s;
}

std::string Field(const char *pch, size_t cch)
{
    return std::string(pch, strnlen(pch, cch));
}

SHORT Selection(HWND box)
{
    return SHORT1FROMMR(WinSendMsg(box, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), nullptr));
}

std::vector<std::string> Items(HWND box)
{
    std::vector<std::string> v;
    const LONG n = LONGFROMMR(WinSendMsg(box, LM_QUERYITEMCOUNT, nullptr, nullptr));
    for (LONG i = 0; i < n; i++) {
        CHAR sz[100] = {};
        WinSendMsg(box, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof sz), sz);
        v.push_back(sz);
    }
    return v;
}

class EditorWindow : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        tzset();
        testkit::PrivateRuntimeDir();
        config_ = testkit::TempDir("editor-config");
        setenv("TVREDIT_CONFIG_DIR", config_.c_str(), 1);
        files_ = testkit::TempDir("editor-files");
        setenv("TVREDIT_DRIVES", ("F=" + files_).c_str(), 1);
        CHAR szFail[64];
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
        for (auto [id, sz] : {std::pair{IDS_APPNAME, szAppName}, std::pair{IDS_EDITNAME, szEditName},
                              std::pair{IDS_MESSAGELISTNAME, szMessageListName},
                              std::pair{IDS_REFRESHLIST, szRefreshList},
                              std::pair{IDS_REFRESHEDLIST, szRefreshedList},
                              std::pair{IDS_SORTLIST, szSortList},
                              std::pair{IDS_FILTERLIST, szFilterList},
                              std::pair{IDS_RENUMBERLIST, szRenumberList}})
            ASSERT_GT(WinLoadString(NULLHANDLE, hmodString, id, CCHSTRING_GLOBAL, sz), 0);
        ASSERT_TRUE(CreateBackgroundThread());
    }
    static void TearDownTestSuite()
    {
        DestroyBackgroundThread();
        DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
    }

    void SetUp() override
    {
        testkit::BbsOptions o;
        o.areaMessages = {{"NETMAIL", 2}, {"TAVRA.SUPPORT", 1}, {"LOCAL", 0}};
        bbs_ = testkit::MakeBbs(o);
        ASSERT_TRUE(bbs_.ok) << bbs_.error;
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs_.dir.c_str());
        ClearTavraCfg(&tvcfg);
        ASSERT_NE(ReadTavraCfg(&tvcfg), nullptr);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        hiniUser = PrfOpenProfile(hab_, (config_ + "/TVREDIT.INI").c_str());
        ASSERT_NE(hiniUser, NULLHANDLE);
        for (PCSZ key : {TEMPLATE_NEW, TEMPLATE_REPLY, TEMPLATE_QUOTE, TEMPLATE_FORWARD})
            PrfWriteProfileString(hiniUser, TEMPLATE_APP, key, nullptr);
        ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE), NO_ERROR);
        phmtxReaderMsg = &hmtxpMsg;
        Settings = SETTINGS{};
        Settings.MsgSort = MSGSORT_NUM;
        Settings.QuoteMargin = 70;
        Settings.QuoteID = 1;
        EditFlag.store(FALSE);
        reader_ = std::make_unique<testkit::ReaderClient>();
        ASSERT_TRUE(reader_->ok());
        MakeReaderFields();
        areas_ = testkit::ObjectContainer(1021, CCS_SINGLESEL | CCS_MINIRECORDCORE);
        PopulateAreaList(areas_);
        ASSERT_NE(ShowMessageList(), NULLHANDLE);
        ASSERT_TRUE(testkit::WaitUntil([] { return WinIsWindowVisible(hwndMessageListFrame); }));
    }
    void TearDown() override
    {
        /* Nothing is left to ask about while the windows go. */
        EditFlag.store(FALSE);
        DestroyThread(hwndEdit, &tidEdit);
        DestroyThread(hwndMessageList, &tidMessageList);
        reader_.reset();
        for (HWND *p : {&hwndMLE, &hwndENFrom, &hwndENFromAddr, &hwndENTo, &hwndENToAddr,
                        &hwndENSubj, &hwndENDate}) {
            WinDestroyWindow(*p);
            *p = NULLHANDLE;
        }
        WinDestroyWindow(areas_);
        phmtxReaderMsg = nullptr;
        DosCloseMutexSem(hmtxpMsg);
        hmtxpMsg = NULLHANDLE;
        PrfCloseProfile(hiniUser);
        hiniUser = NULLHANDLE;
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(bbs_.dir);
    }

    /* The reader's header fields and text, as the reader window creates them. */
    static void MakeReaderFields()
    {
        auto make = [](PCSZ cls, ULONG style, ULONG id, LONG limit) {
            HWND h = WinCreateWindow(HWND_DESKTOP, cls, "", style, 0, 0, 300, 30, NULLHANDLE,
                                     HWND_TOP, id, nullptr, nullptr);
            if (limit)
                WinSendMsg(h, EM_SETTEXTLIMIT, MPFROMSHORT(limit), nullptr);
            return h;
        };
        hwndMLE = make(WC_MLE, MLS_WORDWRAP | MLS_READONLY, 1002, 0);
        WinSendMsg(hwndMLE, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), nullptr);
        hwndENFrom = make(WC_ENTRYFIELD, ES_READONLY, 1003, 60);
        hwndENFromAddr = make(WC_ENTRYFIELD, ES_READONLY, 1004, 30);
        hwndENTo = make(WC_ENTRYFIELD, ES_READONLY, 1005, 60);
        hwndENToAddr = make(WC_ENTRYFIELD, ES_READONLY, 1006, 30);
        hwndENSubj = make(WC_ENTRYFIELD, ES_READONLY, 1007, 70);
        hwndENDate = make(WC_ENTRYFIELD, ES_READONLY, 1008, 35);
    }

    PUSERRECORD Area(const char *name)
    {
        for (PUSERRECORD r : testkit::ContainerRecords<USERRECORD>(areas_))
            if (std::strcmp(r->areadef.Name, name) == 0)
                return r;
        ADD_FAILURE() << "no area " << name;
        return nullptr;
    }
    static std::string Stem(PUSERRECORD pArea)
    {
        CHAR sz[MSG_CCHMAXPATH];
        EXPECT_NE(MakeFullPath(sz, pArea->areadef.Path, pArea->areadef.Name), nullptr);
        std::string s = sz;
        std::replace(s.begin(), s.end(), '\\', '/');
        return s;
    }
    static std::vector<XMSG> Headers(PUSERRECORD pArea)
    {
        const std::string b = ReadFile(Stem(pArea) + ".DATA");
        std::vector<XMSG> v(b.size() / sizeof(XMSG));
        std::memcpy(v.data(), b.data(), v.size() * sizeof(XMSG));
        return v;
    }
    static std::string TextOf(PUSERRECORD pArea, const XMSG &x)
    {
        const std::string t = ReadFile(Stem(pArea) + ".TEXT");
        return t.substr(std::min<size_t>(x.start, t.size()), x.length);
    }

    std::vector<PMSGRECORD> ListRecords()
    {
        return testkit::ContainerRecords<MSGRECORD>(hwndMessageListCnr);
    }

    /* The user enters an area: the list fills, the reader is told of the entry selected. */
    void Enter(const char *name)
    {
        const size_t n = reader_->Count(IDM_MESSAGE);
        reader_->SetPtr(QWP_READERAREA, Area(name));
        WinPostMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(IDM_REFRESH), nullptr);
        ASSERT_TRUE(reader_->WaitForCount(IDM_MESSAGE, n + 1));
    }

    /* The reader shows record num of the entered area. */
    void Show(ULONG num)
    {
        PMSGRECORD rec = nullptr;
        for (PMSGRECORD r : ListRecords())
            if (r->num == num)
                rec = r;
        ASSERT_NE(rec, nullptr);
        reader_->SetPtr(QWP_READERMSG, rec);
        ASSERT_TRUE(GetMessage());
    }

    /* Everything the editor was posted so far is done, and what that posted too. */
    void DrainEditor()
    {
        for (int i = 0; i < 2; i++) {
            const size_t n = reader_->Count(IDM_SHOWEDITOR);
            ASSERT_TRUE(WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_SHOWEDITOR), nullptr));
            ASSERT_TRUE(reader_->WaitForCount(IDM_SHOWEDITOR, n + 1));
        }
    }

    void Compose(USHORT idCmd)
    {
        ASSERT_TRUE(ComposeFromReader(idCmd));
        DrainEditor();
        ASSERT_TRUE(EditFlag.load());
    }

    PMSGRECORD EditRecord() { return (PMSGRECORD)WinQueryWindowPtr(hwndEdit, QWP_EDITRECORD); }

    /* The save command; the editor's thread ends when the message is on disk. */
    void SaveAndWait()
    {
        WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_SAVEMESSAGE), nullptr);
        ASSERT_TRUE(testkit::WaitUntil([] { return CheckThread(&tidEdit) != ERROR_THREAD_NOT_TERMINATED; }));
    }

    static inline std::string config_, files_;
    testkit::Bbs bbs_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND areas_ = NULLHANDLE;
    std::unique_ptr<testkit::ReaderClient> reader_;
};

/* Each way of starting a message from the reader, on the shown netmail record 2 (from the
 * sysop at 2:2476/418.0 to Jan de Vries at 2:240/5832.0), with the kind's template, saved
 * and read back; the list shows the new message under its record number. */
TEST_F(EditorWindow, EveryComposingCommandSavedAndReadBack)
{
    PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_NEW, "New to %T in %F\n%%");
    PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_REPLY, "Hi %t,\n%%\nabout %S\n");
    PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_QUOTE, "Hallo %v!\n%>\n-- %u\n");
    PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_FORWARD, "Fwd from %n (%a):\n%>");
    struct Case {
        USHORT id;
        std::string to, toAddr, subj;
        std::string textStart;      // the saved text begins so
        std::string textHas;        // and holds this
        bool replyKludge;
    } const cases[] = {
        {IDM_NEWMESSAGE, "", "", "", "New to  in NETMAIL\n", "", false},
        {IDM_REPLY, "Carsten Mahlberg", "2:2476/418.0", "Wer kennt sich mit REXX aus?",
         "Hi Carsten,\n\nabout Wer kennt sich mit REXX aus?", "", true},
        {IDM_REPLYQUOTE, "Carsten Mahlberg", "2:2476/418.0", "Wer kennt sich mit REXX aus?",
         "Hallo Carsten!\n", " CM> ", true},
        {IDM_FOLLOWUP, "Jan de Vries", "2:240/5832.0", "Wer kennt sich mit REXX aus?",
         "Hi Jan,\n", "", true},
        {IDM_FOLLOWUPQUOTE, "Jan de Vries", "2:240/5832.0", "Wer kennt sich mit REXX aus?",
         "Hallo Carsten!\n", " CM> ", true},
        {IDM_FORWARD, "", "", "", "Fwd from Carsten Mahlberg (2:2476/418.0):\n", "@MSGID:", false},
    };
    Enter("NETMAIL");
    PUSERRECORD netmail = Area("NETMAIL");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Show(2);
        ASSERT_NO_FATAL_FAILURE(Compose(c.id));
        EXPECT_EQ(Text(hwndENEditFrom), "Carsten Mahlberg");
        EXPECT_EQ(Text(hwndENEditFromAddr), "2:2476/418.0");
        EXPECT_EQ(Text(hwndENEditTo), c.to);
        EXPECT_EQ(Text(hwndENEditToAddr), c.toAddr);
        EXPECT_EQ(Text(hwndENEditSubj), c.subj);
        EXPECT_EQ(MleText(hwndMLEEdit).substr(0, c.textStart.size()), c.textStart);
        /* A recipient is needed for netmail: the new message and the forward get one. */
        if (c.to.empty()) {
            SetWindowText(hwndENEditTo, (PSZ) "Ole");
            SetWindowText(hwndENEditToAddr, (PSZ) "2:2432/280.12");
            SetWindowText(hwndENEditSubj, (PSZ) "Hallo");
        }
        EXPECT_EQ(Text(hwndEditFrame), std::string(szEditName) + " - NETMAIL");
        const std::string date = Text(hwndENEditDate);
        EXPECT_EQ(date.size(), 19u);
        const size_t before = Headers(netmail).size();
        ASSERT_NO_FATAL_FAILURE(SaveAndWait());
        const std::vector<XMSG> h = Headers(netmail);
        ASSERT_EQ(h.size(), before + 1);
        const XMSG &x = h.back();
        EXPECT_EQ(Field(x.date, sizeof x.date), date);
        EXPECT_EQ(Field(x.from, sizeof x.from), "Carsten Mahlberg");
        EXPECT_EQ(Field(x.to, sizeof x.to), c.to.empty() ? "Ole" : c.to);
        EXPECT_EQ(V(x.fflags), MSGF_LOCAL);
        EXPECT_EQ(V(x.xflags), XF_NETMAIL);
        const std::string text = TextOf(netmail, x);
        EXPECT_EQ(text.find("\x01REPLY:") != std::string::npos, c.replyKludge) << text;
        std::string body = c.textStart;
        std::replace(body.begin(), body.end(), '\n', '\r');
        EXPECT_NE(text.find(body), std::string::npos) << text;
        if (!c.textHas.empty()) {
            EXPECT_NE(text.find(c.textHas), std::string::npos) << text;
        }
        /* The list shows it at once, under the record number it got. */
        std::vector<PMSGRECORD> recs = ListRecords();
        ASSERT_FALSE(recs.empty());
        EXPECT_EQ(recs.back()->num, h.size());
        EXPECT_EQ(std::memcmp(&recs.back()->xmsg, &x, sizeof x), 0);
    }
}

/* The reader moves on at once after the command: the editor still answers the message that
 * showed when the user chose it, with its text. */
TEST_F(EditorWindow, AnswersTheMessageShownWhenTheCommandCame)
{
    PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_QUOTE, "%>");
    Enter("NETMAIL");
    Show(2);
    const std::string quoted = MleText(hwndMLE).substr(0, 20);
    ASSERT_TRUE(ComposeFromReader(IDM_REPLYQUOTE));
    Show(1);
    DrainEditor();
    EXPECT_EQ(Text(hwndENEditSubj), "Wer kennt sich mit REXX aus?");
    EXPECT_EQ(EditRecord()->num, 2u);
    EXPECT_NE(MleText(hwndMLEEdit).find(quoted.substr(0, 12)), std::string::npos)
        << MleText(hwndMLEEdit);
}

/* Names, addresses and the subject take as much as their header fields keep, not the
 * controls' default of 32 characters. */
TEST_F(EditorWindow, FieldsTakeWhatTheHeaderKeeps)
{
    Enter("NETMAIL");
    Show(1);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_NEWMESSAGE));
    const std::string typed(90, 'x');
    for (auto [h, limit] : {std::pair{hwndENEditTo, 59u}, std::pair{hwndENEditFrom, 59u},
                            std::pair{hwndENEditToAddr, 79u}, std::pair{hwndENEditFromAddr, 79u},
                            std::pair{hwndENEditSubj, 69u}}) {
        SCOPED_TRACE(WinQueryWindowUShort(h, QWS_ID));
        ClearField(h);
        ASSERT_TRUE(testkit::Keys::Type(h, typed.c_str()));
        EXPECT_TRUE(testkit::WaitUntil([&] { return Text(h).size() == limit; })) << Text(h).size();
    }
}

/* The layout: the boxes' lines, the subject and the status icons above the text, nothing
 * of them over another. */
TEST_F(EditorWindow, LayoutOfTheControls)
{
    Enter("NETMAIL");
    Show(1);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_NEWMESSAGE));
    const LONG dx = 600, dy = 400, h = 12;
    LayoutEditor(hwndEdit, dx, dy, h);
    auto pos = [](ULONG id) {
        SWP swp{};
        WinQueryWindowPos(WinWindowFromID(hwndEdit, id), &swp);
        return std::vector<LONG>{swp.x, swp.y, swp.cx, swp.cy};
    };
    const LONG y1 = dy - (3 * h + 18) - 8, y2 = y1 - (h + 10) - 3, ys = y2 + 2 * (h + 4) - (h + 10) - 3;
    EXPECT_EQ(pos(ID_EDITFROM), (std::vector<LONG>{5, y1, dx / 3, 3 * h + 18}));
    EXPECT_EQ(pos(ID_EDITFROMADDR), (std::vector<LONG>{dx / 3 + 8, y1, dx / 4, 3 * h + 18}));
    EXPECT_EQ(pos(ID_EDITTO), (std::vector<LONG>{5, y2, dx / 3, 3 * h + 18}));
    EXPECT_EQ(pos(ID_EDITTOADDR), (std::vector<LONG>{dx / 3 + 8, y2, dx / 4, 3 * h + 18}));
    EXPECT_EQ(pos(ID_EDITSUBJ), (std::vector<LONG>{8, ys + 3, dx / 3 + dx / 4 - 3, h + 4}));
    EXPECT_EQ(pos(ID_EDITSTATUS), (std::vector<LONG>{dx - dx / 3 - 5, ys, dx / 3, dy - (h + 15) - ys}));
    EXPECT_EQ(pos(ID_EDITMLE), (std::vector<LONG>{0, 0, dx, ys - 3}));
    /* The second row's line lies above the subject, the subject above the text. */
    EXPECT_GT(y2 + 3 * h + 18 - (h + 4), ys + 3 + h + 4);
}

/* Typing a name that is in the recipient list selects the address at its position, and the
 * other way round; only the exact text counts. */
TEST_F(EditorWindow, RecipientListsFollowEachOtherByExactMatch)
{
    Enter("NETMAIL");
    Show(2);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_REPLY));
    EXPECT_EQ(Items(hwndENEditTo), (std::vector<std::string>{"Carsten Mahlberg", "Jan de Vries"}));
    EXPECT_EQ(Items(hwndENEditToAddr), (std::vector<std::string>{"2:2476/418.0", "2:240/5832.0"}));
    struct Case {
        HWND box, other;
        const char *typed;
        SHORT selected;             // in the other box afterwards
    } const cases[] = {
        {hwndENEditTo, hwndENEditToAddr, "Jan de Vries", 1},
        {hwndENEditToAddr, hwndENEditTo, "2:2476/418.0", 0},
        {hwndENEditTo, hwndENEditToAddr, "jan de vries", 0},   // differs in case: no change
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        ClearField(c.box);
        ASSERT_TRUE(testkit::Keys::Type(c.box, c.typed));
        EXPECT_TRUE(testkit::WaitUntil([&] { return Text(c.box) == c.typed; }));
        DrainEditor();
        EXPECT_EQ(Selection(c.other), c.selected);
    }

    /* The next message in the same window starts with lists of its own. */
    testkit::MessageBoxes boxes;
    boxes.AnswerNext({MBID_NO});
    Show(1);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_REPLY));
    EXPECT_EQ(Items(hwndENEditTo), (std::vector<std::string>{"Carsten Mahlberg", "Ole S\x9Brensen"}));
    EXPECT_EQ(Items(hwndENEditToAddr), (std::vector<std::string>{"2:2476/418.0", "2:2432/280.12"}));
    EXPECT_EQ(Items(hwndENEditFrom), (std::vector<std::string>{"Carsten Mahlberg"}));
    EXPECT_EQ(Items(hwndENEditFromAddr),
              (std::vector<std::string>{"2:2476/418.0", "2:2476/418.0", "2:2476/418.1",
                                        "21:100/5.0", "1:11/22.0"}));
}

/* Tab goes round the controls by id, the status icons wrapping to the text; Back-Tab the
 * other way; a plain Tab in the text types a tab character. */
TEST_F(EditorWindow, TabAndBackTabGoRoundTheControls)
{
    Enter("NETMAIL");
    Show(1);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_NEWMESSAGE));
    const HWND status = WinWindowFromID(hwndEdit, ID_EDITSTATUS);
    struct Case {
        HWND from;
        USHORT vk;
        ULONG mods;
        HWND to;
    } const cases[] = {
        {status, VK_TAB, 0, hwndMLEEdit},
        {hwndMLEEdit, VK_BACKTAB, KC_SHIFT, status},
        {hwndENEditFrom, VK_TAB, 0, hwndENEditFromAddr},
        {hwndENEditSubj, VK_TAB, 0, status},
        {hwndENEditTo, VK_BACKTAB, KC_SHIFT, hwndENEditFromAddr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(WinQueryWindowUShort(c.from, QWS_ID));
        WinSetFocus(HWND_DESKTOP, c.from);
        ASSERT_TRUE(testkit::WaitUntil([&] { return pm::testkit::FaceHasFocus(c.from); }));
        ASSERT_TRUE(testkit::Keys::Stroke(c.from, c.vk, c.mods));
        EXPECT_TRUE(testkit::WaitUntil([&] { return pm::testkit::FaceHasFocus(c.to); }));
    }
    WinSetFocus(HWND_DESKTOP, hwndMLEEdit);
    ASSERT_TRUE(testkit::WaitUntil([&] { return pm::testkit::FaceHasFocus(hwndMLEEdit); }));
    ASSERT_TRUE(testkit::Keys::Stroke(hwndMLEEdit, VK_TAB, 0));
    EXPECT_TRUE(testkit::WaitUntil([&] { return MleText(hwndMLEEdit).find('\t') != std::string::npos; }));
    EXPECT_TRUE(pm::testkit::FaceHasFocus(hwndMLEEdit));
}

/* The pop-up menu the editor opened: loaded without a parent, the topmost of them. */
HWND MenuOpenFor(HWND owner)
{
    const HWND h = WinWindowFromID(HWND_OBJECT, FID_MENU);
    return h != NULLHANDLE && WinQueryWindow(h, QW_OWNER) == owner && testkit::Menus::IsOpen(h)
               ? h
               : NULLHANDLE;
}

/* The context menu over the text and over a recipient box (whose entry field is the box's
 * own) is the editor's menu with Save preselected, its rules set by the composing state; a
 * double click on the second status icon opens the status menu at Public. */
TEST_F(EditorWindow, ContextMenusAndStatusMenu)
{
    Enter("NETMAIL");
    Show(2);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_REPLY));
    for (HWND over : {hwndMLEEdit, hwndENEditTo}) {
        SCOPED_TRACE(WinQueryWindowUShort(over, QWS_ID));
        HWND menu = NULLHANDLE;
        ASSERT_TRUE(testkit::Mouse::ContextMenu(over, 10, 10));
        ASSERT_TRUE(testkit::WaitUntil([&] { return (menu = MenuOpenFor(hwndEdit)) != NULLHANDLE; }));
        const pm::testkit::ShownItem save = pm::testkit::QueryShownItem(menu, IDM_SAVEMESSAGE);
        EXPECT_TRUE(save.highlighted);
        EXPECT_TRUE(save.enabled);
        EXPECT_FALSE(pm::testkit::QueryShownItem(menu, IDM_NEWMESSAGE).enabled);
        pm::testkit::DismissMenu(menu);
        ASSERT_TRUE(testkit::WaitUntil([&] { return MenuOpenFor(hwndEdit) == NULLHANDLE; }));
    }

    const HWND status = WinWindowFromID(hwndEdit, ID_EDITSTATUS);
    SWP swp;
    WinQueryWindowPos(status, &swp);
    HWND menu = NULLHANDLE;
    ASSERT_TRUE(testkit::Mouse::DoubleClick(status, swp.cx * 3 / 8, swp.cy / 2));
    ASSERT_TRUE(testkit::WaitUntil([&] { return (menu = MenuOpenFor(hwndEdit)) != NULLHANDLE; }));
    EXPECT_TRUE(pm::testkit::QueryShownItem(menu, IDM_PRIVATEOFF).highlighted);
    ASSERT_TRUE(testkit::Menus::Choose(menu, IDM_PRIVATEON));
    DrainEditor();
    EXPECT_EQ(V(EditRecord()->xmsg.fflags & MSGF_PRIVATE), MSGF_PRIVATE);
}

/* The area choice: the save does nothing while it shows; taking an echo area for a message
 * started in netmail replaces the flags and sender addresses that came from the area, and
 * the title names it. */
TEST_F(EditorWindow, TakingAnotherAreaTakesItsFlagsAndAddresses)
{
    Enter("NETMAIL");
    Show(2);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_REPLY));
    PMSGRECORD pMsg = EditRecord();
    ASSERT_NE(pMsg, nullptr);
    EXPECT_EQ(V(pMsg->xmsg.xflags), XF_NETMAIL);
    WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_PRIVATEON), nullptr);
    WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_CHOOSEAREA), nullptr);
    ASSERT_TRUE(testkit::WaitUntil([] { return EditAreaChoice() && !WinIsWindowVisible(hwndMLEEdit); }));

    /* The save waits in the queue in front of the take: once the area is taken, the save
     * has had its turn. */
    const size_t before = Headers(Area("NETMAIL")).size();
    WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_SAVEMESSAGE), nullptr);
    WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_TAKEAREA), MPFROMP(Area("TAVRA.SUPPORT")));
    ASSERT_TRUE(testkit::WaitUntil([] { return !EditAreaChoice(); }));
    DrainEditor();
    EXPECT_EQ(Headers(Area("NETMAIL")).size(), before);
    EXPECT_TRUE(EditFlag.load());
    EXPECT_TRUE(WinIsWindowVisible(hwndMLEEdit));
    EXPECT_EQ(pMsg->pArea, Area("TAVRA.SUPPORT"));
    EXPECT_EQ(V(pMsg->xmsg.xflags & (XF_NETMAIL | XF_NEWMARK)), 0);
    EXPECT_EQ(V(pMsg->xmsg.fflags), MSGF_LOCAL | MSGF_PRIVATE);  // the user's choice stays
    EXPECT_EQ(Text(hwndENEditFromAddr), "21:100/5.0");
    EXPECT_NE(Text(hwndEditFrame).find("TAVRA.SUPPORT"), std::string::npos);
    EXPECT_EQ(Text(hwndENEditTo), "Carsten Mahlberg");  // the recipient stays
}

/* The flag commands change the edit record's words as their table says. */
TEST_F(EditorWindow, FlagCommandsOnTheEditRecord)
{
    Enter("NETMAIL");
    Show(1);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_NEWMESSAGE));
    PMSGRECORD pMsg = EditRecord();
    ASSERT_NE(pMsg, nullptr);
    struct Case {
        USHORT id;
        USHORT ff0, xf0;            // before
        USHORT ff, xf;              // after
    } const cases[] = {
        {IDM_SETXFLAG0080, 0x0100, 0x0001, 0x0100, 0x0080},
        {IDM_CLEARXFLAGS0081, 0x0100, 0x0081, 0x0100, 0x0000},
        {IDM_PRIVATEON, 0x0100, 0, 0x0101, 0},
        {IDM_PRIVATEOFF, 0x0101, 0, 0x0100, 0},
        {IDM_SETXFLAGS0C40, 0x0100, 0x0008, 0x0100, 0x0C48},
        {IDM_CLEARXFLAGS0C40, 0x0100, 0x0C48, 0x0100, 0x0008},
        {IDM_FILEREQUEST, 0x8110, 0x0010, 0x0900, 0},
        {IDM_NOFILE, 0x8910, 0x0010, 0x0100, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        pMsg->xmsg.fflags = c.ff0;
        pMsg->xmsg.xflags = c.xf0;
        WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(c.id), nullptr);
        DrainEditor();
        EXPECT_EQ(V(pMsg->xmsg.fflags), c.ff);
        EXPECT_EQ(V(pMsg->xmsg.xflags), c.xf);
    }
}

/* The flags dialog on the message being composed changes the edit record's words only: the
 * message is not on disk yet. */
TEST_F(EditorWindow, FlagsDialogOnTheEditRecord)
{
    Enter("NETMAIL");
    Show(1);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_NEWMESSAGE));
    const size_t before = Headers(Area("NETMAIL")).size();
    WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_MSGFLAGS), nullptr);
    HWND dlg = NULLHANDLE;
    ASSERT_TRUE(testkit::WaitUntil([&] {
        dlg = WinWindowFromID(HWND_DESKTOP, IDD_MSGFLAGS);
        return dlg != NULLHANDLE && WinIsWindowVisible(dlg);
    }));
    EXPECT_EQ(WinQueryWindow(dlg, QW_OWNER), hwndEdit);
    const HWND box = WinWindowFromID(dlg, IDC_FFLAG0002);
    SWP swp{};
    WinQueryWindowPos(box, &swp);
    ASSERT_TRUE(testkit::Mouse::Click(box, 4, swp.cy / 2));
    ASSERT_TRUE(testkit::WaitUntil([&] {
        return SHORT1FROMMR(WinSendDlgItemMsg(dlg, IDC_FFLAG0002, BM_QUERYCHECK, nullptr, nullptr)) != 0;
    }));
    ASSERT_TRUE(testkit::Mouse::Click(WinWindowFromID(dlg, IDC_APPLYFLAGS)));
    ASSERT_TRUE(testkit::WaitUntil([&] { return !WinIsWindow(NULLHANDLE, dlg); }));
    DrainEditor();
    EXPECT_EQ(V(EditRecord()->xmsg.fflags), MSGF_LOCAL | MSGF_CRASH);
    EXPECT_EQ(V(EditRecord()->xmsg.xflags), XF_NETMAIL);
    EXPECT_EQ(Headers(Area("NETMAIL")).size(), before);
}

/* A file dropped on the subject opens the file dialog on it; Cancel keeps the name and the
 * flags; the file dialog of an update request gives the subject the BBS's name. */
TEST_F(EditorWindow, DroppedFileAndFileDialog)
{
    mkdir((files_ + "/nodes").c_str(), 0700);
    const std::string file = files_ + "/nodes/NODELIST.ZIP";
    std::ofstream(file) << "x";
    Enter("NETMAIL");
    Show(1);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_NEWMESSAGE));
    PMSGRECORD pMsg = EditRecord();
    ASSERT_NE(pMsg, nullptr);

    pm::testkit::ClearFileDialogs();
    pm::testkit::AnswerNextFileDialog("");
    const pm::testkit::DropOutcome d = pm::testkit::InjectFileDrop(hwndENEditSubj, {file});
    EXPECT_TRUE(d.delivered);
    EXPECT_EQ(d.operation, DO_COPY);
    ASSERT_TRUE(testkit::WaitUntil([] { return pm::testkit::FileDialogLog().size() == 1
                                               && !pm::testkit::FileDialogLog()[0].open; }));
    DrainEditor();
    const auto log = pm::testkit::FileDialogLog();
    EXPECT_EQ(log[0].selection, file);
    EXPECT_TRUE(log[0].helpButton);
    EXPECT_EQ(Text(hwndENEditSubj), file);
    EXPECT_EQ(V(pMsg->xmsg.fflags), MSGF_LOCAL);
    EXPECT_EQ(V(pMsg->xmsg.xflags), XF_NETMAIL);

    /* The drop again, this time taken: the subject names the file as the BBS sees it. */
    pm::testkit::AnswerNextFileDialog(file);
    EXPECT_EQ(pm::testkit::InjectFileDrop(hwndENEditSubj, {file}).operation, DO_COPY);
    ASSERT_TRUE(testkit::WaitUntil([] { return Text(hwndENEditSubj) == "F:\\nodes\\NODELIST.ZIP"; }));
    DrainEditor();
    EXPECT_EQ(V(pMsg->xmsg.fflags), MSGF_LOCAL | MSGF_FILEATTACHED);
    EXPECT_EQ(V(pMsg->xmsg.xflags), XF_NETMAIL | 0x0010);

    pm::testkit::AnswerNextFileDialog(file);
    WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_FILEUPDATEREQ), nullptr);
    ASSERT_TRUE(testkit::WaitUntil([] { return pm::testkit::FileDialogLog().size() == 3
                                               && !pm::testkit::FileDialogLog()[2].open; }));
    DrainEditor();
    EXPECT_EQ(V(pMsg->xmsg.fflags), MSGF_LOCAL | MSGF_FILEREQUEST | MSGF_FILEUPDREQ);
    EXPECT_EQ(V(pMsg->xmsg.xflags), XF_NETMAIL);
    EXPECT_EQ(Text(hwndENEditSubj), "F:\\nodes\\NODELIST.ZIP");

    /* Only files: a dragged address is refused. */
    EXPECT_EQ(pm::testkit::InjectUrlDrop(hwndENEditSubj, {"https://example.org/x"}, "x").operation, 0);
}

/* Closing while composing asks; Cancel keeps the window and the message, No closes it. */
TEST_F(EditorWindow, CloseAsksAndCancelKeepsComposing)
{
    Enter("NETMAIL");
    Show(2);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_REPLY));
    testkit::MessageBoxes boxes;
    boxes.AnswerNext({MBID_CANCEL});
    WinPostMsg(hwndEdit, WM_CLOSE, nullptr, nullptr);
    DrainEditor();
    ASSERT_EQ(boxes.Records().size(), 1u);
    CHAR szQuestion[256] = {};
    WinLoadMessage(NULLHANDLE, hmodString, IDMSG_SAVEMESSAGE, sizeof szQuestion, szQuestion);
    EXPECT_EQ(boxes.Records()[0].text, szQuestion);
    EXPECT_EQ(boxes.Records()[0].buttons, (std::vector<ULONG>{MBID_YES, MBID_NO, MBID_CANCEL}));
    EXPECT_TRUE(EditFlag.load());
    EXPECT_EQ(CheckThread(&tidEdit), ERROR_THREAD_NOT_TERMINATED);
    EXPECT_EQ(Text(hwndENEditTo), "Carsten Mahlberg");

    /* A start while composing asks too; Cancel leaves the message as it was. */
    boxes.AnswerNext({MBID_CANCEL});
    Show(1);
    ASSERT_TRUE(ComposeFromReader(IDM_NEWMESSAGE));
    DrainEditor();
    EXPECT_EQ(boxes.Records().size(), 2u);
    EXPECT_EQ(Text(hwndENEditTo), "Carsten Mahlberg");
    EXPECT_EQ(Text(hwndENEditSubj), "Wer kennt sich mit REXX aus?");

    const size_t before = Headers(Area("NETMAIL")).size();
    boxes.AnswerNext({MBID_NO});
    WinPostMsg(hwndEdit, WM_CLOSE, nullptr, nullptr);
    EXPECT_TRUE(testkit::WaitUntil([] { return CheckThread(&tidEdit) != ERROR_THREAD_NOT_TERMINATED; }));
    EXPECT_FALSE(EditFlag.load());
    EXPECT_EQ(Headers(Area("NETMAIL")).size(), before);
}

/* The reader's close asks on its thread; the message given up there is not asked about
 * again when the editor's window goes. */
TEST_F(EditorWindow, TheReadersCloseAsksOnce)
{
    Enter("NETMAIL");
    Show(2);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_REPLY));
    testkit::MessageBoxes boxes;
    boxes.AnswerNext({MBID_NO, MBID_NO});
    EXPECT_EQ(QuerySaveMessage(hwndMainFrame), ULONG{MBID_NO});
    EXPECT_FALSE(EditFlag.load());
    DestroyThread(hwndEdit, &tidEdit);
    EXPECT_NE(CheckThread(&tidEdit), ERROR_THREAD_NOT_TERMINATED);
    EXPECT_EQ(boxes.Records().size(), 1u);
}

/* The reader's close asks on its thread while the user presses F2 in the editor: whichever
 * runs first saves, and the message is written once. */
TEST_F(EditorWindow, TwoSavesAtOnceWriteOneMessage)
{
    Enter("NETMAIL");
    PUSERRECORD netmail = Area("NETMAIL");
    for (int round = 0; round < 4; round++) {
        SCOPED_TRACE(round);
        Show(2);
        ASSERT_NO_FATAL_FAILURE(Compose(IDM_REPLY));
        const size_t before = Headers(netmail).size();
        testkit::MessageBoxes boxes;
        boxes.AnswerNext({MBID_YES});
        WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_SAVEMESSAGE), nullptr);
        EXPECT_EQ(QuerySaveMessage(hwndMainFrame), ULONG{MBID_YES});
        ASSERT_TRUE(testkit::WaitUntil([] { return CheckThread(&tidEdit) != ERROR_THREAD_NOT_TERMINATED; }));
        EXPECT_EQ(Headers(netmail).size(), before + 1);
        EXPECT_EQ(ListRecords().size(), before + 1);
        EXPECT_FALSE(EditFlag.load());
    }
}

} // namespace

namespace {

/* A picture of the editor composing a quoted reply, on demand: TVREDIT_SCREENSHOT_DIR names
 * the directory for editor-quote.png (run under a real X server to see the look). */
TEST_F(EditorWindow, Pictures)
{
    const char *dir = std::getenv("TVREDIT_SCREENSHOT_DIR");
    if (dir == nullptr || *dir == '\0')
        GTEST_SKIP() << "TVREDIT_SCREENSHOT_DIR names no directory";
    PrfWriteProfileString(hiniUser, TEMPLATE_APP, TEMPLATE_QUOTE,
                          "Hello %v!\n\nOn %D %n wrote to %N:\n%>\n%%\nRegards\n%u\n");
    Enter("NETMAIL");
    Show(2);
    ASSERT_NO_FATAL_FAILURE(Compose(IDM_FOLLOWUPQUOTE));
    WinSetWindowPos(hwndEditFrame, HWND_TOP, 40, 40, 760, 560, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    const auto until = std::chrono::steady_clock::now() + 700ms;
    testkit::WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
    const std::string file = std::string(dir) + "/editor-quote.png";
    EXPECT_TRUE(pm::testkit::GrabScreen(file.c_str())) << file;
}

} // namespace
