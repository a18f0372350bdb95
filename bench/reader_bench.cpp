// Showing a message in the reader (GetMessage: the record copied under the record mutex, the
// text read, the six header fields, the filtered copy into the text control) against its
// parts alone in the same run: ReadMessageFromDisk, FilterCopy and ImportMle of the same
// message. Texts of 64 KB and 1 MB; the two messages shown in turn, so every show reads.
#include "app/globals.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "msgbase/readwrite.h"
#include "msglist/msglist.h"
#include "pm/os2.h"
#include "resources/ids.h"
#include "tests/kit/containers.h"
#include "tests/kit/testkit.h"

#include "bench/bench_main.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// One set of windows, containers and message records that the benchmarks below share. The pointers
// in records belong to the msgs container and hold only until its records are removed; size is the
// text size the directory was last built for, 0 before the first build.
struct Reader {
    testkit::Bbs bbs;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND frame = NULLHANDLE, areas = NULLHANDLE, msgs = NULLHANDLE;
    std::vector<PMSGRECORD> records;
    ULONG size = 0;
};

std::string ReadAll(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A text of cb bytes in lines of 72 with a few kludge and SEEN-BY lines, CR-ended as stored.
std::string BigText(ULONG cb)
{
    // The two kludge lines take 28 and 12 bytes, so the body starts at offset 40.
    std::string s = "\x01MSGID: 2:240/5832 12345678\r\x01PID: bench\r";
    // The literal is split after \xE1 because the following e is a hex digit and would be taken
    // into the escape.
    static const char kWords[] = "Gr\x81\xE1" "e aus M\x81nchen und K\x94ln, ";
    // Columns count from the start of the text: a CR lands at offsets 71, 143 and so on, which
    // leaves the first body line only 31 characters. The loop stops 40 bytes short of cb to leave
    // room for the SEEN-BY line.
    for (size_t i = 0; s.size() + 40 < cb; ++i)
        s += (s.size() + 1) % 72 == 0 ? '\r' : kWords[i % (sizeof kWords - 1)];
    s += "\rSEEN-BY: 240/5832\r";
    // With cb = 65536 the loop ends at 65496 bytes and the SEEN-BY line adds 19, so 21 bytes of x
    // bring the text to exactly cb, the length Enlarge puts in the header.
    s.resize(cb, 'x');
    return s;
}

// Messages 1 and 2 of LOCAL get texts of cb bytes behind the stored ones.
void Enlarge(const std::string &dir, ULONG cb)
{
    const std::string stem = dir + "/Message_Bases/LOCAL";
    std::string data = ReadAll(stem + ".DATA");
    std::string text = ReadAll(stem + ".TEXT");
    // New texts go behind the old ones, so the offsets of the other messages stay valid. If the
    // text file had 1000 bytes and cb is 65536, the two starts become 1000 and 66536. The area
    // needs at least two header records.
    for (int n = 0; n < 2; n++) {
        XMSG x;
        std::memcpy(&x, data.data() + n * XMSG_SIZE, sizeof x);
        x.start = ULONG(text.size());
        x.length = cb;
        text += BigText(cb);
        std::memcpy(data.data() + n * XMSG_SIZE, &x, sizeof x);
    }
    // Both temporary streams are closed at the end of their statement, so the files are complete
    // before the lists are filled.
    std::ofstream(stem + ".DATA", std::ios::binary) << data;
    std::ofstream(stem + ".TEXT", std::ios::binary) << text;
}

HWND Make(PCSZ cls, ULONG style, ULONG id, LONG limit)
{
    const HWND h = WinCreateWindow(hwndMain, cls, "", style | WS_VISIBLE, 0, 0, 600, 300,
                                   hwndMain, HWND_TOP, id, nullptr, nullptr);
    // A limit of 0 leaves the control's own default, as for the text control.
    if (limit > 0)
        WinSendMsg(h, EM_SETTEXTLIMIT, MPFROMSHORT(limit), nullptr);
    return h;
}

// Kept outside Reader so that the exit routine, which receives only a reason code, can reach it.
std::string g_root;

VOID APIENTRY RemoveRoot(ULONG)
{
    if (!g_root.empty())
        testkit::RemoveTree(g_root);
    // An exit list routine has to end with this call, which hands control to the next one.
    DosExitList(EXLST_EXIT, nullptr);
}

// Returns the shared reader with texts of cb bytes. Windows are made on the first call only; the
// directory and both lists are rebuilt when cb differs from the last call, so repeated calls with
// one size cost nothing. References stay valid, but record pointers from before a change of size
// do not.
Reader &TheReader(ULONG cb)
{
    static Reader r;
    if (r.hab != NULLHANDLE && r.size == cb)
        return r;
    if (r.hab == NULLHANDLE) {
        if (!std::getenv("TVREDIT_MKBBS"))
            setenv("TVREDIT_MKBBS", TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py", 1);
        char templ[] = "/tmp/reader-bench-XXXXXX";
        if (mkdtemp(templ) == nullptr)
            std::abort();
        g_root = templ;
        const std::string run = g_root + "/run";
        mkdir(run.c_str(), 0700);
        // The private directories are in the environment before WinInitialize runs.
        setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", run.c_str(), 1);
        DosExitList(EXLST_ADD, RemoveRoot);
        r.hab = WinInitialize(0);
        r.hmq = WinCreateMsgQueue(r.hab, 0);
        hab = r.hab;
        WinRegisterClass(r.hab, "BenchReader", WinDefWindowProc, 0, CB_READERWORDS);
        ULONG fl = FCF_TITLEBAR | FCF_SIZEBORDER;
        // hwndMain receives the client window, whose class reserves the window words that later
        // hold the area, message and text pointers.
        r.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "BenchReader", "", 0, NULLHANDLE,
                                     ID_READER, &hwndMain);
        WinSetWindowPos(r.frame, HWND_TOP, 0, 0, 640, 480, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        const ULONG es = ES_AUTOSCROLL | ES_MARGIN | ES_READONLY;
        hwndMLE = Make(WC_MLE, MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY, 1002, 0);
        WinSendMsg(hwndMLE, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), nullptr);
        hwndENFrom = Make(WC_ENTRYFIELD, es, 1003, 60);
        hwndENFromAddr = Make(WC_ENTRYFIELD, es, 1004, 30);
        hwndENTo = Make(WC_ENTRYFIELD, es, 1005, 60);
        hwndENToAddr = Make(WC_ENTRYFIELD, es, 1006, 30);
        hwndENSubj = Make(WC_ENTRYFIELD, es, 1007, 70);
        hwndENDate = Make(WC_ENTRYFIELD, es, 1008, 35);
        // Created unowned, so GetMessage can take it at once through phmtxReaderMsg.
        DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE);
        phmtxReaderMsg = &hmtxpMsg;
        r.areas = testkit::ObjectContainer(1030);
        r.msgs = testkit::ObjectContainer(1020);
    }
    if (!r.bbs.dir.empty())
        testkit::RemoveTree(r.bbs.dir);
    testkit::BbsOptions o;
    o.dir = g_root + "/bbs" + std::to_string(cb);
    o.areaMessages = {{"LOCAL", 3}};
    r.bbs = testkit::MakeBbs(o);
    if (!r.bbs.ok) {
        fprintf(stderr, "reader_bench: %s\n", r.bbs.error.c_str());
        std::abort();
    }
    Enlarge(r.bbs.dir, cb);
    snprintf(SystemPath, sizeof SystemPath, "%s\\", r.bbs.dir.c_str());
    // A count of 0 removes all records and CMA_FREE releases them; r.records is collected anew
    // below.
    WinSendMsg(r.msgs, CM_REMOVERECORD, nullptr, MPFROM2SHORT(0, CMA_FREE));
    PopulateAreaList(r.areas);
    // The area has to be set before PopulateMessageList, which is passed only the container.
    for (auto *a : testkit::ContainerRecords<USERRECORD>(r.areas))
        if (std::strcmp(a->areadef.Name, "LOCAL") == 0)
            WinSetWindowPtr(hwndMain, QWP_READERAREA, a);
    PopulateMessageList(r.msgs);
    r.records = testkit::ContainerRecords<MSGRECORD>(r.msgs);
    r.size = cb;
    return r;
}

