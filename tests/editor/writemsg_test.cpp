// Saving a composed message from the editor's controls into a generated BBS, read back
// byte for byte: netmail to a point with its addressing kludges and a reply reference,
// echomail with tear and Origin, an area without Origin, an empty text.
#include "editor/writemsg.h"

#include "app/globals.h"
#include "arealist/arealist.h"
#include "bbscfg/tvcfg.h"
#include "compose/winfunc.h"
#include "msgbase/crc.h"
#include "msgbase/readwrite.h"
#include "pm/dos/dosmem.h"
#include "pm/dos/proc_internal.h"
#include "pm/os2.h"
#include "tests/kit/containers.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// EXPECT_EQ takes its arguments by reference, and a reference cannot be bound to a field of a
// packed record. Passing a copy avoids that.
template <typename T> T V(T v) { return v; }

// The serial MakeMSGID takes from the clock; a call half a day away first, so that this one
// is not taken for a second call in the same hundredth.
void SetClock(int h, int m, int s, int hs)
{
    // Builds a moment on 22 December 2026; tm_mon counts from 0. A hundredth is 10 ms, so 78
    // becomes 780 ms. timegm reads the time as UTC, which fits the TZ that the suite sets.
    auto at = [](int hh, int mm, int ss, int hss) {
        std::tm tm{};
        tm.tm_year = 2026 - 1900, tm.tm_mon = 11, tm.tm_mday = 22;
        tm.tm_hour = hh, tm.tm_min = mm, tm.tm_sec = ss;
        return std::chrono::system_clock::from_time_t(timegm(&tm)) +
               std::chrono::milliseconds(hss * 10);
    };
    // The hour wraps within the same day: 12 becomes 0, and 13 would become 1. The serial drawn at
    // that time is thrown away.
    pm::SetTestClock(pm::TestClock::At(at((h + 12) % 24, m, s, hs)));
    MakeMSGID();
    pm::SetTestClock(pm::TestClock::At(at(h, m, s, hs)));
}

std::string FieldText(HWND h)
{
    // The zeroed buffer makes the result an empty string when nothing is written to it.
    CHAR buf[256] = {};
    WinQueryWindowText(h, sizeof buf, buf);
    return buf;
}

