// The area definitions parser on arbitrary bytes: it must stay inside the caller's array
// and inside each line, and every area it hands back must name its message base.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "pm/os2.h"
#include "bbscfg/cfg.h"

namespace {

// Trace lines look for the viewer's queue in the runtime directory: keep that lookup in a
// directory of our own.
void OwnRuntimeDir()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static std::string dir =
        (std::filesystem::temp_directory_path() / ("tvredit-fuzz-areanames-" +
                                                   std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(dir, ec); });
}

AREADEF aAreas[CFG_MAXAREAS];

bool IsZero(const AREADEF &a)
{
    static const AREADEF zero{};
    return std::memcmp(&a, &zero, sizeof a) == 0;
}

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    OwnRuntimeDir();
    ULONG cAreas = 0;
    ParseAreaNames(reinterpret_cast<const CHAR *>(data), static_cast<ULONG>(size), aAreas,
                   &cAreas);
    Check(cAreas <= CFG_MAXAREAS);
    for (ULONG i = 0; i < cAreas; i++) {
        const AREADEF &a = aAreas[i];
        Check(a.Name != nullptr && a.nextAreadef == nullptr);
        for (PSZ s : {a.Path, a.Address, a.ForceTo, a.Name, a.Description, a.Origin})
            Check(s == nullptr || std::strlen(s) <= CFG_CCHMAXLINE);
        Check(std::strpbrk(a.Name, " \t\r\n") == nullptr);
        Check(a.Address == nullptr || std::strchr(a.Address, '@') == nullptr);
    }
    if (cAreas < CFG_MAXAREAS)
        Check(IsZero(aAreas[cAreas]));
    FreeAreaNames(aAreas, cAreas);
    return 0;
}

