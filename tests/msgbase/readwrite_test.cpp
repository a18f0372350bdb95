// Every operation on an area's message base files: paths, counters, the last-read
// pointer, reading texts, the exact bytes of new messages, status changes, deletion and
// copying, and a generated BBS read back field by field.
#include "msgbase/readwrite.h"

#include "app/globals.h"
#include "msgbase/crc.h"
#include "pm/dos/dosfile.h"
#include "pm/dos/dosmem.h"
#include "pm/os2.h"
#include "pm/dos/proc_internal.h"
#include "pm/win/msgbox_internal.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;

// A field of a packed record by value: gtest's macros bind references, which a misaligned
// field cannot take.
template <typename T> T V(T v) { return v; }

// Gives an empty string for a file that cannot be opened, so a comparison with "" does not tell a
// missing file from an empty one. Where that matters the tests call Exists as well.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole file. The length comes from the string, not from a zero byte, so texts and
// records with zeros inside are written in full.
void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// stat follows symbolic links, so a link counts as existing when its target does.
bool Exists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The raw memory of a record. Comparing two of these strings checks unused fields and spare bytes
// too, which is why the tests clear a record with memset before filling in what they expect.
template <typename Rec> std::string Bytes(const Rec &r)
{
    return std::string(reinterpret_cast<const char *>(&r), sizeof r);
}

// Overwrites record n of a record file in place, as damage or another program would.
template <typename Rec> void PutRecord(const std::string &file, size_t n, const Rec &r)
{
    // Records are counted from 0 here, while message numbers start at 1: message 3 is record 2.
    std::string all = ReadFile(file);
    // A file that ends before record n is first filled up with zeros to that record's end. Without
    // this, replace would throw for a start position behind the string's end.
    if (all.size() < (n + 1) * sizeof r)
        all.resize((n + 1) * sizeof r, '\0');
    all.replace(n * sizeof r, sizeof r, Bytes(r));
    WriteFile(file, all);
}

// Reads record n, counted from 0. If the file does not hold the whole record the result is all
// zeros, never a part of one, so a comparison with a filled record fails instead of reading past
// the data.
template <typename Rec> Rec RecordAt(const std::string &file, size_t n)
{
    Rec r;
    std::memset(&r, 0, sizeof r);
    std::string all = ReadFile(file);
    if ((n + 1) * sizeof r <= all.size())
        std::memcpy(&r, all.data() + n * sizeof r, sizeof r);
    return r;
}

// The serial MakeMSGID derives from the clock. A call far away first, so that the one
// that follows is not taken for a second call in the same hundredth.
void SetClock(int h, int m, int s, int hs)
{
    // Builds a moment on 22 December 2026 in UTC. Hundredths become milliseconds: 78 gives 780.
    // The serial holds hundredths, seconds, minutes and hours from the high byte down, so
    // 12:34:56.78 gives 4e 38 22 0c.
    auto at = [](int hh, int mm, int ss, int hss) {
        std::tm tm{};
        tm.tm_year = 2026 - 1900, tm.tm_mon = 11, tm.tm_mday = 22;
        tm.tm_hour = hh, tm.tm_min = mm, tm.tm_sec = ss;
        return std::chrono::system_clock::from_time_t(timegm(&tm)) +
               std::chrono::milliseconds(hss * 10);
    };
    // Twelve hours away from the wanted time and still a valid hour: 12 becomes 0, and 1 becomes
    // 13.
    pm::SetTestClock(pm::TestClock::At(at((h + 12) % 24, m, s, hs)));
    // The serial itself is dropped. The call is made for what MakeMSGID remembers of it, which
    // must differ from the time set next.
    MakeMSGID();
    pm::SetTestClock(pm::TestClock::At(at(h, m, s, hs)));
}

// Gives a test a directory tree of its own and points the program's globals at it. SystemPath,
// tvcfg and the environment belong to the whole process and are not put back afterwards; the next
// SetUp overwrites them, so a test may change them freely.
class MsgBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testkit::TempDir("readwrite");
        mkdir((dir_ + "/cfg").c_str(), 0700);
        mkdir((dir_ + "/run").c_str(), 0700);
        mkdir((dir_ + "/Message_Bases").c_str(), 0700);
        setenv("TVREDIT_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ. SetClock builds its times with timegm, in UTC,
        // so the hour in an expected serial is right on a machine in another time zone only if
        // local time is UTC too.
        tzset();
        // The backslash at the end belongs to the value: StemArg puts the directory name directly
        // behind it.
        std::snprintf(SystemPath, sizeof SystemPath, "%s\\", dir_.c_str());
        std::memset(&tvcfg, 0, sizeof tvcfg);
        // Copies the 11 characters without a zero byte. The memset before it supplies the end of
        // the string, so the two lines must stay in this order.
        std::memcpy(tvcfg.origin, "Default BBS", 11);
    }
    void TearDown() override
    {
        // Takes back the clock SetClock installed, so that a fixed time does not reach into the
        // next test.
        pm::SetTestClock(std::nullopt);
        testkit::RemoveTree(dir_);
    }

    // An area under the BBS's Message_Bases directory.
    USERRECORD Area(const char *name, ULONG flags = 0, const char *origin = "My BBS")
    {
        // Path stays null from the memset, which selects Message_Bases under SystemPath. Name and
        // Origin point into names_ and origins_, so the record is good only as long as the fixture
        // lives.
        USERRECORD a;
        std::memset(&a, 0, sizeof a);
        names_.push_back(name);
        // A null origin still takes a place in the vector, as an empty string, so the two vectors
        // stay in step. The record itself gets a null pointer, which stands for the BBS's default
        // Origin.
        origins_.push_back(origin ? origin : "");
        a.areadef.Name = names_.back().data();
        a.areadef.Flags = flags;
        a.areadef.Origin = origin ? origins_.back().data() : nullptr;
        return a;
    }
    // The path for the test's own file access, with forward slashes. StemArg names the same file
    // in the form the tested functions are given.
    std::string Stem(const char *name) { return dir_ + "/Message_Bases/" + name; }
    // Reads SystemPath at the time of the call. The functions take a writable PSZ, so callers keep
    // the result in a variable and pass its data() instead of using a temporary.
    std::string StemArg(const char *name) { return std::string(SystemPath) + "Message_Bases\\" + name; }

    std::string dir_;
    // Own the characters that the records returned by Area point to.
    std::vector<std::string> names_, origins_;

    // Reserved up front because a growing vector moves its strings, and a short string carries its
    // characters inside itself, so earlier records would point at freed memory. The largest test
    // here makes 11 areas; one needing more than 16 must raise these numbers.
    MsgBase() { names_.reserve(16), origins_.reserve(16); }
};

// ---- paths ---------------------------------------------------------------------------

TEST_F(MsgBase, MakeFullPathJoinsPathAndName)
{
    // No file is opened in this test, so the drive letter need not exist.
    std::snprintf(SystemPath, sizeof SystemPath, "D:\\BBS\\");
    struct {
        const char *path, *name, *want;
    } cases[] = {
        {nullptr, "TEST", "D:\\BBS\\Message_Bases\\TEST"},
        {"D:\\MSG", "TEST", "D:\\MSG\\TEST"},
        {"D:\\MSG\\", "TEST", "D:\\MSG\\TEST"},
        {"", "TEST", "TEST"},
    };
    // The four cases separate a null path, which means the default directory, from an empty one,
    // which leaves the bare name. A separator is added only where the path lacks one.
    for (const auto &c : cases) {
        char sz[MSG_CCHMAXPATH];
        EXPECT_EQ(MakeFullPath(sz, const_cast<PSZ>(c.path), const_cast<PSZ>(c.name)), sz);
        EXPECT_STREQ(sz, c.want) << (c.path ? c.path : "(null)");
    }
    EXPECT_EQ(MakeFullPath(nullptr, nullptr, const_cast<PSZ>("TEST")), nullptr);

    // A stem cut to fit would name another file: none is given at all.
    std::string longPath(250, 'p'), longName(20, 'n');
    // 250 characters, a separator and 20 more make 271, too long for MSG_CCHMAXPATH. The call
    // returns null and also leaves the buffer as an empty string.
    char sz[MSG_CCHMAXPATH];
    EXPECT_EQ(MakeFullPath(sz, longPath.data(), longName.data()), nullptr);
    EXPECT_STREQ(sz, "");
}

// ---- counters and the last-read pointer -------------------------------------------

TEST_F(MsgBase, GetAreaStatCountsWholeHeadersAndCapsTheLastRead)
{
    // The count is the file size divided by the header size, rounded down: 590 and 600 bytes both
    // hold two headers. A stored pointer of 7 in an area of five messages comes back as 5, and a
    // pointer file of 3 bytes, too short to hold the value, counts as 0.
    struct {
        const char *name;
        size_t dataBytes;
        int lmrBytes;  // -1: no file
        ULONG lmrValue, wantMax, wantLmr;
    } cases[] = {
        {"SEVEN", 5 * XMSG_SIZE, 8, 7, 5, 5},
        {"TWO", 590, 8, 1, 2, 1},
        {"TWOPLUS", 600, 8, 2, 2, 2},
        {"ONE", 300, 8, 0, 1, 0},
        {"SHORTLMR", 3 * XMSG_SIZE, 3, 0, 3, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Stem(c.name) + ".DATA", std::string(c.dataBytes, '\0'));
        // The pointer is in bytes 4 to 7. The first four are filled with other values so that
        // reading the wrong half shows: in TWO it would give 0x04030201, capped to 2, where 1 is
        // expected.
        std::string lmr = "\x01\x02\x03\x04"s + std::string(reinterpret_cast<const char *>(&c.lmrValue), 4);
        WriteFile(Stem(c.name) + ".LMR", lmr.substr(0, c.lmrBytes));
        // A value no case expects, so an output the function leaves unset is noticed.
        ULONG max = 99, last = 99;
        EXPECT_TRUE(GetAreaStat(nullptr, const_cast<PSZ>(c.name), &max, &last));
        EXPECT_EQ(max, c.wantMax);
        EXPECT_EQ(last, c.wantLmr);
    }
}

