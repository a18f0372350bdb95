// The quote of any text at any margin, with and without initials: every line it writes is
// a quoted line, no control character survives, and the words of an unquoted text arrive
// in their order.
#include "compose/quote.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The words (runs of characters other than blank and line feed) of a text, one per line,
// leaving out those that hold a '>'.
std::string Words(const std::string &s)
{
    std::string w, word;
    for (size_t i = 0; i <= s.size(); i++) {
        if (i < s.size() && s[i] != ' ' && s[i] != '\n') {
            word += s[i];
            continue;
        }
        if (!word.empty() && word.find('>') == std::string::npos)
            w += word + '\n';
        word.clear();
    }
    return w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    ULONG margin = data[0];                 // 0..255: no room at all to no wrapping
    bool withId = data[1] & 1;
    std::string text(reinterpret_cast<const char *>(data) + 2, size - 2);
    text = text.c_str();
    std::string buf = text;
    char name[] = "Carla Mertens";
    ULONG cb = 0;
    PCHAR q = QuoteText(buf.data(), margin, withId ? name : nullptr, &cb);
    if (q == nullptr) {
        if (!text.empty() || cb != 0)
            __builtin_trap();
        return 0;
    }
    std::string out(q, cb);
    std::free(q);
    if (out.size() != std::strlen(out.c_str()) || out.find('\x01') != std::string::npos)
        __builtin_trap();
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        if (end > pos && (out[pos] != ' ' || out.find("> ", pos) > end))
            __builtin_trap();
        pos = end + 1;
    }
    // In a text without quotes every word arrives, in order, between the quote's prefixes.
    std::string defused = text;
    InvalidateKludgelines(defused.data());
    if (defused.find('>') == std::string::npos && Words(out) != Words(defused))
        __builtin_trap();
    return 0;
}
