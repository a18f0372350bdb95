// The message flags dialog on real entries of a generated BBS: each box shows and changes
// its own bit, the bits without a box are kept, Keep unchanged and Cancel change nothing,
// a change made elsewhere while the dialog is open survives its rewrite, two dialogs on two
// threads write their own messages, the editor's record is changed without a write, a
// stale record closes the dialog at once, and the dialog's system menu.
#include "dialogs/dlg.h"

#include "app/globals.h"
#include "arealist/arealist.h"
#include "msgbase/readwrite.h"
#include "msglist/msglist.h"
#include "msglist/msgstatus.h"
#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/containers.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

// Drives the dialog through its window from the test thread while it runs modally on another. A
// FlagsDialog posts WinDlgBox to its own thread; RecordingProc files the window under the address
// of the creation parameter, and the thread stores the result when the dialog ends, both under
// g_mu. A test then clicks boxes and buttons, waits for the result and compares the header on disk
// and the list entry with what it worked out beforehand. One generated BBS serves the whole suite,
// while windows, semaphore and list are built anew for each test, so flag changes on disk outlast
// the test that made them.
extern char **environ;

namespace {

using namespace std::chrono_literals;

// Ties the id of a check box to the single bit it stands for. With {235, false, 0x0800},
// ExpectShows wants box 235 marked exactly when fflags has 0x0800 set.
struct Box {
    USHORT id;
    bool x; /* xflags, else fflags */
    USHORT bit;
};

// The xflags ids run on without a gap from 210 to 223, so 0x4000, the thirteenth entry, is box
// 222. The fflags ids are 224 plus the bit number, which leaves 233 and 234 out for 0x0200 and
// 0x0400. The bits without a box are therefore 0x3000 in xflags and 0x0600 in fflags, and the
// expected values further down depend on that.
const std::vector<Box> kBoxes = [] {
    std::vector<Box> v;
    const USHORT xbits[] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040,
                            0x0080, 0x0100, 0x0200, 0x0400, 0x0800, 0x4000, 0x8000};
    const USHORT fbits[] = {0x0001, 0x0002, 0x0004, 0x0008, 0x0010, 0x0020, 0x0040,
                            0x0080, 0x0100, 0x0800, 0x1000, 0x2000, 0x4000, 0x8000};
    const USHORT fids[] = {224, 225, 226, 227, 228, 229, 230, 231, 232, 235, 236, 237, 238, 239};
    for (int i = 0; i < 14; i++)
        v.push_back({USHORT(210 + i), true, xbits[i]});
    for (int i = 0; i < 14; i++)
        v.push_back({fids[i], false, fbits[i]});
    return v;
}();

/* The dialogs the test opened, by their creation parameter. */
std::mutex g_mu;
std::map<PVOID, HWND> g_dialogs;

// In WM_INITDLG mp2 is the creation parameter, here the address of a FlagsDialog's param_, which
// tells dialogs open at the same time apart. The handle is filed before the real procedure runs,
// so it is known even if that procedure ends the dialog during its initialization.
MRESULT EXPENTRY RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        std::lock_guard lk(g_mu);
        g_dialogs[mp2] = hwnd;
    }
    return MsgFlagsDlgProc(hwnd, msg, mp1, mp2);
}

// Copies the whole structure, so a comparison also catches a change in a field that no flag test
// names.
std::string Bytes(const XMSG &x) { return std::string(reinterpret_cast<const char *>(&x), sizeof x); }

/* A flags dialog run on a thread of its own, as the list or the reader runs it. */
class FlagsDialog {
public:
    FlagsDialog(PMSGRECORD pMsg, ULONG fl) : param_{pMsg, fl}
    {
        // WinDlgBox returns only when the dialog ends, so it has to run on the other thread to
        // leave the test free to click. The result is stored under g_mu because Result polls it
        // from the test thread.
        thread_.Post([this] {
            const ULONG r = WinDlgBox(HWND_DESKTOP, NULLHANDLE, RecordingProc, hmodString,
                                      IDD_MSGFLAGS, &param_);
            std::lock_guard lk(g_mu);
            result_ = r;
        });
    }
    // Cancels a dialog that is still open, for instance after a failed ASSERT left the test early,
    // and then waits for its end, because the dialog thread still uses param_ and result_.
    ~FlagsDialog()
    {
        if (!Result(0ms)) {
            if (HWND h = Hwnd())
                WinPostMsg(h, WM_COMMAND, MPFROMSHORT(DID_CANCEL), nullptr);
        }
        EXPECT_TRUE(Result().has_value());
        std::lock_guard lk(g_mu);
        // The next FlagsDialog in a loop can get the same address for param_; a leftover entry
        // would hand it the handle of the closed window.
        g_dialogs.erase(&param_);
    }

