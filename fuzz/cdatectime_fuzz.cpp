// CdateCtime on any header date text: it writes nothing outside the date and time, the month
// is one of the twelve or none, and the date texts this program writes read back exactly.
#include "compose/message.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    in = in.c_str();
    struct {
        CDATE cd;
        CTIME ct;
        unsigned char guard[8];
    } r;
    std::memset(&r, 0xA5, sizeof r);
    CdateCtime(in.data(), &r.cd, &r.ct);
    for (unsigned char g : r.guard)
        if (g != 0xA5)
            __builtin_trap();
    if (r.cd.month > 12 || r.ct.ucReserved != 0)
        __builtin_trap();

    // A date in the written form, its numbers taken from the input.
    if (size >= 6) {
        static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        int d = data[0] % 32, m = data[1] % 12, y = data[2] % 100, h = data[3] % 24,
            mi = data[4] % 60, s = data[5] % 60;
        char text[MSG_CCHDATETEXT];
        std::snprintf(text, sizeof text, "%02d %3s %02d  %02d:%02d:%02d", d, months[m], y, h, mi, s);
        CDATE cd = {};
        CTIME ct = {};
        CdateCtime(text, &cd, &ct);
        if (cd.day != d || cd.month != m + 1 || cd.year != y || ct.hours != h || ct.minutes != mi ||
            ct.seconds != s)
            __builtin_trap();
    }
    return 0;
}
