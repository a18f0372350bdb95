// What the reader hides: kludge lines and SEEN-BY lines as the settings say, on small
// texts and on the messages of a generated BBS.
#include "compose/message.h"

#include "app/globals.h"
#include "msgbase/readwrite.h"
#include "pm/dos/dosmem.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FilterCase {
    const char *what;
    // True means shown, so a pair of false values hides both kinds of line.
    bool ctrlA, seenBy;   // shown
    std::string in, want;
};

const std::string kPlain = "Hello\n\nworld, no control lines\n";
// Kludges stand both before and behind the body, so hiding them has to work at both ends and
// around the SEEN-BY lines.
const std::string kEcho = "\x01MSGID: 2:240/1 1\n\x01PID: X\nText\n--- T\n * Origin: O (2:240/1)\n"
                          "SEEN-BY: 240/1 2\nSEEN-BY: 240/3\n\x01PATH: 240/1\n";

// Some literals are split after \x01 because a hexadecimal escape takes every hex digit that
// follows: "\x01A" would be the single character 0x1A. A SEEN-BY line is hidden only behind a line
// end, so of two at the very start the second goes and the first stays.
const FilterCase kFilter[] = {
    {"plain text, everything hidden", false, false, kPlain, kPlain},
    {"plain text, everything shown", true, true, kPlain, kPlain},
    {"plain text, kludges shown", true, false, kPlain, kPlain},
    {"plain text, SEEN-BY shown", false, true, kPlain, kPlain},
    {"kludges in the middle", false, false, "a\n\x01K1\n\x01K2\nb\n", "a\nb\n"},
    {"0x01 inside a line stays", false, false, "a \x01x\nb\x01\n", "a \x01x\nb\x01\n"},
    {"kludge without line end ends the text", false, false, "a\n\x01K", "a\n"},
    {"kludges at the start", false, false, "\x01" "A\n\x01" "B\nhi", "hi"},
    {"kludges only", false, false, "\x01" "A\n\x01" "B", ""},
    {"runs apart", false, false, "\x01" "A\nx\n\x01" "B\ny\n\x01" "C\n", "x\ny\n"},
    {"three SEEN-BY lines", false, false, "t\nSEEN-BY: 1\nSEEN-BY: 2\nSEEN-BY: 3\n", "t\n"},
    {"SEEN-BY as the first line stays", false, false, "SEEN-BY: 1\nSEEN-BY: 2\nx", "SEEN-BY: 1\nx"},
    {"SEEN-BY without line end", false, false, "t\nSEEN-BY: 1", "t\n"},
    {"SEEN-BY after an empty line", false, false, "\nSEEN-BY: 1\n", "\n"},
    {"not quite SEEN-BY", false, false, "t\nSEEN-BY 1\n SEEN-BY: 2\nseen-by: 3\n",
     "t\nSEEN-BY 1\n SEEN-BY: 2\nseen-by: 3\n"},
    // The kludge pass goes first: the SEEN-BY line it leaves in front is the first line.
    {"kludge before SEEN-BY", false, false, "\x01K\nSEEN-BY: 1\nx", "SEEN-BY: 1\nx"},
    {"echomail, everything hidden", false, false, kEcho, "Text\n--- T\n * Origin: O (2:240/1)\n"},
    {"echomail, everything shown", true, true, kEcho, kEcho},
    {"echomail, kludges shown", true, false, kEcho,
     "\x01MSGID: 2:240/1 1\n\x01PID: X\nText\n--- T\n * Origin: O (2:240/1)\n\x01PATH: 240/1\n"},
    {"echomail, SEEN-BY shown", false, true, kEcho,
     "Text\n--- T\n * Origin: O (2:240/1)\nSEEN-BY: 240/1 2\nSEEN-BY: 240/3\n"},
    {"empty text", false, false, "", ""},
};

void SetShown(bool ctrlA, bool seenBy)
{
    // Settings is global and outlives a test, so the tests here that change it set both flags back
    // to false.
    Settings.CtrlA = ctrlA;
    Settings.SeenBy = seenBy;
}