TEST_F(MsgBase, GetAreaStatCreatesTheMissingFiles)
{
    ULONG max = 99, lmr = 99;
    EXPECT_TRUE(GetAreaStat(nullptr, const_cast<PSZ>("NEW"), &max, &lmr));
    EXPECT_EQ(max, 0u);
    EXPECT_EQ(lmr, 0u);
    EXPECT_EQ(ReadFile(Stem("NEW") + ".LMR"), std::string(8, '\0'));
    // Needed beside the next check, because ReadFile gives an empty string for a missing file too.
    EXPECT_TRUE(Exists(Stem("NEW") + ".DATA"));
    EXPECT_EQ(ReadFile(Stem("NEW") + ".DATA"), "");

    // A directory that does not exist is a failure, with both outputs 0.
    EXPECT_FALSE(GetAreaStat(const_cast<PSZ>((dir_ + "/nowhere").c_str()),
                             const_cast<PSZ>("X"), &max, &lmr));
    EXPECT_EQ(max, 0u);
    EXPECT_EQ(lmr, 0u);
}

TEST_F(MsgBase, SetLastReadPointerWritesOnlyBytesFourToSeven)
{
    USERRECORD area = Area("LMR");
    // The value 12 is stored as 0C 00 00 00, low byte first. The marker bytes in front must come
    // through unchanged, as they are no part of this pointer.
    WriteFile(Stem("LMR") + ".LMR", "\xAA\xBB\xCC\xDD\x01\x00\x00\x00"s);
    EXPECT_EQ(SetLastReadPointer(&area, 12), 1u);
    EXPECT_EQ(ReadFile(Stem("LMR") + ".LMR"), "\xAA\xBB\xCC\xDD\x0C\x00\x00\x00"s);

    // A missing file is created with 8 bytes first.
    USERRECORD fresh = Area("FRESH");
    EXPECT_EQ(SetLastReadPointer(&fresh, 3), 1u);
    EXPECT_EQ(ReadFile(Stem("FRESH") + ".LMR"), "\0\0\0\0\x03\0\0\0"s);
}

TEST_F(MsgBase, SetLastReadPointerWritesNothingWithoutItsLock)
{
    USERRECORD area = Area("HELD");
    WriteFile(Stem("HELD") + ".LMR", "\0\0\0\0\x05\0\0\0"s);
    // Another holder of bytes 4..7 for longer than the 10-second wait.
    HFILE hf = NULLHANDLE;
    ULONG action = 0;
    FHLOCK fhl = 0;
    // Opened with DENYNONE so that SetLastReadPointer can still open the file. It then fails at
    // the lock, which is the step under test, and not at the open.
    ASSERT_EQ(DosProtectOpen((Stem("HELD") + ".LMR").c_str(), &hf, &action, 0, FILE_NORMAL,
                             OPEN_ACTION_OPEN_IF_EXISTS, OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE,
                             nullptr, &fhl),
              NO_ERROR);
    FILELOCK lock = {LMR_OFFSET, 4};
    // The first range is the one to unlock, here none; the second is the one to lock. The time-out
    // of 0 makes the call fail at once instead of waiting.
    ASSERT_EQ(DosProtectSetFileLocks(hf, nullptr, &lock, 0, LOCK_EXCLUSIVE, fhl), NO_ERROR);
    // The result is 1 here as well, so it does not tell a caller that the pointer was stored. Only
    // the bytes in the file show that nothing was written.
    EXPECT_EQ(SetLastReadPointer(&area, 12), 1u);
    EXPECT_EQ(ReadFile(Stem("HELD") + ".LMR"), "\0\0\0\0\x05\0\0\0"s);
    // Closing the handle also gives up the lock, which is held until here so that it outlasts the
    // whole call.
    DosProtectClose(hf, fhl);
}

// ---- reading a text --------------------------------------------------------------------

MSGRECORD MessageAt(LONG start, ULONG length)
{
    // Fills only the place and length of the text. A record like this is enough for
    // ReadMessageText, which finds the file through the area. start is signed, so a damaged header
    // can be given a negative one.
    MSGRECORD m;
    std::memset(&m, 0, sizeof m);
    m.xmsg.start = start;
    m.xmsg.length = length;
    return m;
}

TEST_F(MsgBase, ReadMessageTextTurnsLineEndsAndKeepsEverythingElse)
{
    USERRECORD area = Area("READ");
    std::string stored = "\x01MSGID: 1:2/3 abc\rLine one\rLine two\r\0"s;
    // Seven bytes in front and four behind make a wrong start or length visible: the text begins
    // at offset 7 and must not run into "next".
    WriteFile(Stem("READ") + ".TEXT", "garbage"s + stored + "next");
    MSGRECORD msg = MessageAt(7, ULONG(stored.size()));

    PBYTE text = ReadMessageText(&area, &msg, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(text), "\x01MSGID: 1:2/3 abc\nLine one\nLine two\n");
    // The buffer is committed memory with spare zero bytes behind the text.
    ULONG cb = 0, fl = 0;
    ASSERT_EQ(DosQueryMem(text, &cb, &fl), 0u);
    EXPECT_GE(cb, stored.size() + MSG_TEXT_SPARE);

    // A text without a zero byte of its own is terminated all the same; the previous
    // buffer is released by the next read.
    MSGRECORD noZero = MessageAt(7, ULONG(stored.size() - 1));
    // The length now leaves out the stored zero byte, so the end of the string can only come from
    // the spare bytes behind the text. Passing the old buffer hands it over: text must not be read
    // after this call.
    PBYTE again = ReadMessageText(&area, &noZero, text);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(again), "\x01MSGID: 1:2/3 abc\nLine one\nLine two\n");
    ULONG flFreed = 0;
    DosQueryMem(text, &cb, &flFreed);
    // The allocator may give the new text the address just released. The query then reports memory
    // in use although the old buffer did go, so equal addresses pass as well.
    EXPECT_TRUE(flFreed & PAG_FREE || again == text);
    FreeMessageText(again);
}

