/* The trace channel: lines as a viewer receives them from the program's printf. */
#include <stdio.h>

#include "pm/os2.h"
#include "pm/dos/mem_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

/* Last: the C++ library's <cstdio> takes a printf macro away. */
#include "diag/printf.h"

namespace {

/* The queue lives in the runtime directory, which must be the test's own before the first
 * lookup of the program. */
class RuntimeDirEnv : public testing::Environment {
public:
    void SetUp() override
    {
        dir_ = testkit::TempDir("printf");
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override { testkit::RemoveTree(dir_); }
    std::string dir_;
};
RuntimeDirEnv *const g_env =
    static_cast<RuntimeDirEnv *>(testing::AddGlobalTestEnvironment(new RuntimeDirEnv));

// A received line with the data of its queue element. length counts the closing zero byte and is
// signed, as a negative value marks a line with a bell; request carries the time of sending in
// seconds.
struct Line {
    std::string text;
    LONG length = 0;
    ULONG request = 0;
    PID pid = 0;
};

/* A viewer inside the test process: owns the queue and reads what arrived. */
class TraceTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DosCreateQueue(&own_, QUE_FIFO, TRACE_QUEUE_NAME), NO_ERROR); }
    void TearDown() override
    {
        Drain();
        DosCloseQueue(own_);
    }

    /* Everything sent so far: a send to our own queue has arrived when the call returns. */
    std::vector<Line> Drain()
    {
        std::vector<Line> lines;
        for (;;) {
            REQUESTDATA req{};
            ULONG cb = 0;
            PVOID data = nullptr;
            BYTE prio = 0;
            if (DosReadQueue(own_, &req, &cb, &data, 0, DCWW_NOWAIT, &prio, NULLHANDLE) != NO_ERROR)
                return lines;
            Line l;
            // The queue hands over the length as an unsigned number. A length of -6 arrives as
            // 4294967290; the cast restores the sign, and n becomes 6, the true number of bytes.
            l.length = static_cast<LONG>(cb);
            l.request = req.ulData;
            l.pid = req.pid;
            ULONG n = l.length < 0 ? static_cast<ULONG>(-l.length) : cb;
            if (n > 0)
                l.text.assign(static_cast<const char *>(data), n);
            DosFreeMem(data);
            lines.push_back(l);
        }
    }

    /* The texts of the lines sent so far, each checked to be one zero-terminated string of
     * exactly its length. */
    std::vector<std::string> Texts()
    {
        // An empty line is valid and arrives as one byte, the zero, which gives "" here. An
        // element without any bytes would be an error.
        std::vector<std::string> texts;
        for (const Line &l : Drain()) {
            EXPECT_FALSE(l.text.empty());
            EXPECT_EQ(l.text.back(), '\0');
            EXPECT_EQ(l.text.find('\0'), l.text.size() - 1) << "one string of the line's size";
            texts.push_back(l.text.substr(0, l.text.size() - 1));
        }
        return texts;
    }

    HQUEUE own_ = NULLHANDLE;
};

TEST_F(TraceTest, PrefixAndTextFormOneLine)
{
    const time_t before = time(nullptr);
    // The results count a tab as one character: 12 for a prefix that takes 15 columns in the line.
    // Nothing is sent before the newline, so the two calls give one line of 15 + 30 characters,
    // length 46 with the zero byte.
    EXPECT_EQ(printf(TRACE_PREFIX, "main", 146), 12);
    EXPECT_EQ(printf("---------- START -------------\n"), 31);
    std::vector<Line> lines = Drain();
    ASSERT_EQ(lines.size(), 1u);
    const std::string expected = "main [0146]    ---------- START -------------";
    EXPECT_EQ(lines[0].text, expected + '\0');
    EXPECT_EQ(lines[0].length, static_cast<LONG>(expected.size() + 1));
    EXPECT_EQ(lines[0].pid, static_cast<PID>(getpid()));
    EXPECT_GE(static_cast<time_t>(lines[0].request), before);
    EXPECT_LE(static_cast<time_t>(lines[0].request), time(nullptr));
}

