// Filter on any text under each of the four display settings: it keeps whole lines only,
// in their order, shows no hidden line, and leaves a filtered text as it is.
#include "compose/message.h"

#include "app/globals.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// True when every line of part appears in whole in text, in the same order.
bool LinesInOrder(const std::string &part, const std::string &text)
{
    size_t at = 0;
    size_t pos = 0;
    while (pos < part.size()) {
        size_t end = part.find('\n', pos);
        std::string line = part.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
        pos += line.size();
        for (;;) {
            if (at >= text.size())
                return false;
            size_t lineEnd = text.find('\n', at);
            size_t len = (lineEnd == std::string::npos ? text.size() : lineEnd + 1) - at;
            bool same = text.compare(at, len, line) == 0;
            at += len;
            if (same)
                break;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string in(reinterpret_cast<const char *>(data), size);
    in = in.c_str();   // the text ends at its first zero byte
    for (int shown = 0; shown < 4; shown++) {
        Settings.CtrlA = shown & 1;
        Settings.SeenBy = (shown >> 1) & 1;
        std::string buf = in;
        LONG n = Filter(buf.data());
        std::string out = buf.c_str();
        if (n != LONG(out.size()) || !LinesInOrder(out, in))
            __builtin_trap();
        if (shown == 3 && out != in)
            __builtin_trap();
        if (!Settings.CtrlA && (out[0] == '\x01' || out.find("\n\x01") != std::string::npos))
            __builtin_trap();
        if (!Settings.SeenBy && out.find("\nSEEN-BY:") != std::string::npos)
            __builtin_trap();
        std::string again = out;
        if (Filter(again.data()) != n || again != out)
            __builtin_trap();
    }
    return 0;
}
