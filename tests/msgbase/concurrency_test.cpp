// Eight threads and two other processes (the command-line tool tvmsg, and a forked child
// of the test) appending, copying and flagging in one area at the same time: afterwards
// every header's text region holds its own text, every index record matches its header,
// no two texts overlap and nothing is lost. Then changes of one header beside each other,
// two moves of one message, and moves in opposite directions between two areas.
#include "msgbase/readwrite.h"

#include "app/globals.h"
#include "msgbase/crc.h"
#include "pm/dos/dosmem.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kProcesses = 2;
constexpr int kAppends = 30;     // per writer
constexpr int kCopies = 8;       // per writer, from the source area
constexpr int kSourceMessages = 4;

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

USERRECORD MakeArea(PSZ name)
{
    USERRECORD a;
    std::memset(&a, 0, sizeof a);
    a.areadef.Name = name;
    a.areadef.Origin = const_cast<PSZ>("Stress BBS");
    return a;
}

// A message whose subject names it, and whose text says the same, so that a header and
// the text its region holds can be matched.
bool Append(USERRECORD *area, const std::string &tag, MSGRECORD *out)
{
    MSGRECORD m;
    std::memset(&m, 0, sizeof m);
    m.pArea = area;
    std::string body = "text of " + tag + "\n" + std::string(tag.size() * 7 % 200, '.') + "\n";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("Writer"), const_cast<PSZ>("All"),
                   const_cast<PSZ>("22 Dec 26  12:00:00"), const_cast<PSZ>(tag.c_str()),
                   const_cast<PSZ>("2:240/5.0"), const_cast<PSZ>("2:240/0.0")};
    if (WriteMessage(&m, &f, nullptr) != WMD_OK)
        return false;
    if (out)
        *out = m;
    return true;
}

// One writer's work: appends, copies from the source area, and flag changes and
// deletions on the messages it wrote itself. Returns the number of failed calls.
int Work(USERRECORD *area, PSZ srcStem, PSZ dstStem, const std::vector<MSGRECORD> &src,
         const std::string &who)
{
    int failures = 0;
    std::vector<MSGRECORD> mine;
    for (int i = 0; i < kAppends; i++) {
        // Paced so that the in-process writers are still at work while the tool's
        // processes come and go; odd writers run ahead to mix the pairs up.
        if (who.back() % 2 == 0)
            usleep(15000);
        MSGRECORD m;
        if (!Append(area, who + "-" + std::to_string(i), &m)) {
            failures++;
            continue;
        }
        mine.push_back(m);
        if (i < kCopies) {
            const MSGRECORD &s = src[size_t(i) % src.size()];
            failures += CopyMessage(srcStem, dstStem, s.num, s.xidx, nullptr) == 1 ? 0 : 1;
        }
        if (i % 3 == 2) {
            MSGRECORD &f = mine[mine.size() - 2];
            XMSG want = f.xmsg;
            want.fflags ^= MSGF_CRASH;
            failures += WriteMessageStatus(&f, &want) ? 0 : 1;
            failures += DeleteMessage(dstStem, f.num, f.xidx) == 1 ? 0 : 1;
        }
    }
    return failures;
}

// The tool's share: posts and copies, each a process of its own, as a script would run it.
int ToolWork(const std::string &bbs, const std::vector<MSGRECORD> &src)
{
    std::string tvmsg = std::string(std::getenv("TVREDIT_TOOLS_DIR")) + "/tvmsg --bbs '" + bbs + "' ";
    int failures = 0;
    for (int i = 0; i < kAppends; i++) {
        std::string tag = "tvmsg-" + std::to_string(i);
        FILE *post = popen((tvmsg + "post SHARED --subj " + tag + " > /dev/null").c_str(), "w");
        if (post == nullptr) {
            failures++;
            continue;
        }
        std::fprintf(post, "text of %s\n", tag.c_str());
        failures += pclose(post) == 0 ? 0 : 1;
        if (i < kCopies) {
            std::string copy = tvmsg + "copy SOURCE " + std::to_string(src[size_t(i) % src.size()].num) +
                               " SHARED > /dev/null";
            failures += std::system(copy.c_str()) == 0 ? 0 : 1;
        }
    }
    return failures;
}