// The reader window's text slot always names the buffer shown: cleared before the old one
// goes, set to the new one, and left alone when there is nothing to read.
TEST_F(MsgBase, ReadMessageFromDiskKeepsTheReaderTextSlot)
{
    // ReadMessageFromDisk works on the global hwndMain, so the test has to supply a real window
    // there. That in turn needs an anchor block and a message queue.
    HAB habTest = WinInitialize(0);
    HMQ hmqTest = WinCreateMsgQueue(habTest, 0);
    // CB_READERWORDS asks for the extra window bytes in which the slot QWP_READERTEXT lies. A
    // class without them would have no place for the pointer.
    ASSERT_TRUE(WinRegisterClass(habTest, "ReaderSlots", WinDefWindowProc, 0, CB_READERWORDS));
    // A child of HWND_OBJECT is never shown, which is all this test needs: only the window words
    // are used.
    hwndMain = WinCreateWindow(HWND_OBJECT, "ReaderSlots", "", 0, 0, 0, 0, 0, NULLHANDLE,
                               HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(hwndMain, NULLHANDLE);

    USERRECORD area = Area("SLOT");
    std::string stored = "One\rTwo\r\0"s;
    WriteFile(Stem("SLOT") + ".TEXT", stored);
    MSGRECORD msg = MessageAt(0, ULONG(stored.size()));

    PBYTE first = ReadMessageFromDisk(&area, &msg, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(WinQueryWindowPtr(hwndMain, QWP_READERTEXT), first);

    // Gives up the first buffer. Afterwards the slot must name the new one, or the window would go
    // on painting from released memory.
    PBYTE second = ReadMessageFromDisk(&area, &msg, first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(WinQueryWindowPtr(hwndMain, QWP_READERTEXT), second);
    EXPECT_STREQ(reinterpret_cast<char *>(second), "One\nTwo\n");

    // A null area releases nothing and keeps the slot.
    EXPECT_EQ(ReadMessageFromDisk(nullptr, &msg, second), nullptr);
    EXPECT_EQ(WinQueryWindowPtr(hwndMain, QWP_READERTEXT), second);

    // A message without text releases the shown one and leaves the slot empty.
    MSGRECORD empty = MessageAt(0, 0);
    // Unlike the null area above, this call does take the old buffer, so second is released here
    // and must not be freed again.
    EXPECT_EQ(ReadMessageFromDisk(&area, &empty, second), nullptr);
    EXPECT_EQ(WinQueryWindowPtr(hwndMain, QWP_READERTEXT), nullptr);

    WinDestroyWindow(hwndMain);
    // The handle is a global of the program. Cleared here, it does not leave a destroyed window
    // for the tests that follow.
    hwndMain = NULLHANDLE;
    WinDestroyMsgQueue(hmqTest);
    WinTerminate(habTest);
}

TEST_F(MsgBase, ReadMessageTextOfDamagedHeaders)
{
    USERRECORD area = Area("DAMAGED");
    std::string stored = "Hello\rWorld\r\0"s;
    WriteFile(Stem("DAMAGED") + ".TEXT", stored);
    // A length beyond the file is cut at its end: from offset 6 only "World" and its line end
    // remain, whatever the header claims. A start behind the end gives an empty text, while length
    // 0 and a negative start give no buffer at all, so callers must tell null from empty.
    struct {
        const char *what;
        LONG start;
        ULONG length;
        bool text;
        const char *want;
    } cases[] = {
        {"length 0", 0, 0, false, ""},
        {"start beyond the end", 5000, 20, true, ""},
        {"length beyond the end", 6, 500, true, "World\n"},
        {"length that cannot be allocated", 0, 0xFFFFFFF0u, true, "Hello\nWorld\n"},
        {"negative start", -10, 5, false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MSGRECORD msg = MessageAt(c.start, c.length);
        PBYTE text = ReadMessageText(&area, &msg, nullptr);
        EXPECT_EQ(text != nullptr, c.text);
        if (text) {
            EXPECT_STREQ(reinterpret_cast<char *>(text), c.want);
        }
        // Two of the cases arrive here with null, so FreeMessageText has to accept that.
        FreeMessageText(text);
    }

    // No text file: nothing, and nothing reported as an error.
    USERRECORD missing = Area("NOTEXT");
    MSGRECORD msg = MessageAt(0, 10);
    EXPECT_EQ(ReadMessageText(&missing, &msg, nullptr), nullptr);
    // No area: nothing released, nothing read.
    EXPECT_EQ(ReadMessageText(nullptr, &msg, nullptr), nullptr);
}

// ---- writing a message -------------------------------------------------------------

struct WriteCase {
    const char *what;
    // AREAF_NETMAIL adds the MSGTO line and, for a point number other than 0, FMPT for the sender
    // or TOPT for the recipient: from 1:11/22.3 comes "FMPT 3", to 1:11/33.4 comes "TOPT 4".
    // AREAF_NOORIGIN keeps the tear line and leaves out the Origin line.
    ULONG areaFlags;
    const char *origin;      // null: the BBS's default
    // Line ends are \n here and \r on disk. An old tear line and what follows it are dropped, yet
    // an Origin line found there is kept in place of the area's own. The tear line is looked for
    // after a line end, so one that opens the body stays as text. An empty body gets no trailer.
    std::string body;
    // The text being answered. Its MSGID line supplies the REPLY line, but only if it lies within
    // the first 1023 bytes; 1100 characters in front of it push it out of reach.
    std::string answered;    // empty: not a reply
    // Both are written as zone:net/node.point, the form the test takes apart again for the
    // expected header.
    const char *fromAddr, *toAddr;
    std::string want;        // the text appended, its zero byte included
};

// These constants are built from one another at start-up in the order they stand here, so kVer
// must remain in front of its users and the table behind them.
const std::string kVer = "TavraED/v0.60/";
// The serial is the one MakeMSGID gives for the time the test sets, 12:34:56.78: hex 4e, 38, 22
// and 0c are 78, 56, 34 and 12.
const std::string kId = "\x01MSGID: 1:11/22.3 4e38220c\r";
const std::string kReply = "\x01REPLY: 1:11/33.0 12345678\r";
const std::string kPid = "\x01PID: " + kVer + "\r";
// The first \r ends the body's last line. The zero byte is added as a character, because a zero at
// the end of a plain literal would be lost on conversion to a string.
const std::string kTrailer = "\r--- " + kVer + "\r * Origin: My BBS (1:11/22.3)\r"s + '\0';
// Uses \n as line end, like a text that ReadMessageText has prepared for the window. The \r form,
// as stored on disk, is passed in the repair test further down.
const std::string kAnswered = "\x01MSGID: 1:11/33.0 12345678\nHello\n";

// The order on disk is MSGID, MSGTO, FMPT or TOPT, REPLY, PID, body, trailer, zero byte. A body
// that ends with a line end gets an empty line before the tear line, since the trailer brings its
// own \r. The literal is split before FMPT because the F would otherwise be read as another digit
// of \x01.
const WriteCase kWriteCases[] = {
    {"netmail reply", AREAF_NETMAIL, "My BBS", "Hi", kAnswered, "1:11/22.3", "1:11/33.0",
     kId + "\x01MSGTO: 1:11/33.0\r\x01" "FMPT 3\r" + kReply + kPid + "Hi" + kTrailer},
    {"echo reply", 0, "My BBS", "Hi", kAnswered, "1:11/22.3", "1:11/33.0",
     kId + kReply + kPid + "Hi" + kTrailer},
    {"netmail to a point", AREAF_NETMAIL, "My BBS", "Hi", "", "1:11/22.0", "1:11/33.4",
     "\x01MSGID: 1:11/22.0 4e38220c\r\x01MSGTO: 1:11/33.4\r\x01TOPT 4\r" + kPid +
         "Hi\r--- " + kVer + "\r * Origin: My BBS (1:11/22.0)\r" + '\0'},
    {"area without Origin", AREAF_NOORIGIN, "My BBS", "Hi\nthere\n", "", "1:11/22.3", "1:11/33.0",
     kId + kPid + "Hi\rthere\r\r--- " + kVer + "\r" + '\0'},
    {"old tear and Origin line", 0, "My BBS", "Hi\n--- Old/1\n * Origin: Old BBS (2:2/2)", "",
     "1:11/22.3", "1:11/33.0", kId + kPid + "Hi\r--- " + kVer + "\r * Origin: Old BBS (2:2/2)\r" + '\0'},
    {"bare old tear line", 0, "My BBS", "Hi\n---\nsig", "", "1:11/22.3", "1:11/33.0",
     kId + kPid + "Hi" + kTrailer},
    {"user's Origin inside the body", 0, "My BBS", "Hi\n * Origin: Mine (1:1/1)\nafter", "",
     "1:11/22.3", "1:11/33.0", kId + kPid + "Hi\r--- " + kVer + "\r * Origin: Mine (1:1/1)\rafter\r" + '\0'},
    {"empty body", 0, "My BBS", "", kAnswered, "1:11/22.3", "1:11/33.0", kId + kReply + kPid + '\0'},
    {"tear line on the first line", 0, "My BBS", "--- x\nHi", "", "1:11/22.3", "1:11/33.0",
     kId + kPid + "--- x\rHi" + kTrailer},
    {"default Origin", 0, nullptr, "Hi", "", "1:11/22.3", "1:11/33.0",
     kId + kPid + "Hi\r--- " + kVer + "\r * Origin: Default BBS (1:11/22.3)\r" + '\0'},
    {"MSGID beyond the first 1023 bytes", 0, "My BBS", "Hi", std::string(1100, 'x') + kAnswered,
     "1:11/22.3", "1:11/33.0", kId + kPid + "Hi" + kTrailer},
};

TEST_F(MsgBase, WriteMessageLaysOutTheTextByteForByte)
{
    int n = 0;
    for (const auto &c : kWriteCases) {
        SCOPED_TRACE(c.what);
        // A new area for each case, so that a text starts at offset 0 and the message gets number
        // 1 whatever ran before.
        std::string name = "W" + std::to_string(n++);
        USERRECORD area = Area(name.c_str(), c.areaFlags, c.origin);
        MSGRECORD msg;
        std::memset(&msg, 0, sizeof msg);
        msg.pArea = &area;
        msg.xmsg.fflags = MSGF_LOCAL | MSGF_PRIVATE;
        msg.xmsg.xflags = XF_NETMAIL;
        // On entry these two hold the identity of the message being answered. WriteMessage moves
        // them to the reply fields of the index record and puts the new message's own identity in
        // their place.
        msg.xidx.msgidcrc = 0x11223344;
        msg.xidx.msgidserialno = 0x12345678;
        // Copies, because the fields take writable strings and the table is constant.
        std::string body = c.body, answered = c.answered;
        MSGFIELDS f = {body.data(), const_cast<PSZ>("Ann Sender"), const_cast<PSZ>("Bob Recipient"),
                       const_cast<PSZ>("22 Dec 26  12:34:56"), const_cast<PSZ>("Subject"),
                       const_cast<PSZ>(c.fromAddr), const_cast<PSZ>(c.toAddr)};
        // Set again for each case. With the clock left standing, the second case would count as a
        // second call in the same hundredth and get a different serial.
        SetClock(12, 34, 56, 78);
        ASSERT_EQ(WriteMessage(&msg, &f, c.answered.empty() ? nullptr : reinterpret_cast<PBYTE>(answered.data())),
                  ULONG(WMD_OK));

        std::string stem = Stem(name.c_str());
        EXPECT_EQ(ReadFile(stem + ".TEXT"), c.want);
        ASSERT_EQ(ReadFile(stem + ".DATA").size(), size_t(XMSG_SIZE));
        ASSERT_EQ(ReadFile(stem + ".INDEX").size(), size_t(XIDX_SIZE));

        // Header: the editor's texts, the addresses, the flags; every other byte 0.
        XMSG want;
        std::memset(&want, 0, sizeof want);
        std::strcpy(want.from, "Ann Sender");
        std::strcpy(want.to, "Bob Recipient");
        std::strcpy(want.subj, "Subject");
        std::strcpy(want.date, "22 Dec 26  12:34:56");
        // Parts the address does not name stay 0.
        USHORT o[4] = {}, d[4] = {};
        std::sscanf(c.fromAddr, "%hu:%hu/%hu.%hu", &o[0], &o[1], &o[2], &o[3]);
        std::sscanf(c.toAddr, "%hu:%hu/%hu.%hu", &d[0], &d[1], &d[2], &d[3]);
        want.o_zone = o[0], want.o_net = o[1], want.o_node = o[2], want.o_point = o[3];
        want.d_zone = d[0], want.d_net = d[1], want.d_node = d[2], want.d_point = d[3];
        want.fflags = MSGF_LOCAL | MSGF_PRIVATE;
        want.xflags = XF_NETMAIL;
        // A new message is stored as already read; 0 in this field marks it unread.
        want.Extra3 = 1;
        want.start = 0;
        // The length counts the zero byte at the end of the text.
        want.length = ULONG(c.want.size());
        EXPECT_EQ(Bytes(RecordAt<XMSG>(stem + ".DATA", 0)), Bytes(want));

        XIDX idx;
        std::memset(&idx, 0, sizeof idx);
        idx.to = csum16str(const_cast<PCHAR>("Bob Recipient"));
        idx.from = csum16str(const_cast<PCHAR>("Ann Sender"));
        idx.subj = csum16str(const_cast<PCHAR>("Subject"));
        idx.msgidserialno = LONG(0x4E38220C);
        // The checksum covers the serial's hex digits alone, in lower case, not the address in
        // front of it.
        idx.msgidcrc = crc32str(const_cast<PSZ>("4e38220c"), TRUE);
        // Depends only on whether an answered text was passed. The case with the MSGID out of
        // reach gets no REPLY line in its text and still has both reply fields set in the index.
        if (!c.answered.empty())
            idx.replycrc = 0x11223344, idx.replyserialno = 0x12345678;
        EXPECT_EQ(Bytes(RecordAt<XIDX>(stem + ".INDEX", 0)), Bytes(idx));

        // The caller's record now is the message as written, with its record number.
        EXPECT_EQ(Bytes(msg.xmsg), Bytes(want));
        EXPECT_EQ(Bytes(msg.xidx), Bytes(idx));
        EXPECT_EQ(msg.num, 1u);
    }
}

TEST_F(MsgBase, WriteMessageAppendsBehindWhatIsThere)
{
    USERRECORD area = Area("APPEND");
    MSGRECORD msg;
    std::memset(&msg, 0, sizeof msg);
    msg.pArea = &area;
    std::string body = "Hi";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("A"), const_cast<PSZ>("B"), const_cast<PSZ>("D"),
                   const_cast<PSZ>("S"), const_cast<PSZ>("1:2/3.0"), const_cast<PSZ>("1:2/4.0")};
    // A serial with fewer than eight significant digits.
    SetClock(9, 5, 3, 7);
    ASSERT_EQ(WriteMessage(&msg, &f, nullptr), ULONG(WMD_OK));
    ULONG first = msg.xmsg.length;
    EXPECT_EQ(V(msg.xidx.msgidserialno), LONG(0x07030509));
    // The text shows the serial with eight digits, 07030509, while the checksum is taken without
    // the leading zero. Hashing the padded form would give a value that does not match.
    EXPECT_EQ(V(msg.xidx.msgidcrc), crc32str(const_cast<PSZ>("7030509"), TRUE));
    // The MSGID line takes 25 bytes. The next kludge starts with P, so an area that is not netmail
    // goes straight on to PID.
    EXPECT_EQ(ReadFile(Stem("APPEND") + ".TEXT").substr(0, 27), "\x01MSGID: 1:2/3.0 07030509\r\x01P"s);

    // The second call in the same hundredth gets a serial of its own.
    ASSERT_EQ(WriteMessage(&msg, &f, nullptr), ULONG(WMD_OK));
    EXPECT_EQ(msg.num, 2u);
    // Texts follow one another without a gap: the second starts where the first, its zero byte
    // included, ended.
    EXPECT_EQ(ULONG(msg.xmsg.start), first);
    EXPECT_NE(V(msg.xidx.msgidserialno), LONG(0x07030509));
    XMSG second = RecordAt<XMSG>(Stem("APPEND") + ".DATA", 1);
    EXPECT_EQ(ULONG(second.start), first);
    EXPECT_EQ(ReadFile(Stem("APPEND") + ".TEXT").size(), size_t(first + second.length));

    // A torn header record at the end (a writer that died part-way) is overwritten, and
    // the index record goes to the place of its header whatever the index file's length.
    std::string data = ReadFile(Stem("APPEND") + ".DATA");
    WriteFile(Stem("APPEND") + ".DATA", data + std::string(100, 'T'));
    // The index now lacks record 2 although its header exists. Were the new index record simply
    // added to the end, it would land in that place and belong to the wrong message.
    WriteFile(Stem("APPEND") + ".INDEX", ReadFile(Stem("APPEND") + ".INDEX").substr(0, XIDX_SIZE));
    ASSERT_EQ(WriteMessage(&msg, &f, nullptr), ULONG(WMD_OK));
    EXPECT_EQ(msg.num, 3u);
    EXPECT_EQ(ReadFile(Stem("APPEND") + ".DATA").size(), size_t(3 * XMSG_SIZE));
    EXPECT_EQ(ReadFile(Stem("APPEND") + ".INDEX").size(), size_t(3 * XIDX_SIZE));
    EXPECT_EQ(Bytes(RecordAt<XIDX>(Stem("APPEND") + ".INDEX", 2)), Bytes(msg.xidx));
}

TEST_F(MsgBase, WriteMessageMakesNoMessageOfATextThatWasNotWritten)
{
    USERRECORD area = Area("FULL");
    // /dev/full accepts an open and refuses a write with "no space left", so the link stands in
    // for a full disk.
    ASSERT_EQ(symlink("/dev/full", (Stem("FULL") + ".TEXT").c_str()), 0);
    MSGRECORD msg;
    std::memset(&msg, 0, sizeof msg);
    msg.pArea = &area;
    std::string body = "Hi";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("A"), const_cast<PSZ>("B"), const_cast<PSZ>("D"),
                   const_cast<PSZ>("S"), const_cast<PSZ>("1:2/3.0"), const_cast<PSZ>("1:2/4.0")};
    EXPECT_EQ(WriteMessage(&msg, &f, nullptr), ULONG(WMD_WRITE));
    // The text is written before the header and index record. A failure therefore leaves an unused
    // piece of text at worst, and no header that claims a text which is not there.
    EXPECT_EQ(ReadFile(Stem("FULL") + ".DATA"), "");
    EXPECT_EQ(ReadFile(Stem("FULL") + ".INDEX"), "");
    // Still 0 from the memset: the caller's record gets a number only when the message exists.
    EXPECT_EQ(msg.num, 0u);
}

TEST_F(MsgBase, WriteMessageCutsOverlongBlocksAtALineEnd)
{
    std::string origin(300, 'o');
    USERRECORD area = Area("LONG", 0, origin.c_str());
    MSGRECORD msg;
    std::memset(&msg, 0, sizeof msg);
    msg.pArea = &area;
    std::string body = "Hi", answered = "\x01MSGID: " + std::string(600, 'r') + "\n";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("A"), const_cast<PSZ>("B"), const_cast<PSZ>("D"),
                   const_cast<PSZ>("S"), const_cast<PSZ>("1:2/3.0"), const_cast<PSZ>("1:2/4.0")};
    ASSERT_EQ(WriteMessage(&msg, &f, reinterpret_cast<PBYTE>(answered.data())), ULONG(WMD_OK));
    std::string text = ReadFile(Stem("LONG") + ".TEXT");
    // Finds the \r that ends the kludge block, so the block's length is this position plus one.
    size_t body_at = text.find("\rHi\r--- ");
    ASSERT_NE(body_at, std::string::npos);
    // Kludge block and trailer each hold 255 characters and still end with a line end.
    EXPECT_EQ(body_at + 1, size_t(MSG_CCHBLOCK - 1));
    // Skips the \r and the two letters of the body. The trailer's own leading \r is its first
    // character.
    std::string trailer = text.substr(body_at + 3);
    // 255 characters and the zero byte.
    EXPECT_EQ(trailer.size(), size_t(MSG_CCHBLOCK - 1 + 1));
    EXPECT_EQ(trailer[trailer.size() - 2], '\r');
    EXPECT_EQ(trailer.back(), '\0');
    EXPECT_EQ(text.size(), size_t(msg.xmsg.length));
}

TEST(MsgIds, ReplyStrAndChangeMsgIdWorkInPlace)
{
    struct {
        std::string text;
        const char *reply;   // null: none
        // ChangeMSGID writes a space and eight digits over the last nine characters of the line:
        // "1:2/3.4 abc" keeps "1:" and becomes "1: deadbeef". Nine characters are just enough,
        // eight are not and stay unchanged. A \n that ends the line becomes \r, other line ends
        // are left alone, and a line without an end gets none. Without the \x01 in front it is not
        // a MSGID line.
        std::string changed; // after ChangeMSGID with serial 0xdeadbeef
    } cases[] = {
        {"\x01MSGID:   1:2/3 0badf00d\rBody", "1:2/3 0badf00d", "\x01MSGID:   1:2/3 deadbeef\rBody"},
        {"Hi\n\x01MSGID: 1:2/3.4 abc\nx", "1:2/3.4 abc", "Hi\n\x01MSGID: 1: deadbeef\rx"},
        {"\x01MSGID: 2:2/2 12345678", "2:2/2 12345678", "\x01MSGID: 2:2/2 deadbeef"},
        {"\x01MSGID: 12345678\r", "12345678", "\x01MSGID: 12345678\r"},
        {"\x01MSGID: 123456789\r", "123456789", "\x01MSGID:  deadbeef\r"},
        {"MSGID: 1:2/3 abc\r", nullptr, "MSGID: 1:2/3 abc\r"},
        {"", nullptr, ""},
    };
    XIDX x;
    std::memset(&x, 0, sizeof x);
    x.msgidserialno = LONG(0xDEADBEEF);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string a = c.text;
        PSZ r = MakeReplyStr(a.data());
        if (c.reply)
            EXPECT_STREQ(r, c.reply);
        else
            EXPECT_EQ(r, nullptr);
        // A fresh copy, so that whatever MakeReplyStr did to its buffer has no influence on this
        // check.
        std::string b = c.text;
        ChangeMSGID(b.data(), x);
        // The string's size is fixed before the call, so the comparison also shows that the length
        // of the text stays the same.
        EXPECT_EQ(b, c.changed);
    }
}

