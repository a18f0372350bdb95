// tvmsg run as a sysop's script runs it, on a BBS written by the generator: what it prints,
// what it leaves in the files, and how it fails.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "pm/os2.h"
#include "msgbase/crc.h"
#include "msgbase/msgbase.h"
#include "tests/kit/testkit.h"

namespace {

struct Result {
    int rc = -1;
    std::string out, err;
};

std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

template <typename Rec> std::vector<Rec> Records(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<Rec> recs;
    Rec r;
    while (in.read(reinterpret_cast<char *>(&r), sizeof r))
        recs.push_back(r);
    return recs;
}

template <size_t N> std::string Text(const char (&f)[N]) { return std::string(f, strnlen(f, N)); }

class Tvmsg : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char *env = std::getenv("TVREDIT_MKBBS");
        mkbbs_ = env && *env ? env : TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py";
        const char *tools = std::getenv("TVREDIT_TOOLS_DIR");
        tool_ = std::string(tools && *tools ? tools : TVREDIT_BINARY_DIR) + "/tvmsg";
    }
    void SetUp() override
    {
        dir_ = testkit::TempDir("tvmsg");
        bbs_ = dir_ + "/bbs";
        setenv("XDG_RUNTIME_DIR", (dir_ + "/run").c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", (dir_ + "/cfg").c_str(), 1);
        std::system(("mkdir -p " + Quote(dir_ + "/run") + " " + Quote(dir_ + "/cfg")).c_str());
        std::string gen = "python3 " + Quote(mkbbs_) + " --out " + Quote(bbs_) +
                          " --seed 3 --messages 30 > /dev/null";
        ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
        ASSERT_EQ(access(tool_.c_str(), X_OK), 0) << tool_;
    }
    void TearDown() override { testkit::RemoveTree(dir_); }

    Result Run(const std::vector<std::string> &args, const std::string &input = "",
               bool withBbs = true)
    {
        std::ofstream(dir_ + "/in", std::ios::binary) << input;
        std::string cmd = Quote(tool_);
        if (withBbs)
            cmd += " --bbs " + Quote(bbs_);
        for (const auto &a : args)
            cmd += " " + Quote(a);
        cmd += " < " + Quote(dir_ + "/in") + " > " + Quote(dir_ + "/out") + " 2> " +
               Quote(dir_ + "/err");
        Result r;
        int st = std::system(cmd.c_str());
        r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.out = Slurp(dir_ + "/out");
        r.err = Slurp(dir_ + "/err");
        return r;
    }

    // A Python check of tvmsg's JSON: it must parse, and the expression must hold.
    bool JsonHolds(const std::string &json, const std::string &expr)
    {
        std::ofstream(dir_ + "/j.json", std::ios::binary) << json;
        std::string py = "import json,sys\nj=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                         "sys.exit(0 if (" + expr + ") else 1)\n";
        std::ofstream(dir_ + "/j.py") << py;
        return std::system(("python3 " + Quote(dir_ + "/j.py") + " " + Quote(dir_ + "/j.json"))
                               .c_str()) == 0;
    }

    std::vector<XMSG> Headers(const std::string &stem)
    {
        return Records<XMSG>(bbs_ + "/" + stem + MSG_EXT_DATA);
    }
    std::vector<XIDX> Index(const std::string &stem)
    {
        return Records<XIDX>(bbs_ + "/" + stem + MSG_EXT_INDEX);
    }
    std::string StoredText(const std::string &stem, const XMSG &h)
    {
        std::string all = Slurp(bbs_ + "/" + stem + MSG_EXT_TEXT);
        return all.substr(h.start, h.length);
    }

    static std::string mkbbs_, tool_;
    std::string dir_, bbs_;
};

std::string Tvmsg::mkbbs_, Tvmsg::tool_;

