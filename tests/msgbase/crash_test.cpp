// A writer killed with SIGKILL at any point of an append, a copy or a move: whatever it
// leaves behind, the reader does not crash, the next writer hands out no region twice and
// repairs what is missing, and the messages written afterwards land in their own places.
#include "msgbase/readwrite.h"

#include "app/globals.h"
#include "pm/dos/dosmem.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// ---- kill points -----------------------------------------------------------------------

// This program's write() stands in front of the C library's for every caller in it, the
// layer included. Armed in a forked child, it ends the child with SIGKILL at the n-th write
// into a message base file: before that write, or after half of its bytes.
namespace {
std::atomic<int> gWritesBeforeKill{0};
std::atomic<bool> gKillHalfway{false};

bool IsMessageBaseFile(int fd)
{
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return false;
    std::string p(path, size_t(n));
    return p.ends_with(".DATA") || p.ends_with(".TEXT") || p.ends_with(".INDEX");
}
} // namespace

extern "C" ssize_t write(int fd, const void *buf, size_t n)
{
    if (gWritesBeforeKill.load() > 0 && IsMessageBaseFile(fd) && --gWritesBeforeKill == 0) {
        if (gKillHalfway.load())
            syscall(SYS_write, fd, buf, n / 2);
        syscall(SYS_kill, getpid(), SIGKILL);
    }
    return syscall(SYS_write, fd, buf, n);
}

namespace {

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ULONG Append(USERRECORD *area, const std::string &tag, MSGRECORD *out = nullptr, size_t cbFill = 3000)
{
    MSGRECORD m;
    std::memset(&m, 0, sizeof m);
    m.pArea = area;
    std::string body = "body of " + tag + "\n" + std::string(cbFill, 'x') + "\n";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("Killed"), const_cast<PSZ>("All"),
                   const_cast<PSZ>("22 Dec 26  12:00:00"), const_cast<PSZ>(tag.c_str()),
                   const_cast<PSZ>("2:240/5.0"), const_cast<PSZ>("2:240/0.0")};
    ULONG rc = WriteMessage(&m, &f, nullptr);
    if (out)
        *out = m;
    return rc;
}

TEST(MessageBaseCrash, AWriterKilledAnywhereNeverMisplacesLaterMessages)
{
    std::string dir = testkit::TempDir("rw-crash");
    mkdir((dir + "/cfg").c_str(), 0700);
    mkdir((dir + "/run").c_str(), 0700);
    mkdir((dir + "/Message_Bases").c_str(), 0700);
    setenv("TVREDIT_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    std::snprintf(SystemPath, sizeof SystemPath, "%s\\", dir.c_str());
    char name[] = "CRASH";
    USERRECORD area;
    std::memset(&area, 0, sizeof area);
    area.areadef.Name = name;
    char stem[MSG_CCHMAXPATH];
    ASSERT_NE(MakeFullPath(stem, nullptr, name), nullptr);
    std::string file = dir + "/Message_Bases/CRASH";

    std::mt19937 rng(4711);
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            char c = 1;
            if (write(ready[1], &c, 1) != 1)
                _exit(3);
            for (int i = 0;; i++)
                Append(&area, "child-" + std::to_string(round) + "-" + std::to_string(i));
        }
        close(ready[1]);
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        usleep(useconds_t(rng() % 20000));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);

        // Whatever is there reads without a crash.
        PXMSG hdrs = nullptr;
        PXIDX idxs = nullptr;
        ULONG count = ReadAreaRecords(stem, &hdrs, &idxs);
        for (ULONG n = 0; n < count; n++) {
            MSGRECORD m;
            std::memset(&m, 0, sizeof m);
            m.xmsg = hdrs[n];
            FreeMessageText(ReadMessageText(&area, &m, nullptr));
        }
        if (hdrs)
            DosFreeMem(hdrs), DosFreeMem(idxs);
        ULONG max = 0, lmr = 0;
        EXPECT_TRUE(GetAreaStat(nullptr, name, &max, &lmr));

        // The next message goes behind every whole header, its index record to its
        // header's place, its text behind every text, and it reads back as written.
        std::string data = ReadFile(file + ".DATA");
        size_t textEnd = ReadFile(file + ".TEXT").size();
        MSGRECORD mine;
        std::string tag = "parent-" + std::to_string(round);
        ASSERT_EQ(Append(&area, tag, &mine), ULONG(WMD_OK));
        EXPECT_EQ(mine.num, data.size() / XMSG_SIZE + 1);
        EXPECT_EQ(ULONG(mine.xmsg.start), textEnd);
        EXPECT_EQ(ReadFile(file + ".DATA").size(), size_t(mine.num) * XMSG_SIZE);
        std::string index = ReadFile(file + ".INDEX");
        ASSERT_EQ(index.size(), size_t(mine.num) * XIDX_SIZE);
        EXPECT_EQ(std::memcmp(index.data() + (mine.num - 1) * XIDX_SIZE, &mine.xidx, XIDX_SIZE), 0);
        EXPECT_TRUE(CheckIDX(stem, mine.num, mine.xidx));
        PBYTE text = ReadMessageText(&area, &mine, nullptr);
        ASSERT_NE(text, nullptr);
        EXPECT_NE(std::strstr(reinterpret_cast<char *>(text), ("body of " + tag + "\n").c_str()), nullptr);
        FreeMessageText(text);
    }
    testkit::RemoveTree(dir);
}

