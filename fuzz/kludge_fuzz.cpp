// InvalidateKludgelines on any text: the length stays, only the defused characters change,
// and no control line is left behind a line feed.
#include "compose/quote.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    in = in.c_str();
    std::string buf = in;
    InvalidateKludgelines(buf.data());
    if (buf.size() != in.size())
        __builtin_trap();
    for (size_t i = 0; i < in.size(); i++) {
        if (buf[i] == in[i])
            continue;
        bool ok = (in[i] == '\x01' && buf[i] == '@') || ((in[i] == '-' || in[i] == '*') && buf[i] == '+');
        if (!ok)
            __builtin_trap();
    }
    if (buf.find('\x01') != std::string::npos || buf.find("\n--- ") != std::string::npos ||
        buf.find("\n * Origin: ") != std::string::npos || buf.find("\nSEEN-BY:") != std::string::npos)
        __builtin_trap();
    return 0;
}