void BM_GetMessage(benchmark::State &state)
{
    Reader &r = TheReader(ULONG(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // Only the first two records are used, since the third message keeps its short text and
        // would falsify the byte count.
        WinSetWindowPtr(hwndMain, QWP_READERMSG, r.records[i++ % 2]);
        if (!GetMessage())
            state.SkipWithError("GetMessage failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_GetMessage)->ArgName("bytes")->Arg(65536)->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts alone: the read, the filtered copy, emptying the control and the import.
void BM_ReadFilterImport(benchmark::State &state)
{
    Reader &r = TheReader(ULONG(state.range(0)));
    PBYTE pBuf = static_cast<PBYTE>(WinQueryWindowPtr(hwndMain, QWP_READERTEXT));
    size_t i = 0;
    for (auto _ : state) {
        PMSGRECORD m = r.records[i++ % 2];
        pBuf = ReadMessageFromDisk(m->pArea, m, pBuf);
        LONG cb = 0, off = 0;
        // The filtered length comes back in cb and may differ from the stored one; the copy is the
        // caller's to free.
        PCHAR p = FilterCopy(reinterpret_cast<PCSZ>(pBuf), &cb);
        // Without emptying the control, each import would add to the text of the round before.
        ClearMLE(hwndMLE);
        ImportMle(hwndMLE, p, ULONG(cb), &off);
        free(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadFilterImport)->ArgName("bytes")->Arg(65536)->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// What GetMessage adds to its parts: emptying the reader and setting its six header fields.
void BM_ClearAndHeaderFields(benchmark::State &state)
{
    // Called for its windows alone; the size only selects the directory, as no message is read
    // here.
    TheReader(65536);
    char text[] = "Carsten Mahlberg";
    for (auto _ : state) {
        // Clearing in each round makes every field really change, instead of being set to the text
        // it already shows.
        ClearWindow();
        for (HWND h : {hwndENFrom, hwndENTo, hwndENSubj, hwndENDate, hwndENFromAddr, hwndENToAddr})
            SetWindowText(h, text);
    }
}
BENCHMARK(BM_ClearAndHeaderFields)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

TVREDIT_BENCHMARK_MAIN()