TEST(MessageBaseConcurrency, WritersInThreadsAndProcessesNeverShareARegion)
{
    std::string dir = testkit::TempDir("rw-concurrency");
    mkdir((dir + "/cfg").c_str(), 0700);
    mkdir((dir + "/run").c_str(), 0700);
    setenv("TVREDIT_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    // A BBS the tool can read, with the two areas of the test.
    std::string bbs = dir + "/bbs";
    std::string gen = "python3 '" + std::string(std::getenv("TVREDIT_MKBBS")) + "' --out '" + bbs +
                      "' --seed 1 --area-messages SOURCE=1 --area-messages SHARED=0 > /dev/null";
    ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
    std::string stem = bbs + "/Message_Bases/SHARED";
    for (const char *ext : {".DATA", ".INDEX", ".TEXT"})
        unlink((stem + ext).c_str());
    std::snprintf(SystemPath, sizeof SystemPath, "%s\\", bbs.c_str());

    char srcName[] = "SOURCE", dstName[] = "SHARED";
    USERRECORD srcArea = MakeArea(srcName), dstArea = MakeArea(dstName);
    std::vector<MSGRECORD> src(kSourceMessages);
    for (int i = 0; i < kSourceMessages; i++)
        ASSERT_TRUE(Append(&srcArea, "source-" + std::to_string(i), &src[size_t(i)]));
    char srcStem[MSG_CCHMAXPATH], dstStem[MSG_CCHMAXPATH];
    ASSERT_NE(MakeFullPath(srcStem, nullptr, srcName), nullptr);
    ASSERT_NE(MakeFullPath(dstStem, nullptr, dstName), nullptr);

    // The other processes are forked before any thread starts and wait for the go.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char c;
            if (read(go[0], &c, 1) != 1)
                _exit(3);
            int failed = p == 0 ? ToolWork(bbs, src)
                                : Work(&dstArea, srcStem, dstStem, src, "proc" + std::to_string(p));
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    close(go[0]);

    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] {
            failures[size_t(t)] = Work(&dstArea, srcStem, dstStem, src, "thread" + std::to_string(t));
        });
    char goes[kProcesses] = {};
    ASSERT_EQ(write(go[1], goes, sizeof goes), ssize_t(sizeof goes));
    close(go[1]);
    for (auto &t : threads)
        t.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid << " " << status;
    }
    for (int t = 0; t < kThreads; t++)
        EXPECT_EQ(failures[size_t(t)], 0) << "thread " << t;

    // Nothing lost, nothing twice.
    const size_t writers = kThreads + kProcesses;
    std::string data = ReadFile(stem + ".DATA"), index = ReadFile(stem + ".INDEX");
    std::string text = ReadFile(stem + ".TEXT");
    const size_t total = writers * (kAppends + kCopies);
    ASSERT_EQ(data.size(), total * XMSG_SIZE);
    ASSERT_EQ(index.size(), total * XIDX_SIZE);

    std::vector<std::pair<ULONG, ULONG>> regions;
    std::vector<std::string> subjects;
    for (size_t n = 0; n < total; n++) {
        SCOPED_TRACE("record " + std::to_string(n + 1));
        XMSG h;
        XIDX x;
        std::memcpy(&h, data.data() + n * XMSG_SIZE, sizeof h);
        std::memcpy(&x, index.data() + n * XIDX_SIZE, sizeof x);
        XIDX want = x;
        MakeXIDX(&h, &want);
        EXPECT_EQ(std::memcmp(&want, &x, sizeof x), 0) << "index does not match its header";
        ASSERT_LE(ULONG(h.start) + h.length, text.size());
        std::string own = text.substr(ULONG(h.start), h.length);
        std::string subj(h.subj, strnlen(h.subj, sizeof h.subj));
        EXPECT_NE(own.find("text of " + subj + "\r"), std::string::npos) << subj;
        EXPECT_EQ(own.back(), '\0');
        char serial[16];
        std::snprintf(serial, sizeof serial, " %08x\r", unsigned(x.msgidserialno));
        EXPECT_NE(own.find(serial), std::string::npos) << "MSGID of the copy " << subj;
        regions.emplace_back(ULONG(h.start), ULONG(h.length));
        if (subj.rfind("source-", 0) != 0)
            subjects.push_back(subj);
    }
    std::sort(regions.begin(), regions.end());
    for (size_t i = 1; i < regions.size(); i++)
        EXPECT_LE(regions[i - 1].first + regions[i - 1].second, regions[i].first) << "overlap at " << i;
    EXPECT_EQ(regions.back().first + regions.back().second, text.size());
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(std::unique(subjects.begin(), subjects.end()), subjects.end());
    EXPECT_EQ(subjects.size(), writers * kAppends);

    testkit::RemoveTree(dir);
}

