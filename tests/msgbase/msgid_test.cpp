// MSGID serials: one sequence for every process of the user, across midnight, with the
// state kept in the configuration directory, and a sound answer when that state is missing,
// damaged or out of reach.
#include "msgbase/msgid.h"
#include "msgbase/readwrite.h"

#include "pm/os2.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Time {
    int year, month, day, hour, minute, second, hundredths;
};

std::chrono::system_clock::time_point At(const Time &t)
{
    std::tm tm{};
    tm.tm_year = t.year - 1900, tm.tm_mon = t.month - 1, tm.tm_mday = t.day;
    tm.tm_hour = t.hour, tm.tm_min = t.minute, tm.tm_sec = t.second;
    return std::chrono::system_clock::from_time_t(timegm(&tm)) +
           std::chrono::milliseconds(t.hundredths * 10);
}

// The serial a time of day is written as: hours + minutes*0x100 + seconds*0x10000 +
// hundredths*0x1000000.
ULONG SerialOf(const Time &t)
{
    return ULONG(t.hour) | ULONG(t.minute) << 8 | ULONG(t.second) << 16 |
           ULONG(t.hundredths) << 24;
}

SERIALSTATE StateAt(const Time &t)
{
    SERIALSTATE ss{};
    ss.ulMagic = MSGID_STATE_MAGIC;
    ss.ulDay = SerialDay(ULONG(t.year), ULONG(t.month), ULONG(t.day));
    ss.ulHundredths = ULONG(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths);
    ss.ulCheck = SerialStateCheck(&ss);
    return ss;
}

std::string ReadFile(const std::string &path)
{
    std::string s;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

void WriteFile(const std::string &path, const void *p, size_t n)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(p, 1, n, f), n);
    std::fclose(f);
}

// Every test works on days of its own, each more than half a day away from every other's, so
// that the process's own last serial from one test never counts in another.
class MsgId : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        tzset();
        dir_ = testkit::TempDir("msgid");
        config_ = dir_ + "/cfg";
        mkdir(config_.c_str(), 0700);
        setenv("TVREDIT_CONFIG_DIR", config_.c_str(), 1);
    }
    void TearDown() override { testkit::RemoveTree(dir_); }

    std::string StateFile() const { return config_ + "/" MSGID_STATE_FILE; }

    std::optional<SERIALSTATE> State() const
    {
        std::string s = ReadFile(StateFile());
        if (s.size() != sizeof(SERIALSTATE))
            return std::nullopt;
        SERIALSTATE ss;
        std::memcpy(&ss, s.data(), sizeof ss);
        return ss;
    }

    std::string dir_, config_;
};

std::string Hex(ULONG ul)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%08x", unsigned(ul));
    return sz;
}

std::vector<std::string> Serials(int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; i++)
        v.push_back(Hex(ULONG(MakeMSGID())));
    return v;
}

