/* The progress dialog of bulk deletion, copying and moving on a real dialog and a BBS that
 * tools/mkbbs writes, with lists filled by PopulateMessageList: the questions, what every
 * header, index and text of both areas holds afterwards, Cancel between two messages, the
 * one box for the messages that failed, a busy record list, a second operation at once and
 * a move into the source area. */
#include "msglist/bulk.h"

#include "app/globals.h"
#include "app/smmsg.h"
#include "compose/winfunc.h"
#include "msgbase/readwrite.h"
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "resources/ids.h"
#include "tests/kit/grab.h"
#include "tests/kit/containers.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A snapshot of an area's three files. hdr and idx are indexed by message number minus one, so
// message 3 is hdr[2]; text is the whole text file, into which a header's start and length point.
// It does not follow later changes, so the tests take one before an operation and one after it.
struct AreaFiles {
    std::vector<XMSG> hdr;
    std::vector<XIDX> idx;
    std::string text;
};

// A file that cannot be opened gives an empty string, because the stream iterator then starts at
// its end. Callers notice that only through the record counts they check.
std::string ReadFile(const std::string &name)
{
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Copies the bytes into records, so T must be a plain struct laid out as on disk. The integer
// division leaves out an incomplete record at the end.
template <class T> std::vector<T> Records(const std::string &bytes)
{
    std::vector<T> v(bytes.size() / sizeof(T));
    std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
    return v;
}

// x must come from the same snapshot as a: start is an offset into that text. A start past the end
// makes substr throw, while a length past the end is cut short.
std::string TextOf(const AreaFiles &a, const XMSG &x)
{
    return a.text.substr(ULONG(x.start), x.length);
}

// Returns FALSE, which hides the entry, for a deleted message. The cast relies on the record core
// being the first member of MSGRECORD.
BOOL EXPENTRY HideDeleted(PMINIRECORDCORE p, PVOID)
{
    return (reinterpret_cast<PMSGRECORD>(p)->xmsg.xflags & XF_DELETED) == 0;
}

/* A header record held locked as the BBS would while it works on the message. */
class HeaderLock {
public:
    // Opens its own handle with deny-none sharing, so the file stays open to others and just one
    // record is blocked. num counts from one: message 3 locks XMSG_SIZE bytes from offset 2 *
    // XMSG_SIZE.
    HeaderLock(const std::string &stem, ULONG num)
    {
        ULONG action = 0;
        EXPECT_EQ(DosOpen((stem + ".DATA").c_str(), &hf_, &action, 0, 0,
                          OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                          OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
                  NO_ERROR);
        // The first range has no length, so nothing is unlocked, and with a timeout of 0 the
        // request fails at once instead of waiting.
        FILELOCK none{0, 0}, lock{LONG((num - 1) * XMSG_SIZE), XMSG_SIZE};
        EXPECT_EQ(DosSetFileLocks(hf_, &none, &lock, 0, 0), NO_ERROR);
    }
    ~HeaderLock() { Release(); }
    // Closing the handle also drops its lock. Clearing hf_ makes a second call harmless, which
    // matters because tests release early from the dialog's user thread and the destructor calls
    // this again.
    void Release()
    {
        if (hf_ != NULLHANDLE)
            DosClose(hf_);
        hf_ = NULLHANDLE;
    }

private:
    HFILE hf_ = NULLHANDLE;
};

class Bulk : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        /* The texts asserted are the English ones; a picture is taken in the language the
         * caller names. */
        if (std::getenv("TVREDIT_SCREENSHOT") == nullptr)
            setenv("LC_ALL", "C", 1);
        testkit::PrivateRuntimeDir();
        CHAR szFail[64];
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
    }
    static void TearDownTestSuite()
    {
        DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
    }
    void SetUp() override
    {
        testkit::BbsOptions o;
        // The tests rely on these numbers: six entries after a fill of LOCAL, and two headers in
        // TARGET before anything is copied there.
        o.areaMessages = {{"LOCAL", 6}, {"TARGET", 2}};
        bbs_ = testkit::MakeBbs(o);
        ASSERT_TRUE(bbs_.ok) << bbs_.error;
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs_.dir.c_str());
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        habMessageList = hab_;
        // The class needs CB_READERWORDS extra window bytes because Fill stores the area pointer
        // in the window words of hwndMain. The window also serves as the owner of the dialog in
        // Run.
        WinRegisterClass(hab_, "BulkTestReader", WinDefWindowProc, 0, CB_READERWORDS);
        hwndMain = WinCreateWindow(HWND_OBJECT, "BulkTestReader", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                   HWND_TOP, 1, nullptr, nullptr);
        // Created unowned. BusyRecordListChangesNothing takes this semaphore to keep the worker
        // from the records.
        ASSERT_EQ(DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE), NO_ERROR);
        areas_ = MakeContainer(1020);
        cnr_ = MakeContainer(1030);
        hwndMainArea = NULLHANDLE;
        Settings.Area = Settings.Message = 0;
        // Area() looks its records up in this container, so it has to be filled before a test asks
        // for an area.
        PopulateAreaList(areas_);
        pfnMsgListFilter = nullptr;
        /* Every test starts from undeleted messages and marks what it needs. */
        const AreaFiles a = Files("LOCAL");
        // Undeleting leaves XF_WASDELETED set, so the flags a test starts from need not be zero.
        // That is why expected headers are built from a snapshot and not from constants.
        for (ULONG n = 1; n <= a.hdr.size(); n++) {
            if (a.hdr[n - 1].xflags & XF_DELETED) {
                ASSERT_EQ(SetMessageDeleted(const_cast<PSZ>(Stem("LOCAL").c_str()), n,
                                            a.idx[n - 1], FALSE, nullptr),
                          USHORT(DLM_UNDELETED));
            }
        }
    }
    void TearDown() override
    {
        // The filter is a global, and DeleteAndUndeleteASet sets it; without the reset it would
        // still be in place for whatever runs next.
        pfnMsgListFilter = nullptr;
        // Windows have to go before the message queue they belong to, and the queue before the
        // anchor block. The BBS directory is removed last, when nothing here uses its files any
        // more.
        WinDestroyWindow(cnr_);
        WinDestroyWindow(areas_);
        WinDestroyWindow(hwndMain);
        hwndMain = NULLHANDLE;
        DosCloseMutexSem(hmtxpMsg);
        hmtxpMsg = NULLHANDLE;
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        testkit::RemoveTree(bbs_.dir);
    }

    static HWND MakeContainer(ULONG id) { return testkit::ObjectContainer(id); }

    // Walks the container from its first record to the null that ends it. The record returned
    // belongs to areas_ and is valid until that is destroyed. An unknown name records a failure
    // and gives null, but does not stop the test.
    PUSERRECORD Area(const char *name)
    {
        for (auto r = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
                 areas_, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
             r != nullptr; r = static_cast<PUSERRECORD>(PVOIDFROMMR(WinSendMsg(
                 areas_, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)))))
            if (std::strcmp(r->areadef.Name, name) == 0)
                return r;
        ADD_FAILURE() << "no area " << name;
        return nullptr;
    }

    /* The list of the area, as the background worker fills it; entries in record order. */
    std::vector<PMSGRECORD> Fill(const char *name)
    {
        // PopulateMessageList is handed only the container, so the area has to be set at the
        // reader window first.
        WinSetWindowPtr(hwndMain, QWP_READERAREA, Area(name));
        PopulateMessageList(cnr_);
        // The pointers belong to cnr_ and the vector only borrows them. With the list in record
        // order, v[n - 1] is message n, which the tests use throughout.
        std::vector<PMSGRECORD> v;
        auto r = static_cast<PMSGRECORD>(PVOIDFROMMR(WinSendMsg(
            cnr_, CM_QUERYRECORD, nullptr, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
        while (r != nullptr) {
            v.push_back(r);
            r = static_cast<PMSGRECORD>(PVOIDFROMMR(WinSendMsg(
                cnr_, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        }
        return v;
    }

    // The path without its ending; callers add .DATA, .INDEX or .TEXT, or pass it on as it is to
    // functions that take the base name.
    std::string Stem(const char *name) { return bbs_.dir + "/Message_Bases/" + name; }

    // Reads the files one after another without a lock, so the three parts fit together only while
    // no operation is running. The tests call it before Run or after it has returned.
    AreaFiles Files(const char *name)
    {
        AreaFiles a;
        a.hdr = Records<XMSG>(ReadFile(Stem(name) + ".DATA"));
        a.idx = Records<XIDX>(ReadFile(Stem(name) + ".INDEX"));
        a.text = ReadFile(Stem(name) + ".TEXT");
        return a;
    }

    // num counts from one. Call it before Fill if the entries are to carry the flag, since it
    // changes the disk only and not records already in the list.
    void MarkDeleted(const char *name, ULONG num)
    {
        AreaFiles a = Files(name);
        ASSERT_EQ(SetMessageDeleted(const_cast<PSZ>(Stem(name).c_str()), num, a.idx[num - 1],
                                    TRUE, nullptr),
                  USHORT(DLM_DELETED));
    }

    /* Opens the dialog for pm, runs user(dialog) on a thread of its own while the dialog's
     * loop runs here, and answers the dialog's result. */
    ULONG Run(PROCESSMSG &pm, const std::function<void(HWND)> &user = {})
    {
        // Loading creates the dialog without running its loop, so the texts read below are those
        // set up on creation, before any click. pm is passed by address and is where the tests
        // find cProcessed and cFailed afterwards.
        HWND dlg = WinLoadDlg(HWND_DESKTOP, hwndMain, MsgProcessDlgProc, hmodString, IDD_PROCESS,
                              &pm);
        EXPECT_NE(dlg, NULLHANDLE);
        // Kept so that a test can compare it with the owner of a message box after the dialog is
        // gone; by then it is only a value to compare.
        dlg_ = dlg;
        if (dlg == NULLHANDLE)
            return DID_ERROR;
        WinQueryDlgItemText(dlg, IDC_QUESTION, sizeof question_, question_);
        WinQueryWindowText(dlg, sizeof title_, title_);
        WinQueryDlgItemText(dlg, IDC_PROGRESSTEXT, sizeof progress_, progress_);
        std::thread t;
        if (user)
            t = std::thread([&] { user(dlg); });
        // This thread has to run the loop for the clicks and posted messages of the user thread to
        // be handled, which is why user cannot be called directly from here.
        const ULONG r = WinProcessDlg(dlg);
        // Joined before the dialog is destroyed, so user works with a live window handle to its
        // end. A user function that never returns would hang the test here.
        if (t.joinable())
            t.join();
        WinDestroyWindow(dlg);
        return r;
    }

    // Static and with the signature of Run's second argument, so a test that only confirms can
    // pass it as it is.
    static void ClickOk(HWND dlg) { EXPECT_TRUE(testkit::Mouse::Click(WinWindowFromID(dlg, DID_OK))); }
    static void ClickCancel(HWND dlg)
    {
        EXPECT_TRUE(testkit::Mouse::Click(WinWindowFromID(dlg, DID_CANCEL)));
    }
    // Answers the text of the progress field, so tests compare with strings such as "2". A field
    // that cannot be read gives an empty string.
    static std::string Counter(HWND dlg)
    {
        CHAR sz[32] = "";
        WinQueryDlgItemText(dlg, IDC_PROGRESS, sizeof sz, sz);
        return sz;
    }

    testkit::Bbs bbs_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND areas_ = NULLHANDLE;
    HWND cnr_ = NULLHANDLE;
    HWND dlg_ = NULLHANDLE;
    CHAR question_[256] = "", title_[256] = "", progress_[256] = "";
};

/* The question, title and progress text follow the operation, the count and whether the
 * first entry is deleted; Cancel before the work changes nothing. */
TEST_F(Bulk, QuestionsFollowTheOperationAndTheCount)
{
    // Message 5 is recs[4], so the cases with first = 4 are led by a deleted entry and expect the
    // undelete texts.
    MarkDeleted("LOCAL", 5);
    std::vector<PMSGRECORD> recs = Fill("LOCAL");
    ASSERT_EQ(recs.size(), 6u);
    const AreaFiles before = Files("LOCAL");
    struct Case {
        ULONG id, count, first;     /* first: zero-based entry that leads the set */
        const char *question, *title, *progress;
    };
    // The case with first = 4 and count 2 covers messages 5 and 6. Message 6 is not deleted, yet
    // the text says undelete, because only the leading entry decides.
    const Case cases[] = {
        {PMSG_DELETE, 1, 0, "Delete this message?", "Delete messages", "Messages deleted (of 1):"},
        {PMSG_DELETESET, 3, 0, "Delete these 3 messages?", "Delete messages", "Messages deleted (of 3):"},
        {PMSG_DELETE, 1, 4, "Undelete this message?", "Undelete messages", "Messages undeleted (of 1):"},
        {PMSG_DELETESET, 2, 4, "Undelete these 2 messages?", "Undelete messages",
         "Messages undeleted (of 2):"},
        {PMSG_COPY, 1, 0, "Copy this message to area TARGET?", "Copy messages", "Messages copied (of 1):"},
        {PMSG_COPYSET, 4, 0, "Copy these 4 messages to area TARGET?", "Copy messages",
         "Messages copied (of 4):"},
        {PMSG_MOVE, 1, 0, "Move this message to area TARGET?", "Move messages", "Messages moved (of 1):"},
        {PMSG_MOVESET, 2, 1, "Move these 2 messages to area TARGET?", "Move messages",
         "Messages moved (of 2):"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.question);
        // The set is an array of record pointers, so the address of an element of recs is a set
        // that starts there. first + count must stay within the six entries.
        PROCESSMSG pm{c.id, c.count, &recs[c.first], nullptr, 0, 0};
        if (c.id != PMSG_DELETE && c.id != PMSG_DELETESET)
            pm.pArea = Area("TARGET");
        bool shown = false;
        EXPECT_EQ(Run(pm, [&](HWND dlg) {
                      // While the question stands, the counter and its text are already filled in
                      // but hidden.
                      shown = WinIsWindowVisible(WinWindowFromID(dlg, IDC_QUESTION))
                              && !WinIsWindowVisible(WinWindowFromID(dlg, IDC_PROGRESS))
                              && !WinIsWindowVisible(WinWindowFromID(dlg, IDC_PROGRESSTEXT));
                      ClickCancel(dlg);
                  }),
                  ULONG(FALSE));
        EXPECT_TRUE(shown);
        EXPECT_STREQ(question_, c.question);
        EXPECT_STREQ(title_, c.title);
        EXPECT_STREQ(progress_, c.progress);
        EXPECT_EQ(pm.cProcessed, 0u);
    }
    const AreaFiles after = Files("LOCAL");
    EXPECT_EQ(std::memcmp(after.hdr.data(), before.hdr.data(), before.hdr.size() * sizeof(XMSG)), 0);
    EXPECT_EQ(Files("TARGET").hdr.size(), 2u);
}

/* A set goes the way the question says, also over an entry that is already as wanted; the
 * entries take the headers as on disk and their icons, while the container's filter bits and
 * numbers stay the container's. */
TEST_F(Bulk, DeleteAndUndeleteASet)
{
    MarkDeleted("LOCAL", 3);
    std::vector<PMSGRECORD> recs = Fill("LOCAL");
    ASSERT_EQ(recs.size(), 6u);
    // Set after the fill, so all six entries start out shown. If the operation ran this filter
    // over the container, the attributes of the deleted entries would differ from those saved
    // below.
    pfnMsgListFilter = HideDeleted;
    std::vector<ULONG> attrs, vnums;
    for (PMSGRECORD r : recs) {
        attrs.push_back(r->recordCore.flRecordAttr);
        vnums.push_back(r->vnum);
    }
    const AreaFiles before = Files("LOCAL");

    // The first entry decides the direction. Message 2 is undeleted, so the whole set is deleted;
    // the second round starts at set + 1, whose first entry, message 3, is deleted, so messages 3
    // and 4 are undeleted and 2 stays deleted.
    PMSGRECORD set[] = {recs[1], recs[2], recs[3]};    /* 2, 3 (deleted) and 4 */
    for (BOOL fDelete : {TRUE, FALSE}) {
        SCOPED_TRACE(fDelete ? "delete" : "undelete");
        PROCESSMSG pm{PMSG_DELETESET, 3, fDelete ? set : set + 1, nullptr, 0, 0};
        // The count has to shrink with the start: set + 1 leaves two entries, and a count of 3
        // would read past the array.
        pm.count = fDelete ? 3 : 2;
        bool working = false;
        EXPECT_EQ(Run(pm, [&](HWND dlg) {
                      ClickOk(dlg);
                      // The work can be over before the first look, so a dialog that has already
                      // closed counts as well as a hidden OK button.
                      working = testkit::WaitUntil([&] {
                          return !WinIsWindowVisible(WinWindowFromID(dlg, DID_OK))
                                 || !WinIsWindowVisible(dlg);
                      });
                  }),
                  ULONG(TRUE));
        EXPECT_TRUE(working);
        EXPECT_EQ(pm.cProcessed, pm.count);
        EXPECT_EQ(pm.cFailed, 0u);

        const AreaFiles now = Files("LOCAL");
        ASSERT_EQ(now.hdr.size(), 6u);
        for (ULONG i = 0; i < 6; i++) {
            SCOPED_TRACE(i + 1);
            // before was taken once, ahead of both rounds, so the expectation for the second round
            // has to include what the first one did. Message 4 starts with neither flag, gets both
            // when deleted, and keeps only XF_WASDELETED when undeleted.
            XMSG want = before.hdr[i];
            const bool inSet = fDelete ? (i >= 1 && i <= 3) : (i == 2 || i == 3);
            if (inSet && fDelete)
                want.xflags |= XF_DELETED | XF_WASDELETED;
            else if (i == 1 && !fDelete)
                want.xflags |= XF_DELETED | XF_WASDELETED;  /* deleted in the first round */
            else if (inSet)
                want.xflags = USHORT((want.xflags & ~XF_DELETED) | XF_WASDELETED);
            EXPECT_EQ(std::memcmp(&now.hdr[i], &want, sizeof want), 0);
            EXPECT_EQ(std::memcmp(&recs[i]->xmsg, &now.hdr[i], sizeof want), 0);
            const bool del = now.hdr[i].xflags & XF_DELETED;
            const bool read = now.hdr[i].Extra3 != 0;
            // The icon depends on two bits of the header, deleted and read, where a nonzero Extra3
            // means read.
            EXPECT_EQ(recs[i]->recordCore.hptrIcon,
                      del ? (read ? hIconDelRead : hIconDel) : (read ? hIconRead : hIcon));
            EXPECT_EQ(recs[i]->recordCore.flRecordAttr, attrs[i]);
            EXPECT_EQ(recs[i]->vnum, vnums[i]);
        }
        // Deleting is a change of the header alone; index and text must be byte for byte the same.
        EXPECT_EQ(std::memcmp(now.idx.data(), before.idx.data(), 6 * sizeof(XIDX)), 0);
        EXPECT_EQ(now.text, before.text);
    }
}

/* A copy appends every message with a new serial; a move deletes the sources it copied, and
 * a deleted source is copied and stays deleted. */
TEST_F(Bulk, CopyAndMoveASetToAnotherArea)
{
    MarkDeleted("LOCAL", 2);
    std::vector<PMSGRECORD> recs = Fill("LOCAL");
    ASSERT_EQ(recs.size(), 6u);
    struct Case {
        ULONG id;
        std::vector<ULONG> nums;
    };
    // The cases work on the same BBS one after another, so TARGET grows from 2 to 4, 7 and 8
    // messages. Message 2 is deleted from the start and is both copied and moved in that state.
    const Case cases[] = {{PMSG_COPYSET, {1, 2}}, {PMSG_MOVESET, {2, 3, 4}}, {PMSG_MOVE, {6}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        // Taken anew for each case, because the case before has added to TARGET and changed flags
        // in LOCAL.
        const AreaFiles src = Files("LOCAL"), tgt = Files("TARGET");
        std::vector<PMSGRECORD> set;
        for (ULONG n : c.nums)
            set.push_back(recs[n - 1]);
        PROCESSMSG pm{c.id, ULONG(set.size()), set.data(), Area("TARGET"), 0, 0};
        EXPECT_EQ(Run(pm, ClickOk), ULONG(TRUE));
        EXPECT_EQ(pm.cProcessed, set.size());
        EXPECT_EQ(pm.cFailed, 0u);

        const AreaFiles srcNow = Files("LOCAL"), tgtNow = Files("TARGET");
        ASSERT_EQ(tgtNow.hdr.size(), tgt.hdr.size() + c.nums.size());
        ASSERT_EQ(tgtNow.idx.size(), tgtNow.hdr.size());
        // The old records and the old text must be an unchanged beginning of the new files, which
        // shows that the operation only appended.
        EXPECT_EQ(std::memcmp(tgtNow.hdr.data(), tgt.hdr.data(), tgt.hdr.size() * sizeof(XMSG)), 0);
        EXPECT_EQ(tgtNow.text.compare(0, tgt.text.size(), tgt.text), 0);
        for (size_t k = 0; k < c.nums.size(); k++) {
            const ULONG n = c.nums[k];
            SCOPED_TRACE(n);
            // Copies arrive in the order of the set: the k-th message chosen is the k-th record
            // after the old end of TARGET.
            const XMSG &from = src.hdr[n - 1], &copy = tgtNow.hdr[tgt.hdr.size() + k];
            const XIDX &fromIdx = src.idx[n - 1], &copyIdx = tgtNow.idx[tgt.hdr.size() + k];
            XMSG a = from, b = copy;
            // The text of the copy lies at another offset in another file, so start is the one
            // field that may differ.
            a.start = b.start = 0;
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
            EXPECT_NE(LONG(copyIdx.msgidserialno), LONG(fromIdx.msgidserialno));
            // The expected index record takes the source's fields and the copy's serial, which
            // cannot be known beforehand. MakeXIDX then works in what follows from the copied
            // header.
            XIDX wantIdx = fromIdx;
            wantIdx.msgidserialno = copyIdx.msgidserialno;
            MakeXIDX(&b, &wantIdx);
            EXPECT_EQ(std::memcmp(&wantIdx, &copyIdx, sizeof wantIdx), 0);
            // The new serial also appears in the text, so the source's text goes through
            // ChangeMSGID before the comparison. The edit is made in place and keeps the length,
            // as the equal headers above require.
            std::string text = TextOf(src, from);
            ChangeMSGID(text.data(), copyIdx);
            EXPECT_EQ(TextOf(tgtNow, copy), text);

            XMSG want = from;
            // A copy leaves the source header alone. A move marks it deleted, which for message 2
            // changes nothing.
            if (c.id != PMSG_COPYSET)
                want.xflags |= XF_DELETED | XF_WASDELETED;
            EXPECT_EQ(std::memcmp(&srcNow.hdr[n - 1], &want, sizeof want), 0);
            EXPECT_EQ(USHORT(recs[n - 1]->xmsg.xflags), USHORT(want.xflags));
        }
        EXPECT_EQ(std::memcmp(srcNow.idx.data(), src.idx.data(), src.idx.size() * sizeof(XIDX)), 0);
        EXPECT_EQ(srcNow.text, src.text);
    }
}

/* Cancel while the worker waits for a message the BBS holds: that message is finished, the
 * next ones are left alone, the processed ones keep their new state. */
TEST_F(Bulk, CancelStopsBetweenTwoMessages)
{
    std::vector<PMSGRECORD> recs = Fill("LOCAL");
    ASSERT_EQ(recs.size(), 6u);
    const AreaFiles before = Files("LOCAL");
    // The worker gets through messages 1 and 2 and then waits at 3, so the counter stands at 2
    // until the lock is released.
    HeaderLock busy(Stem("LOCAL"), 3);
    testkit::MessageBoxes boxes;
    boxes.AnswerNext(MBID_OK);      /* none is due; a wrong one must not hang the test */
    PROCESSMSG pm{PMSG_DELETESET, 5, recs.data(), nullptr, 0, 0};
    bool counted = false, wide = false, stopping = false;
    EXPECT_EQ(Run(pm, [&](HWND dlg) {
                  ClickOk(dlg);
                  counted = testkit::WaitUntil([&] { return Counter(dlg) == "2"; });
                  /* A set may count beyond what 16 bits hold. */
                  WinPostMsg(dlg, SM_WORKSTEP, MPFROMLONG(70000), MPFROMLONG(FALSE));
                  // Cut to 16 bits, 70000 would show as 4464.
                  wide = testkit::WaitUntil([&] { return Counter(dlg) == "70000"; });
                  ClickCancel(dlg);
                  HWND cancel = WinWindowFromID(dlg, DID_CANCEL);
                  // The disabled button shows that the request to stop has been taken. Releasing
                  // the lock earlier would let the worker go on to message 4 before it knew of the
                  // Cancel.
                  stopping = testkit::WaitUntil([&] { return !WinIsWindowEnabled(cancel); });
                  busy.Release();
              }),
              ULONG(FALSE));
    EXPECT_TRUE(counted);
    EXPECT_TRUE(wide);
    EXPECT_TRUE(stopping);
    // Message 3 was already under way and is finished, while 4 and 5 are not begun. The result is
    // FALSE all the same, so a caller has to look at cProcessed to learn that something changed.
    EXPECT_EQ(pm.cProcessed, 3u);
    EXPECT_EQ(pm.cFailed, 0u);
    EXPECT_EQ(boxes.Count(), 0u);
    const AreaFiles now = Files("LOCAL");
    for (ULONG i = 0; i < 6; i++) {
        SCOPED_TRACE(i + 1);
        XMSG want = before.hdr[i];
        if (i < 3)
            want.xflags |= XF_DELETED | XF_WASDELETED;
        EXPECT_EQ(std::memcmp(&now.hdr[i], &want, sizeof want), 0);
        EXPECT_EQ(USHORT(recs[i]->xmsg.xflags), USHORT(want.xflags));
    }
}

/* Failures on the worker reach the user as one box owned by the dialog, with their number:
 * a message changed on disk and an entry that is no longer the message chosen. The others
 * are processed and the counter shows the whole set. */
TEST_F(Bulk, FailedMessagesAreToldInOneBox)
{
    std::vector<PMSGRECORD> recs = Fill("LOCAL");
    ASSERT_EQ(recs.size(), 6u);
    const AreaFiles before = Files("LOCAL");
    {   /* the BBS rewrote message 2's index record since the fill */
        // Opened for reading and writing without truncation, so just the second record is
        // replaced. The changed serial no longer matches the one the list holds for message 2.
        std::fstream f(Stem("LOCAL") + ".INDEX", std::ios::binary | std::ios::in | std::ios::out);
        XIDX x = before.idx[1];
        x.msgidserialno ^= 0x5a5a;
        f.seekp(sizeof(XIDX));
        f.write(reinterpret_cast<const char *>(&x), sizeof x);
    }
    testkit::MessageBoxes boxes;
    PROCESSMSG pm{PMSG_DELETESET, 4, recs.data(), nullptr, 0, 0};
    std::string counter;
    EXPECT_EQ(Run(pm, [&](HWND dlg) {
                  /* A refill gave the memory to message 5's record. */
                  recs[3]->num = 5;
                  recs[3]->xidx = recs[4]->xidx;
                  ClickOk(dlg);
                  EXPECT_TRUE(boxes.WaitForOpen().has_value());
                  // Read while the box is still open, since the dialog closes once it is answered.
                  counter = Counter(dlg);
                  EXPECT_TRUE(boxes.AnswerOpen(MBID_OK));
              }),
              ULONG(TRUE));
    // Gives the container's own record its identity back after the test's change.
    recs[3]->num = 4;
    recs[3]->xidx = before.idx[3];
    EXPECT_EQ(counter, "4");
    // Processed counts the messages tried, including failed ones: 4 tried, 2 failed, 2 deleted.
    EXPECT_EQ(pm.cProcessed, 4u);
    EXPECT_EQ(pm.cFailed, 2u);
    std::vector<testkit::MessageBoxRecord> mine;
    for (const auto &b : boxes.Records())
        if (b.owner == dlg_)
            mine.push_back(b);
    ASSERT_EQ(mine.size(), 1u);
    // rfind with position 0 tests the beginning of the text only, so what follows the number and
    // the operation is left open.
    EXPECT_EQ(mine[0].text.rfind("2 of the messages could not be deleted", 0), 0u) << mine[0].text;
    const AreaFiles now = Files("LOCAL");
    for (ULONG i = 0; i < 6; i++) {
        XMSG want = before.hdr[i];
        // Only messages 1 and 3 change. Message 5 must stay as it was too, although the altered
        // entry 4 carried its number.
        if (i == 0 || i == 2)
            want.xflags |= XF_DELETED | XF_WASDELETED;
        EXPECT_EQ(std::memcmp(&now.hdr[i], &want, sizeof want), 0) << i + 1;
    }
}

/* The records busy for longer than the worker waits: nothing changes, one box. */
TEST_F(Bulk, BusyRecordListChangesNothing)
{
    std::vector<PMSGRECORD> recs = Fill("LOCAL");
    const AreaFiles before = Files("LOCAL");
    std::atomic<bool> release{false}, held{false};
    // A mutex semaphore belongs to the thread that requested it, so one thread has to take, hold
    // and release it while the dialog's loop runs on the test's thread.
    std::thread holder([&] {
        held = DosRequestMutexSem(hmtxpMsg, 1000) == NO_ERROR;
        while (!release)
            DosSleep(5);
        if (held)
            DosReleaseMutexSem(hmtxpMsg);
    });
    ASSERT_TRUE(testkit::WaitUntil([&] { return held.load(); }));
    testkit::MessageBoxes boxes;
    PROCESSMSG pm{PMSG_MOVESET, 3, recs.data(), Area("TARGET"), 0, 0};
    EXPECT_EQ(Run(pm, [&](HWND dlg) {
                  ClickOk(dlg);
                  // The box comes only after the worker has given up on the semaphore, so the
                  // limit is that whole wait plus ten seconds of slack.
                  EXPECT_TRUE(boxes.WaitForOpen(BULK_MUTEX_WAIT * 1ms + 10s).has_value());
                  EXPECT_TRUE(boxes.AnswerOpen(MBID_OK));
              }),
              ULONG(FALSE));
    release = true;
    holder.join();
    // When the records cannot be had at all, no message counts as processed and the whole set
    // counts as failed, unlike failures of single messages.
    EXPECT_EQ(pm.cProcessed, 0u);
    EXPECT_EQ(pm.cFailed, 3u);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Records()[0].owner, dlg_);
    EXPECT_EQ(boxes.Records()[0].text.rfind("3 of the messages", 0), 0u);
    const AreaFiles now = Files("LOCAL");
    EXPECT_EQ(std::memcmp(now.hdr.data(), before.hdr.data(), before.hdr.size() * sizeof(XMSG)), 0);
    EXPECT_EQ(Files("TARGET").hdr.size(), 2u);
}

/* While one bulk operation runs, a second one from another window is refused with a box and
 * the first one runs to its end. */
TEST_F(Bulk, SecondOperationIsRefusedAndTheFirstGoesOn)
{
    std::vector<PMSGRECORD> recs = Fill("LOCAL");
    // Holds the first operation at message 2, with the counter at 1, for as long as the second one
    // is tried.
    HeaderLock busy(Stem("LOCAL"), 2);
    testkit::MessageBoxes boxes;
    // The second dialog needs a thread with a message queue of its own, because this thread is
    // busy in the first dialog's loop.
    testkit::WindowThread other([] {});
    ASSERT_TRUE(other.ok());
    PROCESSMSG first{PMSG_DELETESET, 3, recs.data(), nullptr, 0, 0};
    PROCESSMSG second{PMSG_DELETE, 1, &recs[5], nullptr, 0, 0};
    // DID_ERROR stands for "not back yet"; the wait below ends when the second dialog has returned
    // something else.
    std::atomic<ULONG> secondResult{DID_ERROR};
    std::optional<testkit::MessageBoxRecord> refusal;
    EXPECT_EQ(Run(first, [&](HWND dlg) {
                  ClickOk(dlg);
                  testkit::WaitUntil([&] { return Counter(dlg) == "1"; });
                  other.Post([&] {
                      secondResult = WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, MsgProcessDlgProc,
                                               hmodString, IDD_PROCESS, &second);
                  });
                  refusal = boxes.WaitForOpen();
                  boxes.AnswerOpen(MBID_OK);
                  // The lock is released only after the second dialog has returned, so the refusal
                  // falls within the run of the first operation.
                  testkit::WaitUntil([&] { return secondResult != DID_ERROR; });
                  busy.Release();
              }),
              ULONG(TRUE));
    EXPECT_EQ(secondResult, ULONG(FALSE));
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->text.find("another window"), std::string::npos) << refusal->text;
    EXPECT_EQ(first.cProcessed, 3u);
    EXPECT_EQ(second.cProcessed, 0u);
    const AreaFiles now = Files("LOCAL");
    // Messages 1 to 3 belong to the first operation. Message 6, which the second one wanted, must
    // not be deleted.
    for (ULONG i = 0; i < 6; i++)
        EXPECT_EQ((now.hdr[i].xflags & XF_DELETED) != 0, i < 3) << i + 1;
    EXPECT_FALSE(BulkOperationRunning());
}

/* A move into the area the messages are in is refused before anything is asked. */
TEST_F(Bulk, MoveIntoTheSourceAreaIsRefused)
{
    std::vector<PMSGRECORD> recs = Fill("LOCAL");
    const AreaFiles before = Files("LOCAL");
    testkit::MessageBoxes boxes;
    // Answered in advance, because the box opens without any click and nobody else would close it.
    boxes.AnswerNext(MBID_OK);
    PROCESSMSG pm{PMSG_MOVESET, 2, recs.data(), Area("LOCAL"), 0, 0};
    bool asked = false;
    EXPECT_EQ(Run(pm, [&](HWND dlg) {
                  /* Had it asked, the question would stand until answered. */
                  asked = !testkit::WaitUntil([&] { return !WinIsWindowVisible(dlg); }, 5s);
                  // Ends the dialog if it did ask, so that Run returns and the test fails instead
                  // of hanging.
                  if (asked)
                      ClickCancel(dlg);
              }),
              ULONG(FALSE));
    EXPECT_FALSE(asked);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Records()[0].text.find("in this area already"), std::string::npos);
    const AreaFiles now = Files("LOCAL");
    ASSERT_EQ(now.hdr.size(), before.hdr.size());
    EXPECT_EQ(std::memcmp(now.hdr.data(), before.hdr.data(), before.hdr.size() * sizeof(XMSG)), 0);
    EXPECT_EQ(now.text, before.text);
    EXPECT_FALSE(BulkOperationRunning());
}

/* Pictures of the dialog asking and working, to look at its texts by eye:
 * TVREDIT_SCREENSHOT=question.png under a real display saves them (the second with
 * "-working" before the ending). */
TEST_F(Bulk, Picture)
{
    const char *out = std::getenv("TVREDIT_SCREENSHOT");
    if (out == nullptr || *out == '\0')
        GTEST_SKIP() << "TVREDIT_SCREENSHOT names no file";
    std::string working = out;
    // Goes in front of the last dot: question.png becomes question-working.png. A name without a
    // dot gets it at the end.
    working.insert(working.rfind('.') == std::string::npos ? working.size() : working.rfind('.'),
                   "-working");
    // Message 1 leads the set, so the picture shows the undelete question.
    MarkDeleted("LOCAL", 1);
    std::vector<PMSGRECORD> recs = Fill("LOCAL");
    // Keeps the operation at a count of 2 until the second picture is taken.
    HeaderLock busy(Stem("LOCAL"), 3);
    PROCESSMSG pm{PMSG_DELETESET, 5, recs.data(), nullptr, 0, 0};
    const auto pause = [] {
        const auto until = std::chrono::steady_clock::now() + 1s;
        // The condition becomes true after one second; the five seconds are only an upper limit.
        testkit::WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
    };
    Run(pm, [&](HWND dlg) {
        pause();
        EXPECT_TRUE(pm::testkit::GrabScreen(out)) << out;
        ClickOk(dlg);
        testkit::WaitUntil([&] { return Counter(dlg) == "2"; });
        pause();
        EXPECT_TRUE(pm::testkit::GrabScreen(working)) << working;
        busy.Release();
    });
}

} // namespace
