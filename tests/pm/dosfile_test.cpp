/* Files, byte-range locks and error codes of the Control Program. */
#include "pm/dos/dosfile.h"
#include "pm/dos/error_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// SpawnSelf copies this array for its children, so they inherit the drive and configuration
// variables the fixture has set and see the same C: as the parent.
extern char **environ;

namespace {

constexpr ULONG kOpenOnly = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW;
constexpr ULONG kOpenOrCreate = OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW;
constexpr ULONG kReadOnly = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY;
constexpr ULONG kReadWrite = OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE;
constexpr ULONG kProtectedReadOnly = 0x40002140;  // protected, fail-on-error, sequential
constexpr ULONG kProtectedReadWrite = 0x40003142; // ... and no-cache
// In milliseconds: TheTenSecondTimeOutFires measures a refused lock against it and really waits
// that long, so a larger value lengthens the run and must stay under that test's 60 second limit.
constexpr ULONG kLockWait = 10000;

// A missing file and an empty one both come back as "", because a stream that failed to open
// yields no characters. Callers that must tell them apart also use stat or access.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces what the file held. The temporary stream is destroyed at the end of the statement, so
// the data is flushed and the file closed before a test opens it again.
void WriteAll(const std::string &path, const std::string &data)
{
    std::ofstream(path, std::ios::binary) << data;
}

/* A handle that is closed at the end of the scope, whichever way it was opened. */
struct File {
    // NULLHANDLE means nothing to close. Close sets it again, which keeps the destructor from
    // closing the same handle twice.
    HFILE h = NULLHANDLE;
    // Comes back from the open and must go with each later DosProtect call on the handle; a wrong
    // one gives ERROR_INVALID_HANDLE. Close leaves it in place, and one test uses it afterwards.
    FHLOCK id = 0;
    ULONG action = 0;
    bool isProtected = false;

    // cb is the size a created or replaced file starts with; a file merely opened keeps its own.
    // Use one File for one open: a second call would overwrite the handle without closing the
    // first.
    APIRET Open(const std::string &name, ULONG flags, ULONG mode, ULONG cb = 0)
    {
        isProtected = true;
        return DosProtectOpen(name.c_str(), &h, &action, cb, FILE_NORMAL, flags, mode, nullptr,
                              &id);
    }
    // Covers the bytes from off to off + len - 1, which may lie beyond the end of the file. A
    // timeout of 0 asks once and returns; otherwise the call waits up to that many milliseconds.
    APIRET Lock(LONG off, LONG len, ULONG timeout)
    {
        FILELOCK lock{off, len};
        return DosProtectSetFileLocks(h, nullptr, &lock, timeout, 0, id);
    }
    // The ranges to release and to take are separate arguments of one call, release first. Passing
    // null for the other one makes this a pure unlock.
    APIRET Unlock(LONG off, LONG len)
    {
        FILELOCK unlock{off, len};
        return DosProtectSetFileLocks(h, &unlock, nullptr, 0, 0, id);
    }
    APIRET Seek(LONG dist, ULONG method, ULONG *pos)
    {
        return DosProtectSetFilePtr(h, dist, method, pos, id);
    }
    APIRET Write(const std::string &data)
    {
        ULONG done = 0;
        APIRET rc = DosProtectWrite(h, data.data(), static_cast<ULONG>(data.size()), &done, id);
        // A write that reports success but stored fewer bytes becomes ERROR_WRITE_FAULT, so
        // callers need to test only the return code.
        return rc ? rc : done == data.size() ? NO_ERROR : ERROR_WRITE_FAULT;
    }
    // May be called repeatedly: without an open handle it does nothing and reports NO_ERROR.
    // Closing also releases the locks held through the handle.
    APIRET Close()
    {
        APIRET rc = h ? DosProtectClose(h, id) : NO_ERROR;
        h = NULLHANDLE;
        return rc;
    }
    ~File() { Close(); }
};

/* ---- other processes ------------------------------------------------------------------
 * The test program runs itself again with a role in the environment; the role runs before
 * the test framework starts, while the process has a single thread. */

const char *Env(const char *name)
{
    const char *v = std::getenv(name);
    // An unset variable reads as "", since building a std::string from null is undefined. For atoi
    // the empty text gives 0.
    return v ? v : "";
}

// The pipe ends have whatever numbers the parent got for them. SpawnSelf duplicates them onto
// these two, which the child knows without being told.
constexpr int kChildReadyFd = 100; // child writes one byte when it holds its lock
constexpr int kChildGoFd = 101;    // child lets go when a byte arrives
// Must differ from the other exit codes in use: 0 to 4 from the roles, 98 for a failed exec and 99
// for an unknown role.
constexpr int kChildSkip = 77;     // the environment cannot do what the role needs

void AppendRecords(const std::string &path, int writer, int count);

// Holds bytes 0 to 99 until told to stop. Exit code 1 means the open or the lock failed, 2 that a
// pipe broke. The ready byte is sent only after the lock is granted, so the parent can rely on a
// conflict once it has read it.
int HoldLockRole()
{
    File f;
    if (f.Open(Env("TVFILE_PATH"), kOpenOrCreate, kProtectedReadWrite) || f.Lock(0, 100, 0))
        return 1;
    char c = 'L';
    if (write(kChildReadyFd, &c, 1) != 1 || read(kChildGoFd, &c, 1) != 1)
        return 2;
    return 0; // ending the process closes the file and releases the lock
}

// Runs four writers numbered from TVFILE_WRITER: with 4 they are 4, 5, 6 and 7, next to the
// parent's 0 to 3. It returns 0 even if a writer gave up; the lost records show when the parent
// checks the file.
int AppendRole()
{
    int first = std::atoi(Env("TVFILE_WRITER"));
    int count = std::atoi(Env("TVFILE_COUNT"));
    std::vector<std::thread> threads;
    for (int w = first; w < first + 4; ++w)
        threads.emplace_back(AppendRecords, std::string(Env("TVFILE_PATH")), w, count);
    for (auto &t : threads)
        t.join();
    return 0;
}

/* Fills a tiny file system of its own: the write must fail part-way with ERROR_DISK_FULL. */
int DiskFullRole()
{
    std::string dir = Env("TVFILE_PATH");
    // The order matters: a mount namespace of its own first, then all mounts made private, and
    // only then the tmpfs, so that it never shows up outside this process. It vanishes when the
    // role ends. Without the privilege for this the role reports a skip, not a failure.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
        mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
        return kChildSkip;
    HFILE h;
    ULONG action, done = 0;
    if (DosOpen((dir + "/FULL.TEXT").c_str(), &h, &action, 0, FILE_NORMAL, kOpenOrCreate,
                kReadWrite, nullptr))
        return 1;
    // 1048576 bytes against a file system of 64 KiB: some must fit and not all can, which is the
    // part-way case wanted here.
    std::vector<char> big(1 << 20, 'x');
    APIRET rc = DosWrite(h, big.data(), static_cast<ULONG>(big.size()), &done);
    DosClose(h);
    if (rc != ERROR_DISK_FULL)
        return 3;
    // The count must tell how much was stored before the disk filled up. Neither 0 nor the full
    // size is believable here, and both end as exit code 4.
    return done > 0 && done < big.size() ? 0 : 4;
}

// The global object's constructor runs during static initialization, ahead of main. Without a role
// it returns and the program goes on as an ordinary test run; with one the process never reaches
// main.
struct RoleDispatcher {
    RoleDispatcher()
    {
        std::string role = Env("TVFILE_ROLE");
        if (role.empty())
            return;
        int rc = role == "hold" ? HoldLockRole() : role == "append" ? AppendRole()
               : role == "diskfull" ? DiskFullRole() : 99;
        // Ends the process on the spot, without exit handlers or static destructors, as the
        // program's other globals may not have been constructed yet.
        _exit(rc);
    }
} roleDispatcher;

// Starts this executable again with the parent's environment plus vars. These are appended, not
// substituted, so their names must not be set in the parent already. Returns the child's process
// id, or -1 when fork failed, which callers must check.
pid_t SpawnSelf(const std::map<std::string, std::string> &vars, int readyFd = -1, int goFd = -1)
{
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const auto &[k, v] : vars)
        env.push_back(k + "=" + v);
    // Filled only after env is complete: the pointers lead into its strings, and a later push_back
    // could move them. All allocation is done before fork, because the child of a process with
    // several threads may call little more than system calls until it execs.
    std::vector<char *> envp;
    for (auto &s : env)
        envp.push_back(s.data());
    // execve finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char *argv[] = {self, nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        // The parent's pipe ends are close-on-exec, but a duplicate made by dup2 is not. Only the
        // copies on the agreed numbers therefore reach the new program.
        if (readyFd >= 0)
            dup2(readyFd, kChildReadyFd);
        if (goFd >= 0)
            dup2(goFd, kChildGoFd);
        execve(self, argv, envp.data());
        // Reached only if execve failed. A normal exit would flush the stdio buffers copied from
        // the parent and print their contents twice.
        _exit(98);
    }
    return pid;
}

