/* tvmsg: the message base from the command line, for sysops, scripts and cron.
 *
 * It works through the program's own modules (configuration, area definitions, message
 * base operations) and so takes the same locks the program and the BBS take: it is safe
 * to run beside both. Exit codes: 0 ok, 1 usage, 2 not found, 3 locked or busy, 4 I/O. */
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pm/os2.h"
#include "app/globals.h"
#include "bbscfg/cfg.h"
#include "bbscfg/tvcfg.h"
#include "msgbase/msgbase.h"
#include "msgbase/readwrite.h"
#include "tools/tvmsg/text.h"

namespace {

enum Exit { kOk = 0, kUsage = 1, kNotFound = 2, kBusy = 3, kIo = 4 };

// A failure that ends the command: its exit code and the one line for stderr.
struct Failure {
    Exit code;
    std::string text;
};

[[noreturn]] void Fail(Exit code, const std::string &text) { throw Failure{code, text}; }

const char kUsageText[] =
    "usage: tvmsg [--bbs DIR] [--json] COMMAND ...\n"
    "  areas                         areas with message counts and last-read pointers\n"
    "  list AREA                     the messages of an area\n"
    "  show AREA NUM [--raw] [--kludges] [--seenby]\n"
    "                                a message as the reader shows it, or its text as stored\n"
    "  post AREA [--reply NUM] [--to NAME] [--to-addr ADDR] [--subj TEXT] [--from NAME]\n"
    "            [--from-addr ADDR]  a new message or a reply, its text from standard input\n"
    "  flag AREA NUM [+FLAG|-FLAG]... set or clear attributes (no change: show them)\n"
    "  delete AREA NUM | undelete AREA NUM\n"
    "  copy AREA NUM TARGET | move AREA NUM TARGET\n"
    "  lastread AREA [NUM]           show or set the last-read pointer\n"
    "AREA is an area name (any case) or number. The BBS directory is --bbs DIR, else the\n"
    "program's own setting (TVREDSYS.INI, Settings/SystemPath).\n";

// Attribute names of the flag command; "read" is the read marker of the header.
struct FlagName {
    const char *name;
    USHORT bit;
};
const FlagName kFlags[] = {
    {"private", MSGF_PRIVATE},         {"crash", MSGF_CRASH},
    {"received", MSGF_RECEIVED},       {"sent", MSGF_SENT},
    {"file", MSGF_FILEATTACHED},       {"transit", MSGF_INTRANSIT},
    {"orphan", MSGF_ORPHAN},           {"killsent", MSGF_KILLSENT},
    {"local", MSGF_LOCAL},             {"hold", MSGF_HOLD},
    {"filerequest", MSGF_FILEREQUEST}, {"returnreceipt", MSGF_RETRECREQ},
    {"isreceipt", MSGF_ISRETRECEIPT},  {"audit", MSGF_AUDITREQ},
    {"update", MSGF_FILEUPDREQ},
};

// ---- options ------------------------------------------------------------------------

struct Options {
    std::string bbs;
    bool json = false;
    std::vector<std::string> args;      // the command and its operands
    bool raw = false, kludges = false, seenby = false;
    long reply = 0;
    std::string to, toAddr, subj, from, fromAddr;
    bool haveTo = false, haveToAddr = false, haveSubj = false, haveFrom = false,
         haveFromAddr = false;
};

Options ParseOptions(int argc, char **argv)
{
    Options o;
    auto value = [&](int &i) -> std::string {
        if (i + 1 >= argc)
            Fail(kUsage, std::string("option ") + argv[i] + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--bbs") o.bbs = value(i);
        else if (a == "--json") o.json = true;
        else if (a == "--raw") o.raw = true;
        else if (a == "--kludges") o.kludges = true;
        else if (a == "--seenby") o.seenby = true;
        else if (a == "--reply") {
            std::string v = value(i);
            char *end = nullptr;
            o.reply = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || o.reply <= 0)
                Fail(kUsage, "--reply needs a message number, not \"" + v + "\"");
        }
        else if (a == "--to") o.to = value(i), o.haveTo = true;
        else if (a == "--to-addr") o.toAddr = value(i), o.haveToAddr = true;
        else if (a == "--subj") o.subj = value(i), o.haveSubj = true;
        else if (a == "--from") o.from = value(i), o.haveFrom = true;
        else if (a == "--from-addr") o.fromAddr = value(i), o.haveFromAddr = true;
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsageText, stdout);
            std::exit(kOk);
        }
        else if (a.size() > 2 && a[0] == '-' && a[1] == '-')
            Fail(kUsage, "unknown option " + a);
        else o.args.push_back(a);
    }
    if (o.args.empty())
        Fail(kUsage, "no command given (tvmsg --help lists them)");
    return o;
}

