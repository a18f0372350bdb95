/* tvmsg: the message base from the command line, for sysops, scripts and cron.
 *
 * It works through the program's own modules (configuration, area definitions, message
 * base operations, the reader's display filter and address completion) and so takes the
 * same locks the program and the BBS take: it is safe to run beside both. Listing and
 * reading never create or change a file. Exit codes: 0 ok, 1 usage, 2 not found or out of
 * range, 3 locked or busy, 4 I/O or damaged. */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "pm/os2.h"
#include "app/globals.h"
#include "bbscfg/cfg.h"
#include "bbscfg/tvcfg.h"
#include "compose/message.h"
#include "msgbase/areacount.h"
#include "msgbase/crlf.h"
#include "msgbase/msgbase.h"
#include "msgbase/readwrite.h"
#include "tools/tvmsg/check.h"
#include "tools/tvmsg/stored.h"
#include "tools/tvmsg/text.h"

namespace {

// These numbers are the process's exit codes, listed in kHelpText for scripts, so they must not be
// renumbered. main returns the one a Failure carries; a command that runs to its end returns kOk,
// kIo or the code its Warnings kept.
enum Exit { kOk = 0, kUsage = 1, kNotFound = 2, kBusy = 3, kIo = 4 };

// A failure that ends the command: its exit code and the one line for stderr.
struct Failure {
    // Thrown by Fail at any depth and caught in main, which prints the text after "tvmsg: " and
    // returns the code. Unwinding runs the destructors on the way, so Bbs and Records release what
    // they hold.
    Exit code;
    std::string text;
};

// Callers rely on this not returning: FindArea dereferences its result and Stem uses its buffer
// straight after the check that may call it.
[[noreturn]] void Fail(Exit code, const std::string &text) { throw Failure{code, text}; }

// A problem that does not stop the command: told on stderr, and the exit code says it.
struct Warnings {
    // Keeps the code of the first warning; later ones are printed but do not change it. A command
    // returns it at the end, so it can give all its output and still exit nonzero.
    Exit code = kOk;
    void Add(Exit c, const std::string &text)
    {
        // stdout is buffered apart from stderr. Flushing it first keeps the warning behind output
        // already printed when both go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "tvmsg: warning: %s\n", text.c_str());
        if (code == kOk)
            code = c;
    }
};

// Printed as it stands by --help. It repeats the commands of Run, the names in kFlags and the
// numbers of Exit, so a change to one of those needs a change here too.
const char kHelpText[] =
    "usage: tvmsg [--bbs DIR] [--json] COMMAND ...\n"
    "\n"
    "The message base of a Tavra BBS from the shell, under the same locks as the BBS and\n"
    "tvredit. Listing and reading never create or change a file.\n"
    "\n"
    "Commands:\n"
    "  areas                       every area: number, name, messages, new, last-read\n"
    "                              pointer, description; an area whose files cannot be\n"
    "                              read says so\n"
    "  list AREA                   the messages of an area: number, D deleted, * unread,\n"
    "                              sender, recipient, date, subject\n"
    "  show AREA NUM [--kludges] [--seenby]\n"
    "                              a message as the reader shows it: kludge lines (^A)\n"
    "                              and SEEN-BY lines hidden unless asked for\n"
    "  show AREA NUM --raw         the text's bytes exactly as stored (CP850, carriage\n"
    "                              returns) up to its terminating zero; for pipes and\n"
    "                              files only, refused when standard output is a terminal\n"
    "  post AREA [--reply NUM] [--to NAME] [--to-addr ADDR] [--subj TEXT]\n"
    "            [--from NAME] [--from-addr ADDR]\n"
    "                              a new message, or a reply to message NUM, its text\n"
    "                              from standard input (UTF-8)\n"
    "  flag AREA NUM [+FLAG|-FLAG]...\n"
    "                              sets or clears attributes; without changes it shows them\n"
    "                              FLAG: private crash received sent file transit orphan\n"
    "                              killsent local hold filerequest returnreceipt isreceipt\n"
    "                              audit update, and read (the read marker)\n"
    "  delete AREA NUM             sets the deleted marker; says whether it was set already\n"
    "  undelete AREA NUM           clears it; says whether it was clear already\n"
    "  copy AREA NUM TARGET        appends a copy (with a new MSGID serial) to TARGET and\n"
    "                              prints the copy's number there\n"
    "  move AREA NUM TARGET        copies a message that is not deleted and marks it\n"
    "                              deleted; a message moved or deleted meanwhile is left\n"
    "                              alone (exit 2)\n"
    "  lastread AREA [NUM]         shows or sets the last-read pointer (0 to the count)\n"
    "  check [AREA]                every area, or the one named, checked whole: each header\n"
    "                              against its index record and its text region, texts\n"
    "                              inside the text file and apart; damage is exit 4, a\n"
    "                              writer's leftovers the message base repairs are notes\n"
    "\n"
    "AREA is an area name (any case) or number; NUM a message number from 1. Numbers are\n"
    "decimal digits only. The BBS directory is --bbs DIR, else the program's own setting\n"
    "(TVREDSYS.INI, Settings/SystemPath).\n"
    "\n"
    "Addresses: a partial address (5, 240/5, 2:240/5) is completed as the editor completes\n"
    "it. Shown addresses are completed against the area's own address; an area whose\n"
    "Address is empty (ADDRESS @domain gives that) uses the BBS's first system address.\n"
    "\n"
    "Text: names, subjects and texts are printed as UTF-8 with control characters written\n"
    "as ^X (^[ for escape), so nothing from the network can steer the terminal. --json\n"
    "prints one JSON value per command instead.\n"
    "\n"
    "Exit codes: 0 done; 1 usage (unknown command or option, malformed number or flag,\n"
    "extra operands, no BBS directory, --raw to a terminal); 2 not found or out of range\n"
    "(no configuration, area or message, a number too large, a message moved meanwhile);\n"
    "3 locked: post found the area locked for 10 seconds; 4 I/O: a file could not be read\n"
    "or written, a message text is missing or lies outside the text file, an area could\n"
    "not be read (areas still lists the others), check found damage.\n";

// Attribute names of the flag command; "read" is the read marker of the header.
struct FlagName {
    // Matched exactly, in lower case. A name must not hold a blank: FlagWords joins the names with
    // blanks and JsonFlags splits them there again.
    const char *name;
    USHORT bit;
};
// The order here is the order in which FlagWords lists the set flags. The deleted marker is a bit
// of xflags, not of fflags, and so has no entry; delete and undelete change it.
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

// ---- numbers ----------------------------------------------------------------------------

// A number operand: decimal digits only (no sign, blank or base prefix, which strtoul
// would take silently), and never wrapped: a value above max is out of range.
ULONG ParseNumber(const std::string &s, const std::string &what, ULONG max = 0xFFFFFFFFu)
{
    // An empty operand is a usage error as well. Leading zeros pass, so "007" is message 7.
    if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos)
        Fail(kUsage, what + " must be a number, not \"" + s + "\"");
    // Tested after each digit, v is at most max before the next multiplication, so 64 bits cannot
    // overflow however long the operand is. "4294967296" reaches 429496729 after nine digits and
    // fails at the tenth.
    unsigned long long v = 0;
    for (char c : s) {
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (v > max)
            Fail(kNotFound, what + " " + s + " is out of range (at most " +
                                std::to_string(max) + ")");
    }
    return static_cast<ULONG>(v);
}

