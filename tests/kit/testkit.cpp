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

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace testkit {

namespace {

std::filesystem::path ScratchBase()
{
    return std::filesystem::temp_directory_path() / "tvredit-tests";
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

} // namespace

std::string TempDir(const std::string &tag)
{
    namespace fs = std::filesystem;
    fs::path base = ScratchBase();
    fs::create_directories(base);
    std::string templ = (base / (tag + "-XXXXXX")).string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed for " + templ);
    return templ;
}

void RemoveTree(const std::string &path)
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string PrivateRuntimeDir()
{
    const char *current = std::getenv("XDG_RUNTIME_DIR");
    if (current && *current && IsInside(current, ScratchBase()))
        return current;
    /* Left behind on purpose: the process may trace until its very end. */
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
