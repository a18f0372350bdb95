/* Error reports, message boxes of the message table, the pointer test and the allocation
 * functions: what reaches the trace, the boxes and the alarm. */
#include <stdio.h>

#include "pm/os2.h"
#include "pm/win/msgbox_internal.h"
#include "app/globals.h"
#include "bbscfg/mem.h"
#include "compose/winfunc.h"
#include "diag/err.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

/* Last: the C++ library's <cstdio> takes a printf macro away. */
#include "diag/printf.h"

namespace {

using pm::testkit::MessageBoxRecord;

/* The program as start-up leaves it: a window thread with its queue, the resource library
 * in hmodString, and a trace viewer of the test's own. */
class ErrTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new std::string(testkit::TempDir("err"));
        setenv("XDG_RUNTIME_DIR", dir_->c_str(), 1);
        setenv("LC_ALL", "C", 1);
        hab = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab, 0);
        CHAR szFail[64];
        ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
        // Tests may set the global hmodString to NULLHANDLE, so the handle is kept a second time
        // here; SetUp and TearDown restore the global from it, and the suite frees the library
        // through it.
        hmodLibrary_ = hmodString;
    }
    static void TearDownTestSuite()
    {
        DosFreeModule(hmodLibrary_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab);
        testkit::RemoveTree(*dir_);
    }
    void SetUp() override
    {
        hmodString = hmodLibrary_;
        // Creating the queue makes the test the viewer: what the tested functions trace arrives in
        // own_. The name can exist only once, so TearDown has to close the queue before the next
        // SetUp.
        ASSERT_EQ(DosCreateQueue(&own_, QUE_FIFO, TRACE_QUEUE_NAME), NO_ERROR);
        pm::ClearAlarmLog();
        pm::testkit::ClearMessageBoxes();
    }
    void TearDown() override
    {
        Lines();
        DosCloseQueue(own_);
        hmodString = hmodLibrary_;
    }

    // Takes what is waiting, oldest first, and ends at the first failing read, since DCWW_NOWAIT
    // turns an empty queue into an error instead of a wait. Lines taken are gone, so a call gives
    // just what came since the last one.
    std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        for (;;) {
            REQUESTDATA req{};
            ULONG cb = 0;
            PVOID data = nullptr;
            BYTE prio = 0;
            if (DosReadQueue(own_, &req, &cb, &data, 0, DCWW_NOWAIT, &prio, NULLHANDLE) != NO_ERROR)
                return lines;
            lines.emplace_back(static_cast<const char *>(data));
            DosFreeMem(data);
        }
    }

    // Loads from hmodLibrary_ and not from hmodString, so it works whatever a test did to the
    // global. An id without text gives an empty string.
    static std::string Message(ULONG id)
    {
        CHAR sz[256];
        return WinLoadMessage(hab, hmodLibrary_, id, sizeof sz, sz) > 0 ? sz : "";
    }

    // Builds the expected trace line from what DosErrClass says about the same code, so the tests
    // check the layout and the passing on of the three values, not fixed numbers.
    static std::string Classified(APIRET rc)
    {
        ULONG c = 0, a = 0, l = 0;
        EXPECT_EQ(DosErrClass(rc, &c, &a, &l), NO_ERROR);
        return "Class: " + std::to_string(c) + "  Action: " + std::to_string(a) +
               "  Location: " + std::to_string(l);
    }

    static inline std::string *dir_ = nullptr;
    static inline HMQ hmq_ = NULLHANDLE;
    static inline HMODULE hmodLibrary_ = NULLHANDLE;
    HQUEUE own_ = NULLHANDLE;
};

TEST_F(ErrTest, ErrMsgTracesTheTextAndItsClassAndShowsIt)
{
    pm::testkit::AnswerNextMessageBox(MBID_OK);
    // The %s inside the path is part of an argument and has to come out as it went in; a second
    // formatting pass over the finished text would take it for a conversion. The newline ends the
    // trace line and so is missing from it, while the box text keeps it.
    ErrMsg(ERROR_FILE_NOT_FOUND, "ERROR: Open file %s, rc=%lu\n", "C:\\Tavra\\100%s.DATA",
           static_cast<APIRET>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ERROR: Open file C:\\Tavra\\100%s.DATA, rc=2",
                                                 Classified(ERROR_FILE_NOT_FOUND)}));
    EXPECT_EQ(pm::AlarmLog(), std::vector<ULONG>{WA_WARNING});
    std::vector<MessageBoxRecord> boxes = pm::testkit::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ERROR: Open file C:\\Tavra\\100%s.DATA, rc=2\n");
    EXPECT_EQ(boxes[0].title, "");
    EXPECT_EQ(boxes[0].parent, HWND_DESKTOP);
    EXPECT_EQ(boxes[0].owner, HWND_DESKTOP);
    EXPECT_EQ(boxes[0].id, 1u);
    EXPECT_EQ(boxes[0].style, MB_OK | MB_MOVEABLE);
    EXPECT_EQ(boxes[0].buttons, std::vector<ULONG>{MBID_OK});
    EXPECT_TRUE(boxes[0].byButton);
}

