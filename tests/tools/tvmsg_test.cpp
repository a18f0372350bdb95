// tvmsg run as a sysop's script runs it, on a BBS written by the generator: what it prints,
// what it leaves in the files, and how it fails.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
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
        std::system(("mkdir -p " + ShellQuote(dir_ + "/run") + " " + ShellQuote(dir_ + "/cfg")).c_str());
        Generate("");
        ASSERT_EQ(access(tool_.c_str(), X_OK), 0) << tool_;
    }
    void TearDown() override { testkit::RemoveTree(dir_); }

    // The BBS written anew, with more of the generator's options (corruptions, areas).
    void Generate(const std::string &extra)
    {
        testkit::RemoveTree(bbs_);
        std::string gen = "python3 " + ShellQuote(mkbbs_) + " --out " + ShellQuote(bbs_) +
                          " --seed 3 --messages 30 " + extra + " > /dev/null";
        ASSERT_EQ(std::system(gen.c_str()), 0) << gen;
    }

    std::vector<std::string> Argv(const std::vector<std::string> &args, bool withBbs = true)
    {
        std::vector<std::string> argv{tool_};
        if (withBbs)
            argv.insert(argv.end(), {"--bbs", bbs_});
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    Result Run(const std::vector<std::string> &args, const std::string &input = "",
               bool withBbs = true)
    {
        return testkit::RunCommand(Argv(args, withBbs), input, dir_);
    }

    // Several tvmsg processes let go at the same moment: each is forked and waits on a pipe
    // that is closed once all of them exist, then execs.
    std::vector<Result> RunTogether(const std::vector<std::vector<std::string>> &commands)
    {
        int gate[2];
        EXPECT_EQ(pipe(gate), 0);
        std::vector<pid_t> pids;
        for (size_t i = 0; i < commands.size(); ++i) {
            std::vector<std::string> argv = Argv(commands[i]);
            std::string out = dir_ + "/out" + std::to_string(i);
            std::string err = dir_ + "/err" + std::to_string(i);
            pid_t pid = fork();
            if (pid == 0) {
                close(gate[1]);
                char c;
                while (read(gate[0], &c, 1) > 0) {
                }
                int in = open("/dev/null", O_RDONLY);
                int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                dup2(in, 0);
                dup2(o, 1);
                dup2(e, 2);
                std::vector<char *> cargv;
                for (auto &a : argv)
                    cargv.push_back(a.data());
                cargv.push_back(nullptr);
                execv(cargv[0], cargv.data());
                _exit(127);
            }
            pids.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]);
        std::vector<Result> results;
        for (size_t i = 0; i < pids.size(); ++i) {
            int st = 0;
            waitpid(pids[i], &st, 0);
            Result r;
            r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            r.out = ReadWholeFile(dir_ + "/out" + std::to_string(i));
            r.err = ReadWholeFile(dir_ + "/err" + std::to_string(i));
            results.push_back(r);
        }
        return results;
    }

    // tvmsg with a terminal as its standard output (a pseudo terminal read to its end).
    Result RunOnTerminal(const std::vector<std::string> &args)
    {
        Result r;
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return r;
        std::string slave = ptsname(master);
        std::vector<std::string> argv = Argv(args);
        std::string err = dir_ + "/err";
        pid_t pid = fork();
        if (pid == 0) {
            int s = open(slave.c_str(), O_RDWR | O_NOCTTY);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(s, 1);
            dup2(e, 2);
            close(master);
            std::vector<char *> cargv;
            for (auto &a : argv)
                cargv.push_back(a.data());
            cargv.push_back(nullptr);
            execv(cargv[0], cargv.data());
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        char buf[4096];
        ssize_t n;
        int fl = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, fl | O_NONBLOCK);
        while ((n = read(master, buf, sizeof buf)) > 0)
            r.out.append(buf, static_cast<size_t>(n));
        close(master);
        r.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        r.err = ReadWholeFile(err);
        return r;
    }

    // A Python check of tvmsg's JSON: it must parse, and the expression must hold.
    bool JsonHolds(const std::string &json, const std::string &expr)
    {
        std::ofstream(dir_ + "/j.json", std::ios::binary) << json;
        std::string py = "import json,sys\nj=json.load(open(sys.argv[1],encoding='utf-8'))\n"
                         "sys.exit(0 if (" + expr + ") else 1)\n";
        std::ofstream(dir_ + "/j.py") << py;
        return std::system(("python3 " + ShellQuote(dir_ + "/j.py") + " " + ShellQuote(dir_ + "/j.json"))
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
        std::string all = ReadWholeFile(bbs_ + "/" + stem + MSG_EXT_TEXT);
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
    EXPECT_NE(r.out.find("^AMSGID: "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x01'), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nSEEN-BY:"), std::string::npos);

    // --raw gives the bytes as stored, up to the text's terminating zero: a line feed that
    // another program stored stays a line feed.
    {
        const std::string textFile = bbs_ + "/" + stem + MSG_EXT_TEXT;
        size_t cr = stored.find('\r');
        ASSERT_NE(cr, std::string::npos);
        std::fstream f(textFile, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(Headers(stem)[0].start + static_cast<std::streamoff>(cr));
        f.put('\n');
        stored[cr] = '\n';
    }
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

    // Deleting twice keeps it deleted and says so; undeleting keeps the was-deleted mark.
    r = Run({"delete", "LOCAL", "2"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "deleted LOCAL #2\n");
    r = Run({"delete", "LOCAL", "2"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "LOCAL #2 was deleted already\n");
    EXPECT_EQ(Headers(loc)[1].xflags & (XF_DELETED | XF_WASDELETED), XF_DELETED | XF_WASDELETED);
    ASSERT_EQ(Run({"undelete", "LOCAL", "2"}).rc, 0);
    r = Run({"--json", "undelete", "LOCAL", "2"});
    EXPECT_TRUE(JsonHolds(r.out, "not j['deleted'] and not j['changed']")) << r.out;
    EXPECT_EQ(Headers(loc)[1].xflags & (XF_DELETED | XF_WASDELETED), XF_WASDELETED);

    // Copy into an area whose files do not exist yet, then move: the source is deleted.
    r = Run({"copy", "LOCAL", "3", "NEW.AREA"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "copied LOCAL #3 to NEW.AREA #1\n");
    r = Run({"move", "LOCAL", "3", "PRIVATE"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(r.out, "moved LOCAL #3 to PRIVATE #4\n");
    // A message deleted meanwhile (here: moved) is not moved a second time.
    r = Run({"move", "LOCAL", "3", "PRIVATE"});
    EXPECT_EQ(r.rc, 2);
    EXPECT_NE(r.err.find("moved or deleted already"), std::string::npos) << r.err;
    auto target = Headers("Message_Bases/NEW.AREA");
    ASSERT_EQ(target.size(), 1u);
    EXPECT_EQ(Text(target[0].subj), Text(Headers(loc)[2].subj));
    EXPECT_EQ(Headers("Message_Bases/PRIVATE").size(), 4u);
    EXPECT_EQ(Headers(loc)[2].xflags & XF_DELETED, XF_DELETED);

    r = Run({"lastread", "LOCAL", "1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string lmr = ReadWholeFile(bbs_ + "/" + loc + MSG_EXT_LMR);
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
        // Number operands: digits only, and never wrapped into range.
        {{"show", "LOCAL", "99999999999999999999"}, true, 2, "out of range"},
        {{"show", "99999999999999999999", "1"}, true, 2, "out of range"},
        {{"list", "70000"}, true, 2, "out of range"},
        {{"post", "LOCAL", "--reply", "4294967297"}, true, 2, "out of range"},
        {{"lastread", "LOCAL", "4294967296"}, true, 2, "out of range"},
        {{"show", "LOCAL", "+1"}, true, 1, "must be a number"},
        {{"show", "LOCAL", " 1"}, true, 1, "must be a number"},
        {{"lastread", "LOCAL", "-1"}, true, 1, "must be a number"},
        // Operands and options a command does not take.
        {{"areas", "LOCAL"}, true, 1, "usage: tvmsg areas"},
        {{"show", "LOCAL", "1", "2"}, true, 1, "usage: tvmsg show"},
        {{"list", "LOCAL", "--raw"}, true, 1, "goes with show"},
        {{"delete", "LOCAL", "1", "--to", "x"}, true, 1, "goes with post"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Result r = Run(c.args, "", c.withBbs);
        EXPECT_EQ(r.rc, c.rc) << r.err;
        EXPECT_EQ(r.err.rfind("tvmsg: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // The reply to a message number out of range wrote nothing.
    EXPECT_EQ(Headers("Message_Bases/LOCAL").size(), 3u);
    // An option's value is a value, whatever it looks like.
    Result r = Run({"post", "LOCAL", "--subj", "--help"}, "x\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Text(Headers("Message_Bases/LOCAL").back().subj), "--help");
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

bool Exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Listing and reading leave the BBS's directories as they are: an area without files
// stays without them (cron runs as root; files it created could not be written by the BBS).
TEST_F(Tvmsg, ListingAndReadingCreateNoFiles)
{
    const std::string stem = bbs_ + "/Message_Bases/NEW.AREA";
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"areas"}, {"--json", "areas"}, {"list", "NEW.AREA"}, {"lastread", "NEW.AREA"},
             {"show", "NEW.AREA", "1"}}) {
        Result r = Run(args);
        EXPECT_NE(r.rc, 1) << r.err;
    }
    for (const char *ext : {MSG_EXT_DATA, MSG_EXT_INDEX, MSG_EXT_TEXT, MSG_EXT_LMR})
        EXPECT_FALSE(Exists(stem + ext)) << ext;
    Result r = Run({"--json", "areas"});
    EXPECT_TRUE(JsonHolds(r.out, "[a['messages'] for a in j if a['name']=='NEW.AREA']==[0]"))
        << r.out;
}

// Headers whose index record is missing are no messages for list; areas counts the same
// and names the difference.
TEST_F(Tvmsg, AreasAndListCountTheSameMessages)
{
    Generate("--corrupt index-short:LOCAL");
    Result r = Run({"list", "LOCAL"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    r = Run({"--json", "areas"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(JsonHolds(r.out, "[(a['messages'],a['headers'],a['new']) for a in j"
                                 " if a['name']=='LOCAL']==[(1,3,0)]"))
        << r.out;
    r = Run({"areas"});
    ASSERT_EQ(r.rc, 0) << r.err;
    size_t line = r.out.find("  LOCAL ");
    ASSERT_NE(line, std::string::npos) << r.out;
    std::string local = r.out.substr(line, r.out.find('\n', line) - line);
    EXPECT_NE(local.find(" 1      0      1 "), std::string::npos) << local;
    EXPECT_NE(local.find("[2 headers without index record]"), std::string::npos) << local;
}

// An area whose files cannot be read says so instead of counting 0, names the file and
// the cause, and does not keep the other areas out of the table.
TEST_F(Tvmsg, UnreadableAreasAreShownAsSuch)
{
    Generate("--area-messages DE.COMP.OS.OS2.NETWORKING.TCPIP.ARCHIVE=2");
    const std::string index = bbs_ + "/Message_Bases/LOCAL.INDEX";
    ASSERT_EQ(std::remove(index.c_str()), 0);
    ASSERT_EQ(mkdir(index.c_str(), 0700), 0);   // unreadable for root as well

    Result r = Run({"areas"});
    EXPECT_EQ(r.rc, 4);
    EXPECT_NE(r.err.find("LOCAL.INDEX: permission denied"), std::string::npos) << r.err;
    size_t at = r.out.find("  LOCAL ");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string local = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_NE(local.find("unreadable"), std::string::npos) << local;
    EXPECT_EQ(local.find(" 0 "), std::string::npos) << local;
    // A long name widens its column; every area keeps its counts in line.
    at = r.out.find("DE.COMP.OS.OS2.NETWORKING.TCPIP.ARCHIVE");
    ASSERT_NE(at, std::string::npos) << r.out;
    size_t msgsEnd = r.out.find("Msgs") + 4;
    size_t lineStart = r.out.rfind('\n', at) + 1;
    EXPECT_EQ(r.out.substr(lineStart + msgsEnd - 6, 6), "     2") << r.out;

    r = Run({"--json", "areas"});
    EXPECT_EQ(r.rc, 4);
    EXPECT_TRUE(JsonHolds(r.out, "[(a['readable'],a['messages']) for a in j"
                                 " if a['name']=='LOCAL']==[(False,None)] and"
                                 " all(a['readable'] for a in j if a['name']!='LOCAL')"))
        << r.out;
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"list", "LOCAL"}, {"show", "LOCAL", "1"}, {"lastread", "LOCAL"}}) {
        r = Run(args);
        EXPECT_EQ(r.rc, 4) << args[0];
        EXPECT_NE(r.err.find("permission denied"), std::string::npos) << r.err;
    }
}

// A text the text file does not hold is a warning and an error exit, with the header and
// what could be read still shown.
TEST_F(Tvmsg, TextsMissingOrOutsideTheTextFileAreWarnings)
{
    struct Case {
        const char *corruption;
        const char *message;
        const char *warning;
    } cases[] = {
        {"start-beyond:LOCAL", "2", "lies outside the text file"},
        {"length-beyond:LOCAL", "3", "lies outside the text file"},
        {"text-missing:LOCAL", "1", "no text file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.corruption);
        Generate(std::string("--corrupt ") + c.corruption);
        for (bool raw : {false, true}) {
            std::vector<std::string> args{"show", "LOCAL", c.message};
            if (raw)
                args.push_back("--raw");
            Result r = Run(args);
            EXPECT_EQ(r.rc, 4) << r.err;
            EXPECT_EQ(r.err.rfind("tvmsg: warning: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
            if (!raw) {
                EXPECT_NE(r.out.find("\nSubj:  "), std::string::npos) << r.out;
            }
        }
    }
    // The part of a text that lies inside the file is shown.
    Generate("--corrupt length-beyond:LOCAL");
    Result r = Run({"show", "LOCAL", "3", "--raw"});
    XMSG h = Headers("Message_Bases/LOCAL")[2];
    std::string all = ReadWholeFile(bbs_ + "/Message_Bases/LOCAL" + MSG_EXT_TEXT);
    std::string inside = all.substr(h.start);
    EXPECT_EQ(r.out, inside.substr(0, inside.find('\0')));
}

// What comes from the network is shown, not obeyed: control characters reach a terminal
// only as ^X, and the stored bytes only go to pipes and files.
TEST_F(Tvmsg, ControlCharactersNeverReachATerminal)
{
    Result r = Run({"post", "LOCAL", "--subj", "Alarm \x1b]0;owned\x07 \x1b[31mrot"},
                   "Text mit \x1b[2J Escape\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"list", "LOCAL"}, {"show", "LOCAL", "4"}, {"show", "LOCAL", "4", "--kludges"}}) {
        r = Run(args);
        ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(r.out.find_first_of("\x1b\x07\x01\r"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Alarm ^[]0;owned^G ^[[31mrot"), std::string::npos) << r.out;
    }
    r = Run({"show", "LOCAL", "4"});
    EXPECT_NE(r.out.find("Text mit ^[[2J Escape"), std::string::npos) << r.out;

    r = RunOnTerminal({"show", "LOCAL", "4", "--raw"});
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_NE(r.err.find("terminal"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    r = RunOnTerminal({"show", "LOCAL", "4"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("^[[2J"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;

    r = Run({"show", "LOCAL", "4", "--raw"});
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("Text mit \x1b[2J Escape\r"), std::string::npos) << r.out;
}

// The reader hides a SEEN-BY line only behind another line it shows: one right after the
// leading kludges is the first line shown, and the reader keeps it, so tvmsg does too.
TEST_F(Tvmsg, HidesWhatTheReaderHides)
{
    Result r = Run({"post", "LOCAL", "--subj", "s"}, "SEEN-BY: 1/1 2/2\nHallo\nSEEN-BY: 3/3\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    r = Run({"show", "LOCAL", "4"});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.out.find("\n\nSEEN-BY: 1/1 2/2\nHallo\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("SEEN-BY: 3/3"), std::string::npos) << r.out;
}

// An area whose ADDRESS names only a domain has an empty address: it posts from, and shows
// addresses completed against, the BBS's first system address.
TEST_F(Tvmsg, AreaWithoutItsOwnAddressUsesTheFirstSystemAddress)
{
    const std::string areas = bbs_ + "/System/Message_Areas";
    std::string text = ReadWholeFile(areas);
    size_t at = text.find("NUMBER 1\r\n");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "ADDRESS @fidonet\r\n");
    std::ofstream(areas, std::ios::binary | std::ios::trunc) << text;

    Result r = Run({"post", "LOCAL", "--subj", "s"}, "Hallo\n");
    ASSERT_EQ(r.rc, 0) << r.err;
    std::string stored = StoredText("Message_Bases/LOCAL", Headers("Message_Bases/LOCAL")[3]);
    EXPECT_EQ(stored.rfind("\x01MSGID: 2:2476/418.0 ", 0), 0u) << stored;
    r = Run({"--json", "show", "LOCAL", "4"});
    EXPECT_TRUE(JsonHolds(r.out, "j['from_addr']=='2:2476/418.0' and j['to_addr']=='2:2476/418.0'"))
        << r.out;
}

// Races of real processes, each round bounded, the whole loop bounded in time.
class TvmsgRace : public Tvmsg {
protected:
    template <typename Round> void Rounds(int rounds, Round round)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; i < rounds && std::chrono::steady_clock::now() < deadline; ++i) {
            SCOPED_TRACE("round " + std::to_string(i));
            round();
            if (HasFailure())
                return;
        }
    }
};

// Two deletes of one message at once leave it deleted; one of them says it found it so.
TEST_F(TvmsgRace, ConcurrentDeletesLeaveTheMessageDeleted)
{
    const std::string loc = "Message_Bases/LOCAL";
    Rounds(40, [&] {
        ASSERT_EQ(Run({"undelete", "LOCAL", "2"}).rc, 0);
        auto rs = RunTogether({{"delete", "LOCAL", "2"}, {"delete", "LOCAL", "2"}});
        for (const auto &r : rs)
            ASSERT_EQ(r.rc, 0) << r.err;
        EXPECT_EQ(Headers(loc)[1].xflags & XF_DELETED, XF_DELETED);
        int said = (rs[0].out == "deleted LOCAL #2\n") + (rs[1].out == "deleted LOCAL #2\n");
        EXPECT_EQ(said, 1) << rs[0].out << rs[1].out;
    });
}

// Two moves of one message at once copy it once; the other reports it moved already.
TEST_F(TvmsgRace, ConcurrentMovesCopyOnce)
{
    const std::string target = "Message_Bases/PRIVATE";
    size_t before = Headers(target).size();
    int moved = 0;
    Rounds(25, [&] {
        ASSERT_EQ(Run({"undelete", "LOCAL", "1"}).rc, 0);
        auto rs = RunTogether({{"move", "LOCAL", "1", "PRIVATE"}, {"move", "LOCAL", "1", "PRIVATE"}});
        std::multiset<int> codes{rs[0].rc, rs[1].rc};
        EXPECT_EQ(codes, (std::multiset<int>{0, 2})) << rs[0].err << rs[1].err;
        ++moved;
        EXPECT_EQ(Headers(target).size(), before + moved);
    });
}

// Copies running beside posts name the record they wrote, not the count they saw later.
TEST_F(TvmsgRace, ConcurrentCopiesNameTheirOwnRecords)
{
    const std::string target = "Message_Bases/PRIVATE";
    std::string subj = Text(Headers("Message_Bases/LOCAL")[0].subj);
    std::set<ULONG> numbers;
    const std::vector<std::string> copy{"copy", "LOCAL", "1", "PRIVATE"};
    const std::vector<std::string> post{"post", "PRIVATE", "--subj", "other"};
    Rounds(30, [&] {
        auto rs = RunTogether({copy, post, copy, post, copy, post});
        auto hdrs = Headers(target);
        for (size_t i : {0u, 2u, 4u}) {
            ASSERT_EQ(rs[i].rc, 0) << rs[i].err;
            size_t hash = rs[i].out.rfind('#');
            ASSERT_NE(hash, std::string::npos) << rs[i].out;
            ULONG n = std::stoul(rs[i].out.substr(hash + 1));
            ASSERT_GE(n, 1u);
            ASSERT_LE(n, hdrs.size());
            EXPECT_EQ(Text(hdrs[n - 1].subj), subj) << rs[i].out;
            EXPECT_TRUE(numbers.insert(n).second) << "named twice: " << n;
        }
    });
}

} // namespace
