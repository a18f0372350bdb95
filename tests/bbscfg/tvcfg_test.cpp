// The BBS's own configuration: operator name and Origin at their fixed offsets, the address
// file's tokens, the failures and their texts, and a BBS written by the generator.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pm/os2.h"
#include "app/globals.h"
#include "bbscfg/tvcfg.h"
#include "tests/kit/testkit.h"

namespace {

const char kTraceQueue[] = "\\QUEUES\\PRINTF32";

// A BBS directory of its own per test, SystemPath pointing at it as start-up sets it, and
// the trace queue owned by the test so that the error reports can be read back.
class TavraCfg : public ::testing::Test {
protected:
    // The path variables and directories are set up before the first queue call and the first file
    // write, so whatever consults them finds paths private to this test.
    void SetUp() override
    {
        dir_ = testkit::TempDir("tvcfg");
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
        // The write helpers open their streams without a check, and std::ofstream does not create
        // directories, so a directory missing here would show up later as a missing file. The
        // single quotes keep a path with blanks in one piece.
        std::system(("mkdir -p '" + dir_ + "/run' '" + dir_ + "/cfg' '" + dir_ +
                     "/bbs/System'").c_str());
        ClearTavraCfg(&tvcfg);
        // The trailing backslash is needed because file names are appended directly, giving for
        // example "/bbs\BBS_Configuration".
        SetSystemPath(dir_ + "/bbs\\");
        ASSERT_EQ(DosCreateQueue(&hq_, QUE_FIFO, kTraceQueue), NO_ERROR);
    }
    void TearDown() override
    {
        DosCloseQueue(hq_);
        // The record is a global shared by all tests, so it is cleared on both sides of each one.
        ClearTavraCfg(&tvcfg);
        testkit::RemoveTree(dir_);
    }

    static void SetSystemPath(const std::string &p)
    {
        std::snprintf(SystemPath, sizeof SystemPath, "%s", p.c_str());
    }

    // A configuration file of 2048 bytes with the two texts at their offsets.
    void WriteConfig(const std::string &origin, const std::string &name, size_t size = 2048)
    {
        // The zero fill ends any text shorter than its field. The size must reach at least
        // TVCFG_ORIGIN_OFFSET, since std::string::replace throws when its position lies beyond the
        // end.
        std::string bytes(size, '\0');
        bytes.replace(TVCFG_ORIGIN_OFFSET, origin.size(), origin);
        if (size >= TVCFG_NAME_OFFSET + name.size())
            bytes.replace(TVCFG_NAME_OFFSET, name.size(), name);
        // A text that runs past the end makes replace lengthen the string; this cuts it back to
        // the requested size.
        bytes.resize(size);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before ReadTavraCfg opens it.
        std::ofstream(dir_ + "/bbs/BBS_Configuration", std::ios::binary) << bytes;
    }
    void WriteAddresses(const std::string &text)
    {
        // Inserting a std::string writes its full length, so the case with an embedded zero byte
        // reaches the disk whole.
        std::ofstream(dir_ + "/bbs/System/Addresses", std::ios::binary) << text;
    }