    // Gives NULLHANDLE until the dialog thread has reached WM_INITDLG.
    HWND Hwnd()
    {
        std::lock_guard lk(g_mu);
        auto it = g_dialogs.find(&param_);
        return it == g_dialogs.end() ? NULLHANDLE : it->second;
    }
    /* Waits until the dialog shows. */
    HWND Shown()
    {
        // If the wait runs out, the last handle seen is returned, which may be NULLHANDLE or a
        // window not yet visible.
        HWND h = NULLHANDLE;
        testkit::WaitUntil([&] { return (h = Hwnd()) != NULLHANDLE && WinIsWindowVisible(h); });
        return h;
    }
    // Sends the query to the dialog's thread and waits for the answer, so the state is the one the
    // control has now, 1 for marked and 0 for not.
    USHORT Checked(USHORT id)
    {
        return SHORT1FROMMR(WinSendDlgItemMsg(Shown(), id, BM_QUERYCHECK, nullptr, nullptr));
    }
    /* Clicks the box on its mark, as the user does, and waits for it to change. */
    void Toggle(USHORT id)
    {
        // The old state has to be read before the click, since the click is handled on the
        // dialog's thread and may take effect at any moment after it. A failing ASSERT in this
        // method leaves only the method; the test itself goes on.
        const USHORT before = Checked(id);
        HWND box = WinWindowFromID(Shown(), id);
        SWP swp{};
        WinQueryWindowPos(box, &swp);
        ASSERT_TRUE(testkit::Mouse::Click(box, 4, swp.cy / 2));
        ASSERT_TRUE(testkit::WaitUntil([&] { return Checked(id) != before; })) << id;
    }
    // Does not wait for the button to act; callers follow it with Result or with a wait for a
    // message box.
    void Press(USHORT id) { ASSERT_TRUE(testkit::Mouse::Click(WinWindowFromID(Shown(), id))); }
    // Returns empty if the dialog has not ended within the given time; with 0ms it serves as a
    // test of whether the dialog is still open. The lock is taken anew for each poll, so the
    // dialog thread can store its result in between.
    std::optional<ULONG> Result(std::chrono::milliseconds wait = 10s)
    {
        std::optional<ULONG> r;
        testkit::WaitUntil(
            [&] {
                std::lock_guard lk(g_mu);
                r = result_;
                return r.has_value();
            },
            wait);
        return r;
    }
    /* Every box shows its bit of the header. */
    void ExpectShows(const XMSG &x)
    {
        for (const Box &b : kBoxes)
            EXPECT_EQ(Checked(b.id), ((b.x ? x.xflags : x.fflags) & b.bit) ? 1 : 0) << b.id;
    }

private:
    // The order of these members matters: thread_ is constructed last and destroyed first, so the
    // parameter and the result exist for as long as the thread object does.
    MSGFLAGSDLG param_;
    std::optional<ULONG> result_;
    testkit::WindowThread thread_;
};