// Waits for the child to end and collects it. The result is its exit code, or -1 if it was killed
// by a signal or could not be waited for; -1 cannot be mistaken for a real code, which is 0 to
// 255.
int WaitExit(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

/* ---- the appending protocol ----------------------------------------------------------- */

constexpr size_t kRecordSize = 32;

// Builds a line of exactly kRecordSize bytes. Writer 4 and number 12 give "W004 N00012", 11
// characters, padded with 20 spaces to 31 and closed by a newline as the 32nd. The fixed length
// lets the checker cut the file at multiples of 32.
std::string Record(int writer, int seq)
{
    char buf[kRecordSize];
    std::snprintf(buf, sizeof buf, "W%03d N%05d", writer, seq);
    std::string r(buf);
    r.resize(kRecordSize - 1, ' ');
    return r + '\n';
}

/* Locks the region at the current end, looks at the end again once the lock is granted and
 * starts over when another writer got there first, then writes and closes. */
void AppendRecords(const std::string &path, int writer, int count)
{
    for (int seq = 0; seq < count; ++seq) {
        // Opened anew for each record. The destructor at the end of the pass closes the handle,
        // and that is what releases the lock.
        File f;
        if (f.Open(path, kOpenOrCreate, kProtectedReadWrite))
            return;
        for (;;) {
            ULONG end = 0, again = 0;
            // Two writers may both see the end at 64 and ask for bytes 64 to 95. One gets them,
            // writes and closes; the other is granted the same region only then, when the end has
            // moved to 96.
            if (f.Seek(0, FILE_END, &end) || f.Lock(static_cast<LONG>(end), kRecordSize, kLockWait))
                return;
            // Without this second look the late writer would put its record over the one just
            // written at 64.
            if (f.Seek(0, FILE_END, &again) || again != end) {
                // The region now belongs to another writer's record. It has to be released before
                // the next attempt, or this handle would keep it locked while waiting for a later
                // one.
                f.Unlock(static_cast<LONG>(end), kRecordSize);
                continue;
            }
            if (f.Seek(static_cast<LONG>(end), FILE_BEGIN, nullptr) || f.Write(Record(writer, seq)))
                return;
            // Leaves the retry loop only. The record is in the file by now, and the lock lasts
            // until f goes out of scope, so no other writer is granted the region before the data
            // is there.
            break;
        }
    }
}

// Checks size, form and count of the records, in any order. For 8 writers with 40 records each it
// expects 320 records in 10240 bytes, and no pair of writer and number may be missing or appear
// twice.
void ExpectEveryRecordOnce(const std::string &path, int writers, int count)
{
    std::string data = ReadAll(path);
    // Stops the check here on a mismatch, so the loop below cuts only whole records.
    ASSERT_EQ(data.size(), static_cast<size_t>(writers * count) * kRecordSize);
    std::map<std::pair<int, int>, int> seen;
    for (size_t off = 0; off < data.size(); off += kRecordSize) {
        int w = -1, n = -1;
        ASSERT_EQ(std::sscanf(data.c_str() + off, "W%d N%d", &w, &n), 2) << "at " << off;
        // Parsing alone would accept a record with a damaged tail. Building it again from its two
        // numbers and comparing all 32 bytes also finds padding or a newline overwritten by
        // another writer.
        ASSERT_EQ(data.substr(off, kRecordSize), Record(w, n)) << "at " << off;
        ++seen[{w, n}];
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(writers * count));
    for (const auto &[key, times] : seen)
        EXPECT_EQ(times, 1) << "writer " << key.first << " record " << key.second;
}

/* ---- fixture -------------------------------------------------------------------------- */

class DosFileTest : public ::testing::Test {
protected:
    // Gives each test an empty directory that doubles as drive C:, so "C:\\TEST.TEXT" and
    // Path("TEST.TEXT") name the same file. The variables must be set before the first open of the
    // test.
    void SetUp() override
    {
        dir_ = testkit::TempDir("dosfile");
        config_ = testkit::TempDir("dosfile-config");
        setenv("TVREDIT_CONFIG_DIR", config_.c_str(), 1);
        setenv("TVREDIT_DRIVES", ("C=" + dir_).c_str(), 1);
    }
    void TearDown() override
    {
        // Unset, not restored: values the run was started with are gone after the first test.
        unsetenv("TVREDIT_DRIVES");
        unsetenv("TVREDIT_CONFIG_DIR");
        testkit::RemoveTree(dir_);
        testkit::RemoveTree(config_);
    }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

    std::string dir_, config_;
};

// Runs each combination of open action and existing file with an initial size of 8. Created and
// replaced files end up as 8 zero bytes, while a file that is opened, or whose open is refused,
// keeps its 11 bytes of "hello world".
TEST_F(DosFileTest, OpenActionsAndInitialSize)
{
    struct Case {
        bool exists;
        ULONG flags;
        APIRET rc;
        ULONG action;
        std::string content; // afterwards
    };
    const std::string old = "hello world";
    // Built from a count, because a literal of null characters would end at its first one and give
    // an empty string.
    const std::string zeros(8, '\0');
    const Case cases[] = {
        {false, kOpenOnly, ERROR_FILE_NOT_FOUND, 0, ""},
        {false, kOpenOrCreate, NO_ERROR, FILE_CREATED, zeros},
        {false, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, NO_ERROR, FILE_CREATED, zeros},
        {false, OPEN_ACTION_REPLACE_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, NO_ERROR, FILE_CREATED, zeros},
        {false, OPEN_ACTION_REPLACE_IF_EXISTS, ERROR_FILE_NOT_FOUND, 0, ""},
        {true, kOpenOnly, NO_ERROR, FILE_EXISTED, old},
        {true, kOpenOrCreate, NO_ERROR, FILE_EXISTED, old},
        {true, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, ERROR_OPEN_FAILED, 0, old},
        {true, OPEN_ACTION_REPLACE_IF_EXISTS, NO_ERROR, FILE_TRUNCATED, zeros},
        {true, 0, ERROR_INVALID_PARAMETER, 0, old}, // neither action given
        {true, 0x03, ERROR_INVALID_PARAMETER, 0, old},
    };
    int n = 0;
    for (const Case &c : cases) {
        // A name of its own for each case, so that no case finds a file left by the one before.
        std::string name = Path("F" + std::to_string(n++) + ".LMR");
        if (c.exists)
            WriteAll(name, old);
        // Read-only protected, as the last-read file is opened for counting: the created
        // file must still get its 8 bytes.
        File f;
        APIRET rc = f.Open(name, c.flags, kProtectedReadOnly, 8);
        SCOPED_TRACE("case " + std::to_string(n - 1));
        EXPECT_EQ(rc, c.rc);
        // File starts with action 0, so for a failed open this holds both when the call clears the
        // value and when it leaves it alone.
        EXPECT_EQ(f.action, c.action);
        EXPECT_EQ(rc == NO_ERROR, f.h != NULLHANDLE);
        struct stat st;
        // A refused open must not leave a new file behind. ReadAll below could not tell, as a
        // missing file reads as empty too.
        EXPECT_EQ(stat(name.c_str(), &st) == 0, c.exists || rc == NO_ERROR);
        EXPECT_EQ(ReadAll(name), c.content);
        if (rc == NO_ERROR) {
            // Neither of the possible sizes, 8 and 11, so a seek that forgets to store its result
            // is noticed.
            ULONG end = 99;
            EXPECT_EQ(f.Seek(0, FILE_END, &end), NO_ERROR);
            EXPECT_EQ(end, c.content.size());
        }
    }
}

// Follows the file pointer through ten bytes: set to 4, moved by 2 to 6, and then a request for 16
// bytes returns the four that are left.
TEST_F(DosFileTest, ReadWriteSeekAndAccess)
{
    HFILE h;
    ULONG action, n = 0, pos = 0;
    ASSERT_EQ(DosOpen("C:\\TEST.TEXT", &h, &action, 0, FILE_NORMAL, kOpenOrCreate, kReadWrite,
                      nullptr),
              NO_ERROR);
    EXPECT_EQ(action, FILE_CREATED);
    ASSERT_EQ(DosWrite(h, "0123456789", 10, &n), NO_ERROR);
    EXPECT_EQ(n, 10u);

    char buf[16] = {};
    EXPECT_EQ(DosSetFilePtr(h, 4, FILE_BEGIN, &pos), NO_ERROR);
    EXPECT_EQ(pos, 4u);
    EXPECT_EQ(DosSetFilePtr(h, 2, FILE_CURRENT, &pos), NO_ERROR);
    EXPECT_EQ(pos, 6u);
    EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR); // short read up to the end
    EXPECT_EQ(std::string(buf, n), "6789");
    EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR); // at the end: 0 bytes, no error
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(DosSetFilePtr(h, -3, FILE_END, &pos), NO_ERROR);
    EXPECT_EQ(pos, 7u);
    // From 7 this would lead to -1. The refused call must leave the pointer at 7, which the next
    // seek by 0 reads back.
    EXPECT_EQ(DosSetFilePtr(h, -8, FILE_CURRENT, &pos), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(DosSetFilePtr(h, 0, FILE_CURRENT, &pos), NO_ERROR); // left where it was
    EXPECT_EQ(pos, 7u);
    EXPECT_EQ(DosSetFilePtr(h, 0, 3, &pos), ERROR_INVALID_FUNCTION);
    // The new position is optional: null is accepted when the caller does not want it.
    EXPECT_EQ(DosSetFilePtr(h, 20, FILE_BEGIN, nullptr), NO_ERROR); // beyond the end is fine
    EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(DosClose(h), NO_ERROR);

    // The access mode is the handle's, whatever the descriptor below it allows.
    ASSERT_EQ(DosOpen(Path("TEST.TEXT").c_str(), &h, &action, 0, FILE_NORMAL, kOpenOnly, kReadOnly,
                      nullptr),
              NO_ERROR);
    EXPECT_EQ(DosWrite(h, "x", 1, &n), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosClose(h), NO_ERROR);
    ASSERT_EQ(DosOpen(Path("TEST.TEXT").c_str(), &h, &action, 0, FILE_NORMAL, kOpenOnly,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY, nullptr),
              NO_ERROR);
    EXPECT_EQ(DosRead(h, buf, 1, &n), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosClose(h), NO_ERROR);
    // Compares the whole content, so the write refused on the read-only handle is known to have
    // changed nothing.
    EXPECT_EQ(ReadAll(Path("TEST.TEXT")), "0123456789");

    // The low three bits of the mode select the access, and here they are 7, which is none of
    // read-only, write-only and read-write.
    EXPECT_EQ(DosOpen(Path("TEST.TEXT").c_str(), &h, &action, 0, FILE_NORMAL, kOpenOnly, 0x0047,
                      nullptr),
              ERROR_INVALID_ACCESS);
}

