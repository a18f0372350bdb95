/* What saving a reply costs the user: a reply with 64 KB of quoted text in the editor,
 * written by SaveMessage (the editor's text and fields read across to the display, the
 * addresses completed, the append under the message base's locks, the new entry put into the
 * message list) against WriteMessage of the same message alone, in the same run, into the
 * same netmail area of a BBS that tools/mkbbs writes (counter "ratio" = ours / alone).
 *
 * SaveMessage is called on this thread as the reader's close calls it; the editor's save
 * command runs the same function on the editor thread. With argument 0 the save follows
 * the quote's import at once, so the control completes the import when the save reads the
 * text; with 1 the text was read out once before, as after the user has seen it. */
#include "app/globals.h"
#include "app/listthrd.h"
#include "app/Thrd.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "editor/newmsg.h"
#include "msgbase/readwrite.h"
#include "msglist/MainMessageList.h"
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmmle.h"
#include "resources/ids.h"
#include "tests/kit/containers.h"
#include "tests/kit/readerclient.h"
#include "tests/kit/testkit.h"

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kQuote = 64 * 1024;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

/* 64 KB of quoted lines and answers, as a long quoted reply looks. */
std::string QuotedReply()
{
    std::string s;
    for (int n = 0; s.size() < kQuote; ++n) {
        s += n % 4 == 3 ? "That is what I meant, thank you.\n\n"
                        : " JV> The nodelist segment comes every Friday over the filebone, "
                          "and the hub takes it\n";
    }
    s.resize(kQuote - 1);
    s += '\n';
    return s;
}

struct Session {
    std::string root;
    testkit::Bbs bbs;
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    HWND areas = NULLHANDLE;
    std::unique_ptr<testkit::ReaderClient> reader;
    bool ok = false;
    std::string error;
};

HWND ReaderField(PCSZ cls, ULONG id)
{
    return WinCreateWindow(HWND_DESKTOP, cls, "", ES_READONLY, 0, 0, 300, 30, NULLHANDLE,
                           HWND_TOP, id, nullptr, nullptr);
}

PUSERRECORD Area(HWND areas, const char *name)
{
    for (PUSERRECORD r : testkit::ContainerRecords<USERRECORD>(areas))
        if (std::strcmp(r->areadef.Name, name) == 0)
            return r;
    return nullptr;
}

/* The program's windows as far as a save needs them: the worker, the message list showing
 * the netmail area, a stand-in reader showing its record 2, and the editor. */
Session &TheSession()
{
    static Session *s = [] {
        auto *p = new Session;
        if (!std::getenv("TVREDIT_MKBBS"))
            setenv("TVREDIT_MKBBS", TVREDIT_SOURCE_DIR "/tools/mkbbs/mkbbs.py", 1);
        char templ[] = "/tmp/editsave-bench-XXXXXX";
        if (!mkdtemp(templ)) {
            p->error = "no scratch directory";
            return p;
        }
        p->root = templ;
        const std::string config = p->root + "/run";
        mkdir(config.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", config.c_str(), 1);
        setenv("TVREDIT_CONFIG_DIR", config.c_str(), 1);
        CHAR szFail[64];
        if (DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString) != NO_ERROR) {
            p->error = "no resource library";
            return p;
        }
        for (auto [id, sz] : {std::pair{IDS_APPNAME, szAppName}, std::pair{IDS_EDITNAME, szEditName},
                              std::pair{IDS_MESSAGELISTNAME, szMessageListName},
                              std::pair{IDS_REFRESHLIST, szRefreshList},
                              std::pair{IDS_REFRESHEDLIST, szRefreshedList},
                              std::pair{IDS_SORTLIST, szSortList},
                              std::pair{IDS_FILTERLIST, szFilterList},
                              std::pair{IDS_RENUMBERLIST, szRenumberList}})
            WinLoadString(NULLHANDLE, hmodString, id, CCHSTRING_GLOBAL, sz);
        testkit::BbsOptions o;
        o.dir = p->root + "/bbs";
        o.areaMessages = {{"NETMAIL", 2}};
        p->bbs = testkit::MakeBbs(o);
        if (!p->bbs.ok) {
            p->error = p->bbs.error;
            return p;
        }
        snprintf(SystemPath, sizeof SystemPath, "%s\\", p->bbs.dir.c_str());
        ClearTavraCfg(&tvcfg);
        ReadTavraCfg(&tvcfg);
        p->hab = WinInitialize(0);
        p->hmq = WinCreateMsgQueue(p->hab, 0);
        hiniUser = PrfOpenProfile(p->hab, (config + "/TVREDIT.INI").c_str());
        DosCreateMutexSem(nullptr, &hmtxpMsg, 0, FALSE);
        phmtxReaderMsg = &hmtxpMsg;
        Settings.MsgSort = MSGSORT_NUM;
        Settings.QuoteMargin = 70;
        if (!CreateBackgroundThread()) {
            p->error = "no background worker";
            return p;
        }
        p->reader = std::make_unique<testkit::ReaderClient>();
        hwndMLE = WinCreateWindow(HWND_DESKTOP, WC_MLE, "", MLS_READONLY, 0, 0, 300, 200,
                                  NULLHANDLE, HWND_TOP, 1002, nullptr, nullptr);
        WinSendMsg(hwndMLE, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), nullptr);
        hwndENFrom = ReaderField(WC_ENTRYFIELD, 1003);
        hwndENFromAddr = ReaderField(WC_ENTRYFIELD, 1004);
        hwndENTo = ReaderField(WC_ENTRYFIELD, 1005);
        hwndENToAddr = ReaderField(WC_ENTRYFIELD, 1006);
        hwndENSubj = ReaderField(WC_ENTRYFIELD, 1007);
        hwndENDate = ReaderField(WC_ENTRYFIELD, 1008);
        p->areas = testkit::ObjectContainer(1021, CCS_SINGLESEL | CCS_MINIRECORDCORE);
        PopulateAreaList(p->areas);
        PUSERRECORD netmail = Area(p->areas, "NETMAIL");
        if (netmail == nullptr || ShowMessageList() == NULLHANDLE) {
            p->error = "no message list";
            return p;
        }
        p->reader->SetPtr(QWP_READERAREA, netmail);
        WinPostMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(IDM_REFRESH), nullptr);
        if (!p->reader->WaitForCount(IDM_MESSAGE, 1)) {
            p->error = "the list was not filled";
            return p;
        }
        for (PMSGRECORD r : testkit::ContainerRecords<MSGRECORD>(hwndMessageListCnr))
            if (r->num == 2)
                p->reader->SetPtr(QWP_READERMSG, r);
        p->ok = GetMessage();
        if (!p->ok)
            p->error = "the reader shows nothing";
        return p;
    }();
    return *s;
}

