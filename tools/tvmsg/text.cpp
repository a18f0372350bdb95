#include "tools/tvmsg/text.h"
#include "pm/win/cp850.h"

#include <cstdio>
#include <cstdlib>

namespace tvmsg {

namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

/* Components of an address text read as far as its form goes, numbers with automatic
 * base as the reader reads them; the ones not present keep their values. */
void ReadComponents(std::string_view text, unsigned long *parts, int first, int count)
{
    std::string s(text);
    const char *p = s.c_str();
    static const char seps[] = {':', '/', '.'};
    for (int i = first; i < first + count; ++i) {
        if (i > first) {
            if (*p != seps[i - 1])
                return;
            ++p;
        }
        char *end = nullptr;
        unsigned long v = std::strtoul(p, &end, 0);
        if (end == p || *p == '-' || *p == '+' || *p == ' ')
            return;
        parts[i] = v & 0xFFFF;
        p = end;
    }
}

} // namespace

/* The layer's own conversion, so the tool shows and takes text exactly as the program's
 * windows do. */
std::string Cp850ToUtf8(std::string_view cp850)
{
    return pm::cp850::ToUtf8(cp850);
}

std::string Utf8ToCp850(std::string_view utf8)
{
    return pm::cp850::FromUtf8(utf8, '?');
}

std::string JsonString(std::string_view utf8)
{
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

std::string ReaderViewText(std::string_view text, bool kludges, bool seenby)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
        std::string_view line = text.substr(pos, end - pos);
        bool hide = (!kludges && StartsWith(line, "\x01")) ||
                    (!seenby && pos > 0 && StartsWith(line, "SEEN-BY:"));
        if (!hide)
            out += line;
        pos = end;
    }
    return out;
}

std::string ReplyAddress(std::string_view text)
{
    size_t at = text.find("\x01REPLY:");
    if (at == std::string_view::npos)
        return {};
    size_t p = at + 8;
    while (p < text.size() && !(text[p] >= '0' && text[p] <= '9'))
        ++p;
    size_t start = p;
    while (p < text.size() &&
           ((text[p] >= '0' && text[p] <= '9') || text[p] == ':' || text[p] == '/' || text[p] == '.'))
        ++p;
    return std::string(text.substr(start < text.size() ? start : text.size(),
                                   start < text.size() ? p - start : 0));
}

std::string CompleteAddress(std::string_view partial, std::string_view def)
{
    unsigned long parts[4] = {0, 0, 0, 0};
    ReadComponents(def, parts, 0, 3);
    parts[3] = 0;
    if (partial.find(':') != std::string_view::npos)
        ReadComponents(partial, parts, 0, 4);
    else if (partial.find('/') != std::string_view::npos)
        ReadComponents(partial, parts, 1, 3);
    else
        ReadComponents(partial, parts, 2, 2);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lu:%lu/%lu.%lu", parts[0], parts[1], parts[2], parts[3]);
    return buf;
}

} // namespace tvmsg