// ---- options ----------------------------------------------------------------------------

struct Options {
    std::string bbs;
    bool json = false;
    std::vector<std::string> args;      // the command and its operands
    bool raw = false, kludges = false, seenby = false;
    bool haveReply = false;
    // Kept as typed; CmdPost turns it into a number once the area is known.
    std::string reply;
    std::string to, toAddr, subj, from, fromAddr;
    // These tell an option given with an empty value from one left out: --subj "" posts a reply
    // with an empty subject, while no --subj takes over the subject of the answered message.
    bool haveTo = false, haveToAddr = false, haveSubj = false, haveFrom = false,
         haveFromAddr = false;
    // The options that belong to one command, as given, with that command.
    std::vector<std::pair<std::string, std::string>> owned;
};

// Options and operands may be mixed in any order. An unknown argument of more than two characters
// that starts with two dashes is an error; the rest are operands, so "-crash" gets through to
// CmdFlag. Errors are thrown by Fail, so the call has to stand inside main's try.
Options ParseOptions(int argc, char **argv)
{
    Options o;
    // Takes i by reference and moves it onto the value, so the loop does not look at the value as
    // an option. The value may itself begin with dashes.
    auto value = [&](int &i) -> std::string {
        if (i + 1 >= argc)
            Fail(kUsage, std::string("option ") + argv[i] + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Only as an option of its own: a subject or name "--help" is a value.
        if (a == "--help" || a == "-h") {
            std::fputs(kHelpText, stdout);
            std::exit(kOk);
        }
        if (a == "--bbs") o.bbs = value(i);
        else if (a == "--json") o.json = true;
        else if (a == "--raw") o.raw = true;
        else if (a == "--kludges") o.kludges = true;
        else if (a == "--seenby") o.seenby = true;
        else if (a == "--reply") o.reply = value(i), o.haveReply = true;
        else if (a == "--to") o.to = value(i), o.haveTo = true;
        else if (a == "--to-addr") o.toAddr = value(i), o.haveToAddr = true;
        else if (a == "--subj") o.subj = value(i), o.haveSubj = true;
        else if (a == "--from") o.from = value(i), o.haveFrom = true;
        else if (a == "--from-addr") o.fromAddr = value(i), o.haveFromAddr = true;
        else if (a.size() > 2 && a[0] == '-' && a[1] == '-')
            Fail(kUsage, "unknown option " + a);
        else {
            o.args.push_back(a);
            continue;
        }
        // Operands have left through continue, so a is a known option here. An option added for
        // another command must be named here, or it counts as one of post's.
        if (a == "--raw" || a == "--kludges" || a == "--seenby")
            o.owned.emplace_back(a, "show");
        else if (a != "--bbs" && a != "--json")
            o.owned.emplace_back(a, "post");
    }
    // From here on args[0] is the command; Run and CheckOperands use it without asking again.
    if (o.args.empty())
        Fail(kUsage, "no command given (tvmsg --help lists them)");
    return o;
}

// Operands beyond what the command takes, and options of another command, are errors: a
// script that passes them expects something this command does not do.
void CheckOperands(const Options &o, size_t min, size_t max, const std::string &usage)
{
    // The command itself is not counted, and the subtraction cannot wrap because ParseOptions
    // refuses an empty list. "list A B" has two operands against a maximum of one and ends with
    // the usage line.
    if (o.args.size() - 1 < min || o.args.size() - 1 > max)
        Fail(kUsage, "usage: tvmsg " + usage);
    // Tested here and not while parsing, because an option may stand before the command: "--raw
    // list 5" is refused with "option --raw goes with show, not list".
    for (const auto &[option, owner] : o.owned)
        if (owner != o.args[0])
            Fail(kUsage, "option " + option + " goes with " + owner + ", not " + o.args[0]);
}

// ---- the BBS ----------------------------------------------------------------------------

// The BBS directory as the program keeps it: with a backslash at the end.
void SetBbsDirectory(const Options &o)
{
    std::string dir = o.bbs;
    if (dir.empty()) {
        // Zeroed, so a missing profile or one that yields nothing leaves dir empty and the test
        // below reports it. The profile is asked only when --bbs gave no directory.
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
    // File names are appended directly to SystemPath, so a separator has to be there. A closing
    // slash is accepted as one and kept.
    if (dir.back() != '\\' && dir.back() != '/')
        dir += '\\';
    // The added backslash counts too, and a name of exactly CCHMAXPATH_SYSTEM characters is
    // refused because its terminating zero needs a place.
    if (dir.size() >= CCHMAXPATH_SYSTEM)
        Fail(kUsage, "BBS directory name too long: " + dir);
    // memcpy brings no terminator; the zeros written first supply it.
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

// The return code of opening an existing file read-only or read-write; creates nothing.
APIRET ProbeOpen(const std::string &file, bool write)
{
    // Deny-none sharing keeps the probe from shutting out another program while the file is open.
    // The handle is closed at once, so the answer tells about this moment and promises nothing for
    // a later open.
    HFILE hf = NULLHANDLE;
    ULONG action = 0;
    APIRET rc = DosOpen(file.c_str(), &hf, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_SHARE_DENYNONE |
                            (write ? OPEN_ACCESS_READWRITE : OPEN_ACCESS_READONLY),
                        nullptr);
    if (rc == NO_ERROR)
        DosClose(hf);
    return rc;
}

// The file name is CP850 and may hold control bytes, hence TerminalText; the cause is plain ASCII.
// The result is therefore UTF-8 and must not be converted again.
std::string FileCause(const std::string &file, APIRET rc)
{
    return tvmsg::TerminalText(file) + ": " + tvmsg::CauseText(rc);
}

struct Bbs {
    // The trailing () zeroes the array, so a field that reading does not fill is null or 0, as
    // CmdAreas expects when it tests Description.
    std::unique_ptr<AREADEF[]> defs{new AREADEF[CFG_MAXAREAS]()};
    ULONG count = 0;
    // The body runs before defs is released, so the array is still there for FreeAreaNames. count
    // stays 0 until ReadAreaNames has set it, so a failure before that frees no entries.
    ~Bbs() { FreeAreaNames(defs.get(), count); }
};

// SetBbsDirectory must have run: the file names here are built from SystemPath. Besides bbs this
// fills the global tvcfg, from which CmdPost takes the default sender name.
void ReadBbs(Bbs &bbs)
{
    if (ReadTavraCfg(&tvcfg) == nullptr) {
        // A configuration that is there but cannot be read is not a missing one.
        for (const char *name : {TVCFG_FILE, TVCFG_AKAFILE}) {
            std::string file = std::string(SystemPath) + name;
            APIRET rc = ProbeOpen(file, false);
            // Missing files fall through to the "no BBS configuration" error with exit 2; another
            // cause, such as denied access, ends here with exit 4.
            if (rc != NO_ERROR && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND)
                Fail(kIo, "cannot read the BBS configuration " + FileCause(file, rc));
        }
        Fail(kNotFound, "no BBS configuration in " + BbsDirectoryShown() +
                            " (BBS_Configuration, System\\Addresses)");
    }
    std::string file = std::string(SystemPath) + CFG_AREAFILE;
    HFILE hf = NULLHANDLE;
    ULONG action = 0;
    APIRET rc = DosOpen(file.c_str(), &hf, &action, 0, FILE_NORMAL,
                        OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                        OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, nullptr);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND)
        Fail(kNotFound, "no area definitions: " + file);
    if (rc != NO_ERROR)
        Fail(kIo, "cannot open the area definitions " + FileCause(file, rc));
    // Sets count through the pointer. The searches and listings go by it, from defs[0] to
    // defs[count - 1], and not by the size of the array.
    ReadAreaNames(hf, bbs.defs.get(), &bbs.count);
    DosClose(hf);
}

// The lengths are compared first, so the loop may index a as far as b reaches. The casts are
// needed because a CP850 byte above 0x7F can be negative as a plain char, which tolower does not
// accept.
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
    // Names go before numbers: an area named "12" is found by that name even if another area has
    // the number 12. Of several matches the first in the table is taken.
    for (ULONG i = 0; i < bbs.count && !found; ++i)
        if (SameName(bbs.defs[i].Name, which))
            found = &bbs.defs[i];
    if (!found && !which.empty() && which.find_first_not_of("0123456789") == std::string::npos) {
        // A number above 65535 ends the command as out of range, one that fits but is not in use
        // as "no area"; both are exit 2.
        ULONG number = ParseNumber(which, "the area number", 0xFFFF);
        for (ULONG i = 0; i < bbs.count && !found; ++i)
            if (bbs.defs[i].Number == number)
                found = &bbs.defs[i];
    }
    if (!found)
        Fail(kNotFound, "no area " + tvmsg::TerminalText(which));
    USERRECORD rec{};
    // A shallow copy: pointers in it, such as Description, still belong to the Bbs, so the record
    // must not be used after bbs is gone. num is the place in the table counted from 1, not the
    // area number the user types.
    rec.areadef = *found;
    rec.num = static_cast<ULONG>(found - bbs.defs.get()) + 1;
    return rec;
}

// The area's path and name without extension. Callers append MSG_EXT_DATA, MSG_EXT_INDEX,
// MSG_EXT_TEXT or MSG_EXT_LMR to get one of its files.
std::string Stem(const USERRECORD &area)
{
    CHAR sz[MSG_CCHMAXPATH];
    if (MakeFullPath(sz, area.areadef.Path, area.areadef.Name) == nullptr)
        Fail(kIo, std::string("path of area ") + area.areadef.Name + " too long");
    return sz;
}

// Already UTF-8 and escaped, for messages. Code that builds a CP850 line and converts it as a
// whole takes areadef.Name, or the name would be converted twice.
std::string Name(const USERRECORD &area) { return tvmsg::TerminalText(area.areadef.Name); }

// The read-only count of an area; an area that cannot be read ends the command.
AREACOUNT CountOrFail(USERRECORD &area)
{
    AREACOUNT ac;
    // On failure ac still tells which file was the cause, in szFailed, and why, in rc.
    if (!CountAreaMessages(area.areadef.Path, area.areadef.Name, &ac))
        Fail(kIo, "cannot read area " + Name(area) + ": " + FileCause(ac.szFailed, ac.rc));
    return ac;
}

// ---- messages ---------------------------------------------------------------------------

// An area's records as the message list reads them: only headers with their index.
struct Records {
    // ReadAreaRecords allocates both arrays; entry n - 1 belongs to message n. The destructor
    // frees them also when a Fail leaves the command early.
    PXMSG data = nullptr;
    PXIDX idx = nullptr;
    ULONG count = 0;
    ~Records()
    {
        if (data) DosFreeMem(data);
        if (idx) DosFreeMem(idx);
    }
};

// The message num of the area, read fresh from its two records, as a message list entry.
MSGRECORD LoadMessage(USERRECORD &area, ULONG num)
{
    MSGRECORD m{};
    tvmsg::FileFault fault;
    // Message 0 and a number past the end both come back false without a fault, and so end with
    // exit 2 below.
    if (!tvmsg::ReadStoredRecords(Stem(area), num, m.xmsg, m.xidx, fault)) {
        if (fault.rc != NO_ERROR)
            Fail(kIo, "cannot read message " + std::to_string(num) + " of " + Name(area) +
                          ": " + FileCause(fault.file, fault.rc));
        // Counted just to tell the user the valid range. If the area cannot be counted,
        // CountOrFail ends the command with exit 4 instead.
        AREACOUNT ac = CountOrFail(area);
        Fail(kNotFound, "no message " + std::to_string(num) + " in area " + Name(area) + " (" +
                            std::to_string(ac.cMessages) + " messages)");
    }
    m.num = num;
    // Points to the caller's record, so area must live as long as m. m.xidx is a snapshot: the
    // change operations are given it, and WhyNotChanged compares it with the file to see whether
    // the message is still the same one.
    m.pArea = &area;
    return m;
}

// The stored bytes of a message's text up to its terminating zero. A text the text file
// does not hold (whole) is a warning: what there is is still given.
std::string StoredText(USERRECORD &area, const MSGRECORD &m, Warnings &warn)
{
    std::string bytes;
    tvmsg::FileFault fault;
    std::string where = "message " + std::to_string(m.num) + " of " + Name(area);
    // Failed is the one state that ends the command. NoFile and Outside note exit code 4 in warn
    // and go on, so show still prints the header and post can still write its reply.
    switch (tvmsg::ReadStoredText(Stem(area), m.xmsg, bytes, fault)) {
    case tvmsg::TextState::Whole:
    case tvmsg::TextState::Empty:
        break;
    case tvmsg::TextState::NoFile:
        warn.Add(kIo, "the text of " + where + " is missing: the area has no text file");
        break;
    case tvmsg::TextState::Outside:
        // For a text with start 5000 and length 800 in a file of 5500 bytes this reports 500 bytes
        // read, and those are shown.
        warn.Add(kIo, "the text of " + where + " lies outside the text file (start " +
                          std::to_string(LONG(m.xmsg.start)) + ", length " +
                          std::to_string(ULONG(m.xmsg.length)) + "); " +
                          (bytes.empty() ? "nothing" : std::to_string(bytes.size()) + " bytes") +
                          " of it could be read");
        break;
    case tvmsg::TextState::Failed:
        Fail(kIo, "cannot read the text of " + where + ": " + FileCause(fault.file, fault.rc));
    }
    // Bytes from the first zero on are dropped; a text without a zero is kept to its last byte.
    size_t zero = bytes.find('\0');
    if (zero != std::string::npos)
        bytes.resize(zero);
    return bytes;
}

// The text as the reader holds it: line feeds for carriage returns.
std::string ReaderText(std::string stored)
{
    // Works on the by-value copy, so the caller's bytes keep their carriage returns. CmdShow needs
    // them afterwards for --raw with --json.
    CR2LF(stored.data());
    return stored;
}

// The reader's own filter, with the display settings the options give.
std::string FilteredText(const std::string &readerText, bool kludges, bool seenby)
{
    // FilterCopy is handed the text but no options: they travel through the global Settings. Both
    // fields are set on every call, so values left from elsewhere do not count.
    Settings.CtrlA = kludges ? 1 : 0;
    Settings.SeenBy = seenby ? 1 : 0;
    LONG cb = 0;
    PCHAR p = FilterCopy(readerText.c_str(), &cb);
    if (p == nullptr)
        Fail(kIo, "out of memory for the message text");
    // The buffer has to be freed here, so its cb bytes are copied first.
    std::string shown(p, static_cast<size_t>(cb));
    std::free(p);
    return shown;
}

// Sender and recipient as the reader's header fields show them.
MSGVIEW View(USERRECORD &area, MSGRECORD &m, const std::string &readerText)
{
    // Takes the text before filtering, so lines that show hides are still in it. CmdShow prints
    // the addresses v receives, and a reply goes to its szFromAddr by default.
    MSGVIEW v;
    GetMessageView(&area.areadef, &m.xmsg, readerText.c_str(), &v);
    return v;
}

// A field of a record written by someone else may fill its width without a zero.
template <size_t N> std::string Field(const char (&f)[N])
{
    // N is the array's own size, so the scan cannot leave the field. A 5-byte field holding HELLO
    // without a zero gives all five characters; one that starts with a zero gives an empty string.
    size_t n = 0;
    while (n < N && f[n] != '\0')
        ++n;
    return std::string(f, n);
}

// Joins the set flags with single blanks and no blank at the ends, which JsonFlags relies on. A
// private local message that has been read gives "private local read"; one with nothing set gives
// an empty string.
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

// For CP850 text as stored. The conversion has to come first, because JsonString copies bytes from
// 0x80 up as they are.
std::string Json(const std::string &cp850) { return tvmsg::JsonString(tvmsg::Cp850ToUtf8(cp850)); }

std::string JsonFlags(const XMSG &x)
{
    std::string s = "[";
    std::string words = FlagWords(x);
    size_t pos = 0;
    // For "private local" the first blank is at 7, so "private" is taken and pos becomes 8; no
    // further blank sets sp to the length, 13, and pos 14 ends the loop. Without words the result
    // is [].
    while (pos < words.size()) {
        size_t sp = words.find(' ', pos);
        if (sp == std::string::npos)
            sp = words.size();
        s += (s.size() > 1 ? "," : "") + tvmsg::JsonString(words.substr(pos, sp - pos));
        pos = sp + 1;
    }
    return s + "]";
}

// Gives the members without braces, so that CmdShow can put the text into the same object. Names,
// subject and date come from the stored fields, the addresses from the view.
std::string JsonHeader(const MSGRECORD &m, const MSGVIEW &v)
{
    const XMSG &x = m.xmsg;
    return "\"number\":" + std::to_string(m.num) + ",\"from\":" + Json(Field(x.from)) +
           ",\"from_addr\":" + Json(v.szFromAddr) + ",\"to\":" + Json(Field(x.to)) +
           ",\"to_addr\":" + Json(v.szToAddr) + ",\"subj\":" + Json(Field(x.subj)) +
           ",\"date\":" + Json(Field(x.date)) + ",\"fflags\":" + std::to_string(x.fflags) +
           ",\"xflags\":" + std::to_string(x.xflags) + ",\"read\":" +
           (x.Extra3 ? "true" : "false") + ",\"deleted\":" +
           ((x.xflags & XF_DELETED) ? "true" : "false") + ",\"flags\":" + JsonFlags(x) +
           ",\"length\":" + std::to_string(x.length) + ",\"msgid_serial\":" +
           std::to_string(ULONG(m.xidx.msgidserialno)) + ",\"reply_serial\":" +
           std::to_string(ULONG(m.xidx.replyserialno));
}

// Writes by length and adds nothing, not even a line end, so show --raw gives out exactly the
// bytes it was handed.
void Print(const std::string &utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stdout); }