/* Workers without a message queue report too: the trace gets the text, no box is shown and
 * nothing waits for one. */
TEST_F(ErrTest, ErrMsgOnAThreadWithoutQueueOnlyTraces)
{
    std::thread worker([] { ErrMsg(ERROR_LOCK_VIOLATION, "ERROR: Lock file %s, rc=%lu\n", "A.DATA", 33u); });
    worker.join();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ERROR: Lock file A.DATA, rc=33",
                                                 Classified(ERROR_LOCK_VIOLATION)}));
    EXPECT_TRUE(pm::testkit::MessageBoxLog().empty());
}

TEST_F(ErrTest, ShowErrorWritesTheClassification)
{
    for (APIRET rc : std::vector<APIRET>{ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_NOT_ENOUGH_MEMORY, 4711}) {
        EXPECT_EQ(ShowError(rc), NO_ERROR);
        EXPECT_EQ(Lines(), std::vector<std::string>{Classified(rc)}) << rc;
    }
}

TEST_F(ErrTest, MessageBoxShowsTheMessageAndAnswers)
{
    struct Case {
        ULONG idMsg, style;
        BOOL fBeep;
        ULONG answer;
    } cases[] = {
        {IDMSG_STARTUPFAILED, MB_ERROR, TRUE, MBID_OK},
        {IDMSG_INDEXNOTOPEN, MB_ERROR, FALSE, MBID_OK},
        {IDMSG_SAVEMESSAGE, MB_YESNOCANCEL | MB_ICONQUESTION, TRUE, MBID_NO},
        {IDMSG_SAVEMESSAGE, MB_YESNOCANCEL | MB_ICONQUESTION, FALSE, MBID_CANCEL},
    };
    for (const Case &c : cases) {
        pm::ClearAlarmLog();
        pm::testkit::ClearMessageBoxes();
        pm::testkit::AnswerNextMessageBox(c.answer);
        EXPECT_EQ(MessageBox(HWND_DESKTOP, c.idMsg, c.style, c.fBeep), c.answer) << c.idMsg;
        EXPECT_EQ(pm::AlarmLog(), c.fBeep ? std::vector<ULONG>{WA_ERROR} : std::vector<ULONG>{});
        std::vector<MessageBoxRecord> boxes = pm::testkit::MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u);
        // Message gives an empty string when loading fails, and the comparison below could then
        // pass on two empty texts.
        EXPECT_FALSE(Message(c.idMsg).empty());
        EXPECT_EQ(boxes[0].text, Message(c.idMsg));
        EXPECT_EQ(boxes[0].title, "");
        EXPECT_EQ(boxes[0].id, 1001u);
        EXPECT_EQ(boxes[0].style, c.style);
        EXPECT_TRUE(boxes[0].byButton);
    }
    EXPECT_TRUE(Lines().empty()) << "boxes of the message table leave no trace";
}

/* Without its text (an id the table lacks, or no resource library at all) only the alarm. */
TEST_F(ErrTest, MissingTextsSoundTheAlarmOnly)
{
    // The alarm sounds here although fBeep is FALSE: with no text to show, it is the only sign
    // left to the user. That is why three calls give three WA_ERROR entries below.
    EXPECT_EQ(MessageBox(HWND_DESKTOP, 9999, MB_ERROR, FALSE), static_cast<ULONG>(MBID_ERROR));
    hmodString = NULLHANDLE;
    EXPECT_EQ(MessageBox(HWND_DESKTOP, IDMSG_STARTUPFAILED, MB_ERROR, TRUE),
              static_cast<ULONG>(MBID_ERROR));
    EXPECT_EQ(NotYetImplemented(HWND_DESKTOP), static_cast<ULONG>(MBID_ERROR));
    EXPECT_EQ(pm::AlarmLog(), (std::vector<ULONG>{WA_ERROR, WA_ERROR, WA_ERROR}));
    EXPECT_TRUE(pm::testkit::MessageBoxLog().empty());
}

