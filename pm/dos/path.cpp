/* Names as the BBS writes them, translated into native paths.
 *
 * The BBS and its configuration files come from a case-insensitive file system with
 * drive letters and backslashes; the files themselves may have been copied here with any
 * case. The translation is therefore done lazily, only where the name as written does not
 * exist, one directory level at a time. */
#include "pm/dos/path_internal.h"
#include "pm/dos/dosfile.h"
#include "pm/dos/proc_internal.h"
#include "pm/env.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace pm {

namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool AsciiIEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

/* ---- the drive map ------------------------------------------------------------------- */

class DriveMap {
public:
    std::string Root(char letter)
    {
        std::lock_guard lock(mutex_);
        Refresh();
        const std::string &r = roots_[static_cast<size_t>(AsciiLower(letter) - 'a')];
        return r.empty() ? std::string("/") : r;
    }

    /* The roots the map names; an empty entry is a drive it does not name. */
    std::array<std::string, 26> Named()
    {
        std::lock_guard lock(mutex_);
        Refresh();
        return roots_;
    }

private:
    struct FileStamp {
        bool exists = false;
        ino_t ino = 0;
        off_t size = 0;
        long sec = 0, nsec = 0;
        bool operator==(const FileStamp &) const = default;
    };

    void Refresh()
    {
        const char *env = std::getenv("TVREDIT_DRIVES");
        std::string envValue = env ? env : "";
        std::string dir = ConfigDir();
        std::string file = dir.empty() ? std::string() : dir + "/drives";
        FileStamp stamp;
        struct stat st;
        if (!file.empty() && stat(file.c_str(), &st) == 0) {
            stamp = {true, st.st_ino, st.st_size, static_cast<long>(st.st_mtim.tv_sec),
                     st.st_mtim.tv_nsec};
        }
        if (loaded_ && envValue == env_ && file == file_ && stamp == stamp_)
            return;
        loaded_ = true;
        env_ = envValue;
        file_ = file;
        stamp_ = stamp;
        roots_ = {};
        if (stamp.exists) {
            std::ifstream in(file);
            std::string line;
            while (std::getline(in, line))
                AddEntry(line);
        }
        size_t pos = 0;
        while (pos <= envValue.size()) {
            size_t end = envValue.find(';', pos);
            if (end == std::string::npos)
                end = envValue.size();
            AddEntry(std::string_view(envValue).substr(pos, end - pos));
            pos = end + 1;
        }
    }

    /* "C=/srv/bbs" or "C:=/srv/bbs"; anything else is ignored. */
    void AddEntry(std::string_view entry)
    {
        entry = Trim(entry);
        if (entry.empty() || entry.front() == '#')
            return;
        size_t eq = entry.find('=');
        if (eq == std::string_view::npos)
            return;
        std::string_view key = Trim(entry.substr(0, eq));
        std::string_view value = Trim(entry.substr(eq + 1));
        if (!key.empty() && key.back() == ':')
            key.remove_suffix(1);
        if (key.size() != 1 || !IsDriveLetter(key[0]) || value.empty())
            return;
        std::string root(value);
        while (root.size() > 1 && root.back() == '/')
            root.pop_back();
        roots_[static_cast<size_t>(AsciiLower(key[0]) - 'a')] = root;
    }

    std::mutex mutex_;
    bool loaded_ = false;
    std::string env_, file_;
    FileStamp stamp_;
    std::array<std::string, 26> roots_;
};

DriveMap &TheDriveMap()
{
    static Immortal<DriveMap> map; // lives as long as any thread may open a file
    return map.get();
}

/* ---- component matching -------------------------------------------------------------- */

bool Exists(const std::string &p, bool *isDir = nullptr)
{
    struct stat st;
    if (stat(p.empty() ? "." : p.c_str(), &st) != 0)
        return false;
    if (isDir)
        *isDir = S_ISDIR(st.st_mode);
    return true;
}

std::string Join(const std::string &base, std::string_view comp)
{
    if (base.empty())
        return std::string(comp);
    if (base.back() == '/')
        return base + std::string(comp);
    return base + "/" + std::string(comp);
}

struct DirCloser {
    void operator()(DIR *d) const { closedir(d); }
};

/* The entry of directory base that matches comp without regard to case; for a directory
 * on the way (wantDir) only directories count. Empty when nothing matches. */
