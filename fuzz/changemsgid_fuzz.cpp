// ChangeMSGID on any text and serial: the text keeps its length, and only the last nine
// characters of a MSGID value longer than eight, and the line end after it, change.
#include "msgbase/readwrite.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    XIDX x;
    std::memset(&x, 0, sizeof x);
    if (size >= 4) {
        std::memcpy(&x.msgidserialno, data, 4);
        data += 4, size -= 4;
    }
    std::vector<char> buf(data, data + size);
    buf.push_back('\0');
    std::vector<char> before = buf;
    ChangeMSGID(buf.data(), x);
    if (std::strlen(buf.data()) != std::strlen(before.data()))
        __builtin_trap();

    const char *marker = std::strstr(before.data(), "\x01MSGID: ");
    size_t from = buf.size(), to = buf.size();
    if (marker != nullptr) {
        size_t value = size_t(marker - before.data()) + 8;
        size_t end = value + std::strcspn(before.data() + value, "\r\n");
        if (end - value > 8) {
            from = end - 9, to = end;
            char want[16];
            std::snprintf(want, sizeof want, " %08x", unsigned(x.msgidserialno));
            if (std::memcmp(buf.data() + from, want, 9) != 0)
                __builtin_trap();
            if (before[end] != '\0' && buf[end] != '\r')
                __builtin_trap();
        }
    }
    for (size_t i = 0; i < buf.size(); i++)
        if ((i < from || i > to) && buf[i] != before[i])
            __builtin_trap();
    return 0;
}
