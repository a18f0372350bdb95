// Start-up and the end of the program: the settings record with its defaults and clamps, the
// BBS directory as stored, the settings dialog when the configuration cannot be read, and
// the built program itself: its exit code without a resource library, and what it stores
// when it is ended from outside.
#include "app/globals.h"
#include "app/init.h"
#include "app/Thrd.h"
#include "bbscfg/tvcfg.h"
#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

class Startup : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testkit::PrivateRuntimeDir();
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
    }
    static void TearDownTestSuite()
    {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        hmq = NULLHANDLE;
        hab = NULLHANDLE;
    }
    void SetUp() override
    {
        hiniSys = PrfOpenProfile(hab, PROFILE_SYS);
        ASSERT_NE(hiniSys, NULLHANDLE);
    }
    void TearDown() override
    {
        PrfWriteProfileData(hiniSys, "Settings", nullptr, nullptr, 0);
        PrfCloseProfile(hiniSys);
        hiniSys = NULLHANDLE;
    }
};

SETTINGS Defaults()
{
    SETTINGS s{};
    s.Area = 1;
    s.Message = 1;
    s.Wrap = 1;
    s.QuoteID = 1;
    s.QuoteMargin = 70;
    s.UserOffset = 1;
    return s;
}

// What start-up makes of the stored record: the defaults without a whole record, a record
// as stored otherwise, with initials in quotes and the user offset set on every start and
// values nothing offers clamped.
TEST_F(Startup, SettingsRecordDefaultsAndClamps)
{
    SETTINGS odd = Defaults();
    odd.QuoteID = 0;
    odd.UserOffset = 5;
    odd.CtrlA = 1;
    odd.Area = 7;
    odd.Message = 42;
    odd.QuoteMargin = 100;
    SETTINGS oddRead = odd;
    oddRead.QuoteID = 1;
    oddRead.UserOffset = 1;

    SETTINGS wild = odd;
    wild.QuoteMargin = 1000;
    wild.MsgSort = 9;
    wild.AreaSort = 200;
    SETTINGS wildRead = oddRead;
    wildRead.QuoteMargin = 70;

    struct Case {
        const char *what;
        std::string stored;     // empty: no record
        SETTINGS want;
    };
    auto bytes = [](const SETTINGS &s) { return std::string(reinterpret_cast<const char *>(&s), sizeof s); };
    const Case cases[] = {
        {"no record", "", Defaults()},
        {"a part of a record", bytes(odd).substr(0, 10), Defaults()},
        {"a longer value", bytes(odd) + "xx", Defaults()},
        {"the forced fields", bytes(odd), oddRead},
        {"values out of range", bytes(wild), wildRead},
    };
    for (const auto &c : cases) {
        PrfWriteProfileData(hiniSys, "Settings", "Settings", nullptr, 0);
        if (!c.stored.empty()) {
            ASSERT_TRUE(PrfWriteProfileData(hiniSys, "Settings", "Settings",
                                            const_cast<char *>(c.stored.data()),
                                            ULONG(c.stored.size())));
        }
        std::memset(&Settings, 0xAA, sizeof Settings);
        ReadSettings();
        EXPECT_EQ(std::memcmp(&Settings, &c.want, sizeof Settings), 0) << c.what;
    }
}

TEST_F(Startup, SystemPathAsStored)
{
    struct Case { const char *stored; const char *want; } cases[] = {
        {nullptr, "\\Tavra\\"},
        {"", "\\Tavra\\"},
        {"D:\\TAVRA", "D:\\TAVRA\\"},
        {"D:\\TAVRA\\", "D:\\TAVRA\\"},
    };
    for (const auto &c : cases) {
        PrfWriteProfileString(hiniSys, "Settings", "SystemPath", nullptr);
        if (c.stored != nullptr) {
            ASSERT_TRUE(PrfWriteProfileData(hiniSys, "Settings", "SystemPath",
                                            const_cast<char *>(c.stored),
                                            ULONG(std::strlen(c.stored) + 1)));
        }
        ReadSystemPath();
        EXPECT_STREQ(SystemPath, c.want) << (c.stored ? c.stored : "(none)");
    }
    // A stored path that fills the buffer is taken as far as it goes, never beyond it.
    std::string longPath(300, 'x');
    PrfWriteProfileString(hiniSys, "Settings", "SystemPath", longPath.c_str());
    ReadSystemPath();
    EXPECT_EQ(std::strlen(SystemPath), sizeof SystemPath - 1);
}

