#include "tests/kit/testkit.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testkit {

namespace {

/* Every test process keeps its scratch files in one directory of its own,
 * $TMPDIR/tvredit-tests-PID-XXXXXX, made with mode 0700 by mkdtemp, so that runs of
 * different users or of parallel ctest jobs never share a directory. The process holds an
 * exclusive flock on it for its whole life (forked children share it); the directory is
 * removed at the end of the run, and one whose lock is free and whose process is gone (a
 * crash, a kill) is removed by the next test process that starts. */
constexpr std::string_view kScratchPrefix = "tvredit-tests-";

/* A live owner locks its directory right after mkdtemp: one found unlocked this long after
 * it was made belongs to nobody, even if its process id was given to another process. */
constexpr time_t kUnlockedGrace = 60;

struct ScratchArea {
    std::filesystem::path dir;
    pid_t owner = 0;
    int lockFd = -1;
};

std::mutex g_scratchMu;
ScratchArea *g_scratch = nullptr; /* never freed: the process may use it until its end */

bool ProcessAlive(pid_t pid)
{
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

/* The process id in a scratch directory's name, 0 when the name has none. */
pid_t OwnerFromName(const std::string &name)
{
    if (name.compare(0, kScratchPrefix.size(), kScratchPrefix) != 0)
        return 0;
    const std::string rest = name.substr(kScratchPrefix.size());
    const auto dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 9)
        return 0;
    long pid = 0;
    for (std::size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9')
            return 0;
        pid = pid * 10 + (rest[i] - '0');
    }
    return static_cast<pid_t>(pid);
}

/* Removes the scratch directories of this user's test processes that ended without
 * removing their own. Directories of other users, and anything that is not a directory of
 * ours, stay. */
void SweepLeftovers(const std::filesystem::path &tmp)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t owner = OwnerFromName(name);
        if (owner == 0)
            continue;
        struct stat st;
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
            continue;
        const int fd = open(it->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            const bool young = time(nullptr) - st.st_ctime < kUnlockedGrace;
            if (!(young && ProcessAlive(owner))) {
                std::error_code ignored;
                fs::remove_all(it->path(), ignored);
            }
        }
        close(fd);
    }
}

ScratchArea &Scratch()
{
    std::lock_guard lk(g_scratchMu);
    /* A child forked without exec works in its parent's area, which the parent removes. */
    if (g_scratch)
        return *g_scratch;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    SweepLeftovers(tmp);
    std::string templ =
        (tmp / (std::string(kScratchPrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot make the test scratch directory " + templ + ": " +
                                 std::strerror(errno));
    auto *area = new ScratchArea;
    area->dir = templ;
    area->owner = getpid();
    area->lockFd = open(templ.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (area->lockFd < 0 || flock(area->lockFd, LOCK_EX) != 0)
        throw std::runtime_error("cannot lock the test scratch directory " + templ + ": " +
                                 std::strerror(errno));
    g_scratch = area;
    return *area;
}

/* True when path lies inside dir (both made absolute and normal first). */
bool IsInside(const std::filesystem::path &path, const std::filesystem::path &dir)
{
    std::error_code ec;
    const auto p = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return false;
    const auto d = std::filesystem::weakly_canonical(dir, ec);
    if (ec)
        return false;
    auto mismatch = std::mismatch(d.begin(), d.end(), p.begin(), p.end());
    return mismatch.first == d.end() && mismatch.second != p.end();
}

/* True when path lies in the scratch directory of some test process of this $TMPDIR: a test
 * program started by another test keeps the runtime directory it was given, so that both
 * reach the same queues. */
bool IsInScratchArea(const std::filesystem::path &path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path tmp = fs::weakly_canonical(fs::temp_directory_path(ec), ec);
    if (ec || !IsInside(path, tmp))
        return false;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path rel = p.lexically_relative(tmp);
    return rel.begin() != rel.end() && OwnerFromName(rel.begin()->string()) != 0;
}

} // namespace

std::string TempDir(const std::string &tag)
{
    std::string templ = (Scratch().dir / (tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed for " + templ + ": " + std::strerror(errno));
    return templ;
}

void RemoveTree(const std::string &path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void RemoveScratchArea()
{
    /* Never waits: the watchdog calls it too, whatever the stuck threads hold. An area left
     * because of that is swept by the next test process. */
    std::unique_lock lk(g_scratchMu, std::try_to_lock);
    if (!lk || !g_scratch || g_scratch->owner != getpid())
        return;
    std::error_code ec;
    std::filesystem::remove_all(g_scratch->dir, ec);
    /* A later TempDir of this process makes a new area. */
    close(g_scratch->lockFd);
    g_scratch = nullptr;
}

std::string PrivateRuntimeDir()
{
    const char *current = std::getenv("XDG_RUNTIME_DIR");
    if (current && *current && IsInScratchArea(current))
        return current;
    /* It lives as long as the scratch area: the process may trace until its very end. */
    const std::string dir = TempDir("runtime");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir;
}

Watchdog::Watchdog(std::chrono::seconds limit, std::string what)
    : thread_([this, limit, what = std::move(what)] {
          std::unique_lock lk(mu_);
          if (!cv_.wait_for(lk, limit, [this] { return done_; })) {
              std::fprintf(stderr, "watchdog: %s is stuck after %lld s, deadlock?\n", what.c_str(),
                           static_cast<long long>(limit.count()));
              std::fflush(stderr);
              RemoveScratchArea();
              std::_Exit(3);
          }
      })
{
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard lk(mu_);
        done_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

/* ---- BBS directories -------------------------------------------------------------------- */

Bbs MakeBbs(const BbsOptions &options)
{
    Bbs bbs;
    const char *generator = std::getenv("TVREDIT_MKBBS");
    if (!generator || !*generator) {
        bbs.error = "TVREDIT_MKBBS is not set";
        return bbs;
    }
    bbs.dir = options.dir.empty() ? TempDir("bbs") : options.dir;
    bbs.manifest = bbs.dir + "/mkbbs-manifest.json";

    std::vector<std::string> args = {"python3", generator, "--out", bbs.dir, "--seed",
                                     std::to_string(options.seed)};
    if (options.messages)
        args.insert(args.end(), {"--messages", std::to_string(*options.messages)});
    for (const auto &[name, count] : options.areaMessages)
        args.insert(args.end(), {"--area-messages", name + "=" + std::to_string(count)});
    for (const std::string &kind : options.corruptions)
        args.insert(args.end(), {"--corrupt", kind});
    if (options.manifestMessages)
        args.insert(args.end(), {"--manifest-messages", std::to_string(*options.manifestMessages)});
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    /* Its error output goes to a file of its own beside the run, read back for the report. */
    const std::string logDir = TempDir("mkbbs-log");
    const std::string log = logDir + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0) {
        bbs.error = std::string("cannot start python3: ") + std::strerror(rc);
    } else {
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            bbs.error = "mkbbs failed (" +
                        (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                           : "signal " + std::to_string(WTERMSIG(status))) +
                        "): " + text.str();
        else if (!std::filesystem::exists(bbs.manifest))
            bbs.error = "mkbbs wrote no manifest";
        else
            bbs.ok = true;
    }
    RemoveTree(logDir);
    return bbs;
}

} // namespace testkit
