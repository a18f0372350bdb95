/* tvprf: reads and changes profile files from the command line. The commands and exit
 * codes are those of its help text below. It is the layer's own profile tool: it asks the
 * profile files where a name lives, to tell the user when the profile it opened was found
 * damaged and kept aside. */
#include "pm/os2.h"
#include "pm/prf/profile_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

enum Exit { kDone = 0, kAbsent = 1, kUsage = 2, kFailed = 3 };

const char kUsageText[] =
    "usage: tvprf FILE list [APP]\n"
    "       tvprf FILE get APP KEY\n"
    "       tvprf FILE set APP KEY VALUE\n"
    "       tvprf FILE setdata APP KEY HEX\n"
    "       tvprf FILE delete APP [KEY]\n";

const char kHelpText[] =
    "\n"
    "Reads and changes the profile files of tvredit (TVREDSYS.INI, TVREDIT.INI,\n"
    "TVREDWIN.INI) from the shell.\n"
    "\n"
    "  list [APP]            the applications, or the keys of APP, one a line\n"
    "  get APP KEY           the value: a text without its terminating zero, any other\n"
    "                        value as hexadecimal bytes\n"
    "  set APP KEY VALUE     stores VALUE as a text, with its terminating zero\n"
    "  setdata APP KEY HEX   stores the bytes given in hexadecimal (\"\" stores an empty\n"
    "                        value)\n"
    "  delete APP [KEY]      deletes the key, or the whole application\n"
    "\n"
    "A bare FILE (TVREDSYS.INI) lives in the configuration directory, as for the program:\n"
    "$TVREDIT_CONFIG_DIR, else $XDG_CONFIG_HOME/tvredit, else ~/.config/tvredit. Every\n"
    "write replaces the file atomically. A profile found damaged is kept aside as\n"
    "FILE.corrupt-TIMESTAMP and read as empty, as the program does; tvprf says so on\n"
    "standard error, and list and get then exit with 3.\n"
    "\n"
    "Exit codes: 0 done, 1 no such entry, 2 wrong usage, 3 the profile cannot be opened\n"
    "or written, or was found damaged.\n";

int Usage()
{
    std::fputs(kUsageText, stderr);
    return kUsage;
}

