// Make4D on any typed text against any default, and against itself as the editor calls it:
// the result is always a whole four-part address inside the caller's buffer, and completing
// a whole address changes nothing.
#include "compose/message.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool IsWhole(const char *buf, int n)
{
    long long z, a, b, c;
    int used = -1;
    if (n < 0 || n >= MSG_CCHADDRESS || std::strlen(buf) != size_t(n))
        return false;
    if (std::sscanf(buf, "%lld:%lld/%lld.%lld%n", &z, &a, &b, &c, &used) != 4 || used != n)
        return false;
    for (long long v : {z, a, b, c})
        if (v < INT_MIN || v > INT_MAX)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    in = in.c_str();
    size_t split = in.find('|');
    std::string typed = in.substr(0, split), adr = split == std::string::npos ? "" : in.substr(split + 1);
    typed.resize(std::min(typed.size(), size_t(MSG_CCHADDRESS - 1)));

    char buf[MSG_CCHADDRESS];
    std::snprintf(buf, sizeof buf, "%s", typed.c_str());
    int n = Make4D(buf, adr.data());
    if (!IsWhole(buf, n))
        __builtin_trap();
    std::string first = buf;
    if (Make4D(buf, buf) != n || first != buf)
        __builtin_trap();

    std::snprintf(buf, sizeof buf, "%s", typed.c_str());
    if (!IsWhole(buf, Make4D(buf, buf)))
        __builtin_trap();
    return 0;
}
