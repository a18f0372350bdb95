// The area definitions parser: the keyword rules, the limits of the caller's array and of a
// line, blocks that name no area, and a definitions file written by the BBS generator.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pm/os2.h"
#include "bbscfg/cfg.h"
#include "tests/kit/testkit.h"

namespace {

// The caller's array, exactly as large as the parser may use, so a write past it is caught
// by the address sanitizer; the strings are freed with the entries.
struct Areas {
    // The closing parentheses zero the entries. The destructor hands over the whole array and not
    // just the counted part, and IsZero recognises untouched entries by their being zero.
    std::unique_ptr<AREADEF[]> pa{new AREADEF[CFG_MAXAREAS]()};
    ULONG count = 0;
    ~Areas() { FreeAreaNames(pa.get(), CFG_MAXAREAS); }
    const AREADEF &operator[](size_t i) const { return pa[i]; }
};

class AreaFile : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testkit::TempDir("cfg"); }
    void TearDown() override { testkit::RemoveTree(dir_); }

    // Reads text as the definitions file through an open handle, as the area list does.
    void Read(const std::string &text, Areas &areas)
    {
        std::string path = dir_ + "/Message_Areas";
        // Binary mode lets CR, LF and zero bytes reach the parser as written. The stream is a
        // temporary, so the file is closed at the end of this statement and complete before it is
        // opened again.
        std::ofstream(path, std::ios::binary) << text;
        HFILE hf = NULLHANDLE;
        ULONG action = 0;
        // A failed assertion leaves just this helper; the calling test goes on and then sees a
        // count of 0.
        ASSERT_EQ(DosOpen(path.c_str(), &hf, &action, 0, FILE_NORMAL,
                          OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                          OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr),
                  NO_ERROR);
        EXPECT_EQ(ReadAreaNames(hf, areas.pa.get(), &areas.count), 0u);
        // The handle is the caller's: still open.
        EXPECT_EQ(DosClose(hf), NO_ERROR);
    }

    std::string dir_;
};

// Lets a field be compared and printed even if it is null, and keeps null apart from an empty
// text.
std::string Str(PSZ psz) { return psz ? std::string(psz) : std::string("<null>"); }

bool IsZero(const AREADEF &a)
{
    // The bytes are compared, padding included. Static storage and the zeroed array both start
    // with zero padding, so an entry nobody wrote to compares equal.
    static const AREADEF zero{};
    return std::memcmp(&a, &zero, sizeof a) == 0;
}

// What area 0 must hold; a null text expects a null field.
struct ParseCase {
    // The tail of each case is matched by position: name, number, flags, description, path,
    // address, origin.
    const char *what;
    std::string text;
    ULONG count;
    const char *name;
    USHORT number;
    ULONG flags;
    const char *desc;
    const char *path;
    const char *address;
    const char *origin;
};