std::string MatchInDirectory(const std::string &base, std::string_view comp, bool wantDir)
{
    std::unique_ptr<DIR, DirCloser> dir(opendir(base.empty() ? "." : base.c_str()));
    if (!dir)
        return {};
    std::vector<std::string> matches;
    while (dirent *e = readdir(dir.get())) {
        std::string_view name(e->d_name);
        if (AsciiIEqual(name, comp))
            matches.emplace_back(name);
    }
    std::sort(matches.begin(), matches.end());
    for (const std::string &m : matches) {
        bool isDir = false;
        if (!wantDir || (Exists(Join(base, m), &isDir) && isDir))
            return m;
    }
    return {};
}

} // namespace

std::string DriveRoot(char letter)
{
    if (!IsDriveLetter(letter))
        return "/";
    return TheDriveMap().Root(letter);
}

namespace {

/* A name taken apart: the root it starts from ("" for the current directory), its
 * components and whether it ends in a slash. */
struct SplitName {
    std::string base;
    std::string text; // the name with slashes; comps point into it
    std::vector<std::string_view> comps;
    bool trailingSlash = false;
};

APIRET Split(std::string_view name, SplitName &out)
{
    if (name.empty())
        return ERROR_INVALID_NAME;
    out.text.assign(name);
    std::replace(out.text.begin(), out.text.end(), '\\', '/');

    std::string_view rest(out.text);
    if (rest.size() >= 2 && rest[1] == ':' && IsDriveLetter(rest[0])) {
        out.base = DriveRoot(rest[0]);
        rest.remove_prefix(2);
    } else if (!rest.empty() && rest.front() == '/') {
        out.base = "/";
    }
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    out.trailingSlash = !rest.empty() && rest.back() == '/';

    size_t pos = 0;
    while (pos < rest.size()) {
        size_t end = rest.find('/', pos);
        if (end == std::string_view::npos)
            end = rest.size();
        if (end > pos)
            out.comps.push_back(rest.substr(pos, end - pos));
        pos = end + 1;
    }
    for (std::string_view c : out.comps)
        if (c.size() > NAME_MAX)
            return ERROR_FILENAME_EXCED_RANGE;
    return NO_ERROR;
}

/* The name exactly as written, in native form. */
APIRET Direct(const SplitName &split, std::string &direct)
{
    size_t cch = split.base.size() + 1;
    for (std::string_view c : split.comps)
        cch += c.size() + 1;
    direct.clear();
    direct.reserve(cch);
    direct = split.base;
    for (std::string_view c : split.comps) {
        if (!direct.empty() && direct.back() != '/')
            direct += '/';
        direct += c;
    }
    if (split.trailingSlash && !direct.empty() && direct.back() != '/')
        direct += '/';
    if (direct.size() >= PATH_MAX)
        return ERROR_FILENAME_EXCED_RANGE;
    if (direct.empty())
        direct = split.base.empty() ? "." : split.base;
    return NO_ERROR;
}

} // namespace

APIRET DirectPath(std::string_view name, std::string &native)
{
    SplitName split;
    std::string direct;
    if (APIRET rc = Split(name, split))
        return rc;
    if (APIRET rc = Direct(split, direct))
        return rc;
    native = std::move(direct);
    return NO_ERROR;
}

APIRET TranslatePath(std::string_view name, std::string &native)
{
    SplitName split;
    std::string direct;
    if (APIRET rc = Split(name, split))
        return rc;
    if (APIRET rc = Direct(split, direct))
        return rc;
    // The common case: the name exists as written.
    if (Exists(direct)) {
        native = std::move(direct);
        return NO_ERROR;
    }

    std::string base = split.base;
    const std::vector<std::string_view> &comps = split.comps;
    const bool trailingSlash = split.trailingSlash;
    for (size_t i = 0; i < comps.size(); ++i) {
        const bool last = i + 1 == comps.size();
        std::string_view c = comps[i];
        std::string exact = Join(base, c);
        bool isDir = false;
        if (c == "." || c == ".." || (Exists(exact, &isDir) && (last || isDir))) {
            base = std::move(exact);
            continue;
        }
        std::string match = MatchInDirectory(base, c, !last);
        if (!match.empty())
            base = Join(base, match);
        else if (last)
            base = std::move(exact); // a new file, with the case as written
        else
            return ERROR_PATH_NOT_FOUND;
    }
    if (trailingSlash && base.back() != '/')
        base += '/';
    if (base.size() >= PATH_MAX)
        return ERROR_FILENAME_EXCED_RANGE;
    native = std::move(base);
    return NO_ERROR;
}