TEST(MsgIds, MakeXidxReadsNamesWithinTheirFields)
{
    XMSG h;
    std::memset(&h, 'N', sizeof h);   // every text field filled to its last byte
    XIDX x;
    // A recognisable filling, so that fields MakeXIDX sets can be told from those it leaves.
    std::memset(&x, 0x77, sizeof x);
    x.msgidserialno = 0;
    MakeXIDX(&h, &x);
    // The field has no zero byte of its own. Reading on into the next field would take in more
    // characters and give another checksum.
    EXPECT_EQ(V(x.to), csum16str(const_cast<PCHAR>(std::string(XMSG_CCHTO, 'N').c_str())));
    EXPECT_EQ(V(x.subj), csum16str(const_cast<PCHAR>(std::string(XMSG_CCHSUBJ, 'N').c_str())));
    // A serial of 0 still gives one digit to hash, not an empty string.
    EXPECT_EQ(V(x.msgidcrc), crc32str(const_cast<PSZ>("0"), TRUE));
    EXPECT_EQ(V(x.replycrc), LONG(0x77777777));   // the reply reference is kept
}

// ---- status, deletion, copying ------------------------------------------------------

class Existing : public MsgBase {
protected:
    // Fills the area SRC with three messages. msgs_[i] is message i + 1 as WriteMessage returned
    // it and plays the part of an entry in the message list, whose index record tells whether the
    // message on disk is still the same one.
    void SetUp() override
    {
        // Has to come first: WriteMessage needs the directories and SystemPath that the base class
        // sets up.
        MsgBase::SetUp();
        src_ = Area("SRC");
        for (int i = 0; i < 3; i++) {
            MSGRECORD m;
            std::memset(&m, 0, sizeof m);
            // Points at the member, not at a local, because the records kept in msgs_ hold on to
            // this pointer after SetUp is over.
            m.pArea = &src_;
            std::string body = "Body " + std::to_string(i) + "\n";
            // Different subjects give the index records different checksums, so one message's
            // entry is not mistaken for another's.
            std::string subj = "Subject " + std::to_string(i);
            MSGFIELDS f = {body.data(), const_cast<PSZ>("A"), const_cast<PSZ>("B"),
                           const_cast<PSZ>("D"), subj.data(), const_cast<PSZ>("1:2/3.0"),
                           const_cast<PSZ>("1:2/4.0")};
            ASSERT_EQ(WriteMessage(&m, &f, nullptr), ULONG(WMD_OK));
            msgs_.push_back(m);
        }
        stem_ = StemArg("SRC");
    }
    USERRECORD src_;
    std::vector<MSGRECORD> msgs_;
    std::string stem_;
};

