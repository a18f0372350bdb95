/* Texts of tvmsg: the message base holds code page 850, the terminal and JSON want UTF-8. */
#ifndef TOOLS_TVMSG_TEXT_H
#define TOOLS_TVMSG_TEXT_H

#include <string>
#include <string_view>

namespace tvmsg {

/* CP850 bytes as UTF-8; control bytes stay as they are. */
std::string Cp850ToUtf8(std::string_view cp850);

/* UTF-8 as CP850 bytes; a character CP850 cannot hold, or a broken sequence, becomes '?'. */
std::string Utf8ToCp850(std::string_view utf8);

/* A JSON string literal (quotes included) of the UTF-8 text. */
std::string JsonString(std::string_view utf8);

/* The CP850 text with every control character but tab and line feed written as ^X (DEL as
 * ^?), as tvtrace shows them: subjects and texts come from the network, and an escape
 * sequence in them must not reach the terminal of the sysop who reads them. */
std::string EscapeControls(std::string_view cp850);

/* CP850 text for the terminal: controls escaped, then UTF-8. */
std::string TerminalText(std::string_view cp850);

} // namespace tvmsg

#endif
