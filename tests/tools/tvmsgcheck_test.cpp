// tvmsg check on BBSes written by the generator: what the program and tvmsg write passes,
// damage made here is found and named by its record, leftovers the message base repairs
// on its own are notes and do not fail the check, and the check changes no file.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pm/os2.h"
#include "msgbase/crc.h"
#include "msgbase/msgbase.h"
#include "tests/kit/commands.h"
#include "tests/kit/testkit.h"

namespace {

using Result = testkit::CommandResult;
using testkit::ReadWholeFile;
using testkit::ShellQuote;

// Record n (from 1) of a file of records, read, changed and written back in place.
template <typename Rec> void Patch(const std::string &file, ULONG n, const std::function<void(Rec &)> &change)
{
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    Rec r;
    f.seekg(static_cast<std::streamoff>((n - 1) * sizeof r));
    f.read(reinterpret_cast<char *>(&r), sizeof r);
    ASSERT_TRUE(f.good()) << file << " record " << n;
    change(r);
    f.seekp(static_cast<std::streamoff>((n - 1) * sizeof r));
    f.write(reinterpret_cast<const char *>(&r), sizeof r);
}

class TvmsgCheck : public ::testing::Test {
public:   // the damage table works on the fixture

    void SetUp() override
    {
        const char *tools = std::getenv("TVREDIT_TOOLS_DIR");
        tool_ = std::string(tools && *tools ? tools : TVREDIT_BINARY_DIR) + "/tvmsg";
        dir_ = testkit::TempDir("tvmsgcheck");
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
        mkdir((dir_ + "/run").c_str(), 0700);
        mkdir((dir_ + "/cfg").c_str(), 0700);
        Generate({});
    }
    void TearDown() override { testkit::RemoveTree(dir_); }

    void Generate(const std::vector<std::string> &corruptions)
    {
        testkit::RemoveTree(dir_ + "/bbs");
        testkit::BbsOptions o;
        o.dir = dir_ + "/bbs";
        o.seed = 3;
        o.messages = 60;
        o.corruptions = corruptions;
        testkit::Bbs bbs = testkit::MakeBbs(o);
        ASSERT_TRUE(bbs.ok) << bbs.error;
        bbs_ = bbs.dir;
        local_ = bbs_ + "/Message_Bases/LOCAL";
    }

    Result Run(const std::vector<std::string> &args, const std::string &input = "")
    {
        std::vector<std::string> argv = {tool_, "--bbs", bbs_};
        argv.insert(argv.end(), args.begin(), args.end());
        return testkit::RunCommand(argv, input, dir_);
    }

    // Every file of the BBS with its size and content, to see that nothing changed.
    std::string Snapshot()
    {
        std::string listing = dir_ + "/listing";
        std::system(("cd " + ShellQuote(bbs_) + " && find . -type f | sort | xargs md5sum > " +
                     ShellQuote(listing))
                        .c_str());
        return ReadWholeFile(listing);
    }