TEST_F(Existing, DeleteMessageTogglesTheMarker)
{
    XMSG before = RecordAt<XMSG>(Stem("SRC") + ".DATA", 1);
    // The result names the state reached: 1 for deleted, 2 for restored, and 0 below for nothing
    // done.
    EXPECT_EQ(DeleteMessage(stem_.data(), 2, msgs_[1].xidx), 1);
    EXPECT_EQ(DeleteMessage(stem_.data(), 2, msgs_[1].xidx), 2);
    XMSG after = RecordAt<XMSG>(Stem("SRC") + ".DATA", 1);
    EXPECT_EQ(after.xflags & XF_DELETED, 0);
    // Remains set after the message is restored, so one bit of the header does differ from before.
    EXPECT_EQ(after.xflags & XF_WASDELETED, XF_WASDELETED);
    // With the flags put back, the comparison covers the rest of the header.
    after.xflags = before.xflags;
    EXPECT_EQ(Bytes(after), Bytes(before));

    // Record 0, no stem, a stale list entry: nothing changes.
    std::string data = ReadFile(Stem("SRC") + ".DATA");
    EXPECT_EQ(DeleteMessage(stem_.data(), 0, msgs_[1].xidx), 0);
    EXPECT_EQ(DeleteMessage(nullptr, 2, msgs_[1].xidx), 0);
    EXPECT_EQ(DeleteMessage(stem_.data(), 2, msgs_[0].xidx), 0);
    EXPECT_EQ(DeleteMessage(stem_.data(), 9, msgs_[1].xidx), 0);
    // (0x80000002 - 1) times an even record size wraps in 32 bits to the offset of record 2, whose
    // index record does match this entry. The number must be refused before an offset is made from
    // it.
    EXPECT_EQ(DeleteMessage(stem_.data(), 0x80000002u, msgs_[1].xidx), 0);
    EXPECT_EQ(ReadFile(Stem("SRC") + ".DATA"), data);
}

TEST_F(Existing, CheckIdxComparesTheWholeRecord)
{
    EXPECT_TRUE(CheckIDX(stem_.data(), 3, msgs_[2].xidx));
    XIDX changed = msgs_[2].xidx;
    // One bit in a reply field, which has no part in the message's own identity, is enough for a
    // refusal.
    changed.replyserialno ^= 1;
    EXPECT_FALSE(CheckIDX(stem_.data(), 3, changed));
    EXPECT_FALSE(CheckIDX(stem_.data(), 0, msgs_[2].xidx));
    EXPECT_FALSE(CheckIDX(const_cast<PSZ>(""), 3, msgs_[2].xidx));
    std::string none = StemArg("NONE");
    EXPECT_FALSE(CheckIDX(none.data(), 1, msgs_[2].xidx));
    // Looking must not create the file, unlike GetAreaStat, which makes the ones it misses.
    EXPECT_FALSE(Exists(Stem("NONE") + ".INDEX"));
}

// The user is told why a change is refused, as the window threads see it: with a
// message queue and the resource library loaded.
TEST_F(Existing, CheckIdxTellsTheUserWhyItRefuses)
{
    // hab and hmodString are globals the message display works with. The other tests that provoke
    // a refusal leave them unset, so this one has to clear them again at its end.
    hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    CHAR szFail[64];
    ASSERT_EQ(DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString), NO_ERROR);
    XIDX changed = msgs_[0].xidx;
    changed.msgidcrc ^= 1;
    std::string none = StemArg("NONE");
    struct {
        const char *what;
        PSZ stem;
        ULONG num;
        XIDX idx;
        ULONG idMsg;
    } cases[] = {
        {"no index file", none.data(), 1, msgs_[0].xidx, IDMSG_INDEXNOTOPEN},
        {"record beyond the file", stem_.data(), 9, msgs_[0].xidx, IDMSG_INDEXNOTREAD},
        {"record changed", stem_.data(), 1, changed, IDMSG_INDEXCHANGED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the log, so that the count below is for this case alone.
        pm::testkit::ClearMessageBoxes();
        // Has to be queued before the call, because a message box does not return until it is
        // answered.
        pm::testkit::AnswerNextMessageBox(MBID_OK);
        EXPECT_FALSE(CheckIDX(c.stem, c.num, c.idx));
        auto boxes = pm::testkit::MessageBoxLog();
        ASSERT_EQ(boxes.size(), 1u);
        CHAR sz[256];
        // The expected text is taken from the same resource the program uses, so a reworded
        // message does not break the test.
        ASSERT_GT(WinLoadMessage(hab, hmodString, c.idMsg, sizeof sz, sz), 0u);
        EXPECT_EQ(boxes[0].text, sz);
        EXPECT_EQ(boxes[0].style & MB_ERROR, ULONG(MB_ERROR));
    }
    pm::testkit::ClearMessageBoxes();
    // A match shows no box, and neither does record 0, which is refused without a message.
    EXPECT_TRUE(CheckIDX(stem_.data(), 1, msgs_[0].xidx));
    EXPECT_FALSE(CheckIDX(stem_.data(), 0, msgs_[0].xidx));
    EXPECT_TRUE(pm::testkit::MessageBoxLog().empty()) << "record 0 shows nothing";
    DosFreeModule(hmodString);
    hmodString = NULLHANDLE;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    hab = NULLHANDLE;
}

TEST_F(Existing, WriteMessageStatusRewritesOneHeader)
{
    std::string data = ReadFile(Stem("SRC") + ".DATA");
    MSGRECORD m = msgs_[1];
    // The header as the user wants it. WriteMessageStatus compares it with the one in the list
    // entry to find out what was changed.
    XMSG want = m.xmsg;
    want.fflags |= MSGF_CRASH;
    want.Extra3 = 0;
    EXPECT_TRUE(WriteMessageStatus(&m, &want));
    XMSG onDisk = RecordAt<XMSG>(Stem("SRC") + ".DATA", 1);
    // On success the entry's header is replaced by the one now on disk, so the list needs no
    // second read.
    EXPECT_EQ(Bytes(onDisk), Bytes(m.xmsg));
    EXPECT_EQ(onDisk.fflags & MSGF_CRASH, MSGF_CRASH);
    std::string now = ReadFile(Stem("SRC") + ".DATA");
    // The records on both sides must be byte for byte as before: the write stays within one
    // header.
    EXPECT_EQ(now.substr(0, XMSG_SIZE), data.substr(0, XMSG_SIZE));
    EXPECT_EQ(now.substr(2 * XMSG_SIZE), data.substr(2 * XMSG_SIZE));

    // A list entry whose index record changed on disk is refused.
    MSGRECORD stale = msgs_[2];
    stale.xidx.subj ^= 1;
    want = stale.xmsg;
    want.fflags |= MSGF_CRASH;
    EXPECT_FALSE(WriteMessageStatus(&stale, &want));
    EXPECT_EQ(ReadFile(Stem("SRC") + ".DATA").substr(2 * XMSG_SIZE), data.substr(2 * XMSG_SIZE));
}

