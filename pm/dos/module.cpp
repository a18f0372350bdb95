/* Modules: locating and loading the resource library. */
#include "pm/dos/module_internal.h"
#include "pm/env.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Loads resource files by module name and hands out counted handles to their bytes, which are read
// into memory in full. DosLoadModule upper-cases the name, returns the existing handle when that
// name is already loaded, and otherwise tries each language and directory until one file can be
// read. The table behind M() is shared by all calls and guarded by its one lock, which is not held
// while files are read. Every successful load adds one use, and the DosFreeModule that drops the
// last use discards the bytes.
struct Module {
    std::string name; /* upper case */
    std::string path;
    std::vector<char> bytes;
    unsigned uses = 0;
};

struct Modules {
    std::mutex lock;
    std::map<HMODULE, std::unique_ptr<Module>> loaded;
    // Counts up from 1 and is not lowered on unload, so a freed handle does not come to mean the
    // next module loaded.
    HMODULE next = 1;
};

Modules &M()
{
    // Built in static storage with placement new, so no destructor runs at exit and late callers
    // still find the lock and the table intact.
    alignas(Modules) static unsigned char storage[sizeof(Modules)];
    static Modules *m = ::new (static_cast<void *>(storage)) Modules;
    return *m;
}

// An unset variable and an empty one give the same result, which lets ModuleLanguage fall through
// to its next variable.
std::string FromEnv(const char *name)
{
    const char *v = std::getenv(name);
    return (v && *v) ? std::string(v) : std::string();
}

/* Reads a whole regular file; false when it cannot be opened or read. */
bool ReadFile(const std::string &path, std::vector<char> *out)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Opening a directory read-only succeeds, so the type is checked before reading.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::vector<char> bytes;
    char buf[65536];
    while (ok) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            bytes.insert(bytes.end(), buf, buf + n);
    }
    close(fd);
    // On failure *out keeps its old contents; an empty regular file still counts as read.
    if (ok)
        *out = std::move(bytes);
    return ok;
}

/* The directories searched, in order. */
std::vector<std::string> SearchDirs()
{
    std::vector<std::string> dirs;
    std::string env = FromEnv("TVREDIT_RESOURCE_PATH");
    // Empty parts are skipped: "/a::/b" gives "/a" and "/b", and an empty value adds nothing.
    for (std::size_t from = 0; from <= env.size();) {
        std::size_t colon = env.find(':', from);
        if (colon == std::string::npos)
            colon = env.size();
        if (colon > from)
            dirs.push_back(env.substr(from, colon - from));
        from = colon + 1;
    }
    std::string exe = pm::ExecutableDir();
    dirs.push_back(exe);
    dirs.push_back(exe + "/resources");
    dirs.push_back(pm::DataDir());
    return dirs;
}

void CopyFailName(PSZ failName, ULONG cbName, PCSZ name)
{
    if (!failName || cbName == 0)
        return;
    std::size_t n = name ? std::strlen(name) : 0;
    // Cut to fit with its terminator: "MISSING" with cbName 4 becomes "MIS". The check for 0 above
    // keeps cbName - 1 from wrapping.
    if (n > cbName - 1)
        n = cbName - 1;
    if (n)
        std::memcpy(failName, name, n);
    failName[n] = '\0';
}

// The name becomes part of a file name, so separators and ".." are refused to keep the lookup
// inside the searched directories.
bool PlainName(PCSZ name)
{
    return name && *name && !std::strchr(name, '/') && !std::strchr(name, '\\') &&
           !std::strstr(name, "..");
}

// Caller holds the lock, and the pointer is good only while the module stays loaded.
Module *Find(HMODULE h)
{
    auto it = M().loaded.find(h);
    return it == M().loaded.end() ? nullptr : it->second.get();
}

} // namespace