// A BBS directory without a configuration opens the settings dialog; Cancel there makes
// start-up fail.
TEST_F(Startup, UnreadableConfigurationAsksForTheDirectoryCancelFails)
{
    const std::string empty = testkit::TempDir("nobbs");
    ASSERT_TRUE(PrfWriteProfileString(hiniSys, "Settings", "SystemPath", empty.c_str()));
    PrfCloseProfile(hiniSys);
    hiniSys = NULLHANDLE;

    // The configuration's own error box comes first; the user closes it, then cancels.
    testkit::MessageBoxes boxes;
    boxes.AnswerNext(MBID_OK, 8);
    bool asked = false;
    std::thread user([&] {
        HWND dlg = NULLHANDLE;
        asked = testkit::WaitUntil([&] {
            dlg = WinWindowFromID(HWND_DESKTOP, IDD_SETTINGS);
            return dlg != NULLHANDLE && WinIsWindowVisible(dlg);
        });
        if (asked)
            testkit::Mouse::Click(WinWindowFromID(dlg, DID_CANCEL));
    });
    EXPECT_FALSE(Init());
    user.join();
    EXPECT_TRUE(asked);
    EXPECT_GE(boxes.Count(), 1u);

    DosExitList(EXLST_REMOVE, ExitProc);
    DestroyBackgroundThread();
    PrfCloseProfile(hiniUser);
    PrfCloseProfile(hiniWin);
    hiniUser = hiniWin = NULLHANDLE;
    DosFreeModule(hmodString);
    hmodString = NULLHANDLE;
    hiniSys = PrfOpenProfile(hab, PROFILE_SYS);
}

// ---- the built program ------------------------------------------------------------------

std::string Built(const char *name)
{
    const char *dir = std::getenv("TVREDIT_TOOLS_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

// Starts exe with args and its own settings directory; the environment otherwise is the
// test's (offscreen display, the test's runtime directory and trace queue).
pid_t Start(const std::string &exe, const std::string &config,
            const std::vector<std::string> &args = {},
            const std::vector<std::pair<std::string, std::string>> &env = {}, int out = -1)
{
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TVREDIT_CONFIG_DIR", config.c_str(), 1);
        for (const auto &[k, v] : env)
            setenv(k.c_str(), v.c_str(), 1);
        if (out >= 0)
            dup2(out, 1);
        std::vector<char *> argv{const_cast<char *>(exe.c_str())};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

int WaitExit(pid_t pid, std::chrono::seconds limit = 30s)
{
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// What tvprf says, run on the settings directory config.
std::string Profile(const std::string &config, const std::vector<std::string> &args)
{
    int fd[2];
    if (pipe(fd) != 0)
        return "";
    pid_t pid = Start(Built("tvprf"), config, args, {}, fd[1]);
    close(fd[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;)
        out.append(buf, size_t(n));
    close(fd[0]);
    EXPECT_EQ(WaitExit(pid), 0) << args[0];
    return out;
}

size_t CountLines(testkit::TraceCapture &trace, const std::string &what)
{
    size_t n = 0;
    for (const auto &l : trace.Lines())
        n += l.find(what) != std::string::npos;
    return n;
}

// Without its resource library the program can say nothing: it ends with 1, and before it
// made any window.
TEST(Program, WithoutResourceLibraryEndsWithOne)
{
    testkit::TraceCapture trace;
    ASSERT_TRUE(trace.ok());
    const std::string dir = testkit::TempDir("bare");
    const std::string exe = dir + "/tvredit";
    std::filesystem::copy_file(Built("tvredit"), exe);
    pid_t pid = Start(exe, testkit::TempDir("config-bare"), {},
                      {{"TVREDIT_RESOURCE_PATH", dir + "/none"}});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid), 1);
    EXPECT_TRUE(trace.WaitFor("ERROR: WinLoadString", 5s));
    EXPECT_EQ(CountLines(trace, "Thread Created"), 0u);
}

// Ended from outside, the program stores what a normal close stores: its settings record and
// the reader's window position.
TEST(Program, SigtermStoresSettingsAndPosition)
{
    testkit::TraceCapture trace;
    ASSERT_TRUE(trace.ok());
    testkit::BbsOptions o;
    o.areaMessages = {{"LOCAL", 3}};
    testkit::Bbs bbs = testkit::MakeBbs(o);
    ASSERT_TRUE(bbs.ok) << bbs.error;
    const std::string config = testkit::TempDir("config-term");
    Profile(config, {"TVREDSYS.INI", "set", "Settings", "SystemPath", bbs.dir + "/"});

    pid_t pid = Start(Built("tvredit"), config);
    ASSERT_GT(pid, 0);
    const bool up = testkit::WaitUntil([&] { return CountLines(trace, "thread init OK") >= 2; },
                                       20s);
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 128 + SIGTERM);
    ASSERT_TRUE(up) << "the lists did not start";
    EXPECT_TRUE(trace.WaitFor("Settings gesichert", 5s));
    EXPECT_TRUE(trace.WaitFor("Position gesichert", 5s));

    const std::string settings = Profile(config, {"TVREDSYS.INI", "get", "Settings", "Settings"});
    EXPECT_EQ(settings.size(), 2 * sizeof(SETTINGS) + 1) << settings;
    const std::string keys = Profile(config, {"TVREDWIN.INI", "list", "WindowPosition"});
    EXPECT_NE(("\n" + keys).find("\n1\n"), std::string::npos) << keys;
    testkit::RemoveTree(bbs.dir);
}

} // namespace