/* A reply started from the reader, its text replaced by the long quote; false when the
 * editor did not start it. */
bool StartReply(Session &s, const std::string &text)
{
    const size_t n = s.reader->Count(IDM_SHOWEDITOR);
    if (!ComposeFromReader(IDM_REPLY))
        return false;
    /* Twice round the editor's queue: the start, then what the start posted. */
    for (size_t i = 1; i <= 2; i++) {
        WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_SHOWEDITOR), nullptr);
        if (!s.reader->WaitForCount(IDM_SHOWEDITOR, n + i))
            return false;
    }
    LONG off = 0;
    ClearMLE(hwndMLEEdit);
    ImportMle(hwndMLEEdit, const_cast<char *>(text.data()), ULONG(text.size()), &off);
    return EditFlag.load();
}

/* The text as it is once the user has looked at it: read out once, as a paint would. */
void Settle()
{
    PVOID p = nullptr;
    ULONG cb = 0;
    LONG off = 0;
    ExportMle(hwndMLEEdit, &p, &cb, &off, FALSE);
    std::free(p);
}

void BM_SaveReply(benchmark::State &state)
{
    Session &s = TheSession();
    if (!s.ok) {
        state.SkipWithError(s.error.c_str());
        return;
    }
    const std::string text = QuotedReply();
    double ours = 0, alone = 0;
    for (auto _ : state) {
        if (!StartReply(s, text)) {
            state.SkipWithError("the reply did not start");
            break;
        }
        if (state.range(0))
            Settle();
        PMSGRECORD pEdit = (PMSGRECORD)WinQueryWindowPtr(hwndEdit, QWP_EDITRECORD);
        PBYTE pSource = (PBYTE)WinQueryWindowPtr(hwndEdit, QWP_EDITTEXT);
        MSGRECORD copy;
        std::memcpy(&copy, pEdit, sizeof copy);
        CHAR szFrom[80], szTo[80], szSubj[80], szDate[80], szFromAddr[80], szToAddr[80];
        WinQueryWindowText(hwndENEditFrom, sizeof szFrom, szFrom);
        WinQueryWindowText(hwndENEditTo, sizeof szTo, szTo);
        WinQueryWindowText(hwndENEditSubj, sizeof szSubj, szSubj);
        WinQueryWindowText(hwndENEditDate, sizeof szDate, szDate);
        WinQueryWindowText(hwndENEditFromAddr, sizeof szFromAddr, szFromAddr);
        WinQueryWindowText(hwndENEditToAddr, sizeof szToAddr, szToAddr);
        std::string body = text;
        MSGFIELDS mf{};
        mf.pszBody = body.data();
        mf.pszFrom = szFrom;
        mf.pszTo = szTo;
        mf.pszDate = szDate;
        mf.pszSubj = szSubj;
        mf.pszFromAddr = szFromAddr;
        mf.pszToAddr = szToAddr;

        auto t0 = Clock::now();
        const BOOL saved = SaveMessage();
        auto t1 = Clock::now();
        const ULONG rc = WriteMessage(&copy, &mf, pSource);
        auto t2 = Clock::now();
        if (!saved || rc != WMD_OK) {
            state.SkipWithError("not saved");
            break;
        }
        ours += Seconds(t1 - t0);
        alone += Seconds(t2 - t1);
        state.SetIterationTime(Seconds(t1 - t0));
    }
    state.counters["ratio"] = alone > 0 ? ours / alone : 0;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
/* 0: saved right after the quote went in; 1: once the text was read out before. */
BENCHMARK(BM_SaveReply)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

/* The windows go before the scratch directory does. */
void EndSession()
{
    Session &s = TheSession();
    EditFlag.store(FALSE);
    DestroyThread(hwndEdit, &tidEdit);
    DestroyThread(hwndMessageList, &tidMessageList);
    s.reader.reset();
    DestroyBackgroundThread();
    if (!s.root.empty())
        testkit::RemoveTree(s.root);
}

} // namespace

int main(int argc, char **argv)
{
    BenchPrepare();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        BenchEnd(1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    EndSession();
    BenchEnd(0);
}