TEST_F(Tvmsg, ListsAreasAndMessages)
{
    Result r = Run({"--json", "areas"});
    ASSERT_EQ(r.rc, 0) << r.err;
    // Counts as the generator wrote them: LOCAL 3 messages, all read; NETMAIL 6, none.
    EXPECT_TRUE(JsonHolds(r.out, "[(a['name'],a['messages'],a['lastread'],a['new']) for a in j"
                                 " if a['name'] in ('LOCAL','NETMAIL')] =="
                                 " [('LOCAL',3,3,0),('NETMAIL',6,0,6)]"))
        << r.out;
    EXPECT_TRUE(JsonHolds(r.out, "any('\\u00c4pfel' in a['description'] for a in j)")) << r.out;

    r = Run({"list", "tavra.support"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 10);
    r = Run({"--json", "list", "10"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(JsonHolds(r.out, "len(j)==10 and j[3]['deleted'] and not j[0]['deleted']")) << r.out;
}

TEST_F(Tvmsg, ShowsMessagesAsTheReaderAndAsStored)
{
    const std::string stem = "Echo/TAVRA.SUPPORT";
    std::string stored = StoredText(stem, Headers(stem)[0]);
    ASSERT_NE(stored.find("\rSEEN-BY:"), std::string::npos) << "fixture lost its SEEN-BY";
    ASSERT_NE(stored.find('\x01'), std::string::npos);

    Result r = Run({"show", "TAVRA.SUPPORT", "1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out.find('\x01'), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SEEN-BY:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" * Origin: "), std::string::npos) << r.out;

    r = Run({"show", "TAVRA.SUPPORT", "1", "--kludges", "--seenby"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("\x01MSGID: "), std::string::npos);
    EXPECT_NE(r.out.find("\nSEEN-BY:"), std::string::npos);

    // --raw gives the bytes as stored, up to the text's terminating zero.
    r = Run({"show", "TAVRA.SUPPORT", "1", "--raw"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, stored.substr(0, stored.find('\0')));

    r = Run({"--json", "show", "NETMAIL", "2"});
    ASSERT_EQ(r.rc, 0) << r.err;
    XMSG h = Headers("Netmail/NETMAIL")[1];
    EXPECT_TRUE(JsonHolds(r.out, "j['number']==2 and j['to_addr']=='" +
                                     std::to_string(h.d_zone) + ":" + std::to_string(h.d_net) +
                                     "/" + std::to_string(h.d_node) + "." +
                                     std::to_string(h.d_point) + "' and '\\x01' not in j['text']"))
        << r.out;
}

TEST_F(Tvmsg, PostsNewMessagesAndRepliesAsTheEditorWrites)
{
    Result r = Run({"post", "LOCAL", "--to", "Hans Meier", "--subj", "Grüße"},
                   "Erste Zeile\nZweite Zeile mit Umlaut: \xc3\xa4\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "posted LOCAL #4\n");
    auto hdrs = Headers("Message_Bases/LOCAL");
    auto idx = Index("Message_Bases/LOCAL");
    ASSERT_EQ(hdrs.size(), 4u);
    ASSERT_EQ(idx.size(), 4u);
    const XMSG &n = hdrs[3];
    EXPECT_EQ(Text(n.to), "Hans Meier");
    EXPECT_EQ(Text(n.subj), "Gr\x81\xe1" "e");
    EXPECT_EQ(Text(n.from), "Carsten Mahlberg");
    EXPECT_EQ(n.fflags & MSGF_LOCAL, MSGF_LOCAL);
    std::string text = StoredText("Message_Bases/LOCAL", n);
    EXPECT_EQ(text.rfind("\x01MSGID: 2:2476/418.0 ", 0), 0u) << text;
    EXPECT_NE(text.find("Zweite Zeile mit Umlaut: \x84\r"), std::string::npos);
    EXPECT_NE(text.find("\r--- "), std::string::npos);
    // LOCAL has area flag 0x0001: no Origin line.
    EXPECT_EQ(text.find(" * Origin: "), std::string::npos);
    EXPECT_EQ(text.back(), '\0');
    EXPECT_EQ(ULONG(idx[3].replyserialno), 0u);

    // A reply in the netmail area: REPLY kludge and index point at the answered message.
    const std::string nm = "Netmail/NETMAIL";
    XMSG answered = Headers(nm)[1];
    XIDX answeredIdx = Index(nm)[1];
    std::string answeredText = StoredText(nm, answered);
    size_t at = answeredText.find("\x01MSGID: ");
    ASSERT_NE(at, std::string::npos);
    std::string msgid = answeredText.substr(at + 8, answeredText.find('\r', at) - at - 8);

    r = Run({"--json", "post", "NETMAIL", "--reply", "2"}, "Danke!\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(JsonHolds(r.out, "j['number']==7")) << r.out;
    hdrs = Headers(nm);
    idx = Index(nm);
    ASSERT_EQ(hdrs.size(), 7u);
    const XMSG &rp = hdrs[6];
    EXPECT_EQ(Text(rp.to), Text(answered.from));
    EXPECT_EQ(Text(rp.subj), Text(answered.subj));
    EXPECT_EQ(USHORT(rp.d_net), USHORT(answered.o_net));
    EXPECT_EQ(USHORT(rp.d_node), USHORT(answered.o_node));
    EXPECT_EQ(rp.xflags & XF_NETMAIL, XF_NETMAIL);
    EXPECT_EQ(LONG(idx[6].replycrc), LONG(answeredIdx.msgidcrc));
    EXPECT_EQ(LONG(idx[6].replyserialno), LONG(answeredIdx.msgidserialno));
    text = StoredText(nm, rp);
    EXPECT_NE(text.find("\x01REPLY: " + msgid + "\r"), std::string::npos) << text;
    EXPECT_NE(text.find("\x01MSGTO: "), std::string::npos) << text;
    EXPECT_NE(text.find("\x01PID: "), std::string::npos) << text;
    EXPECT_NE(text.find("\r * Origin: "), std::string::npos) << text;
}

TEST_F(Tvmsg, ChangesFlagsDeletesCopiesMovesAndSetsLastRead)
{
    const std::string loc = "Message_Bases/LOCAL";
    Result r = Run({"flag", "LOCAL", "1", "+crash", "-read"});
    ASSERT_EQ(r.rc, 0) << r.err;
    XMSG h = Headers(loc)[0];
    EXPECT_EQ(h.fflags & MSGF_CRASH, MSGF_CRASH);
    EXPECT_EQ(ULONG(h.Extra3), 0u);

    // Deleting twice keeps it deleted; undeleting keeps the was-deleted mark.
    ASSERT_EQ(Run({"delete", "LOCAL", "2"}).rc, 0);
    ASSERT_EQ(Run({"delete", "LOCAL", "2"}).rc, 0);
    EXPECT_EQ(Headers(loc)[1].xflags & (XF_DELETED | XF_WASDELETED), XF_DELETED | XF_WASDELETED);
    ASSERT_EQ(Run({"undelete", "LOCAL", "2"}).rc, 0);
    EXPECT_EQ(Headers(loc)[1].xflags & (XF_DELETED | XF_WASDELETED), XF_WASDELETED);

    // Copy into an area whose files do not exist yet, then move: the source is deleted.
    r = Run({"copy", "LOCAL", "3", "NEW.AREA"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "copied LOCAL #3 to NEW.AREA #1\n");
    r = Run({"move", "LOCAL", "3", "PRIVATE"});
    ASSERT_EQ(r.rc, 0) << r.err;
    auto target = Headers("Message_Bases/NEW.AREA");
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(Text(target[0].subj), Text(Headers(loc)[2].subj));
    EXPECT_EQ(Headers("Message_Bases/PRIVATE").size(), 4u);
    EXPECT_EQ(Headers(loc)[2].xflags & XF_DELETED, XF_DELETED);

    r = Run({"lastread", "LOCAL", "1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string lmr = Slurp(bbs_ + "/" + loc + MSG_EXT_LMR);
    ASSERT_EQ(lmr.size(), 8u);
    EXPECT_EQ(lmr.substr(4), std::string("\x01\0\0\0", 4));
    r = Run({"--json", "lastread", "LOCAL"});
    EXPECT_TRUE(JsonHolds(r.out, "j['lastread']==1 and j['messages']==3")) << r.out;
}

TEST_F(Tvmsg, FailuresGiveTheirExitCodeAndOneLine)
{
    struct Case {
        std::vector<std::string> args;
        bool withBbs;
        int rc;
        const char *text;
    } cases[] = {
        {{"show", "NOSUCH", "1"}, true, 2, "no area NOSUCH"},
        {{"show", "LOCAL", "4"}, true, 2, "no message 4 in area LOCAL"},
        {{"delete", "LOCAL", "0"}, true, 2, "no message 0"},
        {{"lastread", "LOCAL", "9"}, true, 2, "no message 9"},
        {{"show", "LOCAL", "x1"}, true, 1, "must be a number"},
        {{"flag", "LOCAL", "1", "+bogus"}, true, 1, "unknown flag bogus"},
        {{"frobnicate"}, true, 1, "unknown command"},
        {{}, true, 1, "no command"},
        {{"areas"}, false, 1, "no BBS directory"},
        {{"--bbs", "/nonexistent/bbs", "areas"}, false, 2, "no BBS configuration"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Result r = Run(c.args, "", c.withBbs);
        EXPECT_EQ(r.rc, c.rc) << r.err;
        EXPECT_EQ(r.err.rfind("tvmsg: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(Tvmsg, TakesTheBbsDirectoryFromTheProgramsSettings)
{
    HINI hini = PrfOpenProfile(NULLHANDLE, "TVREDSYS.INI");
    ASSERT_NE(hini, NULLHANDLE);
    ASSERT_TRUE(PrfWriteProfileString(hini, "Settings", "SystemPath", (bbs_ + "\\").c_str()));
    PrfCloseProfile(hini);
    Result r = Run({"lastread", "PRIVATE"}, "", false);
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "2\n");
}

// Another holder of the header file's end keeps the message out: after the ten-second
// wait the post fails as busy and nothing is written.
TEST_F(Tvmsg, LockedAreaIsBusy)
{
    std::string data = bbs_ + "/Message_Bases/LOCAL" + MSG_EXT_DATA;
    int fd = open(data.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1 << 20;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
    Result r = Run({"post", "LOCAL", "--subj", "x"}, "text\n");
    close(fd);
    EXPECT_EQ(r.rc, 3) << r.err;
    EXPECT_NE(r.err.find("locked"), std::string::npos) << r.err;
    EXPECT_EQ(Headers("Message_Bases/LOCAL").size(), 3u);
}

} // namespace
