// Quoting and forwarding: initials, the prefix of a line, defused control lines, how a
// quote looks and wraps, and a message of the writer shown, quoted and forwarded.
#include "compose/quote.h"

#include "app/globals.h"
#include "compose/message.h"
#include "msgbase/readwrite.h"
#include "pm/dos/proc_internal.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Runs QuoteText on a private, writable, NUL-terminated copy of the text and the name. A null id
// is passed on as a null name, which gives the plain " > " prefix. The result is copied into a
// string before std::free releases it.
std::string Quote(std::string text, ULONG margin, const char *id)
{
    // The preset 99 makes sure that QuoteText itself writes the 0 expected with a null result.
    ULONG cb = 99;
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    std::string name = id ? id : "";
    PCHAR q = QuoteText(buf.data(), margin, id ? name.data() : nullptr, &cb);
    if (q == nullptr) {
        EXPECT_EQ(cb, 0u);
        return "(none)";
    }
    std::string out(q);
    EXPECT_EQ(cb, ULONG(out.size()));
    std::free(q);
    return out;
}

TEST(Quote, Initials)
{
    // max counts the initials without the terminator. Nothing from a '@', '%' or ':' on counts, so
    // "Hans Peter Meier@2:240/5832" is read as three words and max 2 gives "HP", while "@host"
    // leaves no word and gives an empty string.
    struct { const char *name; USHORT max; const char *want; } cases[] = {
        {"Hans Peter Meier", 2, "HP"},
        {"Meier", 2, "M"},
        {"Hans Peter Meier@2:240/5832", 2, "HP"},
        {"Hans Peter Meier%fido", 2, "HP"},
        {"  Carla   Mertens  ", 2, "CM"},
        {"hans meier", 2, "hm"},               // as they stand, no change of case
        {"Hans Peter Meier", 3, "HPM"},
        {"a:b c", 2, "a"},                      // everything from the ':' on is gone
        {"@host", 2, ""},
        {"", 2, ""},
        {"   ", 2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char id[8];
        // With the array full of 'X', a missing terminator would make the comparison run on into
        // the filler and fail.
        std::memset(id, 'X', sizeof id);
        std::string name = c.name;
        EXPECT_EQ(UId(id, c.max, name.data()), id);
        EXPECT_STREQ(id, c.want);
    }
    // Room for QUOTE_CCHUID initials and the terminator. A null name must still replace the old
    // "XX" by an empty string.
    char id[QUOTE_CCHUID + 1] = "XX";
    EXPECT_STREQ(UId(id, QUOTE_CCHUID, nullptr), "");
}

TEST(Quote, PrefixOfALineCutsTheOldPrefixOff)
{
    char uid[] = "CM";
    char qid[QUOTE_CCHID];
    std::string line = "> HM> x y";
    PSZ p = line.data();
    // QId gives the old initials with as many '>' as the old prefix holds, without the one for the
    // new level. "> HM>" holds two, hence "HM>>"; QuoteText then writes " HM>>> " for such a line.
    EXPECT_STREQ(QId(qid, uid, &p, FALSE), "HM>>");
    // The pointer moves on to the 'x' at index 6 and the blank at index 5 is overwritten, so a
    // line handed to QId must be writable and no longer reads as one string afterwards.
    EXPECT_EQ(p, line.data() + 6);
    EXPECT_EQ(line[5], '\0');                   // the old prefix ends before the text
    EXPECT_STREQ(p, "x y");

    std::string plain = "Hello> x";            // a word, then '>' with no '>' before: quoted
    p = plain.data();
    EXPECT_STREQ(QId(qid, uid, &p, FALSE), "Hello>");
    EXPECT_STREQ(p, "x");

    // Without an old prefix the caller's own initials come back with no '>', and neither pointer
    // nor text changes.
    std::string text = "No quote here";
    p = text.data();
    EXPECT_STREQ(QId(qid, uid, &p, FALSE), "CM");
    EXPECT_EQ(p, text.data());
    EXPECT_EQ(text, "No quote here");

    p = nullptr;
    // A pointer to a null line and a null pointer are both taken as a line without a prefix.
    EXPECT_STREQ(QId(qid, uid, &p, FALSE), "CM");
    EXPECT_STREQ(QId(qid, uid, nullptr, FALSE), "CM");
}

TEST(Quote, DefusesControlLines)
{
    // A tear line counts only behind a line break and with a blank right after exactly three
    // dashes: "---" alone, "----- " and " ---" stay. Two such lines in a row are both changed, so
    // the break that ends one also starts the next. The literal "a\x01" "b\x01" is split because
    // 'b' would otherwise be read as a further hex digit.
    struct { const char *in, *want; } cases[] = {
        {"\x01MSGID: 1:1/1 1\nHi\n--- T 1\n * Origin: O (1:1/1)\nSEEN-BY: 1/1\n\x01PATH: 1/1\n",
         "@MSGID: 1:1/1 1\nHi\n-+- T 1\n + Origin: O (1:1/1)\nSEEN+BY: 1/1\n@PATH: 1/1\n"},
        {"a\x01" "b\x01", "a@b@"},                          // every 0x01, not only at line starts
        {"--- T\n", "--- T\n"},                             // the first line is no control line
        {" * Origin: O\n", " * Origin: O\n"},
        {"SEEN-BY: 1\n", "SEEN-BY: 1\n"},
        {"x\n---\nx\n----- \nx\n ---\n", "x\n---\nx\n----- \nx\n ---\n"},
        {"x\n--- \n--- \n", "x\n-+- \n-+- \n"},
        {"x\n * Origin:x\n", "x\n * Origin:x\n"},           // no blank after the colon
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        std::string buf = c.in;
        // Each change puts one character in place of another, so the length stays and the text can
        // be changed in its own buffer.
        InvalidateKludgelines(buf.data());
        EXPECT_EQ(buf, c.want);
    }
    InvalidateKludgelines(nullptr);
}

// Words of nine letters, a..j: 99 characters with blanks that break after the sixth word at
// a width of 65 or 67.
const std::string kLong = "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff ggggggggg "
                          "hhhhhhhhh iiiiiiiii jjjjjjjjj";
// Six words and five blanks make 59 characters; a seventh word would need 69, more than either
// width.
const std::string kFirst6 = "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff";
// These 39 characters leave the line open: with " next line" behind them they make 49 and still
// fit into 65.
const std::string kLast4 = "ggggggggg hhhhhhhhh iiiiiiiii jjjjjjjjj";
const std::string k40a(40, 'a'), k40b(40, 'b'), k40c(40, 'c');

struct QuoteCase {
    const char *what;
    std::string in;
    const char *id;   // null: QuoteID off
    std::string want;
};

// The rest of a wrapped line stays open and the next source line joins it after a blank, as long
// as the prefix is the same; an empty line or another prefix closes it. That is why some results
// end without a line break. In the row with 25 '>' the buffer keeps 19 and the new level adds one,
// which makes 20. The long word keeps 18 letters and one '>', and the new level again adds one.
const QuoteCase kQuote[] = {
    {"unquoted line", "Hello world", "Carla Mertens", " CM> Hello world\n"},
    {"quoted line", " HM> earlier text", "Carla Mertens", " HM>> earlier text\n"},
    {"quoted without initials", ">> deep", "Carla Mertens", " >>> deep\n"},
    {"initials behind a '>'", "> HM> x", "Carla Mertens", " HM>>> x\n"},
    {"no ASCII letter", "J\x81rgen> text", "Carla Mertens", " CM> J\x81rgen> text\n"},
    {"lines that fit keep their breaks", k40a + "\n" + k40b + "\n" + k40c + "\n", "Carla Mertens",
     " CM> " + k40a + "\n CM> " + k40b + "\n CM> " + k40c + "\n"},
    {"a wrapped line flows on", kLong + "\nnext line", "Carla Mertens",
     " CM> " + kFirst6 + "\n CM> " + kLast4 + " next line"},
    {"blanks at the end of a wrapped line", kFirst6 + std::string(10, ' ') + "\nnext line",
     "Carla Mertens", " CM> " + kFirst6 + "\n CM> next line"},
    {"blanks in the last piece stay", kLong + "   \nnext line", "Carla Mertens",
     " CM> " + kFirst6 + "\n CM> " + kLast4 + "    next line"},
    {"one empty line", "A\n\nB", "Carla Mertens", " CM> A\n\n CM> B\n"},
    {"two empty lines", "A\n\n\nB", "Carla Mertens", " CM> A\n\n\n CM> B\n"},
    {"a blank line is an empty line", "A\n   \n \nB", "Carla Mertens", " CM> A\n\n\n CM> B\n"},
    {"leading empty line", "\nA", "Carla Mertens", "\n CM> A\n"},
    {"leading blanks dropped", "   A\n\t B", "Carla Mertens", " CM> A\n CM> \t B\n"},
    {"QuoteID off", "Hello\n\nWorld", nullptr, " > Hello\n\n > World\n"},
    {"QuoteID off, a paragraph after a wrapped one", kLong + "\n\nnext", nullptr,
     " > " + kFirst6 + "\n > " + kLast4 + "\n\n > next\n"},
    {"another prefix ends the open line", kLong + "\n HM> other", "Carla Mertens",
     " CM> " + kFirst6 + "\n CM> " + kLast4 + "\n HM>> other\n"},
    {"a word wider than the line", std::string(80, 'x') + "\nafter", "Carla Mertens",
     " CM> " + std::string(80, 'x') + "\n CM> after"},
    {"a wide word after an open line", kLong + "\n" + std::string(80, 'x'), "Carla Mertens",
     " CM> " + kFirst6 + "\n CM> " + kLast4 + "\n CM> " + std::string(80, 'x') + "\n"},
    {"a run of blanks at the break", "aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee fffffffff"
     "      ggggggggg", "Carla Mertens", " CM> " + kFirst6 + "\n CM> ggggggggg"},
    {"tear line", "text\n--- Tool 1.0", "Carla Mertens", " CM> text\n CM> -+- Tool 1.0\n"},
    {"kludge line", "\x01MSGID: 1:1/1 1\nHi", "Carla Mertens", " CM> @MSGID: 1:1/1 1\n CM> Hi\n"},
    {"a quoted empty line has no text", " HM> a\n HM>\n HM> b", "Carla Mertens",
     " HM>> a\n HM>> b\n"},
    // Prefixes longer than their 19-character buffers keep their '>', the initials give way.
    {"many '>'", std::string(25, '>') + " x", "Carla Mertens", " " + std::string(20, '>') + " x\n"},
    {"a long word before '>'", "Averyveryverylongwordforinitials> x", "Carla Mertens",
     " Averyveryverylongw>> x\n"},
    {"empty text", "", "Carla Mertens", "(none)"},
};

TEST(Quote, HowAQuoteLooksAndWraps)
{
    for (const auto &c : kQuote) {
        SCOPED_TRACE(c.what);
        // The margin includes the prefix: 70 leaves 65 characters behind " CM> " and 67 behind " >
        // ".
        EXPECT_EQ(Quote(c.in, 70, c.id), c.want);
    }
}

TEST(Quote, MarginsWithoutRoom)
{
    // No room at all: every line is written whole, on a line of its own.
    EXPECT_EQ(Quote("ab cd\nef", 3, "Carla Mertens"), " CM> ab cd\n CM> ef\n");
    // Like 3, a margin of 0 is smaller than the five characters of " CM> ". The blank in "ab cd"
    // is then not used as a break either.
    EXPECT_EQ(Quote("ab cd\nef", 0, "Carla Mertens"), " CM> ab cd\n CM> ef\n");
    // A margin beyond any line: nothing wraps.
    EXPECT_EQ(Quote(kLong + "\nx", 0x7FFFFFFF, "Carla Mertens"), " CM> " + kLong + "\n CM> x\n");
}

// Many short quoted lines with long prefixes make a quote far longer than twice its text.
TEST(Quote, TheQuoteBufferGrowsAsNeeded)
{
    std::string text;
    std::string want;
    // Each source line has 21 characters and becomes 24: a blank, 20 '>', a blank, the 'x' and the
    // line break. All lines together grow from 105,000 to 120,000 characters.
    for (int i = 0; i < 5000; i++) {
        text += std::string(19, '>') + "x\n";
        want += " " + std::string(20, '>') + " x\n";
    }
    EXPECT_EQ(Quote(text, 70, "Carla Mertens"), want);
    std::string shortLines;
    std::string wantShort;
    // Here two characters become seven, so the quote is three and a half times as long as its
    // text.
    for (int i = 0; i < 5000; i++)
        shortLines += "x\n", wantShort += " CM> x\n";
    EXPECT_EQ(Quote(shortLines, 70, "Carla Mertens"), wantShort);
}

// ---- a message of the writer, shown, quoted and forwarded -----------------------------

TEST(Quote, WrittenMessageShownQuotedAndForwarded)
{
    std::string dir = testkit::TempDir("quote");
    mkdir((dir + "/Message_Bases").c_str(), 0700);
    mkdir((dir + "/cfg").c_str(), 0700);
    mkdir((dir + "/run").c_str(), 0700);
    // Configuration and runtime directories lie in the temporary tree that RemoveTree deletes at
    // the end.
    setenv("TVREDIT_CONFIG_DIR", (dir + "/cfg").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    std::snprintf(SystemPath, sizeof SystemPath, "%s\\", dir.c_str());
    std::memset(&tvcfg, 0, sizeof tvcfg);
    char aka[] = "1:11/22.3";
    // The global configuration now points to a local array, so it must be cleared before this
    // function returns.
    tvcfg.aka[0] = aka;
    tvcfg.akacount = 1;

    char name[] = "ECHO", origin[] = "My BBS";
    USERRECORD area;
    std::memset(&area, 0, sizeof area);
    area.areadef.Name = name;
    area.areadef.Origin = origin;
    MSGRECORD msg;
    std::memset(&msg, 0, sizeof msg);
    msg.pArea = &area;
    msg.xmsg.fflags = MSGF_LOCAL;
    msg.xidx.msgidcrc = 0x11223344;
    msg.xidx.msgidserialno = 0x12345678;
    std::string body = "Hi Bob,\n\nthe answer is " + kLong + "\n\nAnn";
    // The MSGID of this answered message comes back as the REPLY kludge of the new one, which is
    // checked at the end.
    std::string answered = "\x01MSGID: 1:11/33.0 12345678\nHello\n";
    MSGFIELDS f = {body.data(), const_cast<PSZ>("Ann Sender"), const_cast<PSZ>("Bob Recipient"),
                   const_cast<PSZ>("05 Jan 03  09:07:03"), const_cast<PSZ>("Subject"),
                   const_cast<PSZ>("1:11/22.3"), const_cast<PSZ>("1:11/33.0")};
    ASSERT_EQ(WriteMessage(&msg, &f, reinterpret_cast<PBYTE>(answered.data())), ULONG(WMD_OK));

    PBYTE text = ReadMessageText(&area, &msg, nullptr);
    ASSERT_NE(text, nullptr);
    // The copy lets the library's buffer go at once, through FreeMessageText and not std::free.
    std::string raw(reinterpret_cast<char *>(text));
    FreeMessageText(text);
    // rfind with position 0 can match only at the start, so the MSGID kludge has to be the very
    // first thing stored.
    ASSERT_EQ(raw.rfind("\x01MSGID: 1:11/22.3 ", 0), 0u);

    // Shown: the header's sender, the answered message's address from the REPLY kludge,
    // the text without kludges.
    MSGVIEW v;
    GetMessageView(&area.areadef, &msg.xmsg, raw.c_str(), &v);
    EXPECT_STREQ(v.szFrom, "Ann Sender");
    EXPECT_STREQ(v.szFromAddr, "1:11/22.3");
    EXPECT_STREQ(v.szToAddr, "1:11/33.0");
    Settings.CtrlA = 0;
    Settings.SeenBy = 0;
    LONG cb = 0;
    PCHAR shown = FilterCopy(raw.c_str(), &cb);
    ASSERT_NE(shown, nullptr);
    const std::string trailer = "\n--- TavraED/v0.60/\n * Origin: My BBS (1:11/22.3)\n";
    EXPECT_EQ(std::string(shown), body + trailer);

    // Quoted as the reader shows it.
    ULONG cbQuote = 0;
    // "the answer is " takes 14 characters, and five words with their blanks bring the line to 63
    // of 65, so it breaks before the sixth. The other five words make 49 characters, and the empty
    // line then closes them.
    PCHAR quote = QuoteText(shown, 70, v.szFrom, &cbQuote);
    ASSERT_NE(quote, nullptr);
    EXPECT_EQ(std::string(quote),
              " AS> Hi Bob,\n\n AS> the answer is aaaaaaaaa bbbbbbbbb ccccccccc ddddddddd eeeeeeeee\n"
              " AS> fffffffff ggggggggg hhhhhhhhh iiiiiiiii jjjjjjjjj\n\n AS> Ann\n"
              " AS> -+- TavraED/v0.60/\n AS> + Origin: My BBS (1:11/22.3)\n");
    std::free(quote);
    std::free(shown);

    // Forwarded as stored: nothing hidden, nothing wrapped, the control lines defused.
    std::string forward = raw;
    // Only the copy is changed, because raw is still needed to build the expected text.
    InvalidateKludgelines(forward.data());
    std::string want = raw;
    // Each pass removes the 0x01 it found, which ends the loop.
    for (size_t at; (at = want.find('\x01')) != std::string::npos;)
        want[at] = '@';
    // The match begins at the line break, so the middle dash is two characters on and "---"
    // becomes "-+-".
    size_t tear = want.find("\n--- ");
    ASSERT_NE(tear, std::string::npos);
    want[tear + 2] = '+';
    // Offset 2 skips the line break and the blank and hits the '*'.
    want[want.find("\n * Origin: ") + 2] = '+';
    EXPECT_EQ(forward, want);
    EXPECT_NE(forward.find("@REPLY: 1:11/33.0 12345678\n@PID: TavraED/v0.60/\nHi Bob,"),
              std::string::npos);
    EXPECT_NE(forward.find("\n-+- TavraED/v0.60/\n + Origin: My BBS (1:11/22.3)\n"), std::string::npos);

    // Drops the pointer to the local aka before that array goes out of scope.
    std::memset(&tvcfg, 0, sizeof tvcfg);
    unsetenv("TVREDIT_CONFIG_DIR");
    testkit::RemoveTree(dir);
}

} // namespace
