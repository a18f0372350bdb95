/* What showing and taking back a long text costs: 1 MB imported into a multi-line edit
 * control and exported again, in 64 KB pieces from another thread, as the reader and the
 * editor move message texts, against copying the same megabyte in memory.
 *
 * Showing a text is measured against the bare toolkit widget under the control, set up as
 * the reader's control (word wrap, border, vertical scroll bar, shown at the same size), in
 * the same run: the control should cost at most twice what the widget does.
 *   - shown: the import, the reader's question whether more text lies below (the scroll bar's
 *     data) and a paint, against setting the text on the widget and a paint;
 *   - laid out: the import and what needs every line of the text (the line count), against
 *     setting the text and laying out every paragraph. */
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/win_internal.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QWidget>

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pm {
void RegisterMleClass();
}

namespace {

constexpr size_t kText = 1 << 20;
constexpr ULONG kPiece = 65536;

/* A message text of 1 MB: lines of 60 to 79 characters, quotes among them. */
std::string MakeText()
{
    std::string s;
    s.reserve(kText);
    for (int n = 0; s.size() < kText; ++n) {
        if (n % 5 == 0)
            s += " CM> ";
        const int len = 60 + n % 20;
        for (int i = 0; i < len; ++i)
            s += static_cast<char>(i % 9 == 8 ? ' ' : 'a' + (n + i) % 26);
        s += '\n';
    }
    s.resize(kText - 1);
    s += '\n';
    return s;
}

struct Session {
    HAB hab;
    HMQ hmq;
    HWND mle;    /* the reader's control: read-only, so it keeps no undo */
    HWND editor; /* the editor's, which does */
    Session()
    {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        pm::RegisterMleClass();
        const ULONG style = WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL;
        mle = pm::CreateDisplayWindow(HWND_DESKTOP, WC_MLE, "", style | MLS_READONLY, 0, 0, 600,
                                      400, NULLHANDLE, HWND_TOP, 1002, nullptr, nullptr);
        editor = pm::CreateDisplayWindow(HWND_DESKTOP, WC_MLE, "", style, 0, 0, 600, 400,
                                         NULLHANDLE, HWND_TOP, 1012, nullptr, nullptr);
        for (HWND h : {mle, editor})
            WinSendMsg(h, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), nullptr);
    }
    ~Session()
    {
        WinDestroyWindow(editor);
        WinDestroyWindow(mle);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    HWND Control(int64_t which) const { return which ? editor : mle; }
};

Session &TheSession()
{
    static Session s;
    return s;
}

void Clear(HWND mle)
{
    const ULONG len = LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, nullptr, nullptr));
    WinSendMsg(mle, MLM_DELETE, MPFROMLONG(0), MPFROMLONG(len));
}

void Import(HWND mle, const std::string &text)
{
    LONG offset = 0;
    for (size_t done = 0; done < text.size();) {
        const ULONG n = static_cast<ULONG>(std::min<size_t>(kPiece, text.size() - done));
        WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(text.data() + done), MPFROMLONG(n));
        done += LONGFROMMR(WinSendMsg(mle, MLM_IMPORT, MPFROMP(&offset), MPFROMLONG(n)));
    }
}

/* The reader's check after showing a text: the scroll bar's data. */
bool MoreBelow(HWND mle)
{
    SBCDATA d{};
    WNDPARAMS wp{};
    wp.fsStatus = WPM_CTLDATA;
    wp.cbCtlData = sizeof d;
    wp.pCtlData = &d;
    WinSendMsg(WinQueryWindow(mle, QW_TOP), WM_QUERYWINDOWPARAMS, MPFROMP(&wp), nullptr);
    return d.cTotal > d.posThumb + d.cVisible;
}

void Paint(HWND mle)
{
    pm::RunOnDisplayThread([mle] {
        if (QWidget *w = pm::FaceOf(mle))
            w->repaint();
    });
}

/* Lines of the whole text: with word wrap every paragraph has to be laid out. */
LONG LineCount(HWND mle)
{
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(mle, MLM_QUERYLINECOUNT, nullptr, nullptr)));
}

size_t Export(HWND mle, std::vector<char> &out)
{
    const ULONG size =
        LONGFROMMR(WinSendMsg(mle, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(~0u)));
    out.resize(size + 1);
    LONG offset = 0;
    size_t total = 0;
    while (total < size) {
        ULONG n = std::min<ULONG>(kPiece, size - static_cast<ULONG>(total));
        WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(out.data() + total), MPFROMLONG(n));
        const ULONG got = LONGFROMMR(WinSendMsg(mle, MLM_EXPORT, MPFROMP(&offset), MPFROMP(&n)));
        if (got == 0)
            break;
        total += got;
    }
    return total;
}

/* Until the text is in the widget's document: the cursor's place asked afterwards needs it
 * there (the length alone is answered from the gathered pieces). */