TEST(Filter, HidesLinesAsTheSettingsSay)
{
    for (const auto &c : kFilter) {
        SCOPED_TRACE(c.what);
        SetShown(c.ctrlA, c.seenBy);
        // Filter shortens the text in place, so it gets a writable copy of the case.
        std::string buf = c.in;
        LONG n = Filter(buf.data());
        // The string object keeps its old size, so the result is taken up to the new terminator.
        EXPECT_EQ(std::string(buf.c_str()), c.want);
        EXPECT_EQ(n, LONG(c.want.size()));
    }
    SetShown(false, false);
}

TEST(Filter, CopyLeavesTheRawTextForTheNextToggle)
{
    const std::string raw = kEcho;
    SetShown(false, false);
    LONG cb = -1;
    PCHAR hidden = FilterCopy(raw.c_str(), &cb);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(std::string(hidden, size_t(cb)), "Text\n--- T\n * Origin: O (2:240/1)\n");
    std::free(hidden);

    // The second call gets the same raw text; had the first one altered it, the hidden lines would
    // be missing here.
    SetShown(true, true);
    PCHAR shown = FilterCopy(raw.c_str(), &cb);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(std::string(shown, size_t(cb)), kEcho);
    std::free(shown);
    SetShown(false, false);

    // The length still holds the previous result, so this also shows that a null text resets it to
    // 0.
    EXPECT_EQ(FilterCopy(nullptr, &cb), nullptr);
    EXPECT_EQ(cb, 0);
}

// The BBS's own echomail: INTL, MSGID, PID, CHRS and TZUTC kludges, SEEN-BY and PATH lines
// behind the Origin line. Hidden, not one of them shows, and the visible text is exactly the
// raw text without them, in order.
TEST(Filter, GeneratedEchomailShowsNoControlLines)
{
    std::string dir = testkit::TempDir("filter");
    std::string gen = "python3 '" + std::string(std::getenv("TVREDIT_MKBBS")) + "' --out '" + dir +
                      "/bbs' --seed 3 --area-messages TAVRA.SUPPORT=30 > /dev/null";
    ASSERT_EQ(std::system(gen.c_str()), 0);
    std::string path = dir + "/bbs/Echo", name = "TAVRA.SUPPORT";
    std::string stem = path + "/" + name;
    PXMSG hdrs = nullptr;
    PXIDX idxs = nullptr;
    ULONG count = ReadAreaRecords(stem.data(), &hdrs, &idxs);
    ASSERT_EQ(count, 30u);

    USERRECORD area;
    std::memset(&area, 0, sizeof area);
    // The area record points into these local strings, which must stay alive and unchanged while
    // messages are read.
    area.areadef.Path = path.data();
    area.areadef.Name = name.data();
    SetShown(false, false);
    int seenBy = 0, kludges = 0;
    for (ULONG i = 0; i < count; i++) {
        SCOPED_TRACE(i + 1);
        MSGRECORD msg;
        std::memset(&msg, 0, sizeof msg);
        msg.xmsg = hdrs[i];
        msg.num = i + 1;
        PBYTE text = ReadMessageText(&area, &msg, nullptr);
        if (text == nullptr)
            continue;
        std::string raw(reinterpret_cast<char *>(text));
        FreeMessageText(text);

        std::string want, line;
        size_t pos = 0;
        // The expected text is built independently, line by line. Here "first" means the first raw
        // line, kludge or not, which agrees with Filter as long as visible text precedes the
        // SEEN-BY lines.
        for (bool first = true; pos < raw.size(); first = false) {
            size_t end = raw.find('\n', pos);
            // The line keeps its line end, and a last line without one takes the rest. It is never
            // empty, so line[0] is valid and pos always advances.
            line = raw.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
            pos += line.size();
            if (line[0] == '\x01')
                kludges++;
            else if (!first && line.rfind("SEEN-BY:", 0) == 0)
                seenBy++;
            else
                want += line;
        }
        LONG cb = 0;
        PCHAR shown = FilterCopy(raw.c_str(), &cb);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(std::string(shown), want);
        std::free(shown);
    }
    // Without these counts the comparison would also pass on messages that had nothing to hide.
    EXPECT_GT(seenBy, 0);
    EXPECT_GT(kludges, 0);
    // The record arrays are released with DosFreeMem, whereas the copies from FilterCopy go to
    // std::free.
    DosFreeMem(hdrs);
    DosFreeMem(idxs);
    testkit::RemoveTree(dir);
}

} // namespace
