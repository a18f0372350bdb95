/*
 * Converts between code page 850 and UTF-8 and prepares text for JSON or a terminal. TerminalText
 * escapes before it converts, since EscapeControls works on single CP850 bytes. JsonString expects
 * text that is UTF-8 already.
 */
#include "tools/tvmsg/text.h"
#include "pm/win/cp850.h"

#include <cstdio>

namespace tvmsg {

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
            // Bytes from 0x80 up take the other branch unchanged, as parts of UTF-8 sequences.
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

std::string EscapeControls(std::string_view cp850)
{
    std::string out;
    out.reserve(cp850.size());
    for (unsigned char c : cp850) {
        if (c == '\t' || c == '\n' || (c >= 0x20 && c != 0x7F)) {
            out += static_cast<char>(c);
        } else {
            out += '^';
            // Escape, 0x1B, plus '@', 0x40, is 0x5B: it shows as ^[.
            out += static_cast<char>(c == 0x7F ? '?' : c + '@');
        }
    }
    return out;
}

std::string TerminalText(std::string_view cp850)
{
    return Cp850ToUtf8(EscapeControls(cp850));
}

} // namespace tvmsg
