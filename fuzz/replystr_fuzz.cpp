// MakeReplyStr on any text: the value it returns lies inside the text and ends inside it.
#include "msgbase/readwrite.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> buf(data, data + size);
    buf.push_back('\0');
    std::vector<char> before = buf;
    PSZ value = MakeReplyStr(buf.data());
    if (value == nullptr) {
        if (buf != before || std::strstr(before.data(), "\x01MSGID: ") != nullptr)
            __builtin_trap();
        return 0;
    }
    const char *end = buf.data() + buf.size();
    if (value < buf.data() || value >= end)
        __builtin_trap();
    size_t cch = std::strlen(value);
    if (value + cch >= end || std::strpbrk(value, "\r\n") != nullptr || *value == ' ')
        __builtin_trap();
    // Only the line end after the value may have been cut.
    for (size_t i = 0; i < buf.size(); i++)
        if (buf[i] != before[i] && !(buf.data() + i == value + cch && buf[i] == '\0'))
            __builtin_trap();
    return 0;
}
