/* Queues: the trace transport between the program and the trace viewer. */
#include "pm/dos/dosmem.h"
#include "pm/dos/dosqueue.h"
#include "pm/env.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char kTrace[] = "\\QUEUES\\PRINTF32";

class QueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testkit::TempDir("queue");
        // Both variables must be set before queues_ is worked out and before any queue call, so
        // each test gets its own directory and cannot meet a viewer running for the same user.
        setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", (dir_ + "/config").c_str(), 1);
        queues_ = pm::RuntimeDir() + "/QUEUES";
    }
    void TearDown() override { testkit::RemoveTree(dir_); }

    // Lists direct entries only, sockets and pid files alike. A missing directory sets ec and ends
    // the loop at once, so "never created" and "created but empty" both give an empty list.
    std::vector<std::string> QueueFiles() const
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto &e : fs::directory_iterator(queues_, ec))
            names.push_back(e.path().filename().string());
        return names;
    }

    std::string dir_, queues_;
    HQUEUE hq_ = NULLHANDLE;
};

/* One trace line sent the way the trace channel sends it. Returns the write's result. */
APIRET SendLine(const std::string &line, bool bell, ULONG when)
{
    PID owner = 0;
    HQUEUE hq = NULLHANDLE;
    APIRET rc = DosOpenQueue(&owner, &hq, kTrace);
    if (rc != NO_ERROR)
        return rc;
    // The length counts the terminating zero: "from the child" has 14 characters and is sent as 15
    // bytes, and an empty line is still 1 byte.
    ULONG len = static_cast<ULONG>(line.size() + 1);
    PVOID block = nullptr;
    // The 9001 to 9003 results are this helper's own marks for a failed allocate, give or free, so
    // a failing test shows which step broke.
    if (DosAllocSharedMem(&block, nullptr, len, PAG_COMMIT | OBJ_GIVEABLE | PAG_READ | PAG_WRITE))
        return 9001;
    std::memcpy(block, line.c_str(), len);
    // Who frees the block depends on the owner of the queue. A write to our own queue frees it, so
    // freeing it here as well would be a second free; for another process we must give it access
    // first and free our side after the write.
    bool other = owner != static_cast<PID>(getpid());
    if (other && DosGiveSharedMem(block, owner, PAG_READ) != NO_ERROR)
        return 9002;
    // The bell travels as the sign of the length: 15 becomes -15, passed as the unsigned value
    // 4294967281. Readers cast back to LONG to get the sign and the size.
    rc = DosWriteQueue(hq, when, bell ? static_cast<ULONG>(-static_cast<LONG>(len)) : len, block, 0);
    if (other && DosFreeMem(block) != NO_ERROR)
        return 9003;
    return rc;
}

struct Element {
    APIRET rc = 0;
    REQUESTDATA req{};
    LONG length = 0;
    std::string text;
};

// Reads the first element and copies it out, so the caller never holds shared memory. On failure
// only rc is meaningful and the other fields keep their defaults.
Element Read(HQUEUE hq, BOOL wait)
{
    Element e;
    ULONG cb = 0;
    PVOID data = nullptr;
    // Starts at a value no test writes, so the check for 0 below passes only if the read really
    // stored the priority.
    BYTE prio = 0xff;
    e.rc = DosReadQueue(hq, &e.req, &cb, &data, 0, wait, &prio, NULLHANDLE);
    if (e.rc == NO_ERROR) {
        e.length = static_cast<LONG>(cb);
        // The copy keeps the terminating zero, which is why the tests compare with strings of
        // explicit length, such as std::string("hello", 6).
        std::size_t n = static_cast<std::size_t>(e.length < 0 ? -e.length : e.length);
        e.text.assign(static_cast<const char *>(data), n);
        EXPECT_EQ(DosFreeMem(data), NO_ERROR);
        EXPECT_EQ(prio, 0);
    }
    return e;
}

