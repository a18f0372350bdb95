// The test kit's scratch space: every test process works in a directory of its own under
// $TMPDIR and leaves nothing behind, whether its tests pass, fail or it crashes (the next
// process sweeps a crashed one's directory); a live process's directory and other users'
// files are never touched. Each case runs this very program as a child test process with a
// $TMPDIR of its own and looks at what is left there.
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char *kRoleVar = "TVREDIT_SCRATCH_ROLE";
constexpr const char *kSignalDirVar = "TVREDIT_SCRATCH_SIGNALS";

/* ---- the child's side: run only when a test below starts this program ------------------- */

/* What a test typically leaves: a scratch directory with files, a runtime directory (made by
 * main), a nested tree. */
std::string MakeTypicalFiles()
{
    const std::string dir = testkit::TempDir("work");
    std::ofstream(dir + "/file") << "data";
    fs::create_directories(dir + "/a/b/c");
    std::ofstream(dir + "/a/b/c/deep") << "x";
    return dir;
}

TEST(DISABLED_ScratchChild, Works)
{
    const char *role = std::getenv(kRoleVar);
    ASSERT_NE(role, nullptr);
    const std::string r = role;
    const std::string dir = MakeTypicalFiles();
    if (r == "fail") {
        ADD_FAILURE() << "a failing test";
    } else if (r == "crash") {
        std::abort();
    } else if (r == "hold") {
        /* Stays alive while another test process starts and ends beside it. */
        const std::string signals = std::getenv(kSignalDirVar);
        std::ofstream(signals + "/ready") << "";
        const auto giveUp = std::chrono::steady_clock::now() + 30s;
        while (!fs::exists(signals + "/go") && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(fs::exists(dir + "/a/b/c/deep")) << "a live process's scratch was removed";
    }
}

/* ---- the test's side --------------------------------------------------------------------- */

class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp_ = testkit::TempDir("tmpdir");
        signals_ = testkit::TempDir("signals");
    }
    void TearDown() override
    {
        for (pid_t pid : running_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        testkit::RemoveTree(tmp_);
        testkit::RemoveTree(signals_);
    }

    /* This program as a test process in the given role, with tmp_ as its $TMPDIR and none
     * of the directories this process gave its own children. */
    pid_t Start(const std::string &role)
    {
        std::vector<std::string> env;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string v = *e;
            if (v.rfind("TMPDIR=", 0) != 0 && v.rfind("TVREDIT_CONFIG_DIR=", 0) != 0 &&
                v.rfind("XDG_RUNTIME_DIR=", 0) != 0)
                env.push_back(v);
        }
        env.push_back("TMPDIR=" + tmp_);
        env.push_back(std::string(kRoleVar) + "=" + role);
        env.push_back(std::string(kSignalDirVar) + "=" + signals_);
        std::vector<char *> envp;
        for (std::string &e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string arg0 = "scratch_test", filter = "--gtest_filter=DISABLED_ScratchChild.*",
                    disabled = "--gtest_also_run_disabled_tests";
        char *argv[] = {arg0.data(), filter.data(), disabled.data(), nullptr};
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execve("/proc/self/exe", argv, envp.data());
            _exit(127);
        }
        running_.push_back(pid);
        return pid;
    }

    /* The child's wait status, or -1 when it did not end within the time. */
    int Wait(pid_t pid)
    {
        const auto giveUp = std::chrono::steady_clock::now() + 60s;
        int status = 0;
        while (std::chrono::steady_clock::now() < giveUp) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(running_, pid);
                return status;
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    int Run(const std::string &role) { return Wait(Start(role)); }

    std::vector<std::string> Left() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(tmp_))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string tmp_, signals_;
    std::vector<pid_t> running_;
};

bool Exited(int status, int code)
{
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

TEST_F(Scratch, ARunLeavesNothingBehindWhetherItsTestsPassOrFail)
{
    const struct {
        const char *role;
        int exitCode;
    } cases[] = {{"pass", 0}, {"fail", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.role);
        EXPECT_TRUE(Exited(Run(c.role), c.exitCode));
        EXPECT_EQ(Left(), std::vector<std::string>{});
    }
}

TEST_F(Scratch, ACrashedRunsLeftoversGoWithTheNextRunButALiveRunsStay)
{
    const int crashed = Run("crash");
    ASSERT_NE(crashed, -1);
    EXPECT_TRUE(WIFSIGNALED(crashed) && WTERMSIG(crashed) == SIGABRT);
    ASSERT_EQ(Left().size(), 1u) << "the crashed process's directory is there until swept";
    const std::string crashedDir = Left()[0];

    const pid_t live = Start("hold");
    ASSERT_TRUE(testkit::WaitUntil([&] { return fs::exists(signals_ + "/ready"); }, 30s));
    EXPECT_TRUE(Exited(Run("pass"), 0));
    const std::vector<std::string> left = Left();
    ASSERT_EQ(left.size(), 1u) << "only the live process's directory stays";
    EXPECT_NE(left[0], crashedDir);

    std::ofstream(signals_ + "/go") << "";
    EXPECT_TRUE(Exited(Wait(live), 0)) << "the live process found its files";
    EXPECT_EQ(Left(), std::vector<std::string>{});
}

TEST_F(Scratch, OthersFilesInTheTemporaryDirectoryNeitherStopARunNorAreTouched)
{
    /* The shared directory name of older runs, here a file nobody may replace, and a file
     * whose name only looks like a process's scratch area. */
    std::ofstream(tmp_ + "/tvredit-tests") << "someone else's";
    std::ofstream(tmp_ + "/tvredit-tests-2-notadir") << "";
    std::vector<std::string> expected = {"tvredit-tests", "tvredit-tests-2-notadir"};
    /* Another user's directory that looks like the area of a process that has ended. */
    const std::string foreign = tmp_ + "/tvredit-tests-999999999-abcdef";
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        fs::create_directory(foreign);
        std::ofstream(foreign + "/kept") << "";
        ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
        expected.push_back("tvredit-tests-999999999-abcdef");
    }

    EXPECT_TRUE(Exited(Run("pass"), 0));
    EXPECT_EQ(Left(), expected);
    if (asRoot) {
        EXPECT_TRUE(fs::exists(foreign + "/kept"));
    }
}

TEST(ScratchArea, IsPrivateToTheProcessAndHoldsItsRuntimeDirectory)
{
    const std::string a = testkit::TempDir("one"), b = testkit::TempDir("one");
    EXPECT_NE(a, b);
    const fs::path area = fs::path(a).parent_path();
    EXPECT_EQ(fs::path(b).parent_path(), area);
    EXPECT_EQ(area.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(area.filename().string().rfind("tvredit-tests-" + std::to_string(getpid()) + "-", 0), 0u);
    struct stat st;
    ASSERT_EQ(stat(area.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::path(testkit::PrivateRuntimeDir()).parent_path(), area);
    testkit::RemoveTree(a);
    testkit::RemoveTree(b);
}

} // namespace