// A scratch BBS directory of the races below, with the areas under Message_Bases.
class Races : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = testkit::TempDir("rw-races");
        mkdir((dir_ + "/cfg").c_str(), 0700);
        mkdir((dir_ + "/run").c_str(), 0700);
        mkdir((dir_ + "/Message_Bases").c_str(), 0700);
        setenv("TVREDIT_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        std::snprintf(SystemPath, sizeof SystemPath, "%s\\", dir_.c_str());
    }
    void TearDown() override { testkit::RemoveTree(dir_); }

    std::string dir_;
    testkit::Watchdog watchdog_{std::chrono::seconds(120), "the races"};
};

// Three writers change different parts of one header at once, two by their changes and
// one from the list entry it holds: every change reads back as made, and none undoes
// another's.
TEST_F(Races, HeaderChangesBesideEachOtherLoseNothing)
{
    char name[] = "FLAGS";
    USERRECORD area = MakeArea(name);
    MSGRECORD list;
    ASSERT_TRUE(Append(&area, "flagged", &list));
    char stem[MSG_CCHMAXPATH];
    ASSERT_NE(MakeFullPath(stem, nullptr, name), nullptr);
    constexpr int kRounds = 300;
    std::atomic<int> wrong{0};
    std::thread crash([&] {
        for (int i = 0; i < kRounds; i++) {
            HDRCHANGE hc;
            std::memset(&hc, 0, sizeof hc);
            (i % 2 ? hc.fsFflagsClear : hc.fsFflagsSet) = MSGF_CRASH;
            XMSG now;
            if (!RewriteMessageHeader(stem, list.num, list.xidx, &hc, &now) ||
                ((now.fflags & MSGF_CRASH) != 0) != (i % 2 == 0))
                wrong++;
        }
    });
    std::thread deleter([&] {
        for (int i = 0; i < kRounds; i++) {
            XMSG now;
            USHORT r = SetMessageDeleted(stem, list.num, list.xidx, i % 2 == 0, &now);
            if (r != (i % 2 == 0 ? DLM_DELETED : DLM_UNDELETED) || ((now.xflags & XF_DELETED) != 0) != (i % 2 == 0))
                wrong++;
        }
    });
    std::thread reader([&] {
        MSGRECORD m = list;   // the list's entry, which each change refreshes
        for (int i = 0; i < kRounds; i++) {
            XMSG want = m.xmsg;
            want.Extra3 = i % 2 ? XMSG_READ : 0;
            if (!WriteMessageStatus(&m, &want) || m.xmsg.Extra3 != want.Extra3)
                wrong++;
        }
    });
    crash.join();
    deleter.join();
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    PXMSG hdrs = nullptr;
    PXIDX idxs = nullptr;
    ASSERT_EQ(ReadAreaRecords(stem, &hdrs, &idxs), 1u);
    EXPECT_EQ(hdrs[0].fflags & MSGF_CRASH, 0);
    EXPECT_EQ(hdrs[0].xflags & XF_DELETED, 0);
    EXPECT_EQ(ULONG(hdrs[0].Extra3), ULONG(XMSG_READ));
    DosFreeMem(hdrs), DosFreeMem(idxs);
}