TEST_F(ErrTest, NotYetImplementedShowsItsTextAndTitle)
{
    pm::testkit::AnswerNextMessageBox(MBID_OK);
    EXPECT_EQ(NotYetImplemented(HWND_DESKTOP), static_cast<ULONG>(MBID_OK));
    EXPECT_EQ(pm::AlarmLog(), std::vector<ULONG>{WA_ERROR});
    std::vector<MessageBoxRecord> boxes = pm::testkit::MessageBoxLog();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, Message(IDMSG_NOTIMPLEMENTED));
    EXPECT_EQ(boxes[0].title, Message(IDMSG_NOTIMPLEMENTEDTITLE));
    EXPECT_FALSE(boxes[0].title.empty());
    EXPECT_EQ(boxes[0].style, MB_ERROR);
    EXPECT_EQ(boxes[0].id, 1001u);
    EXPECT_EQ(boxes[0].buttons, std::vector<ULONG>{MBID_OK});
}

// Keeps the low 32 bits of the address, as eight digits with leading zeros: 16 gives "00000010".
// On a 64-bit system the upper half is lost, so the result serves for comparing with the trace
// text and not for finding the address again.
std::string Hex8(const void *p)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

TEST_F(ErrTest, CheckPtrPassesLiveMemoryOnly)
{
    // Three states of memory: live is committed, freed is given back but keeps its old address as
    // a test value, and reserved is allocated without PAG_COMMIT, so its range is taken but has no
    // storage behind it.
    PVOID live = nullptr, freed = nullptr, reserved = nullptr;
    ASSERT_EQ(DosAllocMem(&live, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    ASSERT_EQ(DosAllocMem(&freed, 4096, PAG_COMMIT | PAG_READ | PAG_WRITE), NO_ERROR);
    ASSERT_EQ(DosFreeMem(freed), NO_ERROR);
    ASSERT_EQ(DosAllocMem(&reserved, 4096, PAG_READ | PAG_WRITE), NO_ERROR);
    char stackRecord[64] = {};
    PVOID foreign = reinterpret_cast<PVOID>(uintptr_t{16});

    // The size counts as much as the address: live has 4096 bytes, so 100 bytes at its start or 8
    // bytes at offset 100 pass, while 1u << 20, that is 1048576 bytes, does not. The rc=487 for
    // address 16 is ERROR_INVALID_ADDRESS.
    struct Case {
        const char *name;
        PVOID ptr;
        ULONG size;
        BOOL ok;
        std::string trace; /* the text after the prefix; empty: no trace line */
    } cases[] = {
        {"null", nullptr, 4, FALSE, ""},
        {"live block", live, 100, TRUE, ""},
        {"inside a live block", static_cast<char *>(live) + 100, 8, TRUE, ""},
        {"stack record", stackRecord, sizeof stackRecord, TRUE, ""},
        {"freed block", freed, 100, FALSE, "DosQueryMem NOT commited! ptr=" + Hex8(freed)},
        {"reserved block", reserved, 100, FALSE, "DosQueryMem NOT commited! ptr=" + Hex8(reserved)},
        {"block too small", live, 1u << 20, FALSE, "DosQueryMem NOT commited! ptr=" + Hex8(live)},
        {"foreign address", foreign, 4, FALSE, "DosQueryMem Error! ptr=00000010 rc=487"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CheckPtr(c.ptr, c.size), c.ok) << c.name;
        std::vector<std::string> lines = Lines();
        // An empty trace does not mean success: null is refused without a line.
        if (c.trace.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(lines.size(), 1u) << c.name;
        // rfind with start 0 matches only at the beginning. Of the source line number between the
        // brackets just the leading 0 is compared, so the number may change up to 0999.
        EXPECT_EQ(lines[0].rfind("CheckPtr  [0", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find("]    " + c.trace), std::string::npos) << lines[0];
    }
    DosFreeMem(live);
    DosFreeMem(reserved);
}

TEST_F(ErrTest, GetMemAndFreeMem)
{
    PVOID p = nullptr;
    ASSERT_EQ(GetMem(&p, 300), NO_ERROR);
    EXPECT_TRUE(CheckPtr(p, 300));
    EXPECT_EQ(static_cast<const char *>(p)[299], 0);
    EXPECT_EQ(FreeMem(p), NO_ERROR);
    // p still holds the old address after FreeMem, so the refused check leaves a trace line, which
    // the call of Lines below drops before GetMem's own line is counted.
    EXPECT_FALSE(CheckPtr(p, 300));
    EXPECT_EQ(FreeMem(p), static_cast<APIRET>(ERROR_INVALID_ADDRESS));
    Lines();

    testing::internal::CaptureStderr();
    // A size of 0 makes the allocation fail with 87, ERROR_INVALID_PARAMETER. The failure shows
    // three times: in the result, on stderr and in the trace.
    EXPECT_EQ(GetMem(&p, 0), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DosAllocMem error!\n");
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("GetMem    [0", 0), 0u) << lines[0];
    const std::string text = "]    DosAllocMem returned rc=87";
    EXPECT_EQ(lines[0].substr(lines[0].size() - text.size()), text) << lines[0];
}

} // namespace