// Every header of the area has its index record, the one its writer wrote or would have
// written; every text lies inside the text file and is a whole text of ours (its MSGID
// first, with the serial of its index record, a zero byte last); no two texts overlap.
void ExpectSound(const std::string &file)
{
    std::string data = ReadFile(file + ".DATA"), index = ReadFile(file + ".INDEX");
    std::string text = ReadFile(file + ".TEXT");
    ASSERT_EQ(data.size() % XMSG_SIZE, 0u);
    size_t count = data.size() / XMSG_SIZE;
    ASSERT_EQ(index.size(), count * XIDX_SIZE) << "an index record is missing";
    std::vector<std::pair<ULONG, ULONG>> regions;
    for (size_t n = 0; n < count; n++) {
        SCOPED_TRACE("record " + std::to_string(n + 1));
        XMSG h;
        XIDX x;
        std::memcpy(&h, data.data() + n * XMSG_SIZE, sizeof h);
        std::memcpy(&x, index.data() + n * XIDX_SIZE, sizeof x);
        XIDX want = x;
        MakeXIDX(&h, &want);
        EXPECT_EQ(std::memcmp(&want, &x, sizeof x), 0) << "index record does not match its header";
        ASSERT_LE(ULONG(h.start) + h.length, text.size());
        std::string own = text.substr(ULONG(h.start), h.length);
        char serial[16];
        std::snprintf(serial, sizeof serial, " %08x\r", unsigned(x.msgidserialno));
        EXPECT_EQ(own.rfind("\x01MSGID: ", 0), 0u) << "not a text of its own";
        EXPECT_NE(own.find(serial), std::string::npos) << "MSGID does not match the index";
        EXPECT_EQ(own.back(), '\0');
        regions.emplace_back(ULONG(h.start), ULONG(h.length));
    }
    std::sort(regions.begin(), regions.end());
    for (size_t i = 1; i < regions.size(); i++)
        EXPECT_LE(regions[i - 1].first + regions[i - 1].second, regions[i].first) << "overlap";
}

// Messages of the area with the subject, that are there for a reader and not deleted.
int LiveCopies(const std::string &stem, const std::string &subj)
{
    PXMSG hdrs = nullptr;
    PXIDX idxs = nullptr;
    ULONG count = ReadAreaRecords(const_cast<PSZ>(stem.c_str()), &hdrs, &idxs);
    int live = 0;
    for (ULONG n = 0; n < count; n++)
        if (!(hdrs[n].xflags & XF_DELETED) && std::string(hdrs[n].subj) == subj)
            live++;
    if (hdrs)
        DosFreeMem(hdrs), DosFreeMem(idxs);
    return live;
}