// Some cases rest on small steps: 65535 fits the number and 65536 does not, so the first value
// stays; 12abc gives 12; -1 starts with no digit and leaves 0. The text with a zero byte is put
// together from parts, because a literal converted to a string would end at that byte.
const ParseCase kParseCases[] = {
    {"example block",
     "NAME LOCAL.TEST\r\nNUMBER 12\r\nDESC Test area for local messages\r\n"
     "PATH D:\\BBS\\MSG\\LOCAL\r\nFLAGS 1\r\nAREAEND\r\n",
     1, "LOCAL.TEST", 12, 1, "Test area for local messages", "D:\\BBS\\MSG\\LOCAL", nullptr,
     nullptr},
    {"block without AREAEND at the end is not counted",
     "NAME A\nAREAEND\nNAME B\nNUMBER 2\n", 1, "A", 0, 0, nullptr, nullptr, nullptr, nullptr},
    {"empty file", "", 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
    {"only line ends", "\r\n\r\n\n\r\r", 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
    {"leading empty lines, CR only, last line without end",
     "\n\n\r\n\rNAME A\rNUMBER 3\rAREAEND", 1, "A", 3, 0, nullptr, nullptr, nullptr, nullptr},
    {"DESC keeps inner and trailing blanks", "NAME A\nDESC    two  words \t \nAREAEND\n", 1,
     "A", 0, 0, "two  words \t ", nullptr, nullptr, nullptr},
    {"NAME stores its first word", "NAME FIRST SECOND\nAREAEND\n", 1, "FIRST", 0, 0, nullptr,
     nullptr, nullptr, nullptr},
    {"ADDRESS is cut at the domain, later words dropped",
     "NAME A\nADDRESS 2:240/5.1@fidonet and more\nAREAEND\n", 1, "A", 0, 0, nullptr, nullptr,
     "2:240/5.1", nullptr},
    {"keywords are case-sensitive", "number 5\ndesc x\nName B\nNAME A\nAREAEND\n", 1, "A", 0,
     0, nullptr, nullptr, nullptr, nullptr},
    {"FLAGS that is not a number leaves the value", "NAME A\nFLAGS 5\nFLAGS abc\nAREAEND\n", 1,
     "A", 0, 5, nullptr, nullptr, nullptr, nullptr},
    {"the second NAME wins", "NAME A\nNAME B\nAREAEND\n", 1, "B", 0, 0, nullptr, nullptr,
     nullptr, nullptr},
    {"blanks and tabs around keyword and value", " \tNAME\tA\t\n  AREAEND  \n", 1, "A", 0, 0,
     nullptr, nullptr, nullptr, nullptr},
    {"unknown keywords are skipped", "MAXMSGS 500\nNAME A\nORIGIN  My BBS\nAREAEND\n", 1, "A",
     0, 0, nullptr, nullptr, nullptr, "My BBS"},
    {"a keyword without value changes nothing", "NAME A\nDESC\nDESC x\nDESC   \nAREAEND\n", 1,
     "A", 0, 0, "x", nullptr, nullptr, nullptr},
    {"numbers at and past their width", "NAME A\nNUMBER 65535\nNUMBER 65536\n"
     "FLAGS 4294967295\nFLAGS 4294967296\nAREAEND\n",
     1, "A", 65535, 4294967295u, nullptr, nullptr, nullptr, nullptr},
    {"digits are read as far as they go", "NAME A\nNUMBER 12abc\nFLAGS -1\nAREAEND\n", 1, "A",
     12, 0, nullptr, nullptr, nullptr, nullptr},
    {"a zero byte ends the text", std::string("NAME A\nAREAEND\n") + '\0' + "NAME B\nAREAEND\n", 1,
     "A", 0, 0, nullptr, nullptr, nullptr, nullptr},
    // The fault left open: an unnamed block must not become an area, nor leave its values
    // to the next one.
    {"a block without NAME is skipped", "NUMBER 1\nDESC orphan\nAREAEND\nNAME B\nAREAEND\n", 1,
     "B", 0, 0, nullptr, nullptr, nullptr, nullptr},
    {"a NAME without value names nothing", "NAME\nAREAEND\nNAME B\nNUMBER 7\nAREAEND\n", 1,
     "B", 7, 0, nullptr, nullptr, nullptr, nullptr},
};

TEST_F(AreaFile, KeywordRules)
{
    for (const auto &c : kParseCases) {
        SCOPED_TRACE(c.what);
        Areas areas;
        Read(c.text, areas);
        // Stops at a wrong count, because the checks below would then look at the wrong entry.
        ASSERT_EQ(areas.count, c.count);
        // Entries from the count on stay as the caller gave them.
        EXPECT_TRUE(IsZero(areas[c.count]));
        if (c.count == 0)
            continue;
        const AREADEF &a = areas[0];
        // The entries are found by their index in the array; the parser does not chain them.
        EXPECT_EQ(a.nextAreadef, nullptr);
        EXPECT_EQ(Str(a.Name), Str((PSZ)c.name));
        EXPECT_EQ(a.Number, c.number);
        EXPECT_EQ(a.Flags, c.flags);
        EXPECT_EQ(Str(a.Description), Str((PSZ)c.desc));
        EXPECT_EQ(Str(a.Path), Str((PSZ)c.path));
        EXPECT_EQ(Str(a.Address), Str((PSZ)c.address));
        EXPECT_EQ(Str(a.Origin), Str((PSZ)c.origin));
    }
}

TEST_F(AreaFile, EveryNumericKeywordHasItsOwnField)
{
    Areas areas;
    // Each keyword gets a value that is its place in the list below plus 1, so two fields that are
    // mixed up show at once. NUMBER lies outside this run with 99.
    Read("NAME A\nNUMBER 99\nFLAGS 1\nSFLAGS1 2\nSFLAGS2 3\nWFLAGS1 4\nWFLAGS2 5\n"
         "RFLAGS1 6\nRFLAGS2 7\nSSEC1 8\nSSEC2 9\nWSEC1 10\nWSEC2 11\nRSEC1 12\nRSEC2 13\n"
         "FORCETO Sysop  Name\nAREAEND\n",
         areas);
    ASSERT_EQ(areas.count, 1u);
    const AREADEF &a = areas[0];
    EXPECT_EQ(a.Number, 99);
    // Must stay in the order of the keywords in the text above, since the loop expects 1 to 13 in
    // turn.
    const ULONG got[] = {a.Flags,   a.SFlags1, a.SFlags2, a.WFlags1, a.WFlags2,
                         a.RFlags1, a.RFlags2, a.SSec1,   a.SSec2,   a.WSec1,
                         a.WSec2,   a.RSec1,   a.RSec2};
    for (ULONG i = 0; i < sizeof got / sizeof got[0]; i++)
        EXPECT_EQ(got[i], i + 1) << "field " << i;
    // Both blanks are kept: like DESC, this field takes the rest of the line, while NAME stops at
    // its first word.
    EXPECT_EQ(Str(a.ForceTo), "Sysop  Name");
}

TEST_F(AreaFile, AreasBeyondTheArrayAreIgnored)
{
    std::string text;
    // Two blocks more than the array holds. The remainder keeps the number within the 16 bits of
    // the field, whatever the limit is.
    for (int i = 1; i <= CFG_MAXAREAS + 2; i++)
        text += "NAME A" + std::to_string(i) + "\r\nNUMBER " + std::to_string(i % 65536) +
                "\r\nAREAEND\r\n";
    Areas areas;
    Read(text, areas);
    ASSERT_EQ(areas.count, ULONG(CFG_MAXAREAS));
    // The last entry must hold the last area that fitted and not one of the two behind it.
    EXPECT_EQ(Str(areas[CFG_MAXAREAS - 1].Name), "A" + std::to_string(CFG_MAXAREAS));
    EXPECT_EQ(areas[CFG_MAXAREAS - 1].Number, CFG_MAXAREAS);
}

TEST_F(AreaFile, OverlongLinesAreCutAndTheNextLineStillCounts)
{
    Areas areas;
    Read("DESC " + std::string(400, 'x') + "\nNAME " + std::string(300, 'n') +
             "\nORIGIN o\nAREAEND\n",
         areas);
    ASSERT_EQ(areas.count, 1u);
    // The keyword and its blank take 5 characters of the line limit, for DESC and NAME alike. The
    // cut-off rest is dropped and not read as a line of its own, and ORIGIN shows that reading
    // goes on properly after it.
    EXPECT_EQ(Str(areas[0].Description), std::string(CFG_CCHMAXLINE - 5, 'x'));
    EXPECT_EQ(Str(areas[0].Name), std::string(CFG_CCHMAXLINE - 5, 'n'));
    EXPECT_EQ(Str(areas[0].Origin), "o");
}

TEST(AreaNames, UnreadableHandleYieldsNoAreas)
{
    Areas areas;
    // The return value is 0 here just as after a good read, so the count is what tells a caller
    // that there are no areas.
    EXPECT_EQ(ReadAreaNames(HFILE(0x7fff0001), areas.pa.get(), &areas.count), 0u);
    EXPECT_EQ(areas.count, 0u);
    EXPECT_TRUE(IsZero(areas[0]));
}

// ---- a definitions file written by the generator -----------------------------------

// The manifest's area definitions as plain lines: field name, then the value in hex (CP850
// bytes) or "-" for null, or the number.
const char kFlatten[] = R"(import json, sys
m = json.load(open(sys.argv[1], encoding="utf-8"))
with open(sys.argv[2], "w") as out:
    for a in m["areas"]:
        out.write("A\n")
        for k, v in a["areadef"].items():
            if v is None:
                out.write("%s S -\n" % k)
            elif isinstance(v, str):
                out.write("%s S %s\n" % (k, v.encode("cp850").hex()))
            else:
                out.write("%s N %d\n" % (k, v))
)";

std::string Unhex(const std::string &h)
{
    std::string s;
    // Takes two digits at a time, so 4142 becomes AB. An empty value gives an empty text.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

// The value of one AREADEF field by the name the manifest uses.
bool FieldOf(const AREADEF &a, const std::string &k, std::string &text, ULONG &num)
{
    // Tables of member pointers turn the manifest's names into fields. A hit sets either text or
    // num and leaves the other alone; a name in neither table gives false, so a field added to the
    // manifest makes the test fail instead of being skipped.
    struct { const char *name; PSZ AREADEF::*field; } strs[] = {
        {"Path", &AREADEF::Path},       {"Address", &AREADEF::Address},
        {"ForceTo", &AREADEF::ForceTo}, {"Name", &AREADEF::Name},
        {"Description", &AREADEF::Description}, {"Origin", &AREADEF::Origin}};
    struct { const char *name; ULONG AREADEF::*field; } nums[] = {
        {"Flags", &AREADEF::Flags},     {"SFlags1", &AREADEF::SFlags1},
        {"SFlags2", &AREADEF::SFlags2}, {"WFlags1", &AREADEF::WFlags1},
        {"WFlags2", &AREADEF::WFlags2}, {"RFlags1", &AREADEF::RFlags1},
        {"RFlags2", &AREADEF::RFlags2}, {"SSec1", &AREADEF::SSec1},
        {"SSec2", &AREADEF::SSec2},     {"WSec1", &AREADEF::WSec1},
        {"WSec2", &AREADEF::WSec2},     {"RSec1", &AREADEF::RSec1},
        {"RSec2", &AREADEF::RSec2}};
    for (auto &s : strs)
        if (k == s.name) {
            // The listing writes a null value as a dash, so a null field is given back in the same
            // form.
            text = a.*s.field ? a.*s.field : "-";
            return true;
        }
    for (auto &n : nums)
        if (k == n.name) {
            num = a.*n.field;
            return true;
        }
    // Handled apart from the table because this field is a USHORT and the table points at ULONG
    // members.
    if (k == "Number") {
        num = a.Number;
        return true;
    }
    return false;
}

TEST(GeneratedBbs, AreaDefinitionsMatchTheManifest)
{
    const char *env = std::getenv("TVREDIT_MKBBS");
    // An empty variable counts as unset, and the generator in the source tree is used.
    std::string mkbbs = env && *env ? env : TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py";
    std::string dir = testkit::TempDir("cfg-bbs");
    std::string bbs = dir + "/bbs", flatten = dir + "/flatten.py", listing = dir + "/areas.txt";
    std::ofstream(flatten) << kFlatten;
    // The fixed seed gives the same BBS on each run, and the definitions need no messages.
    std::string gen = "python3 '" + mkbbs + "' --out '" + bbs + "' --seed 5 --messages 0";
    ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
    std::string flat = "python3 '" + flatten + "' '" + bbs + "/mkbbs-manifest.json' '" +
                       listing + "'";
    ASSERT_EQ(std::system(flat.c_str()), 0) << flat;

    Areas areas;
    HFILE hf = NULLHANDLE;
    ULONG action = 0;
    // Named as the BBS writes it: the case-insensitive lookup finds System/Message_Areas.
    std::string file = bbs + "/SYSTEM\\Message_Areas";
    ASSERT_EQ(DosOpen(file.c_str(), &hf, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                      OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr),
              NO_ERROR);
    ReadAreaNames(hf, areas.pa.get(), &areas.count);
    DosClose(hf);

    std::ifstream in(listing);
    std::string line;
    // Stays -1 until the first area line; a field line before that is caught by the assertion in
    // the loop instead of reaching in front of the array.
    long index = -1;
    size_t fields = 0;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string key, kind, value;
        ls >> key >> kind >> value;
        if (key == "A") {
            index++;
            continue;
        }
        ASSERT_GE(index, 0);
        // Checked before the entry is used: a manifest with more areas than were parsed must fail
        // here and not compare empty entries.
        ASSERT_LT(ULONG(index), areas.count);
        SCOPED_TRACE("area " + std::to_string(index) + " " + key);
        std::string text;
        ULONG num = 0;
        ASSERT_TRUE(FieldOf(areas[index], key, text, num)) << "unknown field";
        if (kind == "S")
            EXPECT_EQ(text, value == "-" ? "-" : Unhex(value));
        else
            EXPECT_EQ(num, std::stoul(value));
        fields++;
    }
    // The loop only looks at areas the manifest has; this comparison also finds areas the parser
    // added on its own.
    EXPECT_EQ(ULONG(index + 1), areas.count);
    // Guards against a listing that is empty or cut short, which the loop would pass without a
    // check. FieldOf knows 20 names, so more than 100 fields take at least six areas.
    EXPECT_GT(fields, 100u);
    testkit::RemoveTree(dir);
}

} // namespace
