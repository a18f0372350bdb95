#include "tools/tvmsg/text.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace tvmsg {

namespace {

/* Unicode of the CP850 bytes 0x80 to 0xFF. */
constexpr std::array<char16_t, 128> kCp850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2,
    0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4,
    0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD,
    0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0,
    0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

void PutUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char Cp850Of(char32_t cp)
{
    if (cp < 0x80)
        return static_cast<char>(cp);
    for (size_t i = 0; i < kCp850High.size(); ++i)
        if (kCp850High[i] == cp)
            return static_cast<char>(0x80 + i);
    return '?';
}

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

std::string Cp850ToUtf8(std::string_view cp850)
{
    std::string out;
    out.reserve(cp850.size());
    for (unsigned char c : cp850) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            PutUtf8(out, kCp850High[c - 0x80]);
    }
    return out;
}

std::string Utf8ToCp850(std::string_view utf8)
{
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > utf8.size()) {
            out += '?';
            ++i;
            continue;
        }
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        out += ok ? Cp850Of(cp) : '?';
        i += ok ? len : 1;
    }
    return out;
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