TEST(MessageBaseCrash, EveryKillPointOfAnAppendCopyOrMoveLeavesASoundArea)
{
    std::string dir = testkit::TempDir("rw-killpoints");
    mkdir((dir + "/cfg").c_str(), 0700);
    mkdir((dir + "/run").c_str(), 0700);
    setenv("TVREDIT_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    std::snprintf(SystemPath, sizeof SystemPath, "%s\\", dir.c_str());
    char srcName[] = "SRC", dstName[] = "DST";
    USERRECORD src, dst;
    std::memset(&src, 0, sizeof src);
    std::memset(&dst, 0, sizeof dst);
    src.areadef.Name = srcName;
    dst.areadef.Name = dstName;
    char srcStem[MSG_CCHMAXPATH], dstStem[MSG_CCHMAXPATH];
    ASSERT_NE(MakeFullPath(srcStem, nullptr, srcName), nullptr);
    ASSERT_NE(MakeFullPath(dstStem, nullptr, dstName), nullptr);
    std::string dstFile = dir + "/Message_Bases/DST";

    enum Op { kAppend, kCopy, kMove };
    struct {
        const char *what;
        Op op;
        bool lostIndex;   // the target starts with a header whose index record is missing
        int writes;       // into message base files, each one a kill point
    } cases[] = {
        {"append", kAppend, false, 3},   // text, header, index
        {"append behind a lost index record", kAppend, true, 4},   // the repair first
        {"copy", kCopy, false, 3},
        {"copy behind a lost index record", kCopy, true, 4},
        {"move", kMove, false, 4},       // the source's deleted marker last
    };
    for (const auto &c : cases) {
        for (bool halfway : {false, true}) {
            for (int kill = 1;; kill++) {
                SCOPED_TRACE(std::string(c.what) + (halfway ? ", killed halfway through write " : ", killed before write ") +
                             std::to_string(kill));
                testkit::RemoveTree(dir + "/Message_Bases");
                mkdir((dir + "/Message_Bases").c_str(), 0700);
                MSGRECORD moved;
                for (int i = 0; i < 2; i++) {
                    ASSERT_EQ(Append(&src, "source-" + std::to_string(i), &moved, 100), ULONG(WMD_OK));
                    ASSERT_EQ(Append(&dst, "target-" + std::to_string(i), nullptr, 100), ULONG(WMD_OK));
                }
                if (c.lostIndex)
                    truncate((dstFile + ".INDEX").c_str(), XIDX_SIZE);

                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    gKillHalfway = halfway;
                    gWritesBeforeKill = kill;
                    ULONG numNew = 0;
                    bool ok = c.op == kAppend ? Append(&dst, "killed", nullptr, 100) == WMD_OK
                            : c.op == kCopy   ? CopyMessage(srcStem, dstStem, moved.num, moved.xidx, &numNew) == 1
                                              : MoveMessage(srcStem, dstStem, moved.num, moved.xidx, &numNew) == MVM_MOVED;
                    _exit(ok ? 0 : 1);
                }
                int status = 0;
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
                if (!killed) {
                    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the operation failed";
                }

                MSGRECORD next;
                ASSERT_EQ(Append(&dst, "next", &next, 100), ULONG(WMD_OK));
                ExpectSound(dstFile);
                PBYTE text = ReadMessageText(&dst, &next, nullptr);
                ASSERT_NE(text, nullptr);
                EXPECT_NE(std::strstr(reinterpret_cast<char *>(text), "body of next\n"), nullptr);
                FreeMessageText(text);
                if (c.op != kAppend) {
                    EXPECT_GE(LiveCopies(srcStem, "source-1") + LiveCopies(dstStem, "source-1"), 1)
                        << "the message is lost";
                }
                if (!killed) {
                    // Through before this write: each of its writes was a kill point.
                    EXPECT_EQ(kill, c.writes + 1);
                    break;
                }
                ASSERT_LT(kill, 20);
            }
        }
    }
    testkit::RemoveTree(dir);
}

} // namespace