// Each message is moved by two writers at once: one moves it, the other is told that it
// was moved already, and the target holds it once.
TEST_F(Races, TwoMovesOfOneMessageMoveItOnce)
{
    char srcName[] = "FROM", dstName[] = "TO";
    USERRECORD src = MakeArea(srcName);
    constexpr int kMessages = 40;
    std::vector<MSGRECORD> msgs(kMessages);
    for (int i = 0; i < kMessages; i++)
        ASSERT_TRUE(Append(&src, "moved-" + std::to_string(i), &msgs[size_t(i)]));
    char srcStem[MSG_CCHMAXPATH], dstStem[MSG_CCHMAXPATH];
    ASSERT_NE(MakeFullPath(srcStem, nullptr, srcName), nullptr);
    ASSERT_NE(MakeFullPath(dstStem, nullptr, dstName), nullptr);

    std::vector<ULONG> results[2];
    std::atomic<int> ready{0};
    auto mover = [&](int who) {
        for (int i = 0; i < kMessages; i++) {
            // Both start each message together.
            ready++;
            while (ready.load() < 2 * (i + 1))
                std::this_thread::yield();
            ULONG numNew = 0;
            results[who].push_back(MoveMessage(srcStem, dstStem, msgs[size_t(i)].num, msgs[size_t(i)].xidx, &numNew));
        }
    };
    std::thread a(mover, 0), b(mover, 1);
    a.join();
    b.join();
    for (int i = 0; i < kMessages; i++) {
        SCOPED_TRACE("message " + std::to_string(i));
        std::vector<ULONG> got = {results[0][size_t(i)], results[1][size_t(i)]};
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<ULONG>{MVM_MOVED, MVM_WASDELETED}));
    }
    PXMSG hdrs = nullptr;
    PXIDX idxs = nullptr;
    ASSERT_EQ(ReadAreaRecords(dstStem, &hdrs, &idxs), ULONG(kMessages));
    std::vector<std::string> subjects;
    for (int i = 0; i < kMessages; i++)
        subjects.emplace_back(hdrs[i].subj);
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(std::unique(subjects.begin(), subjects.end()), subjects.end());
    DosFreeMem(hdrs), DosFreeMem(idxs);
}

// Two writers move every message of one area into the other, in opposite directions at
// the same time: neither waits out the other's locks, and every move goes through.
TEST_F(Races, MovesInOppositeDirectionsNeverWaitForEachOther)
{
    char nameA[] = "EAST", nameB[] = "WEST";
    USERRECORD areas[2] = {MakeArea(nameA), MakeArea(nameB)};
    constexpr int kMessages = 40;
    std::vector<MSGRECORD> msgs[2];
    for (int side = 0; side < 2; side++)
        for (int i = 0; i < kMessages; i++) {
            MSGRECORD m;
            ASSERT_TRUE(Append(&areas[side], std::string(side ? "west-" : "east-") + std::to_string(i), &m));
            msgs[side].push_back(m);
        }
    char stems[2][MSG_CCHMAXPATH];
    ASSERT_NE(MakeFullPath(stems[0], nullptr, nameA), nullptr);
    ASSERT_NE(MakeFullPath(stems[1], nullptr, nameB), nullptr);
    std::atomic<int> notMoved{0};
    auto mover = [&](int from) {
        for (const MSGRECORD &m : msgs[from])
            if (MoveMessage(stems[from], stems[1 - from], m.num, m.xidx, nullptr) != MVM_MOVED)
                notMoved++;
    };
    std::thread east(mover, 0), west(mover, 1);
    east.join();
    west.join();
    EXPECT_EQ(notMoved.load(), 0);
    for (int side = 0; side < 2; side++) {
        PXMSG hdrs = nullptr;
        PXIDX idxs = nullptr;
        ASSERT_EQ(ReadAreaRecords(stems[side], &hdrs, &idxs), ULONG(2 * kMessages));
        int live = 0;
        for (int n = 0; n < 2 * kMessages; n++)
            if (!(hdrs[n].xflags & XF_DELETED)) {
                live++;
                EXPECT_EQ(std::string(hdrs[n].subj).rfind(side ? "east-" : "west-", 0), 0u);
            }
        EXPECT_EQ(live, kMessages);
        DosFreeMem(hdrs), DosFreeMem(idxs);
    }
}

} // namespace