// ---- the BBS --------------------------------------------------------------------------

// The BBS directory as the program keeps it: with a backslash at the end.
void SetBbsDirectory(const Options &o)
{
    std::string dir = o.bbs;
    if (dir.empty()) {
        CHAR buf[CCHMAXPATH_SYSTEM] = {0};
        HINI hini = PrfOpenProfile(NULLHANDLE, "TVREDSYS.INI");
        if (hini != NULLHANDLE) {
            PrfQueryProfileString(hini, "Settings", "SystemPath", nullptr, buf, sizeof buf);
            PrfCloseProfile(hini);
        }
        dir = buf;
        if (dir.empty())
            Fail(kUsage, "no BBS directory: give --bbs DIR or set it in the program's settings");
    }
    if (dir.back() != '\\' && dir.back() != '/')
        dir += '\\';
    if (dir.size() >= CCHMAXPATH_SYSTEM)
        Fail(kUsage, "BBS directory name too long: " + dir);
    std::memset(SystemPath, 0, sizeof SystemPath);
    std::memcpy(SystemPath, dir.data(), dir.size());
}

// The directory as the user gave it, without the backslash the program keeps at its end.
std::string BbsDirectoryShown()
{
    std::string dir = SystemPath;
    if (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    return dir;
}

struct Bbs {
    std::unique_ptr<AREADEF[]> defs{new AREADEF[CFG_MAXAREAS]()};
    ULONG count = 0;
    ~Bbs() { FreeAreaNames(defs.get(), count); }
};

void ReadBbs(Bbs &bbs)
{
    if (ReadTavraCfg(&tvcfg) == nullptr)
        Fail(kNotFound, "no BBS configuration in " + BbsDirectoryShown() +
                            " (BBS_Configuration, System\\Addresses)");
    std::string file = std::string(SystemPath) + CFG_AREAFILE;
    HFILE hf = NULLHANDLE;
    ULONG action = 0;
    APIRET rc = DosOpen(file.c_str(), &hf, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        Fail(kNotFound, "no area definitions: " + file);
    if (rc != NO_ERROR)
        Fail(kIo, "cannot open " + file + " (rc=" + std::to_string(rc) + ")");
    ReadAreaNames(hf, bbs.defs.get(), &bbs.count);
    DosClose(hf);
}

bool SameName(const char *a, const std::string &b)
{
    if (std::strlen(a) != b.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The area record the message base operations take, for the area named or numbered.
USERRECORD FindArea(const Bbs &bbs, const std::string &which)
{
    const AREADEF *found = nullptr;
    for (ULONG i = 0; i < bbs.count && !found; ++i)
        if (SameName(bbs.defs[i].Name, which))
            found = &bbs.defs[i];
    bool digits = !which.empty() && which.find_first_not_of("0123456789") == std::string::npos;
    for (ULONG i = 0; i < bbs.count && !found && digits; ++i)
        if (std::to_string(bbs.defs[i].Number) == std::to_string(std::stoul(which)))
            found = &bbs.defs[i];
    if (!found)
        Fail(kNotFound, "no area " + which);
    USERRECORD rec{};
    rec.areadef = *found;
    rec.num = static_cast<ULONG>(found - bbs.defs.get()) + 1;
    return rec;
}

std::string Stem(const USERRECORD &area)
{
    CHAR sz[MSG_CCHMAXPATH];
    if (MakeFullPath(sz, area.areadef.Path, area.areadef.Name) == nullptr)
        Fail(kIo, std::string("path of area ") + area.areadef.Name + " too long");
    return sz;
}

// ---- messages -------------------------------------------------------------------------

// An area's records as the message list reads them: only headers with their index.
struct Records {
    PXMSG data = nullptr;
    PXIDX idx = nullptr;
    ULONG count = 0;
    ~Records()
    {
        if (data) DosFreeMem(data);
        if (idx) DosFreeMem(idx);
    }
};

void ReadRecords(const USERRECORD &area, Records &r)
{
    std::string stem = Stem(area);
    r.count = ReadAreaRecords(const_cast<PSZ>(stem.c_str()), &r.data, &r.idx);
}

ULONG ParseNumber(const std::string &s, const char *what)
{
    char *end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 10);
    if (s.empty() || *end || s[0] == '-' || v > 0xFFFFFFFFul)
        Fail(kUsage, std::string(what) + " must be a number, not \"" + s + "\"");
    return static_cast<ULONG>(v);
}

// The message num of the area, read fresh from the files, as a message list entry.
MSGRECORD LoadMessage(USERRECORD &area, ULONG num)
{
    Records r;
    ReadRecords(area, r);
    if (num == 0 || num > r.count)
        Fail(kNotFound, "no message " + std::to_string(num) + " in area " + area.areadef.Name +
                            " (" + std::to_string(r.count) + " messages)");
    MSGRECORD m{};
    std::memcpy(&m.xmsg, &r.data[num - 1], sizeof m.xmsg);
    std::memcpy(&m.xidx, &r.idx[num - 1], sizeof m.xidx);
    m.num = num;
    m.pArea = &area;
    return m;
}

// The text of a message with line feeds; empty when it has none.
std::string MessageText(USERRECORD &area, MSGRECORD &m)
{
    PBYTE p = ReadMessageText(&area, &m, nullptr);
    if (p == nullptr)
        return {};
    std::string text(reinterpret_cast<const char *>(p));
    FreeMessageText(p);
    return text;
}

template <size_t N> std::string Field(const char (&f)[N])
{
    size_t n = 0;
    while (n < N && f[n] != '\0')
        ++n;
    return std::string(f, n);
}

std::string DefaultAddress(const USERRECORD &area)
{
    if (area.areadef.Address && *area.areadef.Address)
        return area.areadef.Address;
    return tvcfg.akacount > 0 && tvcfg.aka[0] ? tvcfg.aka[0] : "";
}

std::string FromAddress(const USERRECORD &area, const XMSG &x)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "%u:%u/%u.%u", unsigned(x.o_zone), unsigned(x.o_net),
                  unsigned(x.o_node), unsigned(x.o_point));
    return tvmsg::CompleteAddress(buf, DefaultAddress(area));
}

// The recipient address as the reader works it out.
std::string ToAddress(const USERRECORD &area, const XMSG &x, const std::string &text)
{
    std::string a;
    if (area.areadef.Flags & AREAF_NETMAIL) {
        char buf[48];
        std::snprintf(buf, sizeof buf, "%u:%u/%u.%u", unsigned(x.d_zone), unsigned(x.d_net),
                      unsigned(x.d_node), unsigned(x.d_point));
        a = buf;
    } else {
        a = tvmsg::ReplyAddress(text);
    }
    return tvmsg::CompleteAddress(a, DefaultAddress(area));
}

std::string FlagWords(const XMSG &x)
{
    std::string s;
    for (const auto &f : kFlags)
        if (x.fflags & f.bit)
            s += (s.empty() ? "" : " ") + std::string(f.name);
    if (x.Extra3)
        s += (s.empty() ? "" : " ") + std::string("read");
    if (x.xflags & XF_DELETED)
        s += (s.empty() ? "" : " ") + std::string("deleted");
    return s;
}

std::string Json(const std::string &cp850) { return tvmsg::JsonString(tvmsg::Cp850ToUtf8(cp850)); }

std::string JsonFlags(const XMSG &x)
{
    std::string s = "[";
    std::string words = FlagWords(x);
    size_t pos = 0;
    while (pos < words.size()) {
        size_t sp = words.find(' ', pos);
        if (sp == std::string::npos)
            sp = words.size();
        s += (s.size() > 1 ? "," : "") + tvmsg::JsonString(words.substr(pos, sp - pos));
        pos = sp + 1;
    }
    return s + "]";
}

std::string JsonHeader(USERRECORD &area, const MSGRECORD &m, const std::string &text)
{
    const XMSG &x = m.xmsg;
    return "\"number\":" + std::to_string(m.num) + ",\"from\":" + Json(Field(x.from)) +
           ",\"from_addr\":" + Json(FromAddress(area, x)) + ",\"to\":" + Json(Field(x.to)) +
           ",\"to_addr\":" + Json(ToAddress(area, x, text)) + ",\"subj\":" +
           Json(Field(x.subj)) + ",\"date\":" + Json(Field(x.date)) +
           ",\"fflags\":" + std::to_string(x.fflags) + ",\"xflags\":" +
           std::to_string(x.xflags) + ",\"read\":" + (x.Extra3 ? "true" : "false") +
           ",\"deleted\":" + ((x.xflags & XF_DELETED) ? "true" : "false") +
           ",\"flags\":" + JsonFlags(x) + ",\"length\":" + std::to_string(x.length) +
           ",\"msgid_serial\":" + std::to_string(ULONG(m.xidx.msgidserialno)) +
           ",\"reply_serial\":" + std::to_string(ULONG(m.xidx.replyserialno));
}

void Print(const std::string &utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }

// ---- commands -------------------------------------------------------------------------

int CmdAreas(const Options &o, Bbs &bbs)
{
    std::string out = o.json ? "[" : "";
    for (ULONG i = 0; i < bbs.count; ++i) {
        const AREADEF &a = bbs.defs[i];
        ULONG max = 0, lmr = 0;
        BOOL ok = GetAreaStat(a.Path, a.Name, &max, &lmr);
        std::string desc = a.Description ? a.Description : "";
        if (o.json) {
            out += std::string(i ? "," : "") + "{\"number\":" + std::to_string(a.Number) +
                   ",\"name\":" + Json(a.Name) + ",\"description\":" + Json(desc) +
                   ",\"flags\":" + std::to_string(a.Flags) + ",\"messages\":" +
                   std::to_string(max) + ",\"lastread\":" + std::to_string(lmr) +
                   ",\"new\":" + std::to_string(max - lmr) + ",\"readable\":" +
                   (ok ? "true" : "false") + "}";
        } else {
            char line[128];
            std::snprintf(line, sizeof line, "%5u  %-24s %6lu %6lu %6lu  ", unsigned(a.Number),
                          a.Name, (unsigned long)max, (unsigned long)(max - lmr),
                          (unsigned long)lmr);
            out += tvmsg::Cp850ToUtf8(line + desc) + "\n";
        }
    }
    if (o.json)
        out += "]\n";
    else
        out = "  Nr.  Area                      Msgs    New  LastR  Description\n" + out;
    Print(out);
    return kOk;
}

int CmdList(const Options &o, Bbs &bbs)
{
    if (o.args.size() != 2)
        Fail(kUsage, "usage: tvmsg list AREA");
    USERRECORD area = FindArea(bbs, o.args[1]);
    Records r;
    ReadRecords(area, r);
    std::string out = o.json ? "[" : "";
    for (ULONG n = 1; n <= r.count; ++n) {
        MSGRECORD m{};
        std::memcpy(&m.xmsg, &r.data[n - 1], sizeof m.xmsg);
        std::memcpy(&m.xidx, &r.idx[n - 1], sizeof m.xidx);
        m.num = n;
        const XMSG &x = m.xmsg;
        if (o.json) {
            out += std::string(n > 1 ? "," : "") + "{\"number\":" + std::to_string(n) +
                   ",\"from\":" + Json(Field(x.from)) + ",\"to\":" + Json(Field(x.to)) +
                   ",\"subj\":" + Json(Field(x.subj)) + ",\"date\":" + Json(Field(x.date)) +
                   ",\"read\":" + (x.Extra3 ? "true" : "false") + ",\"deleted\":" +
                   ((x.xflags & XF_DELETED) ? "true" : "false") + ",\"flags\":" +
                   JsonFlags(x) + "}";
        } else {
            char line[256];
            std::snprintf(line, sizeof line, "%5lu %c%c %-20.20s %-20.20s %-19.19s %s\n",
                          (unsigned long)n, (x.xflags & XF_DELETED) ? 'D' : ' ',
                          x.Extra3 ? ' ' : '*', Field(x.from).c_str(), Field(x.to).c_str(),
                          Field(x.date).c_str(), Field(x.subj).c_str());
            out += tvmsg::Cp850ToUtf8(line);
        }
    }
    out += o.json ? "]\n" : "";
    Print(out);
    return kOk;
}

int CmdShow(const Options &o, Bbs &bbs)
{
    if (o.args.size() != 3)
        Fail(kUsage, "usage: tvmsg show AREA NUM [--raw] [--kludges] [--seenby]");
    USERRECORD area = FindArea(bbs, o.args[1]);
    MSGRECORD m = LoadMessage(area, ParseNumber(o.args[2], "the message number"));
    std::string text = MessageText(area, m);
    if (o.raw && !o.json) {
        // The stored bytes, line ends as the text file has them.
        for (char &c : text)
            if (c == '\n')
                c = '\r';
        Print(text);
        return kOk;
    }
    std::string shown = o.raw ? text : tvmsg::ReaderViewText(text, o.kludges, o.seenby);
    const XMSG &x = m.xmsg;
    if (o.json) {
        Print("{" + JsonHeader(area, m, text) + ",\"text\":" + Json(shown) + "}\n");
        return kOk;
    }
    std::string head = "Area:  " + std::string(area.areadef.Name) + "  #" + std::to_string(m.num) +
                       "\nFrom:  " + Field(x.from) + "  " + FromAddress(area, x) +
                       "\nTo:    " + Field(x.to) + "  " + ToAddress(area, x, text) +
                       "\nSubj:  " + Field(x.subj) + "\nDate:  " + Field(x.date) +
                       "\nFlags: " + FlagWords(x) + "\n\n";
    std::string out = head + shown;
    if (!out.empty() && out.back() != '\n')
        out += '\n';
    Print(tvmsg::Cp850ToUtf8(out));
    return kOk;
}

std::string CurrentDate()
{
    static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = std::time(nullptr);
    std::tm tm = *std::localtime(&t);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d %3s %02d  %02d:%02d:%02d", tm.tm_mday,
                  months[tm.tm_mon], tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string ReadBody()
{
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string body;
    for (char c : in)
        if (c != '\r' && c != '\0')
            body += c;
    return tvmsg::Utf8ToCp850(body);
}

Exit WriteResult(ULONG rc)
{
    return rc == WMD_LOCK ? kBusy : kIo;
}

int CmdPost(const Options &o, Bbs &bbs)
{
    if (o.args.size() != 2)
        Fail(kUsage, "usage: tvmsg post AREA [--reply NUM] [--to NAME] ... < text");
    USERRECORD area = FindArea(bbs, o.args[1]);
    const ULONG af = area.areadef.Flags;
    MSGRECORD m{};
    std::string answered;
    bool isReply = o.reply > 0;
    if (isReply) {
        m = LoadMessage(area, static_cast<ULONG>(o.reply));
        answered = MessageText(area, m);
    }
    std::string defAddr = DefaultAddress(area);
    std::string from = o.haveFrom ? tvmsg::Utf8ToCp850(o.from) : Field(tvcfg.name);
    std::string fromAddr = o.haveFromAddr ? o.fromAddr : defAddr;
    std::string to = o.haveTo ? tvmsg::Utf8ToCp850(o.to) : isReply ? Field(m.xmsg.from) : "All";
    std::string toAddr = o.haveToAddr ? o.toAddr : isReply ? FromAddress(area, m.xmsg) : defAddr;
    std::string subj = o.haveSubj ? tvmsg::Utf8ToCp850(o.subj) : isReply ? Field(m.xmsg.subj) : "";
    if (fromAddr.empty())
        Fail(kUsage, "no sender address: the BBS has none and --from-addr was not given");
    // Addresses typed partly are completed against their own leading number, as the editor
    // does; the full form is what goes into the header and the kludges.
    fromAddr = tvmsg::CompleteAddress(fromAddr, fromAddr);
    toAddr = tvmsg::CompleteAddress(toAddr, toAddr);
    std::string date = CurrentDate();
    std::string body = ReadBody();

    // The new message's flags as the editor starts them in this area.
    m.xmsg.fflags = MSGF_LOCAL | ((af & AREAF_PRIVATE) ? MSGF_PRIVATE : 0);
    m.xmsg.xflags = (af & AREAF_NETMAIL) ? XF_NETMAIL : (af & AREAF_NEWMARK) ? XF_NEWMARK : 0;
    m.pArea = &area;
    MSGFIELDS f{};
    f.pszBody = body.data();
    f.pszFrom = from.data();
    f.pszTo = to.data();
    f.pszDate = date.data();
    f.pszSubj = subj.data();
    f.pszFromAddr = fromAddr.data();
    f.pszToAddr = toAddr.data();
    // A reply to a message without text still carries the reference in its index.
    PBYTE pAnswered = isReply ? reinterpret_cast<PBYTE>(answered.data()) : nullptr;
    ULONG rc = WriteMessage(&m, &f, pAnswered);
    if (rc != WMD_OK)
        Fail(WriteResult(rc), std::string("message not written to area ") + area.areadef.Name +
                                  (rc == WMD_LOCK ? ": its files are locked" : ""));
    if (o.json)
        Print("{\"area\":" + Json(area.areadef.Name) + ",\"number\":" + std::to_string(m.num) +
              ",\"msgid_serial\":" + std::to_string(ULONG(m.xidx.msgidserialno)) + "}\n");
    else
        Print("posted " + std::string(area.areadef.Name) + " #" + std::to_string(m.num) + "\n");
    return kOk;
}

int CmdFlag(const Options &o, Bbs &bbs)
{
    if (o.args.size() < 3)
        Fail(kUsage, "usage: tvmsg flag AREA NUM [+FLAG|-FLAG]...");
    USERRECORD area = FindArea(bbs, o.args[1]);
    MSGRECORD m = LoadMessage(area, ParseNumber(o.args[2], "the message number"));
    USHORT fflags = m.xmsg.fflags;
    ULONG read = m.xmsg.Extra3;
    for (size_t i = 3; i < o.args.size(); ++i) {
        const std::string &a = o.args[i];
        if (a.size() < 2 || (a[0] != '+' && a[0] != '-'))
            Fail(kUsage, "a flag is +NAME or -NAME, not \"" + a + "\"");
        bool set = a[0] == '+';
        std::string name = a.substr(1);
        if (name == "read") {
            read = set ? 1 : 0;
            continue;
        }
        const FlagName *f = nullptr;
        for (const auto &k : kFlags)
            if (name == k.name)
                f = &k;
        if (!f)
            Fail(kUsage, "unknown flag " + name + " (deleted is changed with delete/undelete)");
        fflags = set ? USHORT(fflags | f->bit) : USHORT(fflags & ~f->bit);
    }
    if (o.args.size() > 3) {
        m.xmsg.fflags = fflags;
        m.xmsg.Extra3 = read;
        if (!WriteMessageStatus(&m))
            Fail(kIo, "message " + std::to_string(m.num) + " not changed: its header could not "
                      "be written, or it changed meanwhile");
    }
    if (o.json)
        Print("{\"number\":" + std::to_string(m.num) + ",\"fflags\":" +
              std::to_string(m.xmsg.fflags) + ",\"read\":" + (m.xmsg.Extra3 ? "true" : "false") +
              ",\"flags\":" + JsonFlags(m.xmsg) + "}\n");
    else
        Print(FlagWords(m.xmsg) + "\n");
    return kOk;
}

// Sets the deleted marker to the state wanted; the operation toggles it.
void SetDeleted(USERRECORD &area, MSGRECORD &m, bool deleted)
{
    bool now = (m.xmsg.xflags & XF_DELETED) != 0;
    if (now == deleted)
        return;
    std::string stem = Stem(area);
    USHORT r = DeleteMessage(const_cast<PSZ>(stem.c_str()), m.num, m.xidx);
    if (r == 0)
        Fail(kIo, "message " + std::to_string(m.num) + " of " + area.areadef.Name +
                      " could not be " + (deleted ? "deleted" : "undeleted"));
}

int CmdDelete(const Options &o, Bbs &bbs, bool deleted)
{
    if (o.args.size() != 3)
        Fail(kUsage, "usage: tvmsg " + o.args[0] + " AREA NUM");
    USERRECORD area = FindArea(bbs, o.args[1]);
    MSGRECORD m = LoadMessage(area, ParseNumber(o.args[2], "the message number"));
    SetDeleted(area, m, deleted);
    if (o.json)
        Print("{\"number\":" + std::to_string(m.num) + ",\"deleted\":" +
              (deleted ? "true" : "false") + "}\n");
    else
        Print(std::string(deleted ? "deleted " : "undeleted ") + area.areadef.Name + " #" +
              std::to_string(m.num) + "\n");
    return kOk;
}

int CmdCopy(const Options &o, Bbs &bbs, bool move)
{
    if (o.args.size() != 4)
        Fail(kUsage, "usage: tvmsg " + o.args[0] + " AREA NUM TARGET");
    USERRECORD area = FindArea(bbs, o.args[1]);
    USERRECORD target = FindArea(bbs, o.args[3]);
    MSGRECORD m = LoadMessage(area, ParseNumber(o.args[2], "the message number"));
    std::string src = Stem(area), dst = Stem(target);
    if (src == dst)
        Fail(kUsage, "source and target are the same area");
    if (CopyMessage(const_cast<PSZ>(src.c_str()), const_cast<PSZ>(dst.c_str()), m.num, m.xidx) != 1)
        Fail(kIo, "message " + std::to_string(m.num) + " not copied to " +
                      target.areadef.Name + " (locked, changed meanwhile, or unreadable)");
    ULONG max = 0, lmr = 0;
    GetAreaStat(target.areadef.Path, target.areadef.Name, &max, &lmr);
    if (move) {
        try {
            SetDeleted(area, m, true);
        } catch (const Failure &f) {
            Fail(f.code, f.text + "; the copy is " + target.areadef.Name + " #" +
                             std::to_string(max));
        }
    }
    if (o.json)
        Print("{\"number\":" + std::to_string(m.num) + ",\"target\":" +
              Json(target.areadef.Name) + ",\"target_number\":" + std::to_string(max) + "}\n");
    else
        Print(std::string(move ? "moved " : "copied ") + area.areadef.Name + " #" +
              std::to_string(m.num) + " to " + target.areadef.Name + " #" +
              std::to_string(max) + "\n");
    return kOk;
}

int CmdLastRead(const Options &o, Bbs &bbs)
{
    if (o.args.size() != 2 && o.args.size() != 3)
        Fail(kUsage, "usage: tvmsg lastread AREA [NUM]");
    USERRECORD area = FindArea(bbs, o.args[1]);
    ULONG max = 0, lmr = 0;
    if (!GetAreaStat(area.areadef.Path, area.areadef.Name, &max, &lmr))
        Fail(kIo, std::string("cannot read the files of area ") + area.areadef.Name);
    if (o.args.size() == 3) {
        ULONG want = ParseNumber(o.args[2], "the last-read pointer");
        if (want > max)
            Fail(kNotFound, "no message " + std::to_string(want) + " in area " +
                                area.areadef.Name + " (" + std::to_string(max) + " messages)");
        SetLastReadPointer(&area, want);
        // The operation reports its failures only to the trace and the error box: check
        // what the file holds now.
        GetAreaStat(area.areadef.Path, area.areadef.Name, &max, &lmr);
        if (lmr != want)
            Fail(kIo, std::string("last-read pointer of ") + area.areadef.Name +
                          " not written (locked or unwritable)");
    }
    if (o.json)
        Print("{\"area\":" + Json(area.areadef.Name) + ",\"lastread\":" + std::to_string(lmr) +
              ",\"messages\":" + std::to_string(max) + "}\n");
    else
        Print(std::to_string(lmr) + "\n");
    return kOk;
}

int Run(const Options &o)
{
    const std::string &cmd = o.args[0];
    static const char *known[] = {"areas", "list",     "show", "post", "flag", "delete",
                                  "undelete", "copy", "move", "lastread"};
    bool isKnown = false;
    for (const char *k : known)
        isKnown = isKnown || cmd == k;
    if (!isKnown)
        Fail(kUsage, "unknown command " + cmd + " (tvmsg --help lists them)");
    SetBbsDirectory(o);
    Bbs bbs;
    ReadBbs(bbs);
    if (cmd == "areas") return CmdAreas(o, bbs);
    if (cmd == "list") return CmdList(o, bbs);
    if (cmd == "show") return CmdShow(o, bbs);
    if (cmd == "post") return CmdPost(o, bbs);
    if (cmd == "flag") return CmdFlag(o, bbs);
    if (cmd == "delete") return CmdDelete(o, bbs, true);
    if (cmd == "undelete") return CmdDelete(o, bbs, false);
    if (cmd == "copy") return CmdCopy(o, bbs, false);
    if (cmd == "move") return CmdCopy(o, bbs, true);
    return CmdLastRead(o, bbs);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        int rc = Run(ParseOptions(argc, argv));
        std::fflush(stdout);
        return rc;
    } catch (const Failure &f) {
        std::fflush(stdout);
        std::fprintf(stderr, "tvmsg: %s\n", f.text.c_str());
        return f.code;
    }
}