// Text padded or cut to width characters (CP850: one byte each).
std::string Column(const std::string &cp850, size_t width)
{
    // Belongs between EscapeControls and the conversion to UTF-8: escaping turns one control byte
    // into two characters, and after conversion one character can take several bytes, so at either
    // other place the columns would not line up.
    std::string s = cp850.substr(0, width);
    s.resize(width, ' ');
    return s;
}

std::string Right(const std::string &s, size_t width)
{
    // A longer value stays whole: 1234567 in a width of 6 pushes the line out by one place and
    // loses no digit.
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Why a change to a message was refused, found out afterwards: the operations tell only
// that they failed (the details go to the trace). Asks without creating or changing
// anything: the message changed, a file cannot be written, or the record is locked.
std::string WhyNotChanged(USERRECORD &area, const MSGRECORD &m)
{
    std::string stem = Stem(area);
    XMSG x;
    XIDX i;
    tvmsg::FileFault fault;
    // The first cause that fits is returned. Whether the message is still there and unchanged is
    // settled before the files are probed, so a file is named only while the message itself is as
    // m has it.
    if (!tvmsg::ReadStoredRecords(stem, m.num, x, i, fault)) {
        if (fault.rc != NO_ERROR)
            return FileCause(fault.file, fault.rc);
        return "the message is gone";
    }
    // m holds the index record as it was when the command started; any differing byte means it was
    // rewritten since.
    if (std::memcmp(&i, &m.xidx, sizeof i) != 0)
        return "the message changed meanwhile";
    for (const char *ext : {MSG_EXT_INDEX, MSG_EXT_DATA}) {
        APIRET rc = ProbeOpen(stem + ext, true);
        if (rc != NO_ERROR)
            return FileCause(stem + ext, rc);
    }
    // Another holder of the record's lock keeps it out for the whole wait.
    HFILE hf = NULLHANDLE;
    ULONG action = 0;
    std::string data = stem + MSG_EXT_DATA;
    if (DosOpen(data.c_str(), &hf, &action, 0, FILE_NORMAL,
                OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE, nullptr) == NO_ERROR) {
        // Covers just this message's header: message 1 starts at offset 0, message 3 at twice
        // XMSG_SIZE.
        FILELOCK lock = {LONG((m.num - 1) * XMSG_SIZE), XMSG_SIZE};
        // A timeout of 0 answers at once. If the lock is granted, closing the handle straight
        // afterwards gives it back.
        APIRET rc = DosSetFileLocks(hf, nullptr, &lock, 0, 0);
        DosClose(hf);
        if (rc == ERROR_LOCK_VIOLATION)
            return FileCause(data, rc);
    }
    // CmdCopy recognises this answer by its first words, "see tvtrace", and then looks at the
    // target area; keep the two in step.
    return "see tvtrace for the details";
}

// ---- commands ---------------------------------------------------------------------------

int CmdAreas(const Options &o, Bbs &bbs)
{
    CheckOperands(o, 0, 0, "areas");
    Warnings warn;
    // The areas are gone through twice: first all are counted, which gives the width of the name
    // column and sends the warnings out, then the lines are built from the stored counts.
    std::vector<AREACOUNT> counts(bbs.count);
    std::vector<bool> readable(bbs.count);
    size_t width = 24;
    for (ULONG i = 0; i < bbs.count; ++i) {
        const AREADEF &a = bbs.defs[i];
        readable[i] = CountAreaMessages(a.Path, a.Name, &counts[i]);
        // Measured on the escaped name, as that is what gets printed: a byte 0x01 shows as ^A and
        // takes two columns. The column is never narrower than 24.
        width = std::max(width, tvmsg::EscapeControls(a.Name).size());
        if (!readable[i])
            warn.Add(kIo, "cannot read area " + tvmsg::TerminalText(a.Name) + ": " +
                              FileCause(counts[i].szFailed, counts[i].rc));
    }
    std::string out = o.json ? "[" : "";
    for (ULONG i = 0; i < bbs.count; ++i) {
        const AREADEF &a = bbs.defs[i];
        const AREACOUNT &c = counts[i];
        std::string desc = a.Description ? a.Description : "";
        // With 12 header records and 10 of them indexed this is 2, and the line ends in "[2
        // headers without index record]".
        const ULONG unindexed = c.cHeaders - c.cMessages;
        if (o.json) {
            // An unreadable area gives null for its counts, so a script can tell "unknown" from 0.
            auto num = [&](ULONG v) { return readable[i] ? std::to_string(v) : std::string("null"); };
            out += std::string(i ? "," : "") + "{\"number\":" + std::to_string(a.Number) +
                   ",\"name\":" + Json(a.Name) + ",\"description\":" + Json(desc) +
                   ",\"flags\":" + std::to_string(a.Flags) + ",\"messages\":" +
                   num(c.cMessages) + ",\"lastread\":" + num(c.ulLastRead) + ",\"new\":" +
                   num(c.cMessages - c.ulLastRead) + ",\"headers\":" + num(c.cHeaders) +
                   ",\"readable\":" + (readable[i] ? "true" : "false");
            if (!readable[i])
                out += ",\"error\":" + Json(FileCause(c.szFailed, c.rc));
            out += "}";
            continue;
        }
        std::string line = Right(std::to_string(a.Number), 5) + "  " +
                           Column(tvmsg::EscapeControls(a.Name), width) + " ";
        if (readable[i]) {
            // The new messages are those past the last-read pointer: 120 messages with the pointer
            // at 100 show 20.
            line += Right(std::to_string(c.cMessages), 6) + " " +
                    Right(std::to_string(c.cMessages - c.ulLastRead), 6) + " " +
                    Right(std::to_string(c.ulLastRead), 6) + "  " + tvmsg::EscapeControls(desc);
            // Headers whose index record is missing are not messages yet (a writer at
            // work, or one that died): list does not show them either.
            if (unindexed)
                line += "  [" + std::to_string(unindexed) + (unindexed == 1 ? " header" : " headers") +
                        " without index record]";
        } else {
            line += Right("-", 6) + " " + Right("-", 6) + " " + Right("-", 6) +
                    "  unreadable: " + tvmsg::EscapeControls(tvmsg::CauseText(c.rc));
        }
        out += tvmsg::Cp850ToUtf8(line) + "\n";
    }
    if (o.json)
        out += "]\n";
    else
        out = "  Nr.  " + Column("Area", width) + "   Msgs    New  LastR  Description\n" + out;
    Print(out);
    return warn.code;
}

int CmdList(const Options &o, Bbs &bbs)
{
    CheckOperands(o, 1, 1, "list AREA");
    USERRECORD area = FindArea(bbs, o.args[1]);
    AREACOUNT ac = CountOrFail(area);
    Records r;
    std::string stem = Stem(area);
    r.count = ReadAreaRecords(const_cast<PSZ>(stem.c_str()), &r.data, &r.idx);
    // ReadAreaRecords returns 0 for an empty area and for a failed read alike. The count taken
    // beforehand tells them apart; without this test a failure would print an empty list with exit
    // 0.
    if (r.count == 0 && ac.cMessages > 0)
        Fail(kIo, "cannot read the records of area " + Name(area) + " (see tvtrace)");
    std::string out = o.json ? "[" : "";
    for (ULONG n = 1; n <= r.count; ++n) {
        XMSG x;
        std::memcpy(&x, &r.data[n - 1], sizeof x);
        if (o.json) {
            out += std::string(n > 1 ? "," : "") + "{\"number\":" + std::to_string(n) +
                   ",\"from\":" + Json(Field(x.from)) + ",\"to\":" + Json(Field(x.to)) +
                   ",\"subj\":" + Json(Field(x.subj)) + ",\"date\":" + Json(Field(x.date)) +
                   ",\"read\":" + (x.Extra3 ? "true" : "false") + ",\"deleted\":" +
                   ((x.xflags & XF_DELETED) ? "true" : "false") + ",\"flags\":" +
                   JsonFlags(x) + "}";
        } else {
            // Two marker places follow the number, D for deleted and * for unread, so a deleted
            // unread message shows "D*". The subject comes last because it is not cut to a width.
            std::string line = Right(std::to_string(n), 5) + " " +
                               ((x.xflags & XF_DELETED) ? "D" : " ") + (x.Extra3 ? " " : "*") +
                               " " + Column(tvmsg::EscapeControls(Field(x.from)), 20) + " " +
                               Column(tvmsg::EscapeControls(Field(x.to)), 20) + " " +
                               Column(tvmsg::EscapeControls(Field(x.date)), 19) + " " +
                               tvmsg::EscapeControls(Field(x.subj));
            out += tvmsg::Cp850ToUtf8(line) + "\n";
        }
    }
    out += o.json ? "]\n" : "";
    Print(out);
    return kOk;
}

// Whether standard output is a terminal, the one place raw bytes must not go.
bool OutputIsTerminal()
{
    // Handle 1 is standard output. Being a device is not enough, it must also carry the DAW_STDOUT
    // attribute; if the query fails, the output counts as no terminal.
    ULONG type = 0, attr = 0;
    return DosQueryHType(1, &type, &attr) == NO_ERROR && type == HANDTYPE_DEVICE &&
           (attr & DAW_STDOUT);
}

int CmdShow(const Options &o, Bbs &bbs)
{
    CheckOperands(o, 2, 2, "show AREA NUM [--raw] [--kludges] [--seenby]");
    if (o.raw && (o.kludges || o.seenby))
        Fail(kUsage, "--raw gives the whole text; --kludges and --seenby do not go with it");
    // --raw with --json is let through, because JsonString writes control bytes as escapes.
    if (o.raw && !o.json && OutputIsTerminal())
        Fail(kUsage, "--raw writes the stored bytes unchanged, for pipes and files; standard "
                     "output is a terminal (try: | cat -v)");
    USERRECORD area = FindArea(bbs, o.args[1]);
    MSGRECORD m = LoadMessage(area, ParseNumber(o.args[2], "the message number"));
    Warnings warn;
    std::string stored = StoredText(area, m, warn);
    // Leaves before any header is built, so the output holds nothing but the text. A warning about
    // the text went to stderr and is repeated in the exit code.
    if (o.raw && !o.json) {
        Print(stored);
        return warn.code;
    }
    std::string readerText = ReaderText(stored);
    MSGVIEW v = View(area, m, readerText);
    if (o.json) {
        // --raw with --json skips the filter: the string keeps every kludge line, and its carriage
        // returns appear as \r.
        std::string text = o.raw ? stored : FilteredText(readerText, o.kludges, o.seenby);
        Print("{" + JsonHeader(m, v) + ",\"text\":" + Json(text) + "}\n");
        return warn.code;
    }
    const XMSG &x = m.xmsg;
    // Put together in CP850 throughout and turned into UTF-8 once, in TerminalText below. That is
    // why areadef.Name stands here and not Name(area), and why the fields are not escaped one by
    // one.
    std::string out = "Area:  " + std::string(area.areadef.Name) + "  #" + std::to_string(m.num) +
                      "\nFrom:  " + Field(x.from) + "  " + v.szFromAddr + "\nTo:    " +
                      Field(x.to) + "  " + v.szToAddr + "\nSubj:  " + Field(x.subj) +
                      "\nDate:  " + Field(x.date) + "\nFlags: " + FlagWords(x) + "\n\n" +
                      FilteredText(readerText, o.kludges, o.seenby);
    // back() is allowed because the header lines are there even when the text is empty.
    if (out.back() != '\n')
        out += '\n';
    Print(tvmsg::TerminalText(out));
    return warn.code;
}

std::string ReadBody()
{
    // Reads to the end of standard input. CmdPost calls this after it has checked the area, the
    // answered message and the sender address, so a mistake in those is reported without waiting
    // for input.
    std::string in((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    std::string body;
    // CR LF line ends become plain line feeds. A zero byte has to go because MSGFIELDS passes the
    // body on as a plain pointer, where a zero would end the text early.
    for (char c : in)
        if (c != '\r' && c != '\0')
            body += c;
    return tvmsg::Utf8ToCp850(body);
}

// A typed address completed as the editor completes it: against its own leading number.
std::string Completed(const std::string &typed)
{
    CHAR buf[MSG_CCHADDRESS];
    // Input too long for the buffer is cut to MSG_CCHADDRESS - 1 characters. Make4D then reads and
    // writes the same buffer.
    std::snprintf(buf, sizeof buf, "%s", typed.c_str());
    Make4D(buf, buf);
    return buf;
}

// Which of the area's files keeps a new message out, asked without creating anything.
std::string WhyNotWritten(USERRECORD &area)
{
    std::string stem = Stem(area);
    for (const char *ext : {MSG_EXT_DATA, MSG_EXT_TEXT, MSG_EXT_INDEX}) {
        APIRET rc = ProbeOpen(stem + ext, true);
        // A missing file is passed over and not named as the cause; a missing directory is
        // reported.
        if (rc != NO_ERROR && rc != ERROR_FILE_NOT_FOUND)
            return FileCause(stem + ext, rc);
    }
    return "see tvtrace for the details";
}

int CmdPost(const Options &o, Bbs &bbs)
{
    CheckOperands(o, 1, 1, "post AREA [--reply NUM] [--to NAME] ... < text");
    USERRECORD area = FindArea(bbs, o.args[1]);
    const ULONG af = area.areadef.Flags;
    MSGRECORD m{};
    std::string answered;
    Warnings warn;
    bool isReply = o.haveReply;
    MSGVIEW v{};
    if (isReply) {
        // For now m is the answered message. The same record is handed to WriteMessage later,
        // after its flags have been replaced, and then carries the new message's number.
        m = LoadMessage(area, ParseNumber(o.reply, "--reply"));
        answered = ReaderText(StoredText(area, m, warn));
        v = View(area, m, answered);
    }
    std::string defAddr = DefaultAddress(&area.areadef);
    // Each field takes the option first, then the answered message in a reply, then a default. So
    // a bare --reply goes to the sender's name and address under the same subject. Option texts
    // are converted from UTF-8; stored fields are CP850 already and must not be.
    std::string from = o.haveFrom ? tvmsg::Utf8ToCp850(o.from) : Field(tvcfg.name);
    std::string fromAddr = o.haveFromAddr ? o.fromAddr : defAddr;
    std::string to = o.haveTo ? tvmsg::Utf8ToCp850(o.to) : isReply ? Field(m.xmsg.from) : "All";
    std::string toAddr = o.haveToAddr ? o.toAddr : isReply ? std::string(v.szFromAddr) : defAddr;
    std::string subj = o.haveSubj ? tvmsg::Utf8ToCp850(o.subj) : isReply ? Field(m.xmsg.subj) : "";
    if (fromAddr.empty())
        Fail(kUsage, "no sender address: the BBS has none and --from-addr was not given");
    // Completed after the choice above, so typed, answered and default addresses all go through
    // the same step.
    fromAddr = Completed(fromAddr);
    toAddr = Completed(toAddr);
    CHAR date[MSG_CCHDATETEXT];
    GetCurrentDate(date);
    std::string body = ReadBody();

    // The new message's flags as the editor starts them in this area.
    m.xmsg.fflags = MSGF_LOCAL | ((af & AREAF_PRIVATE) ? MSGF_PRIVATE : 0);
    // Assigned, not added to, so nothing of the answered message's markers passes to the reply. In
    // an area with both flags, netmail goes before the new mark.
    m.xmsg.xflags = (af & AREAF_NETMAIL) ? XF_NETMAIL : (af & AREAF_NEWMARK) ? XF_NEWMARK : 0;
    m.pArea = &area;
    // The pointers lead into the local strings above, so those must not be changed or go out of
    // scope before WriteMessage returns.
    MSGFIELDS f{};
    f.pszBody = body.data();
    f.pszFrom = from.data();
    f.pszTo = to.data();
    f.pszDate = date;
    f.pszSubj = subj.data();
    f.pszFromAddr = fromAddr.data();
    f.pszToAddr = toAddr.data();
    // A reply to a message without text still carries the reference in its index.
    PBYTE pAnswered = isReply ? reinterpret_cast<PBYTE>(answered.data()) : nullptr;
    ULONG rc = WriteMessage(&m, &f, pAnswered);
    // The one place that gives exit code 3, so a script can tell "try again later" from a real
    // failure.
    if (rc == WMD_LOCK)
        Fail(kBusy, "message not written to area " + Name(area) +
                        ": its files are locked by another program (waited 10 seconds)");
    if (rc != WMD_OK)
        Fail(kIo, "message not written to area " + Name(area) + ": " + WhyNotWritten(area));
    if (o.json)
        Print("{\"area\":" + Json(area.areadef.Name) + ",\"number\":" + std::to_string(m.num) +
              ",\"msgid_serial\":" + std::to_string(ULONG(m.xidx.msgidserialno)) + "}\n");
    else
        Print("posted " + Name(area) + " #" + std::to_string(m.num) + "\n");
    // Nonzero if the answered text was missing or outside its file, although the reply has been
    // written and its number printed.
    return warn.code;
}

int CmdFlag(const Options &o, Bbs &bbs)
{
    // The list's own size as the maximum puts no limit on the number of changes.
    CheckOperands(o, 2, o.args.size(), "flag AREA NUM [+FLAG|-FLAG]...");
    USERRECORD area = FindArea(bbs, o.args[1]);
    MSGRECORD m = LoadMessage(area, ParseNumber(o.args[2], "the message number"));
    // The change as bits to set and to clear: the later of +X and -X wins.
    HDRCHANGE ch{};
    for (size_t i = 3; i < o.args.size(); ++i) {
        const std::string &a = o.args[i];
        if (a.size() < 2 || (a[0] != '+' && a[0] != '-'))
            Fail(kUsage, "a flag is +NAME or -NAME, not \"" + tvmsg::TerminalText(a) + "\"");
        bool set = a[0] == '+';
        std::string name = a.substr(1);
        if (name == "read") {
            // The read marker is the field Extra3 and not a bit of fflags, so it has its own pair:
            // fSetExtra3 says that it changes, ulExtra3 to what. A later +read or -read overwrites
            // the value.
            ch.fSetExtra3 = TRUE;
            ch.ulExtra3 = set ? XMSG_READ : 0;
            continue;
        }
        const FlagName *f = nullptr;
        for (const auto &k : kFlags)
            if (name == k.name)
                f = &k;
        if (!f)
            Fail(kUsage, "unknown flag " + tvmsg::TerminalText(name) +
                             " (deleted is changed with delete/undelete)");
        // Setting a bit in one mask removes it from the other, so no bit is in both. "+crash
        // -crash" first puts crash into the set mask, then takes it out and puts it into the clear
        // mask: the flag ends up cleared.
        ch.fsFflagsSet = set ? USHORT(ch.fsFflagsSet | f->bit) : USHORT(ch.fsFflagsSet & ~f->bit);
        ch.fsFflagsClear = set ? USHORT(ch.fsFflagsClear & ~f->bit) : USHORT(ch.fsFflagsClear | f->bit);
    }
    // All changes have been parsed by now, so a misspelt third flag leaves the message untouched.
    // Without changes nothing is written and the flags read above are shown.
    if (o.args.size() > 3) {
        std::string stem = Stem(area);
        // Starts as the header read above and is handed over by address; after success it is what
        // gets shown. m.xmsg keeps the old header if the call fails.
        XMSG now = m.xmsg;
        if (!RewriteMessageHeader(const_cast<PSZ>(stem.c_str()), m.num, m.xidx, &ch, &now))
            Fail(kIo, "message " + std::to_string(m.num) + " of " + Name(area) +
                          " not changed: " + WhyNotChanged(area, m));
        m.xmsg = now;
    }
    if (o.json)
        Print("{\"number\":" + std::to_string(m.num) + ",\"fflags\":" +
              std::to_string(m.xmsg.fflags) + ",\"read\":" + (m.xmsg.Extra3 ? "true" : "false") +
              ",\"flags\":" + JsonFlags(m.xmsg) + "}\n");
    else
        Print(FlagWords(m.xmsg) + "\n");
    return kOk;
}

int CmdDelete(const Options &o, Bbs &bbs, bool deleted)
{
    // args[0] is "delete" or "undelete", so the usage line names the command that was typed.
    CheckOperands(o, 2, 2, o.args[0] + " AREA NUM");
    USERRECORD area = FindArea(bbs, o.args[1]);
    MSGRECORD m = LoadMessage(area, ParseNumber(o.args[2], "the message number"));
    std::string stem = Stem(area);
    USHORT r = SetMessageDeleted(const_cast<PSZ>(stem.c_str()), m.num, m.xidx, deleted, nullptr);
    if (r == DLM_FAILED)
        Fail(kIo, "message " + std::to_string(m.num) + " of " + Name(area) + " not " +
                      (deleted ? "deleted: " : "undeleted: ") + WhyNotChanged(area, m));
    // Apart from these two and DLM_FAILED, a result counts as "the marker stood that way already".
    // That is no error: the exit code is 0 and the changed member or the wording tells the
    // difference.
    const bool changed = r == DLM_DELETED || r == DLM_UNDELETED;
    const std::string what = Name(area) + " #" + std::to_string(m.num);
    if (o.json)
        Print("{\"number\":" + std::to_string(m.num) + ",\"deleted\":" +
              (deleted ? "true" : "false") + ",\"changed\":" + (changed ? "true" : "false") +
              "}\n");
    else if (changed)
        Print(std::string(deleted ? "deleted " : "undeleted ") + what + "\n");
    else
        Print(what + (deleted ? " was deleted already\n" : " was not deleted\n"));
    return kOk;
}

int CmdCopy(const Options &o, Bbs &bbs, bool move)
{
    CheckOperands(o, 3, 3, o.args[0] + " AREA NUM TARGET");
    USERRECORD area = FindArea(bbs, o.args[1]);
    // Both areas are looked up before the message is read, so a mistyped target fails before
    // anything is written.
    USERRECORD target = FindArea(bbs, o.args[3]);
    MSGRECORD m = LoadMessage(area, ParseNumber(o.args[2], "the message number"));
    std::string src = Stem(area), dst = Stem(target);
    // Compares the file stems and not the area numbers, so two definitions that lead to the same
    // files are caught too.
    if (src == dst)
        Fail(kUsage, "source and target are the same area");
    const std::string what = Name(area) + " #" + std::to_string(m.num);
    ULONG numNew = 0;
    if (move) {
        ULONG r = MoveMessage(const_cast<PSZ>(src.c_str()), const_cast<PSZ>(dst.c_str()), m.num,
                              m.xidx, &numNew);
        // A second move of the same message ends here with exit 2, and the target gets no further
        // copy.
        if (r == MVM_WASDELETED)
            Fail(kNotFound, what + " was moved or deleted already: nothing copied");
        // Half done: the copy exists under numNew while the source is still unmarked. The text
        // names both places so that the user can delete one of them.
        if (r == MVM_NOTMARKED)
            Fail(kIo, what + " copied to " + Name(target) + " #" + std::to_string(numNew) +
                          ", but it could not be marked deleted: it is in both areas (" +
                          WhyNotChanged(area, m) + ")");
        if (r != MVM_MOVED)
            Fail(kIo, what + " not moved to " + Name(target) + ": " + WhyNotChanged(area, m));
    } else if (CopyMessage(const_cast<PSZ>(src.c_str()), const_cast<PSZ>(dst.c_str()), m.num,
                           m.xidx, &numNew) != 1) {
        std::string why = WhyNotChanged(area, m);
        // The source gave no reason, so the target's files are asked. This hangs on the first
        // words of WhyNotChanged's last answer.
        if (why.rfind("see tvtrace", 0) == 0)
            why = WhyNotWritten(target);
        Fail(kIo, what + " not copied to " + Name(target) + ": " + why);
    }
    if (o.json)
        Print("{\"number\":" + std::to_string(m.num) + ",\"target\":" +
              Json(target.areadef.Name) + ",\"target_number\":" + std::to_string(numNew) + "}\n");
    else
        Print(std::string(move ? "moved " : "copied ") + what + " to " + Name(target) + " #" +
              std::to_string(numNew) + "\n");
    return kOk;
}

int CmdLastRead(const Options &o, Bbs &bbs)
{
    CheckOperands(o, 1, 2, "lastread AREA [NUM]");
    USERRECORD area = FindArea(bbs, o.args[1]);
    AREACOUNT ac = CountOrFail(area);
    if (o.args.size() == 3) {
        ULONG want = ParseNumber(o.args[2], "the last-read pointer");
        // Both ends are allowed: with 50 messages, 0 makes all of them new and 50 none.
        if (want > ac.cMessages)
            Fail(kNotFound, "no message " + std::to_string(want) + " in area " + Name(area) +
                                " (" + std::to_string(ac.cMessages) + " messages)");
        SetLastReadPointer(&area, want);
        // The operation reports its failures only to the trace and the error box: check
        // what the file holds now.
        ac = CountOrFail(area);
        // ac was read again after the change, so a pointer that did not reach the file is noticed
        // here, and the output below shows what the file holds.
        if (ac.ulLastRead != want) {
            std::string lmr = Stem(area) + MSG_EXT_LMR;
            // Opened for writing to find the cause. If that works, the file itself is writable
            // now, and the general wording about a lock is used.
            APIRET rc = ProbeOpen(lmr, true);
            Fail(kIo, "last-read pointer of " + Name(area) + " not written: " +
                          (rc != NO_ERROR ? FileCause(lmr, rc)
                                          : lmr + ": locked by another program, or unwritable"));
        }
    }
    if (o.json)
        Print("{\"area\":" + Json(area.areadef.Name) + ",\"lastread\":" +
              std::to_string(ac.ulLastRead) + ",\"messages\":" + std::to_string(ac.cMessages) +
              "}\n");
    else
        Print(std::to_string(ac.ulLastRead) + "\n");
    return kOk;
}

// The full check: every area (or the one named) read as the message list reads it, each
// header against its index record and its text region. Problems are damage (exit 4);
// notes are leftovers of writers at work or killed, which the message base repairs itself.
int CmdCheck(const Options &o, Bbs &bbs)
{
    CheckOperands(o, 0, 1, "check [AREA]");
    Warnings warn;
    std::vector<USERRECORD> areas;
    if (o.args.size() == 2) {
        areas.push_back(FindArea(bbs, o.args[1]));
    } else {
        for (ULONG i = 0; i < bbs.count; ++i) {
            // Built as FindArea builds it, with num as the place in the table from 1.
            USERRECORD rec{};
            rec.areadef = bbs.defs[i];
            rec.num = i + 1;
            areas.push_back(rec);
        }
    }
    // problems, notes and messages add up over all areas, while damaged counts areas, be they
    // unreadable or with problems.
    ULONG problems = 0, notes = 0, messages = 0, damaged = 0;
    std::string out = o.json ? "{\"areas\":[" : "";
    for (size_t i = 0; i < areas.size(); ++i) {
        USERRECORD &area = areas[i];
        tvmsg::AreaCheck ac = tvmsg::CheckArea(Stem(area));
        if (!ac.readable) {
            // Goes to stderr at once, whereas the report is collected in out and printed at the
            // end, so the warnings come first. One unreadable area does not stop the check of the
            // others.
            warn.Add(kIo, "cannot read area " + Name(area) + ": " + FileCause(ac.failedFile, ac.rc));
            damaged++;
        }
        problems += static_cast<ULONG>(ac.problems.size());
        notes += static_cast<ULONG>(ac.notes.size());
        messages += ac.indexed;
        if (!ac.problems.empty())
            damaged++;
        if (o.json) {
            auto findings = [](const std::vector<tvmsg::Finding> &v) {
                std::string j = "[";
                for (size_t k = 0; k < v.size(); ++k)
                    j += std::string(k ? "," : "") + "{\"record\":" + std::to_string(v[k].record) +
                         ",\"text\":" + Json(v[k].text) + "}";
                return j + "]";
            };
            out += std::string(i ? "," : "") + "{\"number\":" + std::to_string(area.areadef.Number) +
                   ",\"name\":" + Json(area.areadef.Name) +
                   ",\"readable\":" + (ac.readable ? "true" : "false");
            // The counts mean something only when the files could be read; otherwise an error
            // member takes their place.
            if (ac.readable)
                out += ",\"messages\":" + std::to_string(ac.indexed) + ",\"headers\":" +
                       std::to_string(ac.headers) + ",\"deleted\":" + std::to_string(ac.deleted) +
                       ",\"textBytes\":" + std::to_string(ac.textSize) + ",\"textUsed\":" +
                       std::to_string(ac.textUsed) + ",\"problems\":" + findings(ac.problems) +
                       ",\"notes\":" + findings(ac.notes);
            else
                out += ",\"error\":" + Json(FileCause(ac.failedFile, ac.rc));
            out += "}";
            continue;
        }
        std::string line = tvmsg::EscapeControls(area.areadef.Name) + ": ";
        if (!ac.readable) {
            line += "unreadable: " + tvmsg::EscapeControls(tvmsg::CauseText(ac.rc));
        } else {
            line += std::to_string(ac.indexed) + " messages (" + std::to_string(ac.deleted) +
                    " deleted), text " + std::to_string(ac.textUsed) + " of " +
                    std::to_string(ac.textSize) + " bytes in use: " +
                    (ac.problems.empty() ? std::string("ok")
                                         : std::to_string(ac.problems.size()) +
                                               (ac.problems.size() == 1 ? " problem" : " problems"));
        }
        out += tvmsg::Cp850ToUtf8(line) + "\n";
        // Record 0 stands for the area as a whole and gets no number. A note on record 7 begins "
        // note: #7: ", a problem on it "  #7: ".
        auto lines = [&](const std::vector<tvmsg::Finding> &v, const char *kind) {
            for (const tvmsg::Finding &f : v)
                out += tvmsg::Cp850ToUtf8(std::string("  ") + kind +
                                          (f.record ? "#" + std::to_string(f.record) + ": " : "") +
                                          tvmsg::EscapeControls(f.text)) + "\n";
        };
        lines(ac.problems, "");
        lines(ac.notes, "note: ");
    }
    // The notes' total is given in JSON only; the closing text line leaves them out and says
    // "consistent" for areas that have nothing but notes.
    if (o.json)
        out += "],\"messages\":" + std::to_string(messages) + ",\"problems\":" +
               std::to_string(problems) + ",\"notes\":" + std::to_string(notes) + "}\n";
    else
        out += std::to_string(areas.size()) + (areas.size() == 1 ? " area, " : " areas, ") +
               std::to_string(messages) + " messages: " +
               (damaged == 0 ? std::string("consistent")
                             : std::to_string(problems) + (problems == 1 ? " problem, " : " problems, ") +
                                   std::to_string(damaged) +
                                   (damaged == 1 ? " area" : " areas") + " damaged or unreadable") +
               "\n";
    Print(out);
    // Findings add no warning of their own, so they are tested here. warn.code covers unreadable
    // areas; notes alone leave the exit code at 0.
    if (problems)
        return kIo;
    return warn.code;
}

int Run(const Options &o)
{
    const std::string &cmd = o.args[0];
    // Must agree with the chain of tests below: a name added here alone would run CmdLastRead,
    // which is what remains at the end. Testing the name first lets a mistyped command fail
    // without needing a BBS directory.
    static const char *known[] = {"areas", "list",     "show", "post", "flag", "delete",
                                  "undelete", "copy", "move", "lastread", "check"};
    bool isKnown = false;
    for (const char *k : known)
        isKnown = isKnown || cmd == k;
    if (!isKnown)
        Fail(kUsage, "unknown command " + tvmsg::TerminalText(cmd) + " (tvmsg --help lists them)");
    // Has to come before ReadBbs, which builds its file names from SystemPath. bbs stays alive
    // until the command has returned, as the commands' area records share its pointers.
    SetBbsDirectory(o);
    Bbs bbs;
    ReadBbs(bbs);
    if (cmd == "areas") return CmdAreas(o, bbs);
    if (cmd == "list") return CmdList(o, bbs);
    if (cmd == "show") return CmdShow(o, bbs);
    if (cmd == "post") return CmdPost(o, bbs);
    if (cmd == "flag") return CmdFlag(o, bbs);
    // delete and undelete share one function, as do copy and move; the last argument chooses
    // between them.
    if (cmd == "delete") return CmdDelete(o, bbs, true);
    if (cmd == "undelete") return CmdDelete(o, bbs, false);
    if (cmd == "copy") return CmdCopy(o, bbs, false);
    if (cmd == "move") return CmdCopy(o, bbs, true);
    if (cmd == "check") return CmdCheck(o, bbs);
    return CmdLastRead(o, bbs);
}

} // namespace

int main(int argc, char **argv)
{
    try {
        int rc = Run(ParseOptions(argc, argv));
        // Flushed here so that the output is out before DosExit ends the process. Run has returned
        // by then, so the Bbs is already released.
        std::fflush(stdout);
        DosExit(EXIT_PROCESS, rc);
    } catch (const Failure &f) {
        // What the command printed before it failed goes out first, then the error line.
        std::fflush(stdout);
        std::fprintf(stderr, "tvmsg: %s\n", f.text.c_str());
        return f.code;
    }
}