/* The damaged copies of the profile at path that are kept aside beside it. */
std::set<std::string> KeptAside(const std::string &path)
{
    namespace fs = std::filesystem;
    std::set<std::string> names;
    if (path.empty())
        return names;
    const fs::path p(path);
    const std::string prefix = p.filename().string() + ".corrupt-";
    std::error_code ec;
    for (fs::directory_iterator it(p.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().rfind(prefix, 0) == 0)
            names.insert(it->path().string());
    return names;
}

/* The bytes of a query; false when the entry is absent. */
bool Query(HINI hini, PCSZ app, PCSZ key, std::vector<char> &bytes)
{
    ULONG size = 0;
    if (!PrfQueryProfileSize(hini, app, key, &size))
        return false;
    bytes.assign(size, '\0');
    ULONG got = size;
    if (!PrfQueryProfileData(hini, app, key, bytes.data(), &got))
        return false;
    bytes.resize(got);
    return true;
}

/* A value is shown as text when it is what PrfWriteProfileString stores: printable bytes
 * (code page 850 included) and one terminating zero. */
bool IsText(const std::vector<char> &v)
{
    if (v.empty() || v.back() != '\0')
        return false;
    for (size_t i = 0; i + 1 < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

bool ParseHex(std::string_view hex, std::vector<char> &out)
{
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0)
        return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

int List(HINI hini, PCSZ app)
{
    std::vector<char> names;
    if (!Query(hini, app, nullptr, names)) {
        if (!app)
            return kDone; // an empty profile has no applications
        std::fprintf(stderr, "tvprf: no application \"%s\"\n", app);
        return kAbsent;
    }
    for (const char *n = names.data(); n < names.data() + names.size() && *n; n += std::strlen(n) + 1)
        std::printf("%s\n", n);
    return kDone;
}

int Get(HINI hini, PCSZ app, PCSZ key)
{
    std::vector<char> value;
    if (!Query(hini, app, key, value)) {
        std::fprintf(stderr, "tvprf: no key \"%s\" in application \"%s\"\n", key, app);
        return kAbsent;
    }
    if (IsText(value)) {
        std::printf("%s\n", value.data());
    } else {
        for (char c : value)
            std::printf("%02x", static_cast<unsigned char>(c));
        std::printf("\n");
    }
    return kDone;
}

int Delete(HINI hini, PCSZ app, PCSZ key)
{
    ULONG size;
    if (!PrfQueryProfileSize(hini, app, key, &size)) {
        if (key)
            std::fprintf(stderr, "tvprf: no key \"%s\" in application \"%s\"\n", key, app);
        else
            std::fprintf(stderr, "tvprf: no application \"%s\"\n", app);
        return kAbsent;
    }
    return PrfWriteProfileData(hini, app, key, nullptr, 0) ? kDone : kFailed;
}

int Run(HINI hini, const std::string &file, const std::vector<std::string> &args)
{
    const std::string &cmd = args[0];
    const size_t n = args.size() - 1;
    auto written = [&](BOOL ok) {
        if (ok)
            return static_cast<int>(kDone);
        if (errno)
            std::fprintf(stderr, "tvprf: cannot write %s: %s\n", file.c_str(), std::strerror(errno));
        else
            std::fprintf(stderr, "tvprf: cannot write %s\n", file.c_str());
        return static_cast<int>(kFailed);
    };
    errno = 0;
    if (cmd == "list" && n <= 1)
        return List(hini, n == 1 ? args[1].c_str() : nullptr);
    if (cmd == "get" && n == 2)
        return Get(hini, args[1].c_str(), args[2].c_str());
    if (cmd == "set" && n == 3)
        return written(PrfWriteProfileString(hini, args[1].c_str(), args[2].c_str(), args[3].c_str()));
    if (cmd == "setdata" && n == 3) {
        std::vector<char> bytes;
        if (!ParseHex(args[3], bytes)) {
            std::fprintf(stderr, "tvprf: \"%s\" is not an even number of hex digits\n", args[3].c_str());
            return kUsage;
        }
        static char empty;
        return written(PrfWriteProfileData(hini, args[1].c_str(), args[2].c_str(),
                                           bytes.empty() ? &empty : bytes.data(),
                                           static_cast<ULONG>(bytes.size())));
    }
    if (cmd == "delete" && (n == 1 || n == 2))
        return Delete(hini, args[1].c_str(), n == 2 ? args[2].c_str() : nullptr);
    return Usage();
}

} // namespace

int main(int argc, char **argv)
{
    /* Only in the place of FILE: names and values may be any text, "--help" too. */
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsageText, stdout);
        std::fputs(kHelpText, stdout);
        return kDone;
    }
    if (argc < 3)
        return Usage();
    std::vector<std::string> args(argv + 2, argv + argc);
    for (size_t i = 1; i < args.size(); ++i) {
        // Names are stored as given; an empty one cannot be, and would read as a list.
        const bool isValue = (args[0] == "set" || args[0] == "setdata") && i == 3;
        if (!isValue && args[i].empty()) {
            std::fputs("tvprf: application and key names must not be empty\n", stderr);
            return kUsage;
        }
    }
    /* The profile files keep a damaged file aside and read it as empty; a script that
     * lists an empty profile must learn that it was not empty. */
    const std::string path = pm::ResolveProfileName(argv[1]);
    const std::set<std::string> asideBefore = KeptAside(path);
    HINI hini = PrfOpenProfile(NULLHANDLE, argv[1]);
    if (hini == NULLHANDLE) {
        std::fprintf(stderr, "tvprf: cannot open profile %s\n", argv[1]);
        return kFailed;
    }
    int rc = Run(hini, argv[1], args);
    PrfCloseProfile(hini);
    for (const std::string &aside : KeptAside(path)) {
        if (asideBefore.count(aside))
            continue;
        std::fflush(stdout);
        std::fprintf(stderr, "tvprf: %s was damaged: kept aside as %s, read as empty\n",
                     path.c_str(), aside.c_str());
        if (args[0] == "list" || args[0] == "get")
            rc = kFailed;
    }
    DosExit(EXIT_PROCESS, rc);
}