/* What the line editing makes of control characters, the tab stops and the line width. */
TEST_F(TraceTest, LineEditing)
{
    // A line is 101 columns wide, 0 to 100. 250 characters give two full lines, sent as they fill,
    // and 48 characters that wait for the newline.
    const std::string x98(98, 'x'), x100(100, 'x'), x250(250, 'y');
    // Tab stops stand every 5 columns. In "abcdefgh\rX\tY" X replaces a at column 0, the tab moves
    // from column 1 to 5 and leaves bcde alone, and Y replaces f: "XbcdeYgh". After 98 characters
    // a tab fills columns 98 and 99, Z takes column 100 and the full line goes out, so the newline
    // then sends an empty one.
    struct Case {
        const char *name;
        std::vector<std::string> calls;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR overwrites from the start", {"ab\rX\n"}, {"Xb"}},
        {"empty line", {"\n"}, {""}},
        {"tab stops", {"a\tb\tc\n", "abcde\tf\n"}, {"a    b    c", "abcde     f"}},
        {"tab keeps text right of a CR", {"abcdefgh\rX\tY\n"}, {"XbcdeYgh"}},
        {"BS goes back", {"ab\b\bX\n"}, {"Xb"}},
        {"BS stops at the first column", {"\b\bab\n", "a\b\b\bZ\n"}, {"ab", "Z"}},
        {"VT ignored", {"a\vb\n"}, {"ab"}},
        {"FF ends the line", {"one\ftwo\n"}, {"one", "two"}},
        {"a line assembled over calls", {"a", "b", "\r", "X", "\n"}, {"Xb"}},
        {"split at 101 columns", {x250, "\n"},
         {std::string(101, 'y'), std::string(101, 'y'), std::string(48, 'y')}},
        {"tab up to the last column", {x98 + "\tZ\n"}, {x98 + "  Z", ""}},
        {"tab from the last column", {x100 + "\tZ\n"}, {x100 + " ", "Z"}},
    };
    for (const Case &c : cases) {
        for (const std::string &call : c.calls)
            EXPECT_EQ(printf("%s", call.c_str()), static_cast<LONG>(call.size())) << c.name;
        EXPECT_EQ(Texts(), c.lines) << c.name;
    }
}

TEST_F(TraceTest, BellMarksTheLineWithANegativeLength)
{
    // The bell takes no column: "ring!" and its zero byte are 6 bytes, sent as -6.
    printf("ring\a!\n");
    printf("quiet\n");
    std::vector<Line> lines = Drain();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].length, -6);
    EXPECT_EQ(lines[0].text, std::string("ring!") + '\0');
    EXPECT_EQ(lines[1].length, 6) << "the mark belongs to one line only";
}

TEST_F(TraceTest, OneCallFormatsAtMost300Characters)
{
    std::string text(400, 'z');
    // The text is cut at 300 characters, so a newline at its end would be lost and needs a call of
    // its own. Two lines of 101 go out as they fill, and the newline sends the remaining 98.
    EXPECT_EQ(printf("%s", text.c_str()), 300);
    EXPECT_EQ(printf("\n"), 1);
    std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].size() + texts[1].size() + texts[2].size(), 300u);
    EXPECT_EQ(texts[2].size(), 98u);
}