TEST_F(MsgId, TheSequenceFollowsTheClockAndNeverStepsBack)
{
    struct Case {
        const char *what;
        std::optional<Time> stored; // the user's last serial, if any
        Time clock;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {"the clock as it is", std::nullopt, {2031, 1, 10, 12, 34, 56, 78}, {"4e38220c"}},
        {"three in the last hundredth of the day", std::nullopt, {2031, 1, 20, 23, 59, 59, 99},
         {"633b3b17", "00000000", "01000000"}},
        {"two at midnight", std::nullopt, {2031, 1, 30, 0, 0, 0, 0}, {"00000000", "01000000"}},
        {"a stored zero is a serial like any other", Time{2031, 2, 10, 0, 0, 0, 0},
         {2031, 2, 10, 0, 0, 0, 0}, {"01000000", "02000000"}},
        {"yesterday's last hundredth", Time{2031, 2, 19, 23, 59, 59, 99},
         {2031, 2, 20, 0, 0, 0, 0}, {"00000000"}},
        {"a burst ran five minutes ahead", Time{2031, 3, 1, 12, 34, 56, 78},
         {2031, 3, 1, 12, 30, 0, 0}, {"4f38220c", "5038220c"}},
        {"ahead across midnight", Time{2031, 3, 11, 0, 0, 0, 5}, {2031, 3, 10, 23, 59, 0, 0},
         {"06000000"}},
        {"the clock set back an hour", Time{2031, 3, 20, 2, 59, 59, 99},
         {2031, 3, 20, 2, 0, 0, 0}, {"00000003"}},
        {"half a day ahead is another day", Time{2031, 4, 1, 23, 0, 0, 0},
         {2031, 4, 1, 11, 0, 0, 0}, {"0000000b"}},
        {"the clock passed the stored serial", Time{2031, 4, 10, 8, 0, 0, 0},
         {2031, 4, 10, 9, 0, 0, 0}, {"00000009"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(StateFile().c_str());
        if (c.stored) {
            SERIALSTATE ss = StateAt(*c.stored);
            WriteFile(StateFile(), &ss, sizeof ss);
        }
        testkit::Clock clock(At(c.clock));
        EXPECT_EQ(Serials(int(c.want.size())), c.want);
        // The state holds the last serial handed out, ready for the next process.
        std::optional<SERIALSTATE> ss = State();
        ASSERT_TRUE(ss.has_value());
        EXPECT_EQ(ss->ulMagic, MSGID_STATE_MAGIC);
        EXPECT_EQ(ss->ulCheck, SerialStateCheck(&*ss));
        EXPECT_EQ(Hex(SerialOf({0, 0, 0, int(ss->ulHundredths / 360000),
                                int(ss->ulHundredths / 6000 % 60),
                                int(ss->ulHundredths / 100 % 60), int(ss->ulHundredths % 100)})),
                  c.want.back());
    }
}

// A state that cannot be used as it is never stops a serial, never repeats one of this
// process's, and never waits long; a damaged one is replaced by a sound one.
TEST_F(MsgId, AMissingDamagedOrUnusableStateFallsBackSoundly)
{
    const SERIALSTATE good = StateAt({2032, 1, 1, 10, 0, 0, 0});
    SERIALSTATE badCheck = good;
    badCheck.ulCheck ^= 1;
    SERIALSTATE badHundredths = good;
    badHundredths.ulHundredths = HUNDREDTHS_PER_DAY;
    badHundredths.ulCheck = SerialStateCheck(&badHundredths);
    const std::string zeros(sizeof(SERIALSTATE), '\0'), shortState(5, '\x4d');

    struct Case {
        const char *what;
        std::string content; // of the state file
        bool repaired;       // afterwards a sound state of the last serial
    };
    const Case cases[] = {
        {"zeros", zeros, true},
        {"short", shortState, true},
        {"check word wrong", std::string(reinterpret_cast<const char *>(&badCheck), sizeof badCheck), true},
        {"hundredth beyond the day",
         std::string(reinterpret_cast<const char *>(&badHundredths), sizeof badHundredths), true},
    };
    int day = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(StateFile(), c.content.data(), c.content.size());
        testkit::Clock clock(At({2032, 1, day, 10, 0, 0, 0}));
        day += 2;
        EXPECT_EQ(Serials(2), (std::vector<std::string>{"0000000a", "0100000a"}));
        std::optional<SERIALSTATE> ss = State();
        ASSERT_TRUE(ss.has_value());
        EXPECT_EQ(ss->ulCheck, SerialStateCheck(&*ss));
        EXPECT_EQ(ss->ulHundredths, 10u * 360000 + 1);
    }

    // Out of reach: a directory where the state belongs, a FIFO planted there, no
    // configuration directory at all. The process goes on with its own sequence.
    testkit::Watchdog watchdog(60s, "a state out of reach");
    auto outOfReach = [&](const char *what, const std::function<void()> &plant) {
        SCOPED_TRACE(what);
        unlink(StateFile().c_str());
        rmdir(StateFile().c_str());
        plant();
        testkit::Clock clock(At({2032, 1, day, 10, 0, 0, 0}));
        day += 2;
        EXPECT_EQ(Serials(3), (std::vector<std::string>{"0000000a", "0100000a", "0200000a"}));
    };
    outOfReach("a directory", [&] { mkdir(StateFile().c_str(), 0700); });
    outOfReach("a FIFO", [&] { ASSERT_EQ(mkfifo(StateFile().c_str(), 0600), 0); });
    unlink(StateFile().c_str());
    std::string notADir = dir_ + "/plain-file";
    WriteFile(notADir, "x", 1);
    setenv("TVREDIT_CONFIG_DIR", notADir.c_str(), 1);
    outOfReach("no configuration directory", [] {});
    setenv("TVREDIT_CONFIG_DIR", config_.c_str(), 1);

    // Locked by a process that hangs: the state is waited for a bounded time, then left
    // alone.
    SERIALSTATE held = StateAt({2032, 1, day, 10, 0, 0, 50});
    WriteFile(StateFile(), &held, sizeof held);
    int fd = open(StateFile().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = MSGID_STATE_SIZE;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    {
        testkit::Clock clock(At({2032, 1, day, 10, 0, 0, 0}));
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(Serials(1), std::vector<std::string>{"0000000a"});
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
        EXPECT_EQ(ReadFile(StateFile()), std::string(reinterpret_cast<const char *>(&held), sizeof held));
    }
    close(fd);
}

// Eight processes take serials at once, all in the same hundredth: every serial is taken
// once, and together they are the hundredths from the clock on, none skipped.
TEST_F(MsgId, ProcessesTakingSerialsAtOnceNeverShareOne)
{
    constexpr int kProcesses = 8, kEach = 250;
    testkit::Clock clock(At({2033, 6, 1, 9, 0, 0, 0}));
    int go[2], out[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(out), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            close(out[0]);
            char c;
            if (read(go[0], &c, 1) != 1)
                _exit(3);
            ULONG serials[kEach];
            for (ULONG &s : serials)
                s = ULONG(MakeMSGID());
            _exit(write(out[1], serials, sizeof serials) == ssize_t(sizeof serials) ? 0 : 4);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(out[1]);
    char goes[kProcesses] = {};
    ASSERT_EQ(write(go[1], goes, sizeof goes), ssize_t(sizeof goes));
    close(go[1]);

    std::vector<ULONG> all(size_t(kProcesses) * kEach);
    size_t got = 0;
    while (got < all.size() * sizeof(ULONG)) {
        ssize_t n = read(out[0], reinterpret_cast<char *>(all.data()) + got, all.size() * sizeof(ULONG) - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    close(out[0]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ASSERT_EQ(got, all.size() * sizeof(ULONG));

    std::set<ULONG> want;
    for (int i = 0; i < kProcesses * kEach; i++)
        want.insert(SerialOf({0, 0, 0, 9, 0, i / 100, i % 100}));
    std::set<ULONG> seen(all.begin(), all.end());
    EXPECT_EQ(seen.size(), all.size()) << "serials taken twice";
    EXPECT_EQ(seen, want);
}

// The tool posting from several processes at once, on the real clock, as a sysop's scripts
// do: every message carries a MSGID of its own.
TEST_F(MsgId, MessagesPostedByToolsAtOnceHaveMsgidsOfTheirOwn)
{
    constexpr int kProcesses = 8, kEach = 6;
    std::string bbs = dir_ + "/bbs";
    std::string gen = "python3 '" + std::string(std::getenv("TVREDIT_MKBBS")) + "' --out '" + bbs +
                      "' --seed 1 --area-messages SHARED=0 > /dev/null";
    ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
    std::string stem = bbs + "/Message_Bases/SHARED";
    for (const char *ext : {".DATA", ".INDEX", ".TEXT"})
        unlink((stem + ext).c_str());

    std::string post = "for i in $(seq " + std::to_string(kEach) + "); do echo hello | '" +
                       std::getenv("TVREDIT_TOOLS_DIR") + "/tvmsg' --bbs '" + bbs +
                       "' post SHARED > /dev/null || exit 1; done";
    std::vector<FILE *> runs;
    for (int p = 0; p < kProcesses; p++)
        runs.push_back(popen(post.c_str(), "r"));
    for (FILE *f : runs) {
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(pclose(f), 0);
    }

    std::string index = ReadFile(stem + ".INDEX");
    ASSERT_EQ(index.size(), size_t(kProcesses * kEach) * XIDX_SIZE);
    std::set<LONG> serials;
    for (size_t n = 0; n < index.size() / XIDX_SIZE; n++) {
        XIDX x;
        std::memcpy(&x, index.data() + n * XIDX_SIZE, XIDX_SIZE);
        serials.insert(LONG(x.msgidserialno));
    }
    EXPECT_EQ(serials.size(), size_t(kProcesses * kEach));
}

} // namespace