TEST_F(Existing, CopyMessageGivesTheCopyANewIdentity)
{
    // Make the source deleted and with a long MSGID, and copy into an area that has no files.
    ASSERT_EQ(DeleteMessage(stem_.data(), 2, msgs_[1].xidx), 1);
    std::string target = StemArg("DST");
    SetClock(1, 2, 3, 4);
    ULONG numNew = 0;
    // The deletion above changed the header only, so the index record saved in msgs_ still
    // identifies the source.
    ASSERT_EQ(CopyMessage(stem_.data(), target.data(), 2, msgs_[1].xidx, &numNew), 1u);
    EXPECT_EQ(numNew, 1u);

    XMSG src = RecordAt<XMSG>(Stem("SRC") + ".DATA", 1);
    XMSG dst = RecordAt<XMSG>(Stem("DST") + ".DATA", 0);
    EXPECT_EQ(V(dst.start), 0);
    XMSG cmp = dst;
    // The place of the text is the one field allowed to differ. The source is the second message
    // of its area, while the copy's text starts at 0.
    cmp.start = src.start;
    EXPECT_EQ(Bytes(cmp), Bytes(src));   // flags, deleted marker and read marker included
    XIDX idx = RecordAt<XIDX>(Stem("DST") + ".INDEX", 0);
    EXPECT_EQ(V(idx.msgidserialno), LONG(0x04030201));
    EXPECT_EQ(V(idx.msgidcrc), crc32str(const_cast<PSZ>("4030201"), TRUE));
    EXPECT_EQ(V(idx.subj), V(msgs_[1].xidx.subj));
    std::string srcText = ReadFile(Stem("SRC") + ".TEXT").substr(ULONG(src.start), src.length);
    std::string dstText = ReadFile(Stem("DST") + ".TEXT");
    ASSERT_EQ(dstText.size(), size_t(src.length));
    // The serial takes the last eight characters in front of the \r, and the address stays. As the
    // length does not change, the header's length field holds for the copy too.
    EXPECT_EQ(dstText.substr(0, 25), "\x01MSGID: 1:2/3.0 04030201\r"s);
    EXPECT_EQ(dstText.substr(25), srcText.substr(25));

    // An index file shorter than the header file: the index record goes to the place of
    // the new header record.
    WriteFile(Stem("DST") + ".INDEX", "");
    ASSERT_EQ(CopyMessage(stem_.data(), target.data(), 1, msgs_[0].xidx, &numNew), 1u);
    EXPECT_EQ(numNew, 2u);
    std::string index = ReadFile(Stem("DST") + ".INDEX");
    ASSERT_EQ(index.size(), size_t(2 * XIDX_SIZE));
    XIDX second = RecordAt<XIDX>(Stem("DST") + ".INDEX", 1);
    EXPECT_EQ(V(second.subj), V(msgs_[0].xidx.subj));
    // The second text goes directly behind the first copied one, whose length equals that of its
    // source.
    EXPECT_EQ(ULONG(RecordAt<XMSG>(Stem("DST") + ".DATA", 1).start), ULONG(src.length));
}

TEST_F(Existing, CopyMessageWritesNothingWhenTheSourceCannotBeRead)
{
    std::string target = StemArg("DST");
    // A stale list entry, a record that is not there, a text running past its file.
    EXPECT_EQ(CopyMessage(stem_.data(), target.data(), 1, msgs_[1].xidx, nullptr), 0u);
    EXPECT_EQ(CopyMessage(stem_.data(), target.data(), 7, msgs_[1].xidx, nullptr), 0u);
    EXPECT_EQ(CopyMessage(stem_.data(), target.data(), 0, msgs_[1].xidx, nullptr), 0u);
    XMSG h = msgs_[2].xmsg;
    // Far more than the text file holds. Only the header is damaged, so the index record still
    // matches and the refusal comes from reading the text.
    h.length = 0xFFFFFFF0u;
    PutRecord(Stem("SRC") + ".DATA", 2, h);
    EXPECT_EQ(CopyMessage(stem_.data(), target.data(), 3, msgs_[2].xidx, nullptr), 0u);
    // The source is read and checked before the target is touched, so a refused copy does not even
    // leave empty files behind.
    EXPECT_FALSE(Exists(Stem("DST") + ".DATA"));

    // A message without text (the BBS stores some with length 0) is copied without one.
    h.length = 0;
    PutRecord(Stem("SRC") + ".DATA", 2, h);
    ASSERT_EQ(CopyMessage(stem_.data(), target.data(), 3, msgs_[2].xidx, nullptr), 1u);
    EXPECT_EQ(V(RecordAt<XMSG>(Stem("DST") + ".DATA", 0).length), 0u);
    EXPECT_EQ(ReadFile(Stem("DST") + ".TEXT"), "");
}

TEST_F(Existing, WriteMessageStatusChangesOnlyWhatTheUserChanged)
{
    // The list's copy is taken; the message is deleted meanwhile; then the user sets a
    // flag and marks it unread from the old copy.
    MSGRECORD list = msgs_[1];
    ASSERT_EQ(SetMessageDeleted(stem_.data(), 2, list.xidx, TRUE, nullptr), DLM_DELETED);
    XMSG want = list.xmsg;
    want.fflags |= MSGF_CRASH;
    want.Extra3 = 0;
    // Only the differences between the entry and the wanted header are applied, to the header as
    // it stands on disk. Writing the wanted header whole would bring the message back, because the
    // entry was taken before the deletion.
    ASSERT_TRUE(WriteMessageStatus(&list, &want));
    XMSG disk = RecordAt<XMSG>(Stem("SRC") + ".DATA", 1);
    EXPECT_EQ(Bytes(list.xmsg), Bytes(disk)) << "the entry shows the header as on disk";
    XMSG expect = msgs_[1].xmsg;
    expect.fflags |= MSGF_CRASH;
    expect.xflags |= XF_DELETED | XF_WASDELETED;
    expect.Extra3 = 0;
    EXPECT_EQ(Bytes(disk), Bytes(expect)) << "the delete made meanwhile is kept";

    // Bits to clear and to set in one change; a bit in both ends up set; the header
    // returned is the one on disk.
    HDRCHANGE hc;
    // A cleared HDRCHANGE changes nothing, so only what is set below takes effect.
    std::memset(&hc, 0, sizeof hc);
    // MSGF_HOLD stands in both masks. Clearing comes first and setting second, so it ends up set.
    hc.fsFflagsClear = MSGF_CRASH | MSGF_PRIVATE | MSGF_HOLD;
    hc.fsFflagsSet = MSGF_HOLD | MSGF_SENT;
    hc.fsXflagsClear = XF_DELETED;
    // A separate switch, because 0 is a meaningful value for the field and could not stand for
    // "leave it alone".
    hc.fSetExtra3 = TRUE;
    hc.ulExtra3 = XMSG_READ;
    XMSG now;
    ASSERT_TRUE(RewriteMessageHeader(stem_.data(), 2, list.xidx, &hc, &now));
    expect.fflags = USHORT((expect.fflags & ~(MSGF_CRASH | MSGF_PRIVATE)) | MSGF_HOLD | MSGF_SENT);
    expect.xflags &= USHORT(~XF_DELETED);
    expect.Extra3 = XMSG_READ;
    EXPECT_EQ(Bytes(now), Bytes(expect));
    EXPECT_EQ(Bytes(RecordAt<XMSG>(Stem("SRC") + ".DATA", 1)), Bytes(expect));

    // A stale entry changes nothing and gets no header back.
    std::string data = ReadFile(Stem("SRC") + ".DATA");
    // A filling that shows whether a failed call wrote to the output.
    std::memset(&now, 0x5A, sizeof now);
    XMSG untouched = now;
    EXPECT_FALSE(RewriteMessageHeader(stem_.data(), 3, list.xidx, &hc, &now));
    EXPECT_FALSE(RewriteMessageHeader(stem_.data(), 9, list.xidx, &hc, &now));
    EXPECT_EQ(Bytes(now), Bytes(untouched));
    EXPECT_EQ(ReadFile(Stem("SRC") + ".DATA"), data);
}