class MsgFlags : public testing::Test {
protected:
    // Creates one area, LOCAL, with four messages, and loads the resource module that the dialog
    // template and the message texts come from. Fill relies on the count of four.
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        testkit::BbsOptions o;
        o.areaMessages = {{"LOCAL", 4}};
        bbs_ = new testkit::Bbs(testkit::MakeBbs(o));
        ASSERT_TRUE(bbs_->ok) << bbs_->error;
        CHAR szFail[64];
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
    }
    static void TearDownTestSuite()
    {
        DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
        testkit::RemoveTree(bbs_->dir);
        delete bbs_;
    }
    void SetUp() override
    {
        ASSERT_TRUE(bbs_->ok);
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs_->dir.c_str());
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        // The class reserves CB_READERWORDS bytes of window words, because the area record is
        // stored in them at QWP_READERAREA below.
        WinRegisterClass(hab_, "FlagsTestReader", WinDefWindowProc, 0, CB_READERWORDS);
        hwndMain = WinCreateWindow(HWND_OBJECT, "FlagsTestReader", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                   HWND_TOP, 1, nullptr, nullptr);
        ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE), NO_ERROR);
        areas_ = MakeContainer(1020);
        cnr_ = MakeContainer(1030);
        hwndMainArea = NULLHANDLE;
        PopulateAreaList(areas_);
        // Walks the area records in item order up to LOCAL; the query gives null after the last
        // record, which ends the loop and fails the assertion.
        auto a = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
            areas_, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        for (; a != nullptr && std::strcmp(a->areadef.Name, "LOCAL") != 0;
             a = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
                 areas_, CM_QUERYRECORD, MPFROMP(a), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
            ;
        ASSERT_NE(a, nullptr);
        area_ = a;
        WinSetWindowPtr(hwndMain, QWP_READERAREA, area_);
        // stem_ is the path of the area's files without extension, which SetFlags hands to
        // RewriteMessageHeader.
        ASSERT_TRUE(MakeFullPath(stem_, area_->areadef.Path, area_->areadef.Name));
        Fill();
    }
    // The windows go before the message queue they belong to, and the queue before the anchor
    // block.
    void TearDown() override
    {
        WinDestroyWindow(cnr_);
        WinDestroyWindow(areas_);
        WinDestroyWindow(hwndMain);
        hwndMain = NULLHANDLE;
        DosCloseMutexSem(hmtxpMsg);
        hmtxpMsg = NULLHANDLE;
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }

    static HWND MakeContainer(ULONG id) { return testkit::ObjectContainer(id); }

    /* The list filled again from the files, as a refresh does. */
    void Fill()
    {
        // Refills the container and collects its records in item order, so that msgs_[n - 1] is
        // message n. A record pointer held from before the refill has to be taken from msgs_
        // again.
        PopulateMessageList(cnr_);
        msgs_.clear();
        auto r = static_cast<PMSGRECORD>(PVOIDFROMMR(WinSendMsg(
            cnr_, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        for (; r != nullptr; r = static_cast<PMSGRECORD>(PVOIDFROMMR(WinSendMsg(
                 cnr_, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
            msgs_.push_back(r);
        ASSERT_EQ(msgs_.size(), 4u);
    }

    // Opens the file anew on every call, so the result is what is on disk at that moment and not
    // something cached by the test.
    std::string HeaderFile() const
    {
        std::ifstream f(bbs_->dir + "/Message_Bases/LOCAL.DATA", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Message numbers start at 1, so message 2 lies at offset sizeof(XMSG). If the file is too
    // short for the message, the header comes back all zero.
    XMSG OnDisk(ULONG num) const
    {
        XMSG x{};
        const std::string s = HeaderFile();
        if (s.size() >= num * sizeof(XMSG))
            std::memcpy(&x, s.data() + (num - 1) * sizeof(XMSG), sizeof x);
        return x;
    }
    /* Puts the flag words on disk and fills the list again. */
    void SetFlags(ULONG num, USHORT fflags, USHORT xflags)
    {
        HDRCHANGE hc{};
        // Clearing all sixteen bits before setting the wanted ones makes each word exactly the
        // value passed, whatever an earlier test left in it.
        hc.fsFflagsClear = hc.fsXflagsClear = 0xFFFF;
        hc.fsFflagsSet = fflags;
        hc.fsXflagsSet = xflags;
        ASSERT_TRUE(RewriteMessageHeader(stem_, num, msgs_[num - 1]->xidx, &hc, nullptr));
        // The rewrite goes to the files and not through the list entry, so the list is filled
        // again to agree with them.
        Fill();
    }

    static testkit::Bbs *bbs_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND areas_ = NULLHANDLE, cnr_ = NULLHANDLE;
    PUSERRECORD area_ = nullptr;
    CHAR stem_[MSG_CCHMAXPATH] = {};
    std::vector<PMSGRECORD> msgs_;
    testkit::Watchdog watchdog_{std::chrono::seconds(120)};
};

testkit::Bbs *MsgFlags::bbs_;

TEST_F(MsgFlags, EachBoxShowsAndChangesItsOwnBitOnly)
{
    /* A pattern that tells every bit from its neighbours, the bits without a box set. */
    SetFlags(2, 0xA6A5, 0x35A5);
    PMSGRECORD m = msgs_[1];
    for (const Box &b : kBoxes) {
        SCOPED_TRACE(b.id);
        // The expected header starts from the disk in each round, so the flips add up: the first
        // box turns xflags 0x35A5 into 0x35A4, and after the last box the words are 0xFA5A and
        // 0x5F5A, with 0x3000 and 0x0600 still set.
        XMSG want = OnDisk(2);
        (b.x ? want.xflags : want.fflags) ^= b.bit;
        {
            FlagsDialog dlg(m, MFD_WRITE);
            dlg.ExpectShows(OnDisk(2));
            dlg.Toggle(b.id);
            dlg.Press(IDC_APPLYFLAGS);
            EXPECT_EQ(dlg.Result(), ULONG{MFD_CHANGED});
        }
        EXPECT_EQ(Bytes(OnDisk(2)), Bytes(want));
        EXPECT_EQ(Bytes(m->xmsg), Bytes(want)) << "the entry takes the header as on disk";
    }
}

TEST_F(MsgFlags, BitsWithoutABoxAreKeptWhateverIsMarked)
{
    struct Case {
        USHORT fflags, xflags, fflagsAfter, xflagsAfter;
    };
    // Every box is toggled once, so each bit with a box ends up inverted. From 0xFFFF only 0x0600
    // and 0x3000 remain; from 0 everything but those bits is set, giving 0xF9FF and 0xCFFF.
    for (const Case c : {Case{0xFFFF, 0xFFFF, 0x0600, 0x3000}, Case{0, 0, 0xF9FF, 0xCFFF}}) {
        SetFlags(3, c.fflags, c.xflags);
        XMSG want = OnDisk(3);
        want.fflags = c.fflagsAfter;
        want.xflags = c.xflagsAfter;
        {
            FlagsDialog dlg(msgs_[2], MFD_WRITE);
            for (const Box &b : kBoxes)
                dlg.Toggle(b.id);
            dlg.Press(IDC_APPLYFLAGS);
            EXPECT_EQ(dlg.Result(), ULONG{MFD_CHANGED});
        }
        EXPECT_EQ(Bytes(OnDisk(3)), Bytes(want)) << std::hex << c.fflags;
    }
}

TEST_F(MsgFlags, KeepUnchangedCancelAndAnUntouchedOkWriteNothing)
{
    // DID_OK is the Keep unchanged button here; the button that applies the marks is
    // IDC_APPLYFLAGS. A key of 0 means that the button is clicked instead.
    struct Case {
        const char *what;
        bool toggle;
        USHORT key;    /* typed into the focus window, or */
        USHORT button; /* clicked */
    };
    for (const Case c : {Case{"keep unchanged", true, 0, DID_OK},
                         Case{"escape", true, VK_ESC, 0},
                         /* The focus starts on Keep unchanged, not on the default button. */
                         Case{"enter at once", false, VK_ENTER, 0},
                         Case{"ok, nothing toggled", false, 0, IDC_APPLYFLAGS}}) {
        SCOPED_TRACE(c.what);
        const std::string before = HeaderFile();
        const XMSG copy = msgs_[0]->xmsg;
        {
            FlagsDialog dlg(msgs_[0], MFD_WRITE);
            if (c.toggle) {
                dlg.Toggle(IDC_FFLAG0001);
                dlg.Toggle(IDC_XFLAG0001);
                dlg.Toggle(IDC_FFLAG8000);
            } else if (c.key == VK_ENTER) {
                /* Marked without moving the focus, so that a wrong Enter would write. */
                WinSendDlgItemMsg(dlg.Shown(), IDC_FFLAG0002, BM_SETCHECK,
                                  MPFROMSHORT(!dlg.Checked(IDC_FFLAG0002)), nullptr);
            }
            // The focus is queried only now because the toggles above may have moved it; in the
            // Enter case it is still where the dialog put it at the start.
            if (c.key != 0)
                testkit::Keys::Stroke(WinQueryFocus(HWND_DESKTOP), c.key);
            else
                dlg.Press(c.button);
            EXPECT_EQ(dlg.Result(), ULONG{MFD_UNCHANGED});
        }
        // Compared inside EXPECT_TRUE, so a failure prints the message and not the binary contents
        // of two files.
        EXPECT_TRUE(HeaderFile() == before) << "the header file changed";
        EXPECT_EQ(Bytes(msgs_[0]->xmsg), Bytes(copy));
    }
}

/* Runs tvmsg, another process of the user's, to its end. */
int Tvmsg(const std::vector<std::string> &args)
{
    // The environment variable takes precedence over the build directory when it is set and not
    // empty.
    const char *tools = std::getenv("TVREDIT_TOOLS_DIR");
    std::string tool = std::string(tools && *tools ? tools : TVREDIT_BINARY_DIR) + "/tvmsg";
    std::vector<std::string> all = {tool};
    all.insert(all.end(), args.begin(), args.end());
    // The pointers refer to the strings in `all`, which must stay unmodified until the spawn; the
    // list ends with a null pointer, as posix_spawn requires.
    std::vector<char *> argv;
    for (std::string &s : all)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // Waiting for the end of the process makes sure its change is on disk before the test goes on.
    // A process that could not be started or was ended by a signal gives -1, which no exit status
    // can equal.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(MsgFlags, AChangeMadeWhileTheDialogIsOpenSurvivesItsRewrite)
{
    PMSGRECORD m = msgs_[3];
    SetFlags(4, MSGF_PRIVATE, 0);
    // SetFlags has filled the list again, so the record is taken anew.
    m = msgs_[3];

    /* Another process (the mailer) marks the message sent and held, and reads it. */
    {
        FlagsDialog dlg(m, MFD_WRITE);
        dlg.ExpectShows(m->xmsg);
        ASSERT_EQ(Tvmsg({"--bbs", bbs_->dir, "flag", "LOCAL", "4", "+sent", "+hold", "+read"}), 0);
        dlg.Toggle(IDC_FFLAG0002); /* crash */
        dlg.Press(IDC_APPLYFLAGS);
        EXPECT_EQ(dlg.Result(), ULONG{MFD_CHANGED});
    }
    XMSG now = OnDisk(4);
    // The dialog still showed only private when crash was toggled. Writing its whole picture back
    // would have lost sent and hold; only the toggled bit may be applied to the header found on
    // disk. The read mark shows in Extra3, not in the flag words.
    EXPECT_EQ(USHORT(now.fflags), USHORT(MSGF_PRIVATE | MSGF_SENT | MSGF_HOLD | MSGF_CRASH));
    EXPECT_NE(ULONG(now.Extra3), 0u);
    EXPECT_EQ(Bytes(m->xmsg), Bytes(now));

    /* Another window of ours changes the entry (and the disk) while the dialog shows the
     * older picture: the dialog takes over only its own box. */
    {
        FlagsDialog dlg(m, MFD_WRITE);
        dlg.ExpectShows(m->xmsg);
        XMSG other = m->xmsg;
        other.fflags &= ~MSGF_PRIVATE;
        other.xflags |= XF_DELETED;
        ASSERT_TRUE(SetMessageStatus(m, &other));
        // The private box is still marked in the dialog although the bit is now clear. As it was
        // not toggled, applying must not set the bit again.
        dlg.Toggle(IDC_FFLAG0080); /* kill when sent */
        dlg.Press(IDC_APPLYFLAGS);
        EXPECT_EQ(dlg.Result(), ULONG{MFD_CHANGED});
    }
    now = OnDisk(4);
    EXPECT_EQ(USHORT(now.fflags), USHORT(MSGF_SENT | MSGF_HOLD | MSGF_CRASH | MSGF_KILLSENT));
    EXPECT_EQ(USHORT(now.xflags), USHORT(XF_DELETED));
    EXPECT_EQ(Bytes(m->xmsg), Bytes(now));
    // The entry is now both deleted and read, and its icon has to follow the rewrite.
    EXPECT_EQ(m->recordCore.hptrIcon, hIconDelRead);
}

TEST_F(MsgFlags, AStaleEntryIsRefusedWithItsBoxAndNothingIsWritten)
{
    /* The index record changed on disk since the fill: another message is there now. */
    PMSGRECORD m = msgs_[0];
    XIDX other = m->xidx;
    // A different serial number makes the index record on disk disagree with the one held in the
    // entry. It is written at offset 0, the place of message 1, and opening for both input and
    // output keeps the rest of the file.
    other.msgidserialno ^= 0x5A5A;
    {
        std::fstream f(bbs_->dir + "/Message_Bases/LOCAL.INDEX",
                       std::ios::binary | std::ios::in | std::ios::out);
        f.write(reinterpret_cast<const char *>(&other), sizeof other);
    }
    const std::string before = HeaderFile();
    testkit::MessageBoxes boxes;
    {
        FlagsDialog dlg(m, MFD_WRITE);
        dlg.Toggle(IDC_FFLAG0004);
        dlg.Press(IDC_APPLYFLAGS);
        // The message box holds up the dialog's thread, so the dialog cannot return a result until
        // the box is answered from here.
        auto box = boxes.WaitForOpen();
        ASSERT_TRUE(box.has_value());
        CHAR sz[256];
        ASSERT_GT(WinLoadMessage(hab_, hmodString, IDMSG_INDEXCHANGED, sizeof sz, sz), 0u);
        EXPECT_EQ(box->text, sz);
        boxes.AnswerOpen(MBID_OK);
        EXPECT_EQ(dlg.Result(), ULONG{MFD_NOTWRITTEN});
    }
    EXPECT_TRUE(HeaderFile() == before) << "the header file changed";
    EXPECT_EQ(boxes.Count(), 1u);
    // Puts the original index record back, since later tests use the same BBS.
    std::fstream f(bbs_->dir + "/Message_Bases/LOCAL.INDEX",
                   std::ios::binary | std::ios::in | std::ios::out);
    f.write(reinterpret_cast<const char *>(&m->xidx), sizeof m->xidx);
}

TEST_F(MsgFlags, TwoDialogsOnTwoThreadsEachWriteTheirOwnMessage)
{
    SetFlags(1, 0, 0);
    SetFlags(2, 0, 0);
    // Both expected headers are read after both SetFlags calls, and each differs from the disk in
    // one bit of one word, so a mark that reached the wrong message would show in either.
    XMSG want1 = OnDisk(1), want2 = OnDisk(2);
    want1.fflags = MSGF_PRIVATE;
    want2.xflags = XF_NETMAIL;
    {
        FlagsDialog first(msgs_[0], MFD_WRITE);
        FlagsDialog second(msgs_[1], MFD_WRITE);
        ASSERT_NE(first.Shown(), second.Shown());
        first.Toggle(IDC_FFLAG0001);
        second.Toggle(IDC_XFLAG0008);
        // The second dialog finishes while the first still holds an unapplied mark; flag state
        // shared between the dialogs would be lost or mixed up here.
        second.Press(IDC_APPLYFLAGS);
        EXPECT_EQ(second.Result(), ULONG{MFD_CHANGED});
        EXPECT_FALSE(first.Result(0ms).has_value());
        first.Press(IDC_APPLYFLAGS);
        EXPECT_EQ(first.Result(), ULONG{MFD_CHANGED});
    }
    EXPECT_EQ(Bytes(OnDisk(1)), Bytes(want1));
    EXPECT_EQ(Bytes(OnDisk(2)), Bytes(want2));
}

TEST_F(MsgFlags, TheEditorsRecordChangesWithoutAWrite)
{
    auto rec = std::make_unique<MSGRECORD>();
    // This record belongs to no container, and without MFD_WRITE the dialog changes just the
    // memory. One toggle sets private, the other clears the netmail bit that was set, so both
    // directions are covered.
    std::memset(rec.get(), 0, sizeof(MSGRECORD));
    rec->xmsg.fflags = MSGF_LOCAL;
    rec->xmsg.xflags = XF_NETMAIL;
    const std::string before = HeaderFile();
    {
        FlagsDialog dlg(rec.get(), 0);
        dlg.ExpectShows(rec->xmsg);
        dlg.Toggle(IDC_FFLAG0001);
        dlg.Toggle(IDC_XFLAG0008);
        dlg.Press(IDC_APPLYFLAGS);
        EXPECT_EQ(dlg.Result(), ULONG{MFD_CHANGED});
    }
    EXPECT_EQ(USHORT(rec->xmsg.fflags), USHORT(MSGF_LOCAL | MSGF_PRIVATE));
    EXPECT_EQ(USHORT(rec->xmsg.xflags), USHORT(0));
    EXPECT_TRUE(HeaderFile() == before) << "the header file changed";
}

TEST_F(MsgFlags, AStaleRecordClosesTheDialogAtOnce)
{
    /* Memory that is reserved but not committed fails the record test as a freed record
     * does; a freed block's address could be handed out again meanwhile and pass it. */
    PVOID gone = nullptr;
    ASSERT_EQ(DosAllocMem(&gone, sizeof(MSGRECORD), PAG_READ | PAG_WRITE), NO_ERROR);
    const std::string before = HeaderFile();
    for (PMSGRECORD p : {static_cast<PMSGRECORD>(gone), static_cast<PMSGRECORD>(nullptr)}) {
        // Only Result is waited for, not Shown, as the dialog may end before it ever becomes
        // visible.
        FlagsDialog dlg(p, MFD_WRITE);
        EXPECT_EQ(dlg.Result(), ULONG{MFD_UNCHANGED});
    }
    // Each FlagsDialog has waited for its dialog in the destructor, so nothing uses the address
    // any more.
    DosFreeMem(gone);
    /* No creation parameter at all. */
    EXPECT_EQ(WinDlgBox(HWND_DESKTOP, NULLHANDLE, MsgFlagsDlgProc, hmodString, IDD_MSGFLAGS,
                        nullptr),
              ULONG{MFD_UNCHANGED});
    EXPECT_TRUE(HeaderFile() == before) << "the header file changed";
}

TEST_F(MsgFlags, TheSystemMenuHoldsMoveAndCloseAndCloseCanBeDisabled)
{
    FlagsDialog dlg(msgs_[0], MFD_WRITE);
    const HWND h = dlg.Shown();
    const HWND sys = WinWindowFromID(h, FID_SYSMENU);
    ASSERT_NE(sys, NULLHANDLE);
    MENUITEM mi{};
    // SC_SYSMENU is the single item on the bar; its pull-down, found through hwndSubMenu, holds
    // the entries that are listed next.
    ASSERT_TRUE(WinSendMsg(sys, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), &mi));
    std::vector<USHORT> ids;
    for (SHORT pos = 0;; pos++) {
        const USHORT id = SHORT1FROMMR(WinSendMsg(mi.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), nullptr));
        if (id == USHORT(MIT_ERROR))
            break;
        ids.push_back(id);
    }
    EXPECT_EQ(ids, (std::vector<USHORT>{SC_MOVE, SC_CLOSE}));

    SetSysMenuClose(h, FALSE);
    EXPECT_FALSE(WinIsMenuItemEnabled(sys, SC_CLOSE));
    // Close has to be enabled again before it can be chosen below.
    SetSysMenuClose(h, TRUE);
    EXPECT_TRUE(WinIsMenuItemEnabled(sys, SC_CLOSE));
    // A box is marked first, so the unchanged result shows that closing from the menu discards
    // marks as Cancel does.
    dlg.Toggle(IDC_FFLAG0001);
    ASSERT_TRUE(testkit::Menus::Choose(sys, SC_CLOSE));
    EXPECT_EQ(dlg.Result(), ULONG{MFD_UNCHANGED});
}

} // namespace