    // Every trace line sent so far.
    std::vector<std::string> Trace()
    {
        // Reading removes the entries from the queue, so a second call returns just the lines sent
        // since the first.
        std::vector<std::string> lines;
        for (;;) {
            REQUESTDATA req{};
            ULONG cb = 0;
            PVOID buf = nullptr;
            BYTE prio = 0;
            // With DCWW_NOWAIT an empty queue gives an error code instead of blocking, and that
            // ends the loop.
            if (DosReadQueue(hq_, &req, &cb, &buf, 0, DCWW_NOWAIT, &prio, 0) != NO_ERROR)
                break;
            lines.emplace_back(static_cast<const char *>(buf));
            // The buffer belongs to the reader once it is received; the line has been copied by
            // then.
            DosFreeMem(buf);
        }
        return lines;
    }
    bool Traced(const std::vector<std::string> &lines, const std::string &text)
    {
        for (const auto &l : lines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    std::string dir_;
    HQUEUE hq_ = NULLHANDLE;
};

std::vector<std::string> Akas(const TVCFG &c)
{
    std::vector<std::string> v;
    // A null slot below akacount becomes "<null>", because building a std::string from a null
    // pointer is undefined. It then fails the comparison visibly.
    for (int i = 0; i < c.akacount; i++)
        v.push_back(c.aka[i] ? c.aka[i] : "<null>");
    return v;
}

struct AddressCase {
    const char *what;
    // A std::string rather than a char pointer, so that a text can carry a zero byte.
    std::string text;
    std::vector<std::string> akas;
};

std::string Tokens(int n)
{
    std::string s;
    // A line end follows each third token and a blank the others: Tokens(3) is "2:240/1.0
    // 2:240/2.0 2:240/3.0\r\n".
    for (int i = 1; i <= n; i++)
        s += "2:240/" + std::to_string(i) + ".0" + (i % 3 ? " " : "\r\n");
    return s;
}

std::vector<std::string> Expected(int n)
{
    std::vector<std::string> v;
    for (int i = 1; i <= n; i++)
        v.push_back("2:240/" + std::to_string(i) + ".0");
    return v;
}

TEST_F(TavraCfg, AddressFileTokens)
{
    const AddressCase cases[] = {
        {"domains are cut, blanks and line ends separate", "1:11/22@net \r\n1:11/23.4\n\n"
                                                          "\t 3:33/44@othernet\r\n",
         {"1:11/22", "1:11/23.4", "3:33/44"}},
        {"only the first 20 of 25", Tokens(25), Expected(20)},
        {"exactly 20", Tokens(20), Expected(20)},
        {"only blanks and line ends", " \r\n\t\n  ", {}},
        {"a token that starts with the at sign is kept whole", "@net 1:2/3@x@y",
         {"@net", "1:2/3"}},
        {"no line end after the last token", "1:2/3", {"1:2/3"}},
        {"not validated", "garbage 1:2", {"garbage", "1:2"}},
        {"a zero byte ends the text", std::string("1:2/3 ") + '\0' + " 4:5/6", {"1:2/3"}},
    };
    WriteConfig("Origin", "Sysop");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty record, so tokens of the previous case cannot influence
        // it.
        ClearTavraCfg(&tvcfg);
        WriteAddresses(c.text);
        ASSERT_EQ(ReadTavraCfg(&tvcfg), &tvcfg);
        EXPECT_EQ(Akas(tvcfg), c.akas);
        // Slots behind the last token must be null: after three tokens, that is from index 3 on.
        for (int i = tvcfg.akacount; i < TVCFG_MAXAKA; i++)
            EXPECT_EQ(tvcfg.aka[i], nullptr) << i;
    }
}

TEST_F(TavraCfg, TextFieldsAlwaysEndInsideTheirFields)
{
    WriteAddresses("1:2/3");
    // The BBS's padded strings are taken as stored.
    WriteConfig("My Origin", "Sysop Name");
    ASSERT_EQ(ReadTavraCfg(&tvcfg), &tvcfg);
    EXPECT_STREQ(tvcfg.origin, "My Origin");
    EXPECT_STREQ(tvcfg.name, "Sysop Name");

    // Fields filled to their last byte still give terminated strings.
    ClearTavraCfg(&tvcfg);
    // No zero byte lies inside either field here, so the terminator has to come from the reader,
    // at the cost of the field's last character.
    WriteConfig(std::string(TVCFG_CCHORIGIN, 'O') + "spill",
                std::string(TVCFG_CCHNAME, 'N') + "spill");
    ASSERT_EQ(ReadTavraCfg(&tvcfg), &tvcfg);
    EXPECT_EQ(std::string(tvcfg.origin), std::string(TVCFG_CCHORIGIN - 1, 'O'));
    EXPECT_EQ(std::string(tvcfg.name), std::string(TVCFG_CCHNAME - 1, 'N'));

    // A file that ends before the name leaves the name as it was.
    ClearTavraCfg(&tvcfg);
    // A known value tells a name left alone from one that was emptied.
    std::strcpy(tvcfg.name, "earlier");
    WriteConfig("Short", "", 200);
    ASSERT_EQ(ReadTavraCfg(&tvcfg), &tvcfg);
    EXPECT_STREQ(tvcfg.origin, "Short");
    EXPECT_STREQ(tvcfg.name, "earlier");
}

TEST_F(TavraCfg, FailuresAreReportedWithTheFileName)
{
    // Reports quote the name as composed, backslashes included, although the files are created
    // with forward slashes.
    const std::string cfg = dir_ + "/bbs\\BBS_Configuration";
    const std::string aka = dir_ + "/bbs\\System\\Addresses";

    // No configuration file: reported with the blank after "rc=", addresses not opened.
    WriteAddresses("1:2/3");
    EXPECT_EQ(ReadTavraCfg(&tvcfg), nullptr);
    auto lines = Trace();
    EXPECT_TRUE(Traced(lines, "ERROR: Open file " + cfg + ", rc= 2")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(Traced(lines, "Addresses"));
    EXPECT_EQ(tvcfg.akacount, 0);

    // No address file: what was read of the configuration stays.
    WriteConfig("Origin", "Sysop");
    std::remove((dir_ + "/bbs/System/Addresses").c_str());
    EXPECT_EQ(ReadTavraCfg(&tvcfg), nullptr);
    lines = Trace();
    // The blank after "rc=" is absent here, unlike in the configuration file's report; the texts
    // are matched literally.
    EXPECT_TRUE(Traced(lines, "ERROR: Open file " + aka + ", rc=2")) << ::testing::PrintToString(lines);
    EXPECT_STREQ(tvcfg.name, "Sysop");
    EXPECT_EQ(tvcfg.akacount, 0);

    // An empty address file is a positioning failure with code 0.
    WriteAddresses("");
    EXPECT_EQ(ReadTavraCfg(&tvcfg), nullptr);
    lines = Trace();
    EXPECT_TRUE(Traced(lines, "ERROR: SetFilePtr file " + aka + ", rc=0")) << ::testing::PrintToString(lines);

    // A later successful attempt fills the record.
    WriteAddresses("1:2/3@net");
    // The record is not cleared between these attempts, so anything left by a failed one would
    // appear as an extra token.
    ASSERT_EQ(ReadTavraCfg(&tvcfg), &tvcfg);
    EXPECT_EQ(Akas(tvcfg), std::vector<std::string>{"1:2/3"});
}

// ---- a BBS written by the generator -------------------------------------------------

const char kFlatten[] = R"(import json, sys
m = json.load(open(sys.argv[1], encoding="utf-8"))
with open(sys.argv[2], "w") as out:
    out.write(m["config"]["operator"].encode("cp850").hex() + "\n")
    out.write(m["config"]["origin"].encode("cp850").hex() + "\n")
    for a in m["addresses"]["akas"]:
        out.write(a + "\n")
)";

std::string Unhex(const std::string &h)
{
    // Two digits make one byte: "4f6b" gives "Ok". An odd last digit is ignored and an empty
    // string stays empty.
    std::string s;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        s += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return s;
}

TEST_F(TavraCfg, GeneratedBbsMatchesTheManifest)
{
    // An empty variable counts as unset and falls back to the script in the source tree.
    const char *env = std::getenv("TVREDIT_MKBBS");
    std::string mkbbs = env && *env ? env : TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py";
    std::string bbs = dir_ + "/gen", flatten = dir_ + "/flatten.py", listing = dir_ + "/cfg.txt";
    std::ofstream(flatten) << kFlatten;
    std::string gen = "python3 '" + mkbbs + "' --out '" + bbs + "' --seed 7 --messages 0";
    ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
    std::string flat = "python3 '" + flatten + "' '" + bbs + "/mkbbs-manifest.json' '" +
                       listing + "'";
    ASSERT_EQ(std::system(flat.c_str()), 0) << flat;
    std::ifstream in(listing);
    std::string op, origin, line;
    // The read order follows kFlatten's output: operator, origin, then one address per line. Hex
    // keeps the two texts plain ASCII, so their code page 850 bytes survive the trip unchanged.
    std::getline(in, op);
    std::getline(in, origin);
    std::vector<std::string> akas;
    while (std::getline(in, line))
        akas.push_back(line);

    SetSystemPath(bbs + "\\");
    ASSERT_EQ(ReadTavraCfg(&tvcfg), &tvcfg);
    EXPECT_EQ(std::string(tvcfg.name), Unhex(op));
    EXPECT_EQ(std::string(tvcfg.origin), Unhex(origin));
    EXPECT_EQ(Akas(tvcfg), akas);
}

} // namespace
