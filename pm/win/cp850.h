/* Code page 850, the system's text encoding, and Unicode: the conversion at the boundary to
 * the display toolkit's widgets. Layer-internal (C++). */
#ifndef PM_WIN_CP850_H
#define PM_WIN_CP850_H

#include <string>
#include <string_view>

namespace pm::cp850 {

/* The character a byte stands for. Bytes below 0x80 are ASCII (control characters
 * included, so line ends stay line ends); every byte has its own character, so text that
 * goes to a widget and back keeps every byte. */
char32_t ToUnicode(unsigned char c);

/* The byte for a character, or `replacement` when code page 850 cannot hold it. */
unsigned char FromUnicode(char32_t c, unsigned char replacement = '?');

/* Whole texts: code page 850 to UTF-8, and UTF-8 to code page 850 with `replacement` for
 * each character (or malformed sequence) that code page 850 cannot hold. */
std::string ToUtf8(std::string_view cp850);
std::string FromUtf8(std::string_view utf8, unsigned char replacement = '?');

} // namespace pm::cp850

#endif
