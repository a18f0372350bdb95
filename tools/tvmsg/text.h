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

/* The message text as the reader shows it: lines that start with 0x01 (kludges) and
 * SEEN-BY lines are dropped unless asked for. Lines end with line feeds, as read. This is
 * the tool's own small filter, not the reader window's display code. */
std::string ReaderViewText(std::string_view text, bool kludges, bool seenby);

/* The recipient address the reader takes from a REPLY kludge: the first run of digits,
 * ':', '/' and '.' after "\x01REPLY: "; empty when the text has no REPLY kludge. */
std::string ReplyAddress(std::string_view text);

/* A partial address (node, net/node, zone:net/node, each with an optional .point)
 * completed against the zone, net and node of the default address, the point defaulting
 * to 0: the reader's and the editor's completion. */
std::string CompleteAddress(std::string_view partial, std::string_view def);

} // namespace tvmsg

#endif