void BM_MleImport1MB(benchmark::State &state)
{
    const HWND mle = TheSession().Control(state.range(0));
    const std::string text = MakeText();
    for (auto _ : state) {
        state.PauseTiming();
        Clear(mle);
        state.ResumeTiming();
        Import(mle, text);
        WinSendMsg(mle, MLM_QUERYSEL, MPFROMLONG(MLFQS_CURSORSEL), nullptr);
        if (LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, nullptr, nullptr)) != kText)
            state.SkipWithError("the text did not arrive whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kText);
}
BENCHMARK(BM_MleImport1MB)->ArgName("editor")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MleImportAndShow1MB(benchmark::State &state)
{
    const HWND mle = TheSession().Control(state.range(0));
    const std::string text = MakeText();
    bool more = false;
    for (auto _ : state) {
        state.PauseTiming();
        Clear(mle);
        Paint(mle);
        state.ResumeTiming();
        Import(mle, text);
        more = MoreBelow(mle);
        Paint(mle);
    }
    if (!more)
        state.SkipWithError("a megabyte fits the view?");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kText);
}
BENCHMARK(BM_MleImportAndShow1MB)->ArgName("editor")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MleImportAndLayout1MB(benchmark::State &state)
{
    Session &s = TheSession();
    const std::string text = MakeText();
    LONG lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Clear(s.mle);
        state.ResumeTiming();
        Import(s.mle, text);
        lines = LineCount(s.mle);
    }
    state.counters["lines"] = double(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kText);
}
BENCHMARK(BM_MleImportAndLayout1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The yardstick: a bare plain-text widget set up as the control, on the display thread and
 * driven from this thread as the control is. */
class BareWidget {
public:
    BareWidget()
    {
        TheSession(); /* the display runs */
        pm::RunOnDisplayThread([this] {
            edit_ = std::make_unique<QPlainTextEdit>();
            edit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
            edit_->setFrameShape(QFrame::StyledPanel);
            edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            edit_->setGeometry(0, 0, 600, 400);
            edit_->show();
        });
    }
    ~BareWidget()
    {
        pm::RunOnDisplayThread([this] { edit_.reset(); });
    }
    template <class F> void Run(F f)
    {
        pm::RunOnDisplayThread([&] { f(*edit_); });
    }

private:
    std::unique_ptr<QPlainTextEdit> edit_;
};

void BM_QtSetPlainTextAndShow1MB(benchmark::State &state)
{
    BareWidget bare;
    const std::string text = MakeText();
    const QString qtext = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    for (auto _ : state) {
        state.PauseTiming();
        bare.Run([](QPlainTextEdit &e) {
            e.clear();
            e.repaint();
        });
        state.ResumeTiming();
        bare.Run([&](QPlainTextEdit &e) {
            e.setPlainText(qtext);
            e.repaint();
        });
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kText);
}
BENCHMARK(BM_QtSetPlainTextAndShow1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QtSetPlainTextAndLayout1MB(benchmark::State &state)
{
    BareWidget bare;
    const std::string text = MakeText();
    const QString qtext = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    int lines = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bare.Run([](QPlainTextEdit &e) { e.clear(); });
        state.ResumeTiming();
        bare.Run([&](QPlainTextEdit &e) {
            e.setPlainText(qtext);
            QTextDocument *doc = e.document();
            auto *layout = qobject_cast<QPlainTextDocumentLayout *>(doc->documentLayout());
            for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
                if (b.layout()->lineCount() == 0)
                    layout->ensureBlockLayout(b);
            lines = doc->lineCount();
        });
    }
    state.counters["lines"] = double(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kText);
}
BENCHMARK(BM_QtSetPlainTextAndLayout1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MleExport1MB(benchmark::State &state)
{
    Session &s = TheSession();
    Clear(s.mle);
    Import(s.mle, MakeText());
    std::vector<char> out;
    for (auto _ : state)
        benchmark::DoNotOptimize(Export(s.mle, out));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kText);
}
BENCHMARK(BM_MleExport1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

/* What a save reads out of the editor: a 64 KB reply, its length asked and then exported,
 * right after it was imported (arg 1: the import still gathered) or once it has been read
 * out before (arg 0). */
void BM_MleExport64KB(benchmark::State &state)
{
    Session &s = TheSession();
    const std::string text = MakeText().substr(0, 64 * 1024 - 1) + '\n';
    std::vector<char> out;
    Clear(s.editor);
    Import(s.editor, text);
    for (auto _ : state) {
        if (state.range(0)) {
            state.PauseTiming();
            Clear(s.editor);
            Import(s.editor, text);
            state.ResumeTiming();
        }
        if (Export(s.editor, out) != text.size())
            state.SkipWithError("the text did not come out whole");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MleExport64KB)->ArgName("fresh")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

/* The floor: the same megabyte copied in memory. */
void BM_RawCopy1MB(benchmark::State &state)
{
    const std::string text = MakeText();
    std::vector<char> out(text.size());
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kText);
}
BENCHMARK(BM_RawCopy1MB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
TVREDIT_BENCHMARK_MAIN()