// One generated BBS serves the whole suite and grows with each saved message, so checks compare
// with the state just before a save. The controls are the program's own globals, filled by the
// test before it calls WriteMessageToDisk.
class WriteMsg : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        // Set before any clock is used, so that local time equals the UTC time SetClock builds.
        setenv("TZ", "UTC", 1);
        tzset();
        testkit::BbsOptions o;
        // Areas with and without messages, so that appending is tested behind existing text as
        // well as in an empty area.
        o.areaMessages = {{"NETMAIL", 2}, {"TAVRA.SUPPORT", 1}, {"LOCAL", 0}};
        bbs_ = new testkit::Bbs(testkit::MakeBbs(o));
        ASSERT_TRUE(bbs_->ok) << bbs_->error;
    }
    static void TearDownTestSuite()
    {
        // The directory name is held by the object, so the tree goes first and the object
        // afterwards.
        testkit::RemoveTree(bbs_->dir);
        delete bbs_;
    }
    void SetUp() override
    {
        // Points the program at the generated BBS, before the configuration and the area list are
        // read.
        snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs_->dir.c_str());
        ClearTavraCfg(&tvcfg);
        ASSERT_NE(ReadTavraCfg(&tvcfg), nullptr);
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        hwndMainArea = NULLHANDLE;
        areas_ = testkit::ObjectContainer(1020);
        PopulateAreaList(areas_);

        hwndMLEEdit = Control(WC_MLE, WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL, 1012);
        // Line ends are single LF in the editor; the saved text is expected to have CR in their
        // place.
        WinSendMsg(hwndMLEEdit, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), nullptr);
        hwndENEditFrom = Control(WC_COMBOBOX, WS_VISIBLE | CBS_DROPDOWN, 1013, 59);
        hwndENEditFromAddr = Control(WC_COMBOBOX, WS_VISIBLE | CBS_DROPDOWN, 1014, 79);
        hwndENEditTo = Control(WC_COMBOBOX, WS_VISIBLE | CBS_DROPDOWN, 1015, 59);
        hwndENEditToAddr = Control(WC_COMBOBOX, WS_VISIBLE | CBS_DROPDOWN, 1016, 79);
        hwndENEditSubj = Control(WC_ENTRYFIELD, WS_VISIBLE | ES_MARGIN | ES_AUTOSCROLL, 1017, 69);
        hwndENEditDate = Control(WC_ENTRYFIELD, ES_READONLY | ES_MARGIN, 1019, 34);
    }
    void TearDown() override
    {
        for (HWND *p : {&hwndMLEEdit, &hwndENEditFrom, &hwndENEditFromAddr, &hwndENEditTo,
                        &hwndENEditToAddr, &hwndENEditSubj, &hwndENEditDate}) {
            // The handles are globals that outlive the fixture, so each is reset once its window
            // is gone.
            WinDestroyWindow(*p);
            *p = NULLHANDLE;
        }
        WinDestroyWindow(areas_);
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
        // The clock set for the test is global too; without the reset it would still apply to
        // whatever runs next.
        pm::SetTestClock(std::nullopt);
    }

    // A limit of 0 means that the control keeps its default. The window check is an EXPECT because
    // ASSERT returns without a value, which a function returning a handle cannot do.
    static HWND Control(PCSZ cls, ULONG style, ULONG id, LONG limit = 0)
    {
        const HWND h = WinCreateWindow(HWND_DESKTOP, cls, "", style, 10, 10, 400, 120,
                                       NULLHANDLE, HWND_TOP, id, nullptr, nullptr);
        EXPECT_NE(h, NULLHANDLE);
        if (limit != 0)
            WinSendMsg(h, EM_SETTEXTLIMIT, MPFROMSHORT(limit), nullptr);
        return h;
    }

    // An unknown name is recorded as a failure and gives null, so the caller must check the result
    // before using it.
    PUSERRECORD Area(const char *name)
    {
        for (PUSERRECORD r : testkit::ContainerRecords<USERRECORD>(areas_))
            if (std::strcmp(r->areadef.Name, name) == 0)
                return r;
        ADD_FAILURE() << "no area " << name;
        return nullptr;
    }

    // The area's file stem as the layer opens it, and natively for reading the text back.
    static std::string Stem(PUSERRECORD pArea)
    {
        CHAR sz[MSG_CCHMAXPATH];
        EXPECT_NE(MakeFullPath(sz, pArea->areadef.Path, pArea->areadef.Name), nullptr);
        return sz;
    }
    static std::string NativeText(PUSERRECORD pArea)
    {
        std::string stem = Stem(pArea);
        // The stem has backslashes, which the native file functions would take as part of a name.
        std::replace(stem.begin(), stem.end(), '\\', '/');
        // Opened in binary so that CR and the closing zero byte arrive unchanged. A file that
        // cannot be opened reads as an empty string.
        std::ifstream in(stem + ".TEXT", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static testkit::Bbs *bbs_;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND areas_ = NULLHANDLE;
};

// Declared in the class without inline, so it needs this one definition. It is null until
// SetUpTestSuite runs.
testkit::Bbs *WriteMsg::bbs_;

TEST_F(WriteMsg, SavedMessagesReadBackByteForByte)
{
    const std::string pid = "TavraED/v0.60/";
    const std::string systemOrigin = "Mahlberg Mailbox * OS/2 Warp * Bergedorf";
    struct Case {
        const char *what;
        const char *area;
        // Short addresses are completed on saving: in NETMAIL "33.4" becomes 2:2476/33.4, in
        // TAVRA.SUPPORT "100/5" becomes 21:100/5.0. An empty recipient address stays empty and is
        // stored as four zeros.
        std::string fromAddr, toAddr;   // as typed
        // Where a text is not empty, a tear line is put on a line of its own: "Hi" gives "Hi\r---
        // ", while "Hello\n" gives "Hello\r\r--- ". In the second row the new tear line replaces
        // "--- old", and the Origin line already there stays the only one.
        std::string body;               // as in the editor
        bool reply;
        std::string shownFrom, shownTo; // the address fields after the save
        // Zone, net, node and point, in this order.
        USHORT o[4], d[4];
        // The closing zero byte is part of the message, hence the s literals, to which '\0' can be
        // added. The literal before "FMPT" is split because F is a hex digit and would otherwise
        // be read as part of the \x01 escape.
        std::string text;               // the text file's new bytes
    } cases[] = {
        {"netmail reply to a point: the recipient completed against the area's address",
         "NETMAIL", "2:2476/418.1", "33.4", "Hi", true, "2:2476/418.1", "2:2476/33.4",
         {2, 2476, 418, 1}, {2, 2476, 33, 4},
         "\x01MSGID: 2:2476/418.1 4e38220c\r\x01MSGTO: 2:2476/33.4\r\x01" "FMPT 1\r"
         "\x01TOPT 4\r\x01REPLY: 2:2476/33.4 12345678\r\x01PID: " + pid + "\rHi\r--- " + pid +
             "\r * Origin: " + systemOrigin + " (2:2476/418.1)\r"s + '\0'},
        {"echomail with the area's Origin; an old trailer is cut at its tear line",
         "TAVRA.SUPPORT", "100/5", "", "Hello\nall\n--- old\n * Origin: old (1:1/1)\n", false,
         "21:100/5.0", "", {21, 100, 5, 0}, {0, 0, 0, 0},
         "\x01MSGID: 21:100/5.0 4e38220c\r\x01PID: " + pid + "\rHello\rall\r--- " + pid +
             "\r * Origin: old (1:1/1)\r\r"s + '\0'},
        {"echomail: the area's own Origin", "TAVRA.SUPPORT", "21:100/5", "", "Hello\n", false,
         "21:100/5.0", "", {21, 100, 5, 0}, {0, 0, 0, 0},
         "\x01MSGID: 21:100/5.0 4e38220c\r\x01PID: " + pid + "\rHello\r\r--- " + pid +
             "\r * Origin: Tavra Support Central - Hamburg (21:100/5.0)\r"s + '\0'},
        {"an area without Origin", "LOCAL", "2:2476/418", "", "Hi\n", false, "2:2476/418.0", "",
         {2, 2476, 418, 0}, {0, 0, 0, 0},
         "\x01MSGID: 2:2476/418.0 4e38220c\r\x01PID: " + pid + "\rHi\r\r--- " + pid + "\r"s + '\0'},
        {"an empty text: kludges only", "LOCAL", "2:2476/418.0", "", "", false, "2:2476/418.0", "",
         {2, 2476, 418, 0}, {0, 0, 0, 0},
         "\x01MSGID: 2:2476/418.0 4e38220c\r\x01PID: " + pid + "\r"s + '\0'},
    };
    // The message being answered. Its MSGID value, address and serial, is expected again behind
    // REPLY in the first row. The array is writable because it is passed as a PBYTE.
    char answered[] = "\x01MSGID: 2:2476/33.4 12345678\nHello Carsten\n";

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PUSERRECORD pArea = Area(c.area);
        ASSERT_NE(pArea, nullptr);
        const std::string stem = Stem(pArea);
        // Taken anew for each row, since two areas occur twice and already hold the message of an
        // earlier row.
        const std::string textBefore = NativeText(pArea);
        PXMSG pData = nullptr;
        PXIDX pIdx = nullptr;
        // Only the count is of interest here; it is also the index the new record will have. The
        // two blocks are released at once, as the variables are used again after the save.
        const ULONG countBefore = ReadAreaRecords(const_cast<PSZ>(stem.c_str()), &pData, &pIdx);
        DosFreeMem(pData);
        DosFreeMem(pIdx);

        WinSetWindowText(hwndENEditFrom, "Carsten Mahlberg");
        WinSetWindowText(hwndENEditTo, "Petra Lindqvist");
        WinSetWindowText(hwndENEditDate, "22 Dec 26  12:34:56");
        WinSetWindowText(hwndENEditSubj, "Re: HPFS oder FAT?");
        WinSetWindowText(hwndENEditFromAddr, c.fromAddr.c_str());
        WinSetWindowText(hwndENEditToAddr, c.toAddr.c_str());
        // The control still holds the previous row's text, and ImportMle only adds to it.
        ClearMLE(hwndMLEEdit);
        std::vector<char> body(c.body.begin(), c.body.end());
        LONG offset = 0;
        ImportMle(hwndMLEEdit, body.data(), ULONG(body.size()), &offset);

        MSGRECORD msg;
        std::memset(&msg, 0, sizeof msg);
        msg.pArea = pArea;
        msg.xmsg.fflags = 0x0101;
        msg.xmsg.xflags = 0x0008;
        // The identity of the message in hand before the save. For a reply these two values must
        // move to the index's reply fields; for a new message they must not appear there.
        msg.xidx.msgidcrc = 0x0BADF00D;
        msg.xidx.msgidserialno = 0x12345678;
        // Each row saves at the same clock time and so expects the same serial. The bytes of
        // 4e38220c are 78, 56, 34 and 12 in decimal: hundredths, second, minute and hour of this
        // time.
        SetClock(12, 34, 56, 78);
        ASSERT_EQ(WriteMessageToDisk(NULLHANDLE, pArea, &msg, c.reply ? (PBYTE)answered : nullptr),
                  ULONG(WMD_OK));

        EXPECT_EQ(FieldText(hwndENEditFromAddr), c.shownFrom);
        EXPECT_EQ(FieldText(hwndENEditToAddr), c.shownTo);

        // The text: appended behind what was there, nothing else touched.
        const std::string textAfter = NativeText(pArea);
        // Checked first, and fatal, because the next check takes all bytes behind the old length
        // as the new message.
        ASSERT_EQ(textAfter.substr(0, textBefore.size()), textBefore);
        EXPECT_EQ(textAfter.substr(textBefore.size()), c.text);

        // Header and index as the message list reads them, and as the caller got them.
        ASSERT_EQ(ReadAreaRecords(const_cast<PSZ>(stem.c_str()), &pData, &pIdx), countBefore + 1);
        // The old count is the index of the appended record. Header and index entry are copied so
        // that both blocks can be freed before a check fails.
        const XMSG x = pData[countBefore];
        const XIDX i = pIdx[countBefore];
        DosFreeMem(pData);
        DosFreeMem(pIdx);
        // Compares whole records, including bytes behind the ends of the strings, so the caller's
        // copy must be exactly what was stored.
        EXPECT_EQ(std::memcmp(&x, &msg.xmsg, sizeof x), 0);
        EXPECT_EQ(std::memcmp(&i, &msg.xidx, sizeof i), 0);
        // Message numbers count from 1, record indexes from 0.
        EXPECT_EQ(msg.num, countBefore + 1);

        EXPECT_STREQ(x.from, "Carsten Mahlberg");
        EXPECT_STREQ(x.to, "Petra Lindqvist");
        EXPECT_STREQ(x.subj, "Re: HPFS oder FAT?");
        EXPECT_STREQ(x.date, "22 Dec 26  12:34:56");
        // The new text starts where the old file ended. Its length covers the kludges, the body,
        // the trailer and the closing zero byte.
        EXPECT_EQ(V(x.start), textBefore.size());
        EXPECT_EQ(V(x.length), c.text.size());
        EXPECT_EQ(V(x.fflags), 0x0101);
        EXPECT_EQ(V(x.xflags), 0x0008);
        EXPECT_EQ(V(x.Extra3), 1u);
        EXPECT_EQ(V(x.msgnum), 0u);
        EXPECT_EQ(V(x.timesread), 0u);
        const USHORT o[4] = {x.o_zone, x.o_net, x.o_node, x.o_point};
        const USHORT d[4] = {x.d_zone, x.d_net, x.d_node, x.d_point};
        EXPECT_TRUE(std::equal(o, o + 4, c.o));
        EXPECT_TRUE(std::equal(d, d + 4, c.d));

        EXPECT_EQ(V(i.msgidserialno), LONG(0x4E38220C));
        // The checksum is taken over the serial's eight lowercase hex digits as text, without the
        // address.
        EXPECT_EQ(V(i.msgidcrc), crc32str(const_cast<PSZ>("4e38220c"), TRUE));
        EXPECT_EQ(V(i.to), csum16str(const_cast<PCHAR>("Petra Lindqvist")));
        EXPECT_EQ(V(i.from), csum16str(const_cast<PCHAR>("Carsten Mahlberg")));
        // Only a reply carries over the values put into msg.xidx above. Otherwise both fields are
        // 0, although msg held them in each row.
        EXPECT_EQ(V(i.replycrc), c.reply ? LONG(0x0BADF00D) : 0);
        EXPECT_EQ(V(i.replyserialno), c.reply ? LONG(0x12345678) : 0);
    }
}

} // namespace
