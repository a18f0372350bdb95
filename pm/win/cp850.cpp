/* Code page 850 <-> Unicode. */
#include "pm/win/cp850.h"

#include <algorithm>
#include <array>
#include <utility>

namespace pm::cp850 {
namespace {

/* The upper half: 0x80 .. 0xFF. */
constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0, // F8
};

/* The upper half sorted by character, for the way back. */
using Reverse = std::array<std::pair<char32_t, unsigned char>, 128>;
// Built once, on the first call, and only read afterwards. Pairs sort by character first, so byte
// 0xFF, which stands for U+00A0, comes to the front.
const Reverse &ReverseTable()
{
    static const Reverse table = [] {
        Reverse t{};
        for (int i = 0; i < 128; i++)
            t[i] = {kHigh[i], static_cast<unsigned char>(0x80 + i)};
        std::sort(t.begin(), t.end());
        return t;
    }();
    return table;
}

// Three bytes are the most it writes, enough for characters up to U+FFFF; the highest in kHigh is
// U+25A0. U+2592 becomes E2 96 92.
void AppendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/* Decodes one UTF-8 sequence at s[i], advancing i; U+FFFD for a malformed one (which then
 * costs one byte). */
char32_t NextUtf8(std::string_view s, size_t &i)
{
    const unsigned char b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length; 0 means a stray continuation byte or a value of 0xF8 and
    // above. The caller must ensure i < s.size().
    int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. C3 A9 gives 3, then 3 << 6 | 0x29 = U+00E9.
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; k++) {
        const unsigned char cont = static_cast<unsigned char>(s[i + k]);
        if ((cont & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so what follows is decoded afresh: C3 41 gives U+FFFD
            // and then 'A'.
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (cont & 0x3F);
    }
    i += len;
    return c;
}

} // namespace

char32_t ToUnicode(unsigned char c)
{
    return c < 0x80 ? c : kHigh[c - 0x80];
}

unsigned char FromUnicode(char32_t c, unsigned char replacement)
{
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    const Reverse &t = ReverseTable();
    // Paired with byte 0, the key sorts before the entry for the same character, whose byte is at
    // least 0x80, so the search lands on that entry: U+00E9 finds 0x82.
    auto it = std::lower_bound(t.begin(), t.end(), std::make_pair(c, static_cast<unsigned char>(0)));
    // A character not in the table lands on the next higher one or on the end, hence both checks.
    return it != t.end() && it->first == c ? it->second : replacement;
}

std::string ToUtf8(std::string_view cp850)
{
    std::string out;
    // A lower bound only: bytes from 0x80 up take two or three bytes in UTF-8.
    out.reserve(cp850.size());
    for (char ch : cp850)
        AppendUtf8(out, ToUnicode(static_cast<unsigned char>(ch)));
    return out;
}

std::string FromUtf8(std::string_view utf8, unsigned char replacement)
{
    std::string out;
    out.reserve(utf8.size());
    // NextUtf8 moves i by at least one byte, which ends the loop. Its U+FFFD is not in the table
    // and so becomes the replacement; a text cut off after E2 96 gives two of them.
    for (size_t i = 0; i < utf8.size();)
        out += static_cast<char>(FromUnicode(NextUtf8(utf8, i), replacement));
    return out;
}

} // namespace pm::cp850