// Runs TraceVFormat alone, without queue or line editing. A result has to fit in 63 characters and
// the zero byte to come back whole.
std::string Fmt(const char *format, ...)
{
    char buf[64];
    va_list ap;
    va_start(ap, format);
    TraceVFormat(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

/* The program's formats were written for a 32-bit long. */
TEST_F(TraceTest, LongModifierReadsThirtyTwoBits)
{
    struct Case {
        std::string expected;
        std::string got;
    };
    int dummy = 0;
    // %ln has to store 32 bits here, the size of a LONG. The start value -1 would show a store
    // that never happened; "ab" gives 2.
    LONG written = -1;
    Case cases[] = {
        {"4294967295", Fmt("%lu", static_cast<ULONG>(0xFFFFFFFFu))},
        {"-5|-7", Fmt("%ld|%li", static_cast<LONG>(-5), static_cast<LONG>(-7))},
        {"deadbeef DEADBEEF 17", Fmt("%lx %lX %lo", 0xDEADBEEFu, 0xDEADBEEFu, 15u)},
        {"[   42][-3  ][00000007]", Fmt("[%5lu][%-4ld][%08lx]", 42u, static_cast<LONG>(-3), 7u)},
        {"65535 %lu", Fmt("%hu %%lu", 65535)},
        {"ab", Fmt("ab%ln", &written)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
    EXPECT_EQ(written, 2);
    // The look of %p is up to the C library, so the expected text comes from its own snprintf.
    EXPECT_EQ(Fmt("%p", static_cast<void *>(&dummy)), [&] {
        char ref[64];
        snprintf(ref, sizeof ref, "%p", static_cast<void *>(&dummy));
        return std::string(ref);
    }());

    EXPECT_EQ(printf("%lu %ld\n", static_cast<ULONG>(0xFFFFFFFFu), static_cast<LONG>(-1)), 14);
    EXPECT_EQ(Texts(), std::vector<std::string>{"4294967295 -1"});
}

// A plain TEST, because the TraceTest fixture would create the queue. The first check holds only
// while the tests run before it have closed theirs.
TEST(TraceNoViewer, ReturnsZeroAndFormatsNothing)
{
    PID owner = 0;
    HQUEUE hq = NULLHANDLE;
    ASSERT_EQ(DosOpenQueue(&owner, &hq, TRACE_QUEUE_NAME), ERROR_QUE_NAME_NOT_EXIST);
    /* An argument that formatting would have to read: it must not be touched. */
    EXPECT_EQ(printf("%s", reinterpret_cast<const char *>(16)), 0);
    EXPECT_EQ(printf("abc"), 0);

    HQUEUE own = NULLHANDLE;
    ASSERT_EQ(DosCreateQueue(&own, QUE_FIFO, TRACE_QUEUE_NAME), NO_ERROR);
    EXPECT_EQ(printf("X\n"), 2);
    REQUESTDATA req{};
    ULONG cb = 0;
    PVOID data = nullptr;
    BYTE prio = 0;
    ASSERT_EQ(DosReadQueue(own, &req, &cb, &data, 0, DCWW_NOWAIT, &prio, NULLHANDLE), NO_ERROR);
    EXPECT_STREQ(static_cast<const char *>(data), "X") << "text from before the viewer is not kept";
    DosFreeMem(data);
    DosCloseQueue(own);
}

/* Starts threads until one gets an id beyond the table; all wait for the end of the test. */
TEST_F(TraceTest, ThreadsBeyondTheTableTraceNothing)
{
    struct Shared {
        HEV hevGo = NULLHANDLE;
        std::atomic<LONG> high{-99};
        std::atomic<ULONG> highTid{0};
    } sh;
    ASSERT_EQ(DosCreateEventSem(nullptr, &sh.hevGo, 0, FALSE), NO_ERROR);
    auto body = [](uintptr_t p) {
        auto *s = reinterpret_cast<Shared *>(p);
        PTIB ptib = nullptr;
        DosGetInfoBlocks(&ptib, nullptr);
        if (ptib->tib_ptib2->tib2_ultid >= TRACE_MAXTHREADS) {
            s->high = printf("beyond\n");
            // Stored after high: the main thread waits for highTid and then reads high, which is
            // set by then.
            s->highTid = ptib->tib_ptib2->tib2_ultid;
        }
        // The threads stay alive until the semaphore is posted; an ended thread could free its id
        // for the next one, and the ids might never get past the table.
        DosWaitEventSem(s->hevGo, SEM_INDEFINITE_WAIT);
    };
    std::vector<TID> tids;
    TID last = 0;
    while (last < TRACE_MAXTHREADS && tids.size() < 100) {
        ASSERT_EQ(DosCreateThread(&last, body, reinterpret_cast<uintptr_t>(&sh), 0, 0), NO_ERROR);
        tids.push_back(last);
    }
    ASSERT_GE(last, static_cast<TID>(TRACE_MAXTHREADS));
    while (sh.highTid.load() == 0)
        DosSleep(1);
    EXPECT_EQ(sh.high.load(), 0);
    DosPostEventSem(sh.hevGo);
    // The threads use sh in this stack frame, so they have to end before the semaphore is closed
    // and the test returns.
    for (TID t : tids)
        DosWaitThread(&t, DCWW_WAIT);
    DosCloseEventSem(sh.hevGo);
    EXPECT_TRUE(Texts().empty());
    EXPECT_EQ(printf("main\n"), 5);
    EXPECT_EQ(Texts(), std::vector<std::string>{"main"});
}

/* Each line is assembled from many calls; threads must never lend each other characters. */
TEST_F(TraceTest, ThreadsNeverMixWithinALine)
{
    constexpr int kLines = 200;
    auto body = [](char mark) {
        for (int i = 0; i < kLines; i++) {
            printf(TRACE_PREFIX, "Worker", i);
            for (int k = 0; k < 10; k++)
                printf("%c%c%c", mark, mark, mark);
            printf("\n");
        }
    };
    /* The viewer keeps up while they write, as a real one does. */
    std::vector<std::string> texts;
    std::thread viewer([&] {
        while (texts.size() < 2 * kLines) {
            REQUESTDATA req{};
            ULONG cb = 0;
            PVOID data = nullptr;
            BYTE prio = 0;
            if (DosReadQueue(own_, &req, &cb, &data, 0, DCWW_WAIT, &prio, NULLHANDLE) != NO_ERROR)
                return;
            texts.emplace_back(static_cast<const char *>(data));
            DosFreeMem(data);
        }
    });
    std::thread a(body, 'A'), b(body, 'B');
    a.join();
    b.join();
    viewer.join();
    int count[2] = {0, 0};
    for (const std::string &t : texts) {
        ASSERT_EQ(t.size(), 50u) << t;
        // The prefix ends at column 20: the name is filled up to 10, the bracketed number reaches
        // 16 and the tab goes on to 20. Then come 10 * 3 marks, 50 characters in all.
        const char mark = t[20];
        ASSERT_TRUE(mark == 'A' || mark == 'B') << t;
        EXPECT_EQ(t.substr(20), std::string(30, mark)) << t;
        count[mark - 'A']++;
    }
    EXPECT_EQ(count[0], kLines);
    EXPECT_EQ(count[1], kLines);
}

/* A viewer that stops taking lines makes the sends fail; the line that failed is dropped, and
 * the buffer is never written beyond its width however long that lasts. */
TEST_F(TraceTest, FailedSendsDropTheirLine)
{
    LONG rc = 0;
    // Nobody reads while this runs, so the queue fills until a send fails, which comes back as a
    // negative result. The limit ends the loop if no send ever fails.
    for (int i = 0; i < 100000 && rc >= 0; i++)
        rc = printf("filler %d\n", i);
    ASSERT_EQ(rc, -4);
    // 20 calls with 250 characters each are far more than the 101 columns, so a failed line that
    // stayed in the buffer would run past its end.
    for (int i = 0; i < 20; i++)
        EXPECT_LT(printf("%s", std::string(250, 'w').c_str()), 0);
    std::vector<std::string> got = Texts();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().rfind("filler ", 0), 0u);
    // Texts has emptied the queue, so sending works again, and "ok" arrives without any leftover w
    // in front of it.
    EXPECT_EQ(printf("ok\n"), 3);
    EXPECT_EQ(Texts(), std::vector<std::string>{"ok"});
}

/* A viewer in another process gets each line's block given to it; ours is freed. */
TEST(TraceOtherProcess, LinesReachTheViewer)
{
    const char *tool = std::getenv("TVREDIT_TVTRACE");
    ASSERT_NE(tool, nullptr);
    ASSERT_EQ(access(tool, X_OK), 0) << tool;
    std::string dir = testkit::TempDir("printf-viewer");
    std::string ready = dir + "/ready", out = dir + "/out.txt";
    pid_t viewer = fork();
    if (viewer == 0) {
        execl(tool, tool, "--ready", ready.c_str(), "--out", out.c_str(), "--count", "2",
              "--timeout", "60", static_cast<char *>(nullptr));
        // Reached only when execl fails. _exit ends the child without the exit handlers and
        // buffered output it copied from the test process.
        _exit(127);
    }
    ASSERT_GT(viewer, 0);
    struct stat st;
    // Waits up to 60 seconds (6000 * 10 ms) for the viewer's ready file. Lines printed before its
    // queue exists would be dropped with the result 0.
    for (int i = 0; i < 6000 && stat(ready.c_str(), &st) != 0; i++)
        DosSleep(10);
    ASSERT_EQ(stat(ready.c_str(), &st), 0);

    EXPECT_EQ(printf(TRACE_PREFIX, "main", 7), 12);
    EXPECT_EQ(printf("hello\n"), 6);
    EXPECT_EQ(printf("bell\a\n"), 6);
    int status = 0;
    ASSERT_EQ(waitpid(viewer, &status, 0), viewer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream f(out);
    std::stringstream ss;
    ss << f.rdbuf();
    const std::string text = ss.str();
    const std::string pid = "\t" + std::to_string(getpid()) + "\t";
    EXPECT_NE(text.find(pid + "main [0007]    hello\n"), std::string::npos) << text;
    EXPECT_NE(text.find(pid + "bell\n"), std::string::npos) << text;
    // Searches backwards from the bell text for the mark "* " and expects it right behind the
    // first newline, that is at the start of the second output line.
    EXPECT_EQ(text.rfind("* ", text.find(pid + "bell")), text.find("\n") + 1) << text;
    testkit::RemoveTree(dir);
}

} // namespace