    std::string tool_, dir_, bbs_, local_;
};

// What the generator, tvmsg's own writes and its moves leave is consistent, and checking it
// reads only: no file is created or touched, an area without files keeps having none.
TEST_F(TvmsgCheck, WhatTheMessageBaseWritesPassesAndIsLeftAsItWas)
{
    ASSERT_EQ(Run({"post", "LOCAL", "--subj", "new"}, "a text\n").rc, 0);
    ASSERT_EQ(Run({"post", "LOCAL", "--reply", "2"}, "> quoted\nanswer\n").rc, 0);
    ASSERT_EQ(Run({"post", "NETMAIL", "--to", "Point", "--to-addr", "2:240/5.7"}, "hi\n").rc, 0);
    ASSERT_EQ(Run({"copy", "LOCAL", "1", "NETMAIL"}).rc, 0);
    ASSERT_EQ(Run({"move", "LOCAL", "3", "TAVRA.SUPPORT"}).rc, 0);
    ASSERT_EQ(Run({"delete", "NETMAIL", "2"}).rc, 0);

    const std::string before = Snapshot();
    Result r = Run({"check"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("areas, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": consistent\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("note:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LOCAL: "), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(), before);

    r = Run({"--json", "check", "local"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("\"name\":\"LOCAL\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"problems\":0,\"notes\":0}"), std::string::npos) << r.out;

    r = Run({"check", "NO.SUCH.AREA"});
    EXPECT_EQ(r.rc, 2) << r.out;
    r = Run({"check", "LOCAL", "NETMAIL"});
    EXPECT_EQ(r.rc, 1) << r.out;
}

// Damage made by hand, one kind at a time, each on a fresh BBS: the check fails with 4 and
// names the record; the other areas still count as checked.
TEST_F(TvmsgCheck, DamageIsFoundAndNamedByItsRecord)
{
    using Change = std::function<void(TvmsgCheck &)>;
    struct Case {
        const char *what;
        Change damage;
        const char *finding;
    };
    const std::vector<Case> cases = {
        {"a subject checksum that is not the header's",
         [](TvmsgCheck &t) { Patch<XIDX>(t.local_ + MSG_EXT_INDEX, 2, [](XIDX &x) { x.subj = USHORT(x.subj ^ 1); }); },
         "#2: index record: the subject checksum"},
        {"a header whose sender was changed behind the index's back",
         [](TvmsgCheck &t) { Patch<XMSG>(t.local_ + MSG_EXT_DATA, 3, [](XMSG &x) { x.from[0] = x.from[0] == '7' ? '8' : '7'; }); },
         "#3: index record: the sender checksum"},
        {"a MSGID serial in the index that the text does not carry",
         [](TvmsgCheck &t) {
             Patch<XIDX>(t.local_ + MSG_EXT_INDEX, 1, [](XIDX &x) {
                 x.msgidserialno = x.msgidserialno + 1;
                 char hex[16];
                 std::snprintf(hex, sizeof hex, "%x", unsigned(x.msgidserialno));
                 x.msgidcrc = crc32str(hex, TRUE);
             });
         },
         "#1: index record: MSGID serial"},
        {"a MSGID checksum that is not its serial's",
         [](TvmsgCheck &t) { Patch<XIDX>(t.local_ + MSG_EXT_INDEX, 4, [](XIDX &x) { x.msgidcrc = x.msgidcrc ^ 0x100; }); },
         "#4: index record: the MSGID checksum"},
        {"a reply checksum without its serial",
         [](TvmsgCheck &t) {
             Patch<XIDX>(t.local_ + MSG_EXT_INDEX, 3, [](XIDX &x) { x.replyserialno = 0; x.replycrc = 12345; });
         },
         "#3: index record: the REPLY checksum"},
        {"two headers on the same text",
         [](TvmsgCheck &t) {
             XMSG third{};
             Patch<XMSG>(t.local_ + MSG_EXT_DATA, 3, [&](XMSG &x) { third = x; });
             Patch<XMSG>(t.local_ + MSG_EXT_DATA, 4, [&](XMSG &x) { x.start = third.start + 1; });
         },
         "#4: the text (bytes"},
        {"index records without a header",
         [](TvmsgCheck &t) { std::ofstream(t.local_ + MSG_EXT_INDEX, std::ios::app | std::ios::binary) << std::string(2 * XIDX_SIZE, '\0'); },
         "index record(s) without a header"},
        {"a text beyond the text file's end (generator)",
         [](TvmsgCheck &t) { t.Generate({"start-beyond:LOCAL"}); },
         "the text lies outside the text file"},
        {"a length that runs past the end (generator)",
         [](TvmsgCheck &t) { t.Generate({"length-huge:LOCAL"}); },
         "the text lies outside the text file"},
        {"no text file (generator)",
         [](TvmsgCheck &t) { t.Generate({"text-missing:LOCAL"}); },
         "but the area has no text file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Generate({});
        c.damage(*this);
        Result r = Run({"check"});
        EXPECT_EQ(r.rc, 4) << r.out;
        size_t at = r.out.find("LOCAL: ");
        ASSERT_NE(at, std::string::npos) << r.out;
        std::string local = r.out.substr(at, r.out.find("\nNETMAIL: ") - at);
        EXPECT_NE(local.find(c.finding), std::string::npos) << local;
        EXPECT_NE(local.find("problem"), std::string::npos) << local;
        EXPECT_NE(r.out.find("\nNETMAIL: "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("1 area damaged or unreadable"), std::string::npos) << r.out;
    }
}

// What a writer at work or a killed one leaves, and the message base repairs itself, is told
// but passes: a check beside a running BBS must not cry damage at every append.
TEST_F(TvmsgCheck, LeftoversTheMessageBaseRepairsAreNotes)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"header-partial:LOCAL", "note: a torn header record of 147 bytes"},
        {"index-short:LOCAL", "header(s) without index record (records"},
        {"lmr-short:LOCAL", "note: the last-read file has 3 bytes"},
        {"names-unterminated:LOCAL", nullptr},
    };
    for (const auto &[corruption, note] : cases) {
        SCOPED_TRACE(corruption);
        Generate({corruption});
        Result r = Run({"check", "LOCAL"});
        EXPECT_EQ(r.rc, 0) << r.out;
        EXPECT_NE(r.out.find("in use: ok\n"), std::string::npos) << r.out;
        if (note)
            EXPECT_NE(r.out.find(note), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("note:"), std::string::npos) << r.out;
    }
    // The next writer repairs the index records, and the leftovers are gone.
    Generate({"index-short:LOCAL"});
    ASSERT_EQ(Run({"post", "LOCAL"}, "repair\n").rc, 0);
    Result r = Run({"check", "LOCAL"});
    EXPECT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.out.find("without index record"), std::string::npos) << r.out;
}

// An area whose files cannot be read is said so on stderr and fails the check; the others
// are still checked.
TEST_F(TvmsgCheck, UnreadableAreaFailsAndTheOthersAreChecked)
{
    const std::string index = local_ + MSG_EXT_INDEX;
    ASSERT_EQ(std::remove(index.c_str()), 0);
    ASSERT_EQ(mkdir(index.c_str(), 0700), 0);   // unreadable for root as well
    Result r = Run({"check"});
    EXPECT_EQ(r.rc, 4);
    EXPECT_NE(r.err.find("LOCAL.INDEX: permission denied"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("LOCAL: unreadable"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("NETMAIL: "), std::string::npos) << r.out;
    r = Run({"--json", "check"});
    EXPECT_EQ(r.rc, 4);
    EXPECT_NE(r.out.find("\"readable\":false"), std::string::npos) << r.out;
}

} // namespace