namespace pm {

std::string ModuleLanguage()
{
    std::string loc = FromEnv("LC_ALL");
    if (loc.empty())
        loc = FromEnv("LC_MESSAGES");
    if (loc.empty())
        loc = FromEnv("LANG");
    std::string lang;
    // Takes the letters before the first separator in lower case: "de_DE.UTF-8" gives "de", while
    // "C.UTF-8" gives "c" and so ends up as "en".
    for (char c : loc) {
        if (c == '_' || c == '.' || c == '@' || c == '-')
            break;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return "en"; // not a language code; never let it into a file name
        lang += static_cast<char>(c | 0x20);
    }
    if (lang.empty() || lang == "c" || lang == "posix")
        return "en";
    return lang;
}

std::string ModulePath(HMODULE hmod)
{
    std::lock_guard g(M().lock);
    Module *m = Find(hmod);
    return m ? m->path : std::string();
}

std::span<const char> ModuleBytes(HMODULE hmod)
{
    std::lock_guard g(M().lock);
    Module *m = Find(hmod);
    // The span outlives the lock. That works because the module sits behind a unique_ptr and its
    // bytes do not change once it is in the table, so loading others does not move them.
    return m ? std::span<const char>(m->bytes) : std::span<const char>();
}

} // namespace pm

extern "C" {

APIRET APIENTRY DosLoadModule(PSZ pszFailName, ULONG cbName, PCSZ pszName, PHMODULE phmod)
{
    if (!phmod)
        return ERROR_INVALID_PARAMETER;
    if (!PlainName(pszName)) {
        CopyFailName(pszFailName, cbName, pszName);
        return ERROR_INVALID_NAME;
    }
    std::string name;
    for (const char *p = pszName; *p; ++p)
        name += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
    {
        std::lock_guard g(M().lock);
        for (auto &[h, m] : M().loaded)
            if (m->name == name) {
                ++m->uses;
                *phmod = h;
                return NO_ERROR;
            }
    }

    auto mod = std::make_unique<Module>();
    mod->name = name;
    std::vector<std::string> dirs = SearchDirs();
    std::string lang = pm::ModuleLanguage();
    std::vector<std::string> langs{lang};
    if (lang != "en")
        langs.push_back("en");
    bool found = false;
    // Language is the outer loop, so a "de" file in the last directory wins over an "en" file in
    // the first.
    for (const std::string &l : langs) {
        for (const std::string &d : dirs) {
            std::string path = d + "/" + name + "." + l + ".rc";
            if (ReadFile(path, &mod->bytes)) {
                mod->path = std::move(path);
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    if (!found) {
        CopyFailName(pszFailName, cbName, pszName);
        return ERROR_MOD_NOT_FOUND;
    }

    // The lock was free during the file reads, so the name is looked up again; if it is there now,
    // this copy is dropped and the existing handle gains a use.
    std::lock_guard g(M().lock);
    for (auto &[h, m] : M().loaded) // another thread loaded it meanwhile
        if (m->name == name) {
            ++m->uses;
            *phmod = h;
            return NO_ERROR;
        }
    mod->uses = 1;
    HMODULE h = M().next++;
    M().loaded.emplace(h, std::move(mod));
    *phmod = h;
    return NO_ERROR;
}

APIRET APIENTRY DosFreeModule(HMODULE hmod)
{
    std::lock_guard g(M().lock);
    auto it = M().loaded.find(hmod);
    if (it == M().loaded.end())
        return ERROR_INVALID_HANDLE;
    if (--it->second->uses == 0)
        M().loaded.erase(it);
    return NO_ERROR;
}

APIRET APIENTRY DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pchName)
{
    std::lock_guard g(M().lock);
    Module *m = Find(hmod);
    if (!m)
        return ERROR_INVALID_HANDLE;
    // The terminator counts: a path of 9 characters needs cbName of at least 10. A null buffer
    // gets the same error.
    if (!pchName || m->path.size() + 1 > cbName)
        return ERROR_BUFFER_OVERFLOW;
    std::memcpy(pchName, m->path.c_str(), m->path.size() + 1);
    return NO_ERROR;
}

} // extern "C"