// Polls for a file that another process creates. It tests existence only, so a true result says
// nothing about the content being complete.
bool WaitForFile(const std::string &path)
{
    for (int i = 0; i < 1000; ++i) { // generous: up to 20 s
        if (access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Blocks until the child ends and folds both kinds of ending into one number: the exit code
// itself, or 128 plus the signal, so SIGKILL (9) gives 137. A failed waitpid gives -1.
int WaitExit(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(QueueTest, NoViewerIsOneFailedLookupAndLeavesNothing)
{
    PID owner = 77;
    HQUEUE hq = 77;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(DosOpenQueue(&owner, &hq, kTrace), ERROR_QUE_NAME_NOT_EXIST);
    EXPECT_EQ(SendLine("lost", false, 1), ERROR_QUE_NAME_NOT_EXIST);
    EXPECT_TRUE(QueueFiles().empty());
}

TEST_F(QueueTest, RoundTripInProcess)
{
    HQUEUE own = NULLHANDLE;
    ASSERT_EQ(DosCreateQueue(&own, QUE_FIFO, kTrace), NO_ERROR);
    std::ifstream pidFile(queues_ + "/PRINTF32.pid");
    PID recorded = 0;
    pidFile >> recorded;
    EXPECT_EQ(recorded, static_cast<PID>(getpid()));

    PID owner = 0;
    HQUEUE hq = NULLHANDLE, hq2 = NULLHANDLE;
    ASSERT_EQ(DosOpenQueue(&owner, &hq, "\\queues\\printf32"), NO_ERROR) << "names ignore case";
    EXPECT_EQ(owner, static_cast<PID>(getpid()));
    ASSERT_EQ(DosOpenQueue(&owner, &hq2, kTrace), NO_ERROR);
    EXPECT_EQ(hq, hq2) << "opening before every line must not use up handles";

    const ULONG now = static_cast<ULONG>(std::time(nullptr));
    PVOID block = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&block, nullptr, 6, PAG_COMMIT | OBJ_GIVEABLE | PAG_WRITE), NO_ERROR);
    std::memcpy(block, "hello", 6);
    ASSERT_EQ(DosWriteQueue(hq, now, static_cast<ULONG>(-6), block, 0), NO_ERROR);
    ULONG cb = 0, flags = 0;
    // The address is only looked up here, never read, because the write has already taken the
    // block away.
    ASSERT_EQ(DosQueryMem(block, &cb, &flags), NO_ERROR);
    EXPECT_EQ(flags, PAG_FREE) << "a block written to our own queue is freed by the write";
    ASSERT_EQ(SendLine("", false, now + 1), NO_ERROR);

    Element e = Read(own, DCWW_NOWAIT);
    ASSERT_EQ(e.rc, NO_ERROR);
    EXPECT_EQ(e.req.pid, static_cast<PID>(getpid()));
    EXPECT_EQ(e.req.ulData, now);
    EXPECT_EQ(e.length, -6) << "a bell line keeps its negative length";
    EXPECT_EQ(e.text, std::string("hello", 6));
    e = Read(own, DCWW_NOWAIT);
    ASSERT_EQ(e.rc, NO_ERROR);
    EXPECT_EQ(e.req.ulData, now + 1);
    EXPECT_EQ(e.length, 1) << "an empty line is an empty string";
    EXPECT_EQ(e.text, std::string(1, '\0'));
    EXPECT_EQ(Read(own, DCWW_NOWAIT).rc, ERROR_QUE_EMPTY);

    ASSERT_EQ(DosCloseQueue(own), NO_ERROR);
    EXPECT_TRUE(QueueFiles().empty());
    EXPECT_EQ(DosOpenQueue(&owner, &hq, kTrace), ERROR_QUE_NAME_NOT_EXIST);
    // A handle whose queue has gone reports the missing name, unlike a number that was never a
    // handle, which gives ERROR_QUE_INVALID_HANDLE in the next test.
    EXPECT_EQ(DosWriteQueue(hq, now, 0, nullptr, 0), ERROR_QUE_NAME_NOT_EXIST);
}

TEST_F(QueueTest, RejectedNamesHandlesAndElements)
{
    HQUEUE hq = NULLHANDLE;
    PID owner = 0;
    // The list covers an empty part, dots that could climb out of the directory, a slash, a wrong
    // or missing prefix and a control character. Create calls the name invalid, while open merely
    // finds no such queue.
    for (const char *bad : {"\\QUEUES\\", "\\QUEUES\\..\\X", "\\QUEUES\\A..B", "\\QUEUES\\a/b",
                            "\\QUEUES\\A\\\\B", "\\QUEUES\\.\\B", "\\PIPE\\PRINTF32", "PRINTF32",
                            "\\QUEUES\\A\nB"}) {
        EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, bad), ERROR_QUE_INVALID_NAME) << bad;
        EXPECT_EQ(DosOpenQueue(&owner, &hq, bad), ERROR_QUE_NAME_NOT_EXIST) << bad;
    }
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, nullptr), ERROR_QUE_INVALID_NAME);
    EXPECT_EQ(DosCreateQueue(&hq, 2 /* priority order */, kTrace), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(QueueFiles().empty());

    HQUEUE own = NULLHANDLE;
    // A backslash inside the name is allowed and becomes a subdirectory, so SUB\Q is the socket
    // SUB/Q.
    ASSERT_EQ(DosCreateQueue(&own, QUE_FIFO, "\\QUEUES\\SUB\\Q"), NO_ERROR);
    EXPECT_TRUE(fs::is_socket(queues_ + "/SUB/Q"));
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, "\\QUEUES\\SUB\\Q"), ERROR_QUE_DUPLICATE);
    ASSERT_EQ(DosOpenQueue(&owner, &hq, "\\QUEUES\\SUB\\Q"), NO_ERROR);

    char stack[8] = "abcdefg";
    PVOID small = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&small, nullptr, 4, PAG_COMMIT | PAG_WRITE), NO_ERROR);
    EXPECT_EQ(DosWriteQueue(hq, 0, 5, small, 0), ERROR_INVALID_ADDRESS) << "more than the block holds";
    EXPECT_EQ(DosWriteQueue(hq, 0, static_cast<ULONG>(-5), small, 0), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosWriteQueue(hq, 0, 1, reinterpret_cast<PVOID>(1), 0), ERROR_INVALID_ADDRESS);
    // As a LONG this is the smallest value, and its magnitude 2147483648 does not fit in a LONG,
    // so it cannot be negated like other bell lengths.
    EXPECT_EQ(DosWriteQueue(hq, 0, 0x80000000u, small, 0), ERROR_QUE_NO_MEMORY);
    // Eight bytes are the seven letters and their zero. This is the only write accepted in this
    // test, and its priority 3 is read back below.
    EXPECT_EQ(DosWriteQueue(hq, 7, 8, stack, 3), NO_ERROR) << "any committed memory of ours";
    EXPECT_EQ(DosFreeMem(small), NO_ERROR) << "a refused write leaves the block to the writer";

    Element e;
    ULONG cb = 0;
    PVOID data = nullptr;
    BYTE prio = 0;
    // Reading needs the handle from the create call. One from an open is refused even though this
    // same process owns the queue.
    EXPECT_EQ(DosReadQueue(hq, &e.req, &cb, &data, 0, DCWW_NOWAIT, &prio, 0), ERROR_QUE_PROC_NOT_OWNED);
    EXPECT_EQ(DosReadQueue(own, &e.req, &cb, &data, 1, DCWW_NOWAIT, &prio, 0), ERROR_QUE_ELEMENT_NOT_EXIST);
    EXPECT_EQ(DosReadQueue(own, &e.req, &cb, &data, 0, DCWW_NOWAIT, &prio, 5), ERROR_NOT_SUPPORTED);
    // The element is still there after the three refused reads, so a refusal must not consume
    // anything.
    EXPECT_EQ(DosReadQueue(own, &e.req, &cb, &data, 0, DCWW_NOWAIT, &prio, 0), NO_ERROR);
    EXPECT_EQ(prio, 3);
    EXPECT_EQ(std::string(static_cast<char *>(data)), "abcdefg");
    DosFreeMem(data);

    const HQUEUE bogus = 0xdead;
    EXPECT_EQ(DosWriteQueue(bogus, 0, 0, nullptr, 0), ERROR_QUE_INVALID_HANDLE);
    EXPECT_EQ(DosReadQueue(bogus, &e.req, &cb, &data, 0, DCWW_NOWAIT, &prio, 0), ERROR_QUE_INVALID_HANDLE);
    EXPECT_EQ(DosCloseQueue(bogus), ERROR_QUE_INVALID_HANDLE);
    EXPECT_EQ(DosCloseQueue(hq), NO_ERROR);
    EXPECT_EQ(DosCloseQueue(hq), ERROR_QUE_INVALID_HANDLE) << "one close per open";
    EXPECT_EQ(DosCloseQueue(own), NO_ERROR);
    EXPECT_EQ(DosCloseQueue(own), ERROR_QUE_INVALID_HANDLE);
}

