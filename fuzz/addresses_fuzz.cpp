// The address scan on arbitrary bytes: at most the table's entries, each a whole token
// without whitespace and without its domain, the rest of the table untouched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "pm/os2.h"
#include "bbscfg/tvcfg.h"

namespace {

void OwnRuntimeDir()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    static std::string dir =
        (std::filesystem::temp_directory_path() / ("tvredit-fuzz-addresses-" +
                                                   std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    std::atexit([] { std::error_code ec; std::filesystem::remove_all(dir, ec); });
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
    TVCFG cfg{};
    // Half of the inputs start with addresses already in the table, as a second read would.
    if (size > 0 && data[0] & 1)
        ScanAddresses(&cfg, "1:2/3 4:5/6.7@net", 17);
    USHORT before = cfg.akacount;
    ULONG added = ScanAddresses(&cfg, reinterpret_cast<const CHAR *>(data),
                                static_cast<ULONG>(size));
    Check(cfg.akacount <= TVCFG_MAXAKA);
    Check(cfg.akacount == before + added);
    for (int i = 0; i < TVCFG_MAXAKA; i++) {
        if (i >= cfg.akacount) {
            Check(cfg.aka[i] == nullptr);
            continue;
        }
        const char *a = cfg.aka[i];
        Check(a != nullptr && *a != '\0');
        Check(std::strpbrk(a, " \t\r\n") == nullptr);
        const char *at = std::strchr(a, '@');
        Check(at == nullptr || at == a);
        Check(::memmem(data, size, a, std::strlen(a)) != nullptr || i < before);
    }
    ClearTavraCfg(&cfg);
    return 0;
}

