/*
 * Works out directories from environment variables, the link to the running executable and a
 * build-time constant. The configuration and runtime paths are created on the way and come back as
 * an empty string on failure, so callers test for empty before they build on the result. Nothing
 * is cached: each call reads its source again.
 */
#include "pm/env.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TVREDIT_DATADIR
#define TVREDIT_DATADIR "/usr/local/share/tvredit"
#endif

namespace pm {

namespace {

std::string FromEnv(const char *name)
{
    // A variable set to nothing counts as unset, so the caller's next fallback applies.
    const char *v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

/* mkdir -p with the given mode for the last component; parents get 0755/0700 like XDG. */
bool MakeDirs(const std::string &path, mode_t mode)
{
    if (path.empty())
        return false;
    std::string cur;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 steps over the leading slash: "/a/b" gives "/a", then "/a/b".
        pos = path.find('/', pos + 1);
        cur = path.substr(0, pos);
        if (cur.empty())
            continue;
        if (mkdir(cur.c_str(), pos == std::string::npos ? mode : 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // EEXIST is also reported for a plain file, so the end result must prove to be a directory.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string ConfigDir()
{
    std::string dir = FromEnv("TVREDIT_CONFIG_DIR");
    if (dir.empty()) {
        std::string base = FromEnv("XDG_CONFIG_HOME");
        if (base.empty()) {
            std::string home = FromEnv("HOME");
            if (home.empty())
                return {};
            base = home + "/.config";
        }
        dir = base + "/tvredit";
    }
    return MakeDirs(dir, 0700) ? dir : std::string();
}

std::string RuntimeDir()
{
    std::string base = FromEnv("XDG_RUNTIME_DIR");
    std::string dir = base.empty() ? "/tmp/tvredit-" + std::to_string(getuid()) : base + "/tvredit";
    if (!MakeDirs(dir, 0700))
        return {};
    struct stat st;
    // MakeDirs accepts a directory that already exists, whatever its owner or mode, hence this
    // second look. lstat does not follow a link at the path, so a link is refused. Mode 0750 & 077
    // leaves 050 and is refused too.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return dir;
}

std::string ExecutableDir()
{
    char buf[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string p(buf, static_cast<size_t>(n));
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

std::string DataDir()
{
    return TVREDIT_DATADIR;
}

} // namespace pm