TEST_F(DosFileTest, NamesMissingFilesAndDirectories)
{
    mkdir(Path("Message_Bases").c_str(), 0755);
    HFILE h;
    ULONG action;
    // Tries a name and closes at once, so that no case holds a file open for the next. On failure
    // it also checks that the handle was cleared, since h still has the value of an earlier open.
    auto open = [&](const std::string &name, ULONG flags) {
        APIRET rc = DosOpen(name.c_str(), &h, &action, 0, FILE_NORMAL, flags, kReadWrite, nullptr);
        if (rc == NO_ERROR)
            DosClose(h);
        else
            EXPECT_EQ(h, NULLHANDLE);
        return rc;
    };
    // A new file gets the case as written, in the directory whatever its case.
    EXPECT_EQ(open("C:\\MESSAGE_BASES\\Test.DATA", kOpenOrCreate), NO_ERROR);
    EXPECT_EQ(access(Path("Message_Bases/Test.DATA").c_str(), F_OK), 0);
    EXPECT_EQ(open("c:\\message_bases\\TEST.data", kOpenOnly), NO_ERROR);
    EXPECT_EQ(open("C:\\Message_Bases\\OTHER.DATA", kOpenOnly), ERROR_FILE_NOT_FOUND);
    // A missing directory has an error of its own, even when the file may be created; only a
    // missing last part of the name gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(open("C:\\Missing\\TEST.DATA", kOpenOrCreate), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(open("C:\\Message_Bases", kOpenOnly), ERROR_ACCESS_DENIED);
    EXPECT_EQ(open("C:\\" + std::string(CCHMAXPATH, 'x'), kOpenOrCreate),
              ERROR_FILENAME_EXCED_RANGE);

    // A file deleted while open stays usable through the handle; a new open misses it.
    File f;
    ASSERT_EQ(f.Open("C:\\Message_Bases\\TEST.DATA", kOpenOnly, kProtectedReadWrite), NO_ERROR);
    // Removes the name in yet another case while f holds the file open. What follows works on a
    // file without a name.
    EXPECT_EQ(DosDelete("C:\\MESSAGE_BASES\\test.data"), NO_ERROR);
    EXPECT_EQ(f.Write("still here"), NO_ERROR);
    EXPECT_EQ(f.Lock(0, 295, 0), NO_ERROR);
    EXPECT_EQ(open("C:\\Message_Bases\\TEST.DATA", kOpenOnly), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosDelete("C:\\Message_Bases\\TEST.DATA"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(DosDelete("C:\\Message_Bases"), ERROR_ACCESS_DENIED);

    // The whole directory vanishes between two opens.
    testkit::RemoveTree(Path("Message_Bases"));
    // Creating applies to the file alone: the vanished directory is not made again.
    EXPECT_EQ(open("C:\\Message_Bases\\TEST.DATA", kOpenOrCreate), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(f.Close(), NO_ERROR);
}

// A name is opened as written and looked up without regard to case only when it is missing
// so: a name in another case still reaches the file that is there, whatever the action.
TEST_F(DosFileTest, ANameInAnotherCaseReachesTheFileThatIsThere)
{
    mkdir(Path("Message_Bases").c_str(), 0755);
    // The content is there to be lost: the last case replaces the file, and finding it empty at
    // the end shows that the existing file was reached.
    WriteAll(Path("Message_Bases/Area.DATA"), "header");
    struct Case {
        ULONG flags;
        APIRET rc;
        ULONG action;
    };
    const Case cases[] = {
        {kOpenOnly, NO_ERROR, FILE_EXISTED},
        {kOpenOrCreate, NO_ERROR, FILE_EXISTED}, // never a second file beside it
        {OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW, ERROR_OPEN_FAILED, 0},
        {OPEN_ACTION_REPLACE_IF_EXISTS, NO_ERROR, FILE_TRUNCATED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        HFILE h;
        // Set anew for each case, since the refused open expects 0 and would otherwise meet the
        // action of the case before.
        ULONG action = 0;
        EXPECT_EQ(DosOpen("C:\\MESSAGE_BASES\\AREA.data", &h, &action, 0, FILE_NORMAL, c.flags,
                          kReadWrite, nullptr),
                  c.rc);
        EXPECT_EQ(action, c.action);
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(DosClose(h), NO_ERROR);
        }
    }
    // access compares names exactly, so these two lines prove that no second directory or file was
    // made in the case the caller used.
    EXPECT_EQ(access(Path("MESSAGE_BASES").c_str(), F_OK), -1);
    EXPECT_EQ(access(Path("Message_Bases/AREA.data").c_str(), F_OK), -1);
    EXPECT_EQ(ReadAll(Path("Message_Bases/Area.DATA")), "");
}

// A directory or a FIFO under a file's name is no file: the directory is refused at the
// open, the FIFO at its first seek or read, and nothing waits for a writer or reader.
TEST_F(DosFileTest, DirectoriesAndFifosAreRefusedAndNeverHang)
{
    // Opening a FIFO for one direction normally blocks until the other end is opened, and this
    // test has no other end. The watchdog puts a limit on that.
    testkit::Watchdog watchdog(std::chrono::seconds(60), "a FIFO under a file's name");
    mkdir(Path("DIR.DATA").c_str(), 0755);
    ASSERT_EQ(mkfifo(Path("PIPE.DATA").c_str(), 0600), 0);
    for (ULONG mode : {kReadOnly, kReadWrite, kProtectedReadOnly, ULONG(OPEN_SHARE_DENYNONE | OPEN_ACCESS_WRITEONLY)}) {
        SCOPED_TRACE(mode);
        File dir;
        EXPECT_EQ(dir.Open(Path("DIR.DATA"), kOpenOrCreate, mode), ERROR_ACCESS_DENIED);

        File fifo;
        APIRET rc = fifo.Open(Path("PIPE.DATA"), kOpenOnly, mode);
        // The open may refuse the FIFO already or leave it to the first use. Both are accepted,
        // but a refusal must carry the same code and leaves nothing more to try.
        if (rc != NO_ERROR) {
            EXPECT_EQ(rc, ERROR_ACCESS_DENIED);
            continue;
        }
        char buf[16];
        ULONG n = 99, pos = 99;
        EXPECT_EQ(fifo.Seek(0, FILE_END, &pos), ERROR_ACCESS_DENIED);
        // On a write-only handle the read would be refused for its access mode and so prove
        // nothing about the FIFO.
        if ((mode & 7) != OPEN_ACCESS_WRITEONLY) {
            EXPECT_EQ(DosProtectRead(fifo.h, buf, sizeof buf, &n, fifo.id), ERROR_ACCESS_DENIED);
            EXPECT_EQ(n, 0u);
        }
    }
    HFILE h;
    ULONG action;
    EXPECT_EQ(DosOpen(Path("PIPE.DATA").c_str(), &h, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_REPLACE_IF_EXISTS, kReadWrite, nullptr),
              ERROR_ACCESS_DENIED);
}

// Puts wrong lock ids and dead handles through each kind of call while f stays open, then checks
// that f still works. An error that closed or altered the handle would show in the later steps.
TEST_F(DosFileTest, BadHandlesAndLockIds)
{
    File f;
    ASSERT_EQ(f.Open(Path("X.INDEX"), kOpenOrCreate, kProtectedReadWrite, 22), NO_ERROR);
    ASSERT_NE(f.id, 0u);
    HFILE plain;
    ULONG action;
    ASSERT_EQ(DosOpen(Path("X.INDEX").c_str(), &plain, &action, 0, FILE_NORMAL, kOpenOnly,
                      kReadWrite, nullptr),
              NO_ERROR);
    // Kept to stand for a handle that was once valid; the checks below need its value after the
    // close.
    HFILE closed = plain;
    ASSERT_EQ(DosClose(plain), NO_ERROR);

    char buf[4];
    ULONG n, pos;
    FILELOCK lock{0, 4};
    FILESTATUS3 fs;
    struct Call {
        const char *what;
        std::function<APIRET(HFILE, FHLOCK)> call;
        APIRET plainRc; // the plain call on the protected handle
    };
    // The plain calls in the last column run while this table is built, before the loop. Each must
    // be refused, DosClose above all, because the loop goes on using f.h.
    const Call calls[] = {
        {"read", [&](HFILE h, FHLOCK id) { return DosProtectRead(h, buf, 4, &n, id); },
         DosRead(f.h, buf, 4, &n)},
        {"write", [&](HFILE h, FHLOCK id) { return DosProtectWrite(h, "abcd", 4, &n, id); },
         DosWrite(f.h, "abcd", 4, &n)},
        {"seek", [&](HFILE h, FHLOCK id) { return DosProtectSetFilePtr(h, 0, FILE_END, &pos, id); },
         DosSetFilePtr(f.h, 0, FILE_END, &pos)},
        {"lock", [&](HFILE h, FHLOCK id) { return DosProtectSetFileLocks(h, nullptr, &lock, 0, 0, id); },
         DosSetFileLocks(f.h, nullptr, &lock, 0, 0)},
        {"close", [&](HFILE h, FHLOCK id) { return DosProtectClose(h, id); }, DosClose(f.h)},
    };
    for (const Call &c : calls) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.plainRc, ERROR_ACCESS_DENIED);
        EXPECT_EQ(c.call(f.h, f.id + 1), ERROR_INVALID_HANDLE);
        EXPECT_EQ(c.call(f.h, 0), ERROR_INVALID_HANDLE);
        EXPECT_EQ(c.call(closed, 0), ERROR_INVALID_HANDLE);
        EXPECT_EQ(c.call(NULLHANDLE, 0), ERROR_INVALID_HANDLE);
        EXPECT_EQ(c.call(static_cast<HFILE>(0xDEADBEEF), 0), ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(DosQueryFileInfo(f.h, FIL_STANDARD, &fs, sizeof fs), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DosQueryFileInfo(closed, FIL_STANDARD, &fs, sizeof fs), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosRead(closed, buf, 4, &n), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosClose(closed), ERROR_INVALID_HANDLE);

    // The handle survived every wrong call; a later open never gets the closed value back.
    EXPECT_EQ(f.Seek(0, FILE_END, &pos), NO_ERROR);
    // Still the initial 22 bytes: none of the refused writes reached the file.
    EXPECT_EQ(pos, 22u);
    File g;
    ASSERT_EQ(g.Open(Path("X.INDEX"), kOpenOnly, kProtectedReadWrite), NO_ERROR);
    EXPECT_NE(g.h, closed);
    EXPECT_NE(g.id, f.id);

    // DosProtectOpen without the protected flag: both kinds of call work.
    File p;
    ASSERT_EQ(p.Open(Path("X.INDEX"), kOpenOnly, kReadOnly), NO_ERROR);
    EXPECT_EQ(DosRead(p.h, buf, 4, &n), NO_ERROR);
    EXPECT_EQ(DosProtectRead(p.h, buf, 4, &n, p.id), NO_ERROR);
    // Flipping the lowest bit gives a value sure to differ from the real id, so the id counts even
    // on a handle opened without protection.
    EXPECT_EQ(DosProtectRead(p.h, buf, 4, &n, p.id ^ 1), ERROR_INVALID_HANDLE);
}

TEST_F(DosFileTest, QueryFileInfo)
{
    HFILE h;
    ULONG action, n;
    ASSERT_EQ(DosOpen(Path("Message_Areas").c_str(), &h, &action, 0, FILE_NORMAL, kOpenOrCreate,
                      kReadWrite, nullptr),
              NO_ERROR);
    ASSERT_EQ(DosWrite(h, "12345", 5, &n), NO_ERROR);
    time_t now = time(nullptr);
    FILESTATUS3 fs{};
    ASSERT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.cbFile, 5u);
    EXPECT_EQ(fs.attrFile, static_cast<ULONG>(FILE_NORMAL));
    struct tm lt;
    localtime_r(&now, &lt);
    // The packed words as the original file system stores them.
    USHORT word;
    // The date is a structure of bit fields; copying its bytes gives the packed word without
    // reading the object through a pointer of another type.
    std::memcpy(&word, &fs.fdateLastWrite, sizeof word);
    // Year since 1980 from bit 9 up, month in bits 5 to 8, day in the low five bits. Year 44,
    // month 3, day 15 make 22528 + 96 + 15 = 22639.
    EXPECT_EQ(word, ((lt.tm_year + 1900 - 1980) << 9) | ((lt.tm_mon + 1) << 5) | lt.tm_mday);
    std::memcpy(&word, &fs.ftimeLastWrite, sizeof word);
    // The hour takes the top five bits. Minutes and seconds are left out, as the clock may tick
    // between the write and the reading of now.
    EXPECT_EQ(word >> 11, lt.tm_hour);
    EXPECT_EQ(fs.fdateCreation.year, fs.fdateLastWrite.year);

    EXPECT_EQ(DosQueryFileInfo(h, FIL_STANDARD, &fs, sizeof fs - 1), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosQueryFileInfo(h, 2, &fs, sizeof fs), ERROR_INVALID_LEVEL);
    EXPECT_EQ(DosClose(h), NO_ERROR);
}

/* ---- locks ---------------------------------------------------------------------------- */

TEST_F(DosFileTest, TwoThreadsExcludeEachOther)
{
    const std::string name = Path("T.DATA");
    File a, b;
    ASSERT_EQ(a.Open(name, kOpenOrCreate, kProtectedReadWrite), NO_ERROR);
    ASSERT_EQ(b.Open(name, kOpenOnly, kProtectedReadWrite), NO_ERROR);

    // Beyond the end of the (empty) file, as an appender locks.
    ASSERT_EQ(a.Lock(295, 295, kLockWait), NO_ERROR);
    EXPECT_EQ(b.Lock(295, 295, 0), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(b.Lock(400, 10, 50), ERROR_LOCK_VIOLATION); // overlapping, short time-out
    EXPECT_EQ(b.Lock(0, 295, 0), NO_ERROR);               // next to it
    // The other way round: b now holds 0 to 294, so a is refused there just as b was above.
    EXPECT_EQ(a.Lock(0, 1, 0), ERROR_LOCK_VIOLATION);

    // The waiter gets the lock once the holder lets go, here by unlocking in one call with
    // another lock: the unlock comes first, so a can move its own lock in one step.
    std::atomic<bool> granted{false};
    // Starts as neither success nor anything expected. The waiter writes it and the test reads it
    // only after join, so it needs no atomic.
    APIRET waitRc = 1;
    std::thread waiter([&] {
        waitRc = b.Lock(300, 5, kLockWait);
        granted = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Bytes 300 to 304 lie within a's 295 to 589, so the waiter must still be blocked after the
    // pause.
    EXPECT_FALSE(granted.load());
    FILELOCK unlock{295, 295}, lock{295, 1};
    // Afterwards a holds only byte 295, which frees the waiter's range but leaves a conflict for
    // the check after the join.
    EXPECT_EQ(DosProtectSetFileLocks(a.h, &unlock, &lock, 0, 0, a.id), NO_ERROR);
    waiter.join();
    EXPECT_EQ(waitRc, NO_ERROR);

    // Closing releases.
    EXPECT_EQ(b.Lock(295, 1, 0), ERROR_LOCK_VIOLATION);
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        a.Close();
    });
    EXPECT_EQ(b.Lock(295, 1, kLockWait), NO_ERROR);
    closer.join();

    FILELOCK bad{-1, 4};
    EXPECT_EQ(DosProtectSetFileLocks(b.h, nullptr, &bad, 0, 0, b.id), ERROR_INVALID_PARAMETER);
    FILELOCK none{0, 0};
    // A range of length 0 stands for nothing to do, in either argument, and is no error.
    EXPECT_EQ(DosProtectSetFileLocks(b.h, &none, &none, 0, 0, b.id), NO_ERROR);
}

TEST_F(DosFileTest, ClosingWhileAnotherThreadWaitsForALock)
{
    File a, b;
    ASSERT_EQ(a.Open(Path("W.DATA"), kOpenOrCreate, kProtectedReadWrite), NO_ERROR);
    ASSERT_EQ(b.Open(Path("W.DATA"), kOpenOnly, kProtectedReadWrite), NO_ERROR);
    ASSERT_EQ(a.Lock(0, 10, 0), NO_ERROR);
    APIRET waitRc = 0;
    // Takes copies of the handle and id: the main thread's b.Close() sets b.h to NULLHANDLE while
    // this thread is running, and reading it here would race with that.
    std::thread waiter([&waitRc, h = b.h, id = b.id] {
        FILELOCK lock{0, 10};
        waitRc = DosProtectSetFileLocks(h, nullptr, &lock, kLockWait, 0, id);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    HFILE h = b.h;
    EXPECT_EQ(b.Close(), NO_ERROR);
    waiter.join();
    // The wait must end through the close, not by time-out or by a grant, since a keeps its lock
    // throughout.
    EXPECT_EQ(waitRc, ERROR_INVALID_HANDLE);
    FILELOCK lock{0, 10};
    EXPECT_EQ(DosProtectSetFileLocks(h, nullptr, &lock, 0, 0, b.id), ERROR_INVALID_HANDLE);
}

TEST_F(DosFileTest, TheTenSecondTimeOutFires)
{
    File a, b;
    ASSERT_EQ(a.Open(Path("L.LMR"), kOpenOrCreate, kProtectedReadWrite, 8), NO_ERROR);
    ASSERT_EQ(b.Open(Path("L.LMR"), kOpenOnly, kProtectedReadWrite), NO_ERROR);
    ASSERT_EQ(a.Lock(4, 4, kLockWait), NO_ERROR);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(b.Lock(4, 4, kLockWait), ERROR_LOCK_VIOLATION);
    auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound is exact, the upper one wide, so a busy machine does not fail the test. The
    // steady clock is not affected when the system time is set.
    EXPECT_GE(waited, std::chrono::milliseconds(kLockWait));
    EXPECT_LT(waited, std::chrono::seconds(60));
}

TEST_F(DosFileTest, TwoProcessesExcludeEachOther)
{
    const std::string name = Path("P.DATA");
    int ready[2], go[2];
    // Close-on-exec keeps the child from inheriting all four ends. If it held the write end of go
    // itself, its read would never see the pipe close when the parent dies.
    ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    pid_t child = SpawnSelf({{"TVFILE_ROLE", "hold"}, {"TVFILE_PATH", name}}, ready[1], go[0]);
    ASSERT_GT(child, 0);
    // With the parent's copy closed, a child that dies early makes the read below return 0 at once
    // instead of blocking for good.
    close(ready[1]);
    close(go[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the child did not get its lock";

    File f;
    ASSERT_EQ(f.Open(name, kOpenOnly, kProtectedReadWrite), NO_ERROR);
    // 50 to 59 lie within the child's 0 to 99, while the next line's 100 to 109 start just behind
    // them.
    EXPECT_EQ(f.Lock(50, 10, 100), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(f.Lock(100, 10, 0), NO_ERROR);
    ASSERT_EQ(write(go[1], &c, 1), 1);
    EXPECT_EQ(f.Lock(0, 100, kLockWait), NO_ERROR); // granted once the child has ended
    close(go[1]);
    close(ready[0]);
    EXPECT_EQ(WaitExit(child), 0);
}

TEST_F(DosFileTest, ConcurrentAppendersNeverShareARegion)
{
    const std::string name = Path("APPEND.TEXT");
    constexpr int kCount = 40;
    // Four threads here and four in the child append to one file, so the locks have to hold both
    // between handles of one process and between processes. Writer numbers 4 to 7 keep the child's
    // records distinct from the parent's.
    pid_t child = SpawnSelf({{"TVFILE_ROLE", "append"},
                             {"TVFILE_PATH", name},
                             {"TVFILE_WRITER", "4"},
                             {"TVFILE_COUNT", std::to_string(kCount)}});
    ASSERT_GT(child, 0);
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
        threads.emplace_back(AppendRecords, name, w, kCount);
    for (auto &t : threads)
        t.join();
    // The file is complete only when both the threads and the child have finished; checking
    // earlier would miss records.
    ASSERT_EQ(WaitExit(child), 0);
    ExpectEveryRecordOnce(name, 8, kCount);
}

/* ---- errors --------------------------------------------------------------------------- */

TEST_F(DosFileTest, AFullDiskIsAnError)
{
    HFILE h;
    ULONG action, n = 99;
    // A Linux device that opens normally and fails each write for lack of space, so nothing at all
    // is stored and the count must drop from 99 to 0.
    ASSERT_EQ(DosOpen("/dev/full", &h, &action, 0, FILE_NORMAL, kOpenOnly, kReadWrite, nullptr),
              NO_ERROR);
    EXPECT_EQ(DosWrite(h, "abc", 3, &n), ERROR_DISK_FULL);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(DosClose(h), NO_ERROR);

    // Part-way: room for some of the bytes only.
    mkdir(Path("tiny").c_str(), 0755);
    pid_t child = SpawnSelf({{"TVFILE_ROLE", "diskfull"}, {"TVFILE_PATH", Path("tiny")}});
    ASSERT_GT(child, 0);
    int rc = WaitExit(child);
    if (rc == kChildSkip)
        GTEST_SKIP() << "no private tmpfs here; the part-way case is not run";
    EXPECT_EQ(rc, 0) << "3: not ERROR_DISK_FULL, 4: wrong byte count";
}

// Checks two tables: errno values to return codes, where several may share one code, and return
// codes to class, action and locus. The number 54321 checks the answer for a code the table does
// not know.
TEST(ErrorMapping, ErrnoAndClasses)
{
    const std::pair<int, APIRET> mapped[] = {
        {0, NO_ERROR},
        {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND},
        {EACCES, ERROR_ACCESS_DENIED},
        {EPERM, ERROR_ACCESS_DENIED},
        {EISDIR, ERROR_ACCESS_DENIED},
        {ENOSPC, ERROR_DISK_FULL},
        {EDQUOT, ERROR_DISK_FULL},
        {EBADF, ERROR_INVALID_HANDLE},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
        {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
        {EEXIST, ERROR_OPEN_FAILED},
        {EINVAL, ERROR_INVALID_PARAMETER},
        {EROFS, ERROR_WRITE_PROTECT},
        {EIO, ERROR_GEN_FAILURE},
    };
    for (auto [err, rc] : mapped)
        EXPECT_EQ(pm::ApiretFromErrno(err), rc) << std::strerror(err);

    struct Class {
        ULONG code, cls, action, locus;
    };
    const Class classes[] = {
        {ERROR_FILE_NOT_FOUND, ERRCLASS_NOTFND, ERRACT_USER, ERRLOC_DISK},
        {ERROR_LOCK_VIOLATION, ERRCLASS_LOCKED, ERRACT_DLYRET, ERRLOC_DISK},
        {ERROR_DISK_FULL, ERRCLASS_OUTRES, ERRACT_ABORT, ERRLOC_DISK},
        {ERROR_NOT_ENOUGH_MEMORY, ERRCLASS_OUTRES, ERRACT_ABORT, ERRLOC_MEM},
        {ERROR_INVALID_HANDLE, ERRCLASS_APPERR, ERRACT_ABORT, ERRLOC_UNK},
        {ERROR_TIMEOUT, ERRCLASS_TIME, ERRACT_DLYRET, ERRLOC_UNK},
        {54321, ERRCLASS_UNK, ERRACT_ABORT, ERRLOC_UNK},
    };
    for (const Class &c : classes) {
        ULONG cls = 0, action = 0, locus = 0;
        EXPECT_EQ(DosErrClass(c.code, &cls, &action, &locus), NO_ERROR);
        EXPECT_EQ(cls, c.cls) << c.code;
        EXPECT_EQ(action, c.action) << c.code;
        EXPECT_EQ(locus, c.locus) << c.code;
    }
    ULONG x;
    // One missing result pointer is enough for a refusal. x only fills the other two places; its
    // value does not matter.
    EXPECT_EQ(DosErrClass(ERROR_FILE_NOT_FOUND, &x, nullptr, &x), ERROR_INVALID_PARAMETER);
}

} // namespace