/* ---- the way back: native names in the BBS's form ---------------------------------- */

namespace {

/* The components of an absolute native name; "." and empty ones dropped. False when a
 * component is "..", which only the file system can resolve. */
bool NativeComponents(std::string_view native, std::vector<std::string_view> &comps)
{
    comps.clear();
    size_t pos = 0;
    while (pos <= native.size()) {
        size_t end = native.find('/', pos);
        if (end == std::string_view::npos)
            end = native.size();
        std::string_view c = native.substr(pos, end - pos);
        if (c == "..")
            return false;
        if (!c.empty() && c != ".")
            comps.push_back(c);
        pos = end + 1;
    }
    return true;
}

std::string RealPath(const std::string &p)
{
    std::unique_ptr<char, decltype(&std::free)> real(realpath(p.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

/* The real path of a file that may not exist yet: that of its directory, and its name. */
std::string RealPathOfFile(const std::string &p)
{
    std::string real = RealPath(p);
    if (!real.empty())
        return real;
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash + 1 == p.size())
        return {};
    std::string dir = RealPath(slash == 0 ? std::string("/") : p.substr(0, slash));
    if (dir.empty())
        return {};
    return Join(dir, std::string_view(p).substr(slash + 1));
}

/* The letter of the drive that covers comps best under the roots given, and in *used the
 * number of components its root takes; -1 when none covers them. */
int CoveringDrive(const std::vector<std::string_view> &comps,
                  const std::array<std::string, 26> &roots, size_t *used)
{
    int best = -1;
    size_t bestUsed = 0;
    std::vector<std::string_view> rootComps;
    for (size_t d = 0; d < roots.size(); ++d) {
        if (roots[d].empty() || roots[d].front() != '/' || !NativeComponents(roots[d], rootComps))
            continue;
        if (rootComps.size() > comps.size() || (best >= 0 && rootComps.size() <= bestUsed))
            continue;
        if (std::equal(rootComps.begin(), rootComps.end(), comps.begin())) {
            best = static_cast<int>(d);
            bestUsed = rootComps.size();
        }
    }
    *used = bestUsed;
    return best;
}

APIRET BuildDriveName(int drive, const std::vector<std::string_view> &comps, size_t used,
                      std::string &name)
{
    std::string out(1, static_cast<char>('A' + drive));
    out += ":\\";
    for (size_t i = used; i < comps.size(); ++i) {
        if (comps[i].find('\\') != std::string_view::npos)
            return ERROR_INVALID_NAME;
        if (i > used)
            out += '\\';
        out += comps[i];
    }
    name = std::move(out);
    return NO_ERROR;
}

} // namespace

APIRET DriveName(std::string_view native, std::string &name)
{
    if (native.empty())
        return ERROR_INVALID_NAME;
    if (native.size() >= 2 && native[1] == ':' && IsDriveLetter(native[0])) {
        std::string out(native);
        std::replace(out.begin(), out.end(), '/', '\\');
        name = std::move(out);
        return NO_ERROR;
    }
    if (native.front() != '/')
        return ERROR_INVALID_NAME;

    const std::array<std::string, 26> roots = TheDriveMap().Named();
    std::string text(native);
    std::vector<std::string_view> comps;
    if (!NativeComponents(text, comps)) {
        text = RealPath(text);
        if (text.empty())
            return ERROR_PATH_NOT_FOUND;
        NativeComponents(text, comps);
    }
    size_t used = 0;
    int drive = CoveringDrive(comps, roots, &used);
    if (drive < 0) {
        std::array<std::string, 26> realRoots;
        for (size_t d = 0; d < roots.size(); ++d)
            if (!roots[d].empty())
                realRoots[d] = RealPath(roots[d]);
        text = RealPathOfFile(text);
        if (text.empty() || !NativeComponents(text, comps))
            return ERROR_PATH_NOT_FOUND;
        drive = CoveringDrive(comps, realRoots, &used);
        if (drive < 0)
            return ERROR_PATH_NOT_FOUND;
    }
    return BuildDriveName(drive, comps, used, name);
}

} // namespace pm

extern "C" APIRET APIENTRY DosQueryDriveName(PCSZ pszNative, PSZ pszName, ULONG cbName)
{
    if (pszNative == nullptr || pszName == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string name;
    if (APIRET rc = pm::DriveName(pszNative, name))
        return rc;
    if (name.size() + 1 > cbName)
        return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pszName, name.c_str(), name.size() + 1);
    return NO_ERROR;
}