TEST_F(Existing, SetMessageDeletedSaysWhatItFound)
{
    // The steps build on one another: each starts from the state the one before left, so their
    // order is part of the test.
    struct {
        BOOL deleted;
        USHORT result;
    } steps[] = {
        {TRUE, DLM_DELETED}, {TRUE, DLM_WASDELETED}, {FALSE, DLM_UNDELETED}, {FALSE, DLM_WASUNDELETED},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.deleted ? "delete" : "undelete") + " -> " + std::to_string(s.result));
        std::string before = ReadFile(Stem("SRC") + ".DATA");
        XMSG now;
        EXPECT_EQ(SetMessageDeleted(stem_.data(), 2, msgs_[1].xidx, s.deleted, &now), s.result);
        // The header comes back also when nothing had to be changed, so a caller can bring its
        // entry up to date either way.
        EXPECT_EQ(Bytes(now), Bytes(RecordAt<XMSG>(Stem("SRC") + ".DATA", 1)));
        EXPECT_EQ((now.xflags & XF_DELETED) != 0, s.deleted != FALSE);
        EXPECT_EQ(now.xflags & XF_WASDELETED, XF_WASDELETED);
        // A message that already has the wanted state is not written again.
        if (s.result == DLM_WASDELETED || s.result == DLM_WASUNDELETED) {
            EXPECT_EQ(ReadFile(Stem("SRC") + ".DATA"), before);
        }
    }
    EXPECT_EQ(SetMessageDeleted(stem_.data(), 2, msgs_[0].xidx, TRUE, nullptr), DLM_FAILED);
    EXPECT_EQ(SetMessageDeleted(stem_.data(), 0, msgs_[1].xidx, TRUE, nullptr), DLM_FAILED);
    // The last step restored the message, and the two refused calls after it must not have deleted
    // it.
    EXPECT_EQ(RecordAt<XMSG>(Stem("SRC") + ".DATA", 1).xflags & XF_DELETED, 0);
}

TEST_F(Existing, MoveMessageCopiesOnlyASourceThatIsNotDeleted)
{
    std::string target = StemArg("DST");
    ULONG numNew = 0;
    ASSERT_EQ(MoveMessage(stem_.data(), target.data(), 2, msgs_[1].xidx, &numNew), ULONG(MVM_MOVED));
    EXPECT_EQ(numNew, 1u);
    XMSG src = RecordAt<XMSG>(Stem("SRC") + ".DATA", 1);
    // A moved message stays in the source file as a deleted one; no record is removed, so the
    // numbers of the others hold.
    EXPECT_EQ(src.xflags & (XF_DELETED | XF_WASDELETED), XF_DELETED | XF_WASDELETED);
    XMSG copy = RecordAt<XMSG>(Stem("DST") + ".DATA", 0);
    copy.start = msgs_[1].xmsg.start;
    EXPECT_EQ(Bytes(copy), Bytes(msgs_[1].xmsg)) << "the copy is the message as it was, not deleted";

    // The same list entry once more: the message was moved already.
    std::string data = ReadFile(Stem("DST") + ".DATA");
    // Not 0, so that the check after the call proves the output was reset.
    numNew = 7;
    // The deleted marker on disk is what stops a second move. The entry in the list is the old one
    // and does not show it.
    EXPECT_EQ(MoveMessage(stem_.data(), target.data(), 2, msgs_[1].xidx, &numNew), ULONG(MVM_WASDELETED));
    EXPECT_EQ(numNew, 0u);
    EXPECT_EQ(ReadFile(Stem("DST") + ".DATA"), data);

    // A stale entry, record 0, a target whose text cannot be written: nothing moves.
    EXPECT_EQ(MoveMessage(stem_.data(), target.data(), 3, msgs_[0].xidx, &numNew), ULONG(MVM_FAILED));
    EXPECT_EQ(MoveMessage(stem_.data(), target.data(), 0, msgs_[0].xidx, &numNew), ULONG(MVM_FAILED));
    // The copy has to succeed before the source is marked deleted, as the checks below confirm. In
    // the other order a full disk would cost the user the message.
    ASSERT_EQ(symlink("/dev/full", (Stem("FULL") + ".TEXT").c_str()), 0);
    std::string full = StemArg("FULL");
    EXPECT_EQ(MoveMessage(stem_.data(), full.data(), 3, msgs_[2].xidx, &numNew), ULONG(MVM_FAILED));
    EXPECT_EQ(RecordAt<XMSG>(Stem("SRC") + ".DATA", 2).xflags & XF_DELETED, 0);
    EXPECT_EQ(ReadFile(Stem("FULL") + ".DATA"), "");
    EXPECT_EQ(ReadFile(Stem("DST") + ".DATA"), data);
}

TEST_F(Existing, AppendsRepairTheIndexRecordsAKilledWriterLeftOut)
{
    // A reply, and a copy of it, whose index records must come back exactly.
    MSGRECORD reply;
    std::memset(&reply, 0, sizeof reply);
    reply.pArea = &src_;
    // The identity of message 1, which becomes the reply reference of the new one.
    reply.xidx = msgs_[0].xidx;
    // Message 1 starts at offset 0, so the first part of the file is its text as stored, with \r
    // line ends.
    std::string body = "Re", answered = ReadFile(Stem("SRC") + ".TEXT").substr(0, msgs_[0].xmsg.length);
    MSGFIELDS f = {body.data(), const_cast<PSZ>("B"), const_cast<PSZ>("A"), const_cast<PSZ>("D"),
                   const_cast<PSZ>("Re: Subject 0"), const_cast<PSZ>("1:2/4.0"), const_cast<PSZ>("1:2/3.0")};
    ASSERT_EQ(WriteMessage(&reply, &f, reinterpret_cast<PBYTE>(answered.data())), ULONG(WMD_OK));
    // Makes sure there is a reply reference to lose. With zeros here, a repair that forgot it
    // would go unnoticed.
    ASSERT_NE(V(reply.xidx.replyserialno), 0);
    ULONG numCopy = 0;
    // Source and target are the same area: three messages and the reply make four, so the copy is
    // number 5.
    ASSERT_EQ(CopyMessage(stem_.data(), stem_.data(), reply.num, reply.xidx, &numCopy), 1u);
    EXPECT_EQ(numCopy, 5u);
    std::string index = ReadFile(Stem("SRC") + ".INDEX");
    ASSERT_EQ(index.size(), 5u * XIDX_SIZE);

    // Records 2 to 5 lost, the second one torn: readers see one message.
    WriteFile(Stem("SRC") + ".INDEX", index.substr(0, XIDX_SIZE + 9));
    PXMSG hdrs = nullptr;
    PXIDX idxs = nullptr;
    EXPECT_EQ(ReadAreaRecords(stem_.data(), &hdrs, &idxs), 1u);
    // The caller owns both arrays.
    DosFreeMem(hdrs), DosFreeMem(idxs);

    MSGRECORD next;
    std::memset(&next, 0, sizeof next);
    next.pArea = &src_;
    // Fills the gap from 2 to 5 before adding its own record 6. Otherwise that record would not
    // stand at the place of its header.
    ASSERT_EQ(WriteMessage(&next, &f, nullptr), ULONG(WMD_OK));
    EXPECT_EQ(next.num, 6u);
    std::string now = ReadFile(Stem("SRC") + ".INDEX");
    ASSERT_EQ(now.size(), 6u * XIDX_SIZE);
    for (size_t n = 0; n < 5; n++)
        EXPECT_EQ(now.substr(n * XIDX_SIZE, XIDX_SIZE), index.substr(n * XIDX_SIZE, XIDX_SIZE)) << "record " << n + 1;
    EXPECT_EQ(now.substr(5 * XIDX_SIZE), Bytes(next.xidx));
}

TEST_F(MsgBase, AppendsNeverReuseTextAHeaderClaims)
{
    struct {
        const char *what;
        LONG start;       // of the last header, counted from the text file's end
        ULONG length;
        bool index;       // the last header has its index record
        // The next text goes behind the later of two places: the file's end, and the end of the
        // last header's region. A start of 10 bytes before the end with 500 bytes of length gives
        // 490. A region that starts behind the file's end, overflows or has a negative start is
        // taken as damage and ignored, which leaves 0.
        LONG want;        // where the next text goes, counted from the end
    } cases[] = {
        {"a copy killed before its text", 0, 500, false, 500},
        {"a writer that wrote its index before its text", 0, 500, true, 500},
        {"a text cut short", -10, 500, false, 490},
        {"damage: a text behind the end of the file", 100, 50, true, 0},
        {"damage: a region past what offsets address", -10, 0xFFFFFF00u, true, 0},
        {"damage: a negative start", -0x7FFFFFFF, 100, true, 0},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = "CLAIM" + std::to_string(n++);
        USERRECORD area = Area(name.c_str());
        MSGRECORD msg;
        std::memset(&msg, 0, sizeof msg);
        msg.pArea = &area;
        std::string body = "Hi";
        MSGFIELDS f = {body.data(), const_cast<PSZ>("A"), const_cast<PSZ>("B"), const_cast<PSZ>("D"),
                       const_cast<PSZ>("S"), const_cast<PSZ>("1:2/3.0"), const_cast<PSZ>("1:2/4.0")};
        // Two messages, so that the changed header is the last one and an intact one stands before
        // it.
        for (int i = 0; i < 2; i++)
            ASSERT_EQ(WriteMessage(&msg, &f, nullptr), ULONG(WMD_OK));
        std::string stem = Stem(name.c_str());
        LONG end = LONG(ReadFile(stem + ".TEXT").size());
        XMSG last = msg.xmsg;
        // A small negative start counts back from the end of the file. One larger than the file,
        // as in the last case, is stored as it is, so that the header really holds a negative
        // number.
        last.start = c.start < 0 && -c.start > end ? c.start : end + c.start;
        last.length = c.length;
        PutRecord(stem + ".DATA", 1, last);
        if (!c.index)
            WriteFile(stem + ".INDEX", ReadFile(stem + ".INDEX").substr(0, XIDX_SIZE));
        ASSERT_EQ(WriteMessage(&msg, &f, nullptr), ULONG(WMD_OK));
        EXPECT_EQ(V(msg.xmsg.start), end + c.want);
        // Three in all the cases: where the second index record was cut off, the append put it
        // back.
        EXPECT_EQ(ReadFile(stem + ".INDEX").size(), 3u * XIDX_SIZE);
    }
}

