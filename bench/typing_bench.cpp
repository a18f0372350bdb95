/* Typing into a long message in the editor: one key press (press and release) into a text
 * control holding 1 MB, in the middle of the text, through the control's procedure chain
 * (the editor's own key procedure, editor/mlekeys, in front of the control's), and the
 * control painted afterwards, so the typed character is shown.
 *  - BM_TypeInto1MB: the editor's control, set up as the editor makes it;
 *  - BM_QtTypeInto1MB: the bare toolkit widget under it, set up the same way, given the same
 *    key events from the display thread in the same hand-overs.
 * The control should cost at most twice what the widget does (compare the two times; the
 * "ratio" counter of BM_TypeInto1MB holds the control's time against the widget's measured
 * in the same run, when both ran). */
#include "compose/winfunc.h"
#include "editor/mlekeys.h"
#include "pm/display/widgetwin.h"
#include "pm/os2.h"
#include "pm/win/win_internal.h"
#include "tests/kit/faces.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>

#include <benchmark/benchmark.h>
#include "bench/bench_main.h"

#include <chrono>
#include <memory>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kText = 1 << 20;
constexpr LONG kCursor = kText / 2 + 17;    /* inside a line in the middle of the text */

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

MRESULT EXPENTRY OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

struct Session {
    HAB hab;
    HMQ hmq;
    HWND owner;
    HWND mle;
    Session()
    {
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "TypingOwner", OwnerProc, 0, 0);
        owner = WinCreateWindow(HWND_OBJECT, "TypingOwner", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                HWND_TOP, 1, nullptr, nullptr);
        /* The editor's control: word wrap, border, vertical scroll bar, its key procedure. */
        mle = WinCreateWindow(HWND_DESKTOP, WC_MLE, "",
                              WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL, 0, 0, 600,
                              400, owner, HWND_TOP, 1012, nullptr, nullptr);
        WinSendMsg(mle, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), nullptr);
        SubclassMLE(mle);
    }
    ~Session()
    {
        WinDestroyWindow(mle);
        WinDestroyWindow(owner);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    /* The notifications the control posted to its owner. */
    void Drain()
    {
        QMSG q;
        while (WinPeekMsg(hab, &q, NULLHANDLE, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
    }
};

Session &TheSession()
{
    static Session s;
    return s;
}

double g_qtSeconds = 0; /* the widget's time per key, once measured */

void Paint(HWND hwnd)
{
    pm::RunOnDisplayThread([hwnd] {
        if (QWidget *w = pm::FaceOf(hwnd))
            w->repaint();
    });
}

LONG TextLength(HWND mle)
{
    return LONG(LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, nullptr, nullptr)));
}

void BM_TypeInto1MB(benchmark::State &state)
{
    Session &s = TheSession();
    const std::string text = MakeText();
    WinSendMsg(s.mle, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(TextLength(s.mle)));
    WinSendMsg(s.mle, MLM_CLEAR, nullptr, nullptr);
    LONG offset = 0;
    if (ImportMle(s.mle, const_cast<char *>(text.data()), ULONG(text.size()), &offset)
        != text.size()) {
        state.SkipWithError("the text did not arrive whole");
        return;
    }
    WinSendMsg(s.mle, MLM_SETSEL, MPFROMLONG(kCursor), MPFROMLONG(kCursor));
    Paint(s.mle);
    s.Drain();
    const LONG before = TextLength(s.mle);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        pm::testkit::InjectKey(s.mle, 0, U'x', 0, false);
        pm::testkit::InjectKey(s.mle, 0, U'x', 0, true);
        Paint(s.mle);
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        state.PauseTiming();
        s.Drain();
        state.ResumeTiming();
    }
    if (TextLength(s.mle) != before + LONG(state.iterations()))
        state.SkipWithError("not every key reached the text");
    if (g_qtSeconds > 0)
        state.counters["ratio"] = total / double(state.iterations()) / g_qtSeconds;
}

/* The yardstick: a bare plain-text widget set up as the control, on the display thread and
 * driven from this thread as the control is. */
void BM_QtTypeInto1MB(benchmark::State &state)
{
    TheSession(); /* the display runs */
    std::unique_ptr<QPlainTextEdit> edit;
    const std::string text = MakeText();
    const QString qtext = QString::fromLatin1(text.data(), qsizetype(text.size()));
    pm::RunOnDisplayThread([&] {
        edit = std::make_unique<QPlainTextEdit>();
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setFrameShape(QFrame::StyledPanel);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        edit->setGeometry(0, 0, 600, 400);
        edit->show();
        edit->setPlainText(qtext);
        QTextCursor c = edit->textCursor();
        c.setPosition(kCursor);
        edit->setTextCursor(c);
        edit->repaint();
    });
    auto key = [&](QEvent::Type type) {
        pm::RunOnDisplayThread([&] {
            QKeyEvent e(type, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
            QCoreApplication::sendEvent(edit.get(), &e);
        });
    };
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        key(QEvent::KeyPress);
        key(QEvent::KeyRelease);
        pm::RunOnDisplayThread([&] { edit->repaint(); });
        total += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    qsizetype length = 0;
    pm::RunOnDisplayThread([&] {
        length = edit->document()->characterCount() - 1;
        edit.reset();
    });
    if (length != qsizetype(text.size()) + qsizetype(state.iterations()))
        state.SkipWithError("not every key reached the text");
    g_qtSeconds = total / double(state.iterations());
}

} // namespace

/* The widget first, so that the control's round can say its ratio. */
BENCHMARK(BM_QtTypeInto1MB)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_TypeInto1MB)->Unit(benchmark::kMicrosecond)->UseRealTime();

TVREDIT_BENCHMARK_MAIN()