TEST_F(QueueTest, AnotherProcessWrites)
{
    HQUEUE own = NULLHANDLE;
    ASSERT_EQ(DosCreateQueue(&own, QUE_FIFO, kTrace), NO_ERROR);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit so that it never runs the rest of the tests or the fixture's
    // cleanup, which would delete the parent's directory. Codes 10 and 11 tell a failed open from
    // a failed send.
    if (child == 0) {
        PID owner = 0;
        HQUEUE hq = NULLHANDLE;
        if (DosOpenQueue(&owner, &hq, kTrace) != NO_ERROR || owner != static_cast<PID>(getppid()))
            _exit(10);
        _exit(SendLine("from the child", true, 1234) == NO_ERROR ? 0 : 11);
    }
    // Waiting is needed because the child may not have written yet when the parent gets here.
    Element e = Read(own, DCWW_WAIT);
    EXPECT_EQ(WaitExit(child), 0);
    ASSERT_EQ(e.rc, NO_ERROR);
    EXPECT_EQ(e.req.pid, static_cast<PID>(child));
    EXPECT_EQ(e.req.ulData, 1234u);
    EXPECT_EQ(e.length, -15);
    EXPECT_EQ(e.text, std::string("from the child", 15));
    DosCloseQueue(own);
}

TEST_F(QueueTest, ViewerThatDiedIsGoneAndReplaced)
{
    // The pipe carries one byte, sent only after the create call returned, so the parent cannot
    // look for the queue too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t viewer = fork();
    ASSERT_GE(viewer, 0);
    if (viewer == 0) {
        HQUEUE hq = NULLHANDLE;
        char ok = DosCreateQueue(&hq, QUE_FIFO, kTrace) == NO_ERROR ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause(); // dies by signal, without closing its queue
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    close(ready[0]);
    close(ready[1]);

    PID owner = 0;
    HQUEUE own = NULLHANDLE;
    EXPECT_EQ(DosCreateQueue(&own, QUE_FIFO, kTrace), ERROR_QUE_DUPLICATE) << "a live owner";
    ASSERT_EQ(DosOpenQueue(&owner, &own, kTrace), NO_ERROR);
    EXPECT_EQ(owner, static_cast<PID>(viewer));

    // SIGKILL cannot be caught, so no cleanup code runs in the viewer. Waiting for its exit then
    // makes sure the process is gone before the queue is tried again.
    kill(viewer, SIGKILL);
    EXPECT_EQ(WaitExit(viewer), 128 + SIGKILL);
    ASSERT_TRUE(fs::is_socket(queues_ + "/PRINTF32")) << "the dead viewer left its socket";

    // A write on the connection made while it lived answers an error, and no signal.
    std::signal(SIGPIPE, SIG_DFL);
    // With SIGPIPE at its default action, a raised signal would end the whole test program here.
    // Either error is accepted, since the loss may show at the open or at the write.
    APIRET rc = SendLine("to nobody", false, 1);
    EXPECT_TRUE(rc == ERROR_QUE_NAME_NOT_EXIST || rc == ERROR_BROKEN_PIPE) << rc;
    HQUEUE hq = NULLHANDLE;
    EXPECT_EQ(DosOpenQueue(&owner, &hq, kTrace), ERROR_QUE_NAME_NOT_EXIST);

    ASSERT_EQ(DosCreateQueue(&own, QUE_FIFO, kTrace), NO_ERROR) << "the stale socket is replaced";
    ASSERT_EQ(DosOpenQueue(&owner, &hq, kTrace), NO_ERROR);
    EXPECT_EQ(owner, static_cast<PID>(getpid()));
    ASSERT_EQ(SendLine("again", false, 2), NO_ERROR);
    Element e = Read(own, DCWW_NOWAIT);
    EXPECT_EQ(e.text, std::string("again", 6));
    DosCloseQueue(own);
    EXPECT_TRUE(QueueFiles().empty());
}

/* A viewer that stops reading must not stop the program: the writer waits about a second
 * once, then gives up on full queues at once until the viewer reads again. */
TEST_F(QueueTest, WriterDoesNotHangOnAFullQueue)
{
    HQUEUE own = NULLHANDLE;
    ASSERT_EQ(DosCreateQueue(&own, QUE_FIFO, kTrace), NO_ERROR);
    int sent = 0;
    APIRET rc = NO_ERROR;
    // The limit keeps the loop finite if the queue never fills; rc would then still be NO_ERROR
    // and the next check would fail.
    while (sent < 100000 && (rc = SendLine("line", false, 1)) == NO_ERROR)
        ++sent;
    EXPECT_EQ(rc, ERROR_QUE_NO_MEMORY);
    EXPECT_EQ(SendLine("line", false, 1), ERROR_QUE_NO_MEMORY);
    int got = 0;
    // Draining serves two checks: the count shows that no accepted line was lost, and the emptied
    // queue must take a new line again.
    while (Read(own, DCWW_NOWAIT).rc == NO_ERROR)
        ++got;
    EXPECT_EQ(got, sent) << "what was accepted arrives";
    EXPECT_EQ(SendLine("line", false, 1), NO_ERROR);
    DosCloseQueue(own);
}

// Runs the real viewer as a child process with the test as the writer. The child inherits the
// environment set by the fixture, so both sides use the same queue directory.
class TvtraceTest : public QueueTest {
protected:
    /* The viewer binary: named by the test environment, else the one of this build. */
    static std::string Tool()
    {
        const char *tool = std::getenv("TVREDIT_TVTRACE");
        return tool ? tool : TVREDIT_BINARY_DIR "/tvtrace";
    }
    // Returns the child's pid, or -1 if fork failed. The argv pointers refer into args, which
    // outlives the execv call; execv returns only on failure, and the child then exits with 127.
    pid_t Start(std::vector<std::string> args)
    {
        args.insert(args.begin(), Tool());
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return pid;
    }
    // A file that cannot be opened reads as an empty string, so a missing output shows up as a
    // failed comparison.
    static std::string Slurp(const std::string &path)
    {
        std::ifstream f(path);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

// Uses local time, so the expected text matches only while the viewer runs with the same time zone
// as the test.
std::string Stamp(ULONG when)
{
    time_t t = static_cast<time_t>(when);
    struct tm tm {};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return buf;
}

TEST_F(TvtraceTest, PrintsLinesWithTimePidAndBell)
{
    ASSERT_EQ(access(Tool().c_str(), X_OK), 0) << Tool();
    std::string ready = dir_ + "/ready", out = dir_ + "/out.txt";
    // With a count of 3 the viewer ends by itself after the third line, and the timeout bounds its
    // run if a line never arrives.
    pid_t viewer = Start({"--ready", ready, "--out", out, "--count", "3", "--timeout", "60"});
    ASSERT_GT(viewer, 0);
    ASSERT_TRUE(WaitForFile(ready));

    pid_t second = Start({"--timeout", "30"});
    EXPECT_EQ(WaitExit(second), 2) << "a second viewer refuses to start";
    HQUEUE hq = NULLHANDLE;
    EXPECT_EQ(DosCreateQueue(&hq, QUE_FIFO, kTrace), ERROR_QUE_DUPLICATE);

    // A fixed time keeps the stamps predictable: 61 seconds later changes both minute and second,
    // and 3600 later moves the hour.
    const ULONG t0 = 1700000000;
    ASSERT_EQ(SendLine("main\t[0146]\t---------- START -------------", false, t0), NO_ERROR);
    ASSERT_EQ(SendLine("CheckPtr\t[0042]\tDosQueryMem Error!", true, t0 + 61), NO_ERROR);
    // The escape byte 0x1b must come out as the two characters ^[ so that a traced text cannot
    // drive the terminal showing it.
    ASSERT_EQ(SendLine("Subj: \x1b[2Jgotcha", false, t0 + 3600), NO_ERROR);
    // The output is compared only after the viewer has exited, when everything it wrote is in the
    // file.
    EXPECT_EQ(WaitExit(viewer), 0);

    const std::string pid = std::to_string(getpid());
    // A line is a two-character mark, "* " for a bell and two spaces otherwise, then time,
    // writer's pid and text, parted by tabs.
    std::string expected = "  " + Stamp(t0) + "\t" + pid + "\tmain\t[0146]\t---------- START -------------\n" +
                           "* " + Stamp(t0 + 61) + "\t" + pid + "\tCheckPtr\t[0042]\tDosQueryMem Error!\n" +
                           "  " + Stamp(t0 + 3600) + "\t" + pid + "\tSubj: ^[[2Jgotcha\n";
    EXPECT_EQ(Slurp(out), expected);
    EXPECT_TRUE(QueueFiles().empty()) << "the viewer removes its queue when it ends";
}

TEST_F(TvtraceTest, SignalClosesTheQueue)
{
    ASSERT_EQ(access(Tool().c_str(), X_OK), 0) << Tool();
    std::string ready = dir_ + "/ready";
    pid_t viewer = Start({"--ready", ready, "--out", dir_ + "/out.txt", "--timeout", "60"});
    ASSERT_GT(viewer, 0);
    ASSERT_TRUE(WaitForFile(ready));
    ASSERT_EQ(SendLine("one", false, 1), NO_ERROR);
    kill(viewer, SIGTERM);
    // Exit code 0 shows that the viewer handled the signal and ended normally; dying from SIGTERM
    // (15) would give 143 and leave the socket behind.
    EXPECT_EQ(WaitExit(viewer), 0);
    EXPECT_TRUE(QueueFiles().empty());
    PID owner = 0;
    EXPECT_EQ(DosOpenQueue(&owner, &hq_, kTrace), ERROR_QUE_NAME_NOT_EXIST);
}

} // namespace