TEST_F(MsgBase, AnOriginLineThatFillsTheTrailerKeepsItsLineEnd)
{
    // The trailer holds 255 characters: the tear line (19) and the user's Origin line
    // with its line end. 235 characters of Origin line fit exactly; 236 fill the trailer
    // without the line end.
    const std::string tear = "\r--- " + kVer;
    int n = 0;
    // On both sides of the limit: 255 characters less 19 for the tear line and 1 for the line end
    // leave 235.
    for (size_t cchOrigin : {234u, 235u, 236u, 237u, 400u}) {
        SCOPED_TRACE(std::to_string(cchOrigin) + " characters of Origin line");
        std::string name = "ORIGIN" + std::to_string(n++);
        USERRECORD area = Area(name.c_str());
        MSGRECORD msg;
        std::memset(&msg, 0, sizeof msg);
        msg.pArea = &area;
        // The \r in front counts towards the length, as it takes room in the trailer. In the body
        // the \n after "Hi" stands in its place, hence the substr(1) below.
        std::string origin = "\r * Origin: ";
        origin += std::string(cchOrigin - origin.size(), 'o');
        std::string body = "Hi\n" + origin.substr(1);
        MSGFIELDS f = {body.data(), const_cast<PSZ>("A"), const_cast<PSZ>("B"), const_cast<PSZ>("D"),
                       const_cast<PSZ>("S"), const_cast<PSZ>("1:2/3.0"), const_cast<PSZ>("1:2/4.0")};
        ASSERT_EQ(WriteMessage(&msg, &f, nullptr), ULONG(WMD_OK));
        std::string text = ReadFile(Stem(name.c_str()) + ".TEXT");
        size_t at = text.find(tear);
        ASSERT_NE(at, std::string::npos);
        // 234 and 235 characters are kept whole; 236, 237 and 400 are cut to 235, so the \r after
        // them still fits.
        std::string kept = origin.substr(0, std::min(cchOrigin, size_t(MSG_CCHBLOCK - 1) - tear.size() - 1));
        EXPECT_EQ(text.substr(at), tear + kept + "\r" + '\0');
    }
}

// ---- a generated BBS ----------------------------------------------------------------

// The manifest as plain lines: per area its stem, count and last-read pointer, per
// message every header field (texts as CP850 hex) and the index record.
const char kFlatten[] = R"(import json, sys
m = json.load(open(sys.argv[1], encoding="utf-8"))
H = ["MajorVersion","MinorVersion","StructLen","msgnum","timesread","timerecv","length",
     "start","Extra1","Extra2","Extra3","o_zone","o_net","o_node","o_point","d_zone","d_net",
     "d_node","d_point","cost","fflags","xflags","iflags","oflags"]
X = ["to","from","subj","msgidcrc","msgidserialno","replycrc","replyserialno"]
with open(sys.argv[2], "w") as out:
    for a in m["areas"]:
        if not a["files"]:
            continue
        out.write("A %s %d %d\n" % (a["stem"], a["message_count"], a["lmr"]))
        for g in a["messages"]:
            t = [g[k].encode("cp850").hex() or "-" for k in ("from","to","subj","date")]
            out.write("M %d %s %s %d %s %s\n" % (g["record"], " ".join(t), g["indate"],
                1 if g["text_ends_with_zero"] else 0,
                " ".join(str(g[k] & 0xFFFFFFFF) for k in H),
                " ".join(str(g["index"][k] & 0xFFFFFFFF) for k in X)))
)";

// "-" stands for an empty field in the listing, because reading with >> skips blanks and would
// take the next column for it.
std::string Unhex(const std::string &h)
{
    std::string s;
    for (size_t i = 0; h != "-" && i + 1 < h.size(); i += 2)
        s += char(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

// A field filled to its last byte has no zero at its end, so the length is limited to the array.
template <size_t N> std::string Field(const char (&f)[N]) { return std::string(f, strnlen(f, N)); }

TEST_F(MsgBase, GeneratedBbsReadsBackFieldByField)
{
    std::string bbs = dir_ + "/bbs", flat = dir_ + "/flat.py", listing = dir_ + "/listing";
    std::ofstream(flat) << kFlatten;
    // TVREDIT_MKBBS has to name the generator script in the environment. Seed and message count
    // are fixed, which keeps the input the same from run to run.
    std::string gen = "python3 '" + std::string(std::getenv("TVREDIT_MKBBS")) + "' --out '" + bbs +
                      "' --seed 5 --messages 40 > /dev/null";
    ASSERT_EQ(std::system(gen.c_str()), 0);
    ASSERT_EQ(std::system(("python3 '" + flat + "' '" + bbs + "/mkbbs-manifest.json' '" + listing + "'").c_str()), 0);
    std::snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs.c_str());

    std::ifstream in(listing);
    std::string line, stem;
    PXMSG hdrs = nullptr;
    PXIDX idxs = nullptr;
    ULONG count = 0;
    size_t messages = 0;
    USERRECORD area;
    std::memset(&area, 0, sizeof area);
    std::string path, name;
    // An A line opens an area, and the M lines behind it belong to that area, so its records stay
    // in memory until the next A line.
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "A") {
            ULONG want = 0, lmr = 0;
            ls >> stem >> want >> lmr;
            SCOPED_TRACE(stem);
            // Releases the arrays of the area before. At the first one there are none yet.
            if (hdrs) DosFreeMem(hdrs), DosFreeMem(idxs);
            std::string full = bbs + "/" + stem;
            count = ReadAreaRecords(full.data(), &hdrs, &idxs);
            EXPECT_EQ(count, want);
            // path and name live outside the loop because area points into them. Assigning may
            // move their characters, so the pointers are set anew for each area.
            path = full.substr(0, full.rfind('/'));
            name = full.substr(full.rfind('/') + 1);
            area.areadef.Path = path.data();
            area.areadef.Name = name.data();
            ULONG max = 0, last = 0;
            EXPECT_TRUE(GetAreaStat(path.data(), name.data(), &max, &last));
            EXPECT_EQ(max, want);
            EXPECT_EQ(last, lmr);
        } else if (tag == "M") {
            unsigned record, zero;
            std::string t[4], indate;
            // 24 and 7 are the lengths of the lists H and X in the script. The order there, in got
            // and in gotx must agree, or values of different fields are compared.
            ULONG h[24], x[7];
            // indate is read only to step over its column.
            ls >> record >> t[0] >> t[1] >> t[2] >> t[3] >> indate >> zero;
            for (auto &v : h) ls >> v;
            for (auto &v : x) ls >> v;
            SCOPED_TRACE(stem + " record " + std::to_string(record));
            // Stops the test before the record number is used as an index into arrays of count
            // entries.
            ASSERT_LE(record, count);
            XMSG m = hdrs[record - 1];
            XIDX i = idxs[record - 1];
            EXPECT_EQ(Field(m.from), Unhex(t[0]));
            EXPECT_EQ(Field(m.to), Unhex(t[1]));
            EXPECT_EQ(Field(m.subj), Unhex(t[2]));
            EXPECT_EQ(Field(m.date), Unhex(t[3]));
            // The script writes its numbers masked to 32 bits, so signed fields are turned into
            // ULONG here: -1 appears as 4294967295 on both sides.
            ULONG got[24] = {ULONG(m.MajorVersion), ULONG(m.MinorVersion), m.StructLen, m.msgnum,
                             m.timesread, ULONG(m.timerecv), m.length, ULONG(m.start), m.Extra1,
                             m.Extra2, m.Extra3, m.o_zone, m.o_net, m.o_node, m.o_point, m.d_zone,
                             m.d_net, m.d_node, m.d_point, m.cost, m.fflags, m.xflags, m.iflags,
                             m.oflags};
            for (int k = 0; k < 24; k++)
                EXPECT_EQ(got[k], h[k]) << "header field " << k;
            ULONG gotx[7] = {i.to, i.from, i.subj, ULONG(i.msgidcrc), ULONG(i.msgidserialno),
                             ULONG(i.replycrc), ULONG(i.replyserialno)};
            for (int k = 0; k < 7; k++)
                EXPECT_EQ(gotx[k], x[k]) << "index field " << k;

            // Its text reads back whole, and the index record is the entry's identity.
            MSGRECORD msg;
            std::memset(&msg, 0, sizeof msg);
            msg.xmsg = m;
            PBYTE text = ReadMessageText(&area, &msg, nullptr);
            if (m.length == 0) {
                EXPECT_EQ(text, nullptr);
            } else {
                ASSERT_NE(text, nullptr);
                // The stored length includes the zero byte where the message has one, and strlen
                // does not count it. zero is 1 for such a message and 0 otherwise.
                EXPECT_EQ(strlen(reinterpret_cast<char *>(text)), size_t(m.length - zero));
                EXPECT_EQ(std::string(reinterpret_cast<char *>(text)).find('\r'), std::string::npos);
            }
            FreeMessageText(text);
            char sz[MSG_CCHMAXPATH];
            ASSERT_NE(MakeFullPath(sz, path.data(), name.data()), nullptr);
            EXPECT_TRUE(CheckIDX(sz, record, i));
            messages++;
        }
    }
    // The arrays of the last area, which no further A line releases.
    if (hdrs) DosFreeMem(hdrs), DosFreeMem(idxs);
    // An empty listing would pass the loop without a single check, so the number of messages seen
    // is checked as well.
    EXPECT_GE(messages, 40u);
}

} // namespace
