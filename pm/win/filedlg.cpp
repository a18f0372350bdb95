/* The standard file dialog.
 *
 * The chooser is a QFileDialog that the display thread shows without a loop of its own, so
 * the display goes on serving every other window (the help window the help button opens
 * among them). The dialog's loop runs on the caller's thread, as a dialog's does, with the
 * owner disabled: the caller's procedure gets its messages there (WM_HELP from the help
 * button is posted to it), and everything sent or posted to the thread is served meanwhile.
 * The display thread tells the loop the dialog ended by posting WM_NULL to the dialog window.
 */
#include "pm/display/display.h"
#include "pm/display/widgetwin.h"
#include "pm/dos/path_internal.h"
#include "pm/win/cp850.h"
#include "pm/win/filedlg_internal.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmmenu.h"
#include "pm/win/win_internal.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace pm {
namespace {

constexpr const char kFileDlgClass[] = "TvFileDlg";

/* One open dialog between the caller's thread and the display thread. */
struct Pending {
    HWND hwnd = NULLHANDLE;
    uint64_t serial = 0;
    /* Set by whoever ends the dialog first (display thread or the caller's procedure). */
    std::atomic<bool> finished{false};
    std::mutex mu;
    LONG result = DID_CANCEL; /* under mu */
    std::string chosen;       /* UTF-8 native name, under mu */
    /* Display thread only. */
    QPointer<QFileDialog> widget;
    std::string accepted; /* the name the dialog accepted (UTF-8) */
    /* Under Dialogs::mu: an answer is on its way to it. */
    bool answerPending = false;
};
using PendingPtr = std::shared_ptr<Pending>;

struct Dialogs {
    std::mutex mu;
    std::condition_variable cv;
    uint64_t serial = 0;
    std::map<HWND, PendingPtr> byWindow;
    std::deque<std::string> answers;     /* "" cancels */
    std::deque<PendingPtr> open;         /* shown and not ended, oldest first */
    std::vector<testkit::FileDialogRecord> log;
    std::vector<uint64_t> logSerials;
};

Dialogs &TheDialogs()
{
    static Immortal<Dialogs> d;
    return d.get();
}

testkit::FileDialogRecord *RecordOf(Dialogs &d, uint64_t serial)
{
    auto it = std::find(d.logSerials.begin(), d.logSerials.end(), serial);
    return it == d.logSerials.end() ? nullptr : &d.log[static_cast<size_t>(it - d.logSerials.begin())];
}

PendingPtr PendingOf(HWND hwnd)
{
    Dialogs &d = TheDialogs();
    std::lock_guard lk(d.mu);
    auto it = d.byWindow.find(hwnd);
    return it == d.byWindow.end() ? nullptr : it->second;
}

/* The dialog ended with result (first end counts); the caller's loop is woken. Any thread. */
void End(const PendingPtr &p, LONG result, const std::string &chosen)
{
    {
        std::lock_guard lk(p->mu);
        if (p->finished)
            return;
        p->result = result;
        p->chosen = chosen;
        p->finished = true;
    }
    {
        Dialogs &d = TheDialogs();
        std::lock_guard lk(d.mu);
        if (testkit::FileDialogRecord *r = RecordOf(d, p->serial)) {
            r->open = false;
            r->result = result;
        }
        d.open.erase(std::remove(d.open.begin(), d.open.end(), p), d.open.end());
    }
    WinPostMsg(p->hwnd, WM_NULL, MPVOID, MPVOID);
}

/* On the display thread: closes the widget, ending the dialog with result. */
void CloseWidget(const PendingPtr &p, LONG result)
{
    std::string chosen;
    if (QFileDialog *w = p->widget) {
        if (result == DID_OK)
            chosen = !p->accepted.empty() ? p->accepted : w->selectedFiles().value(0).toStdString();
        p->widget = nullptr;
        w->hide();
        w->deleteLater();
    }
    End(p, result, chosen);
}

/* On the display thread: what the user does, done by the test kit. */
void Answer(const PendingPtr &p, const std::string &path)
{
    QFileDialog *w = p->widget;
    if (w == nullptr)
        return;
    if (path.empty()) {
        w->reject();
        return;
    }
    /* Typed into the name field, as a user would; the dialog's own list may still be
     * filling in the background. */
    if (auto *edit = w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        for (QAbstractItemView *view : w->findChildren<QAbstractItemView *>())
            view->clearSelection();
        edit->setText(QString::fromStdString(path));
    }
    else
        w->selectFile(QString::fromStdString(path));
    static_cast<QDialog *>(w)->accept(); // as the OK button does
}

/* Under Dialogs::mu. */
void SendAnswer(const PendingPtr &p, const std::string &path)
{
    p->answerPending = true;
    PostToDisplay([p, path] { Answer(p, path); });
}

/* A button text of the system ("~Open") as the toolkit writes it ("&Open"). */
QString ButtonText(const std::string &cp850)
{
    QString text = QString::fromStdString(cp850::ToUtf8(cp850));
    text.replace(QLatin1Char('&'), QStringLiteral("&&"));
    text.replace(QLatin1Char('~'), QLatin1Char('&'));
    return text;
}

struct Request {
    QString title;
    QString okText;      /* empty: the dialog's own */
    QString directory;   /* empty: the current directory */
    QString file;        /* file name to offer, or a filter with wildcards */
    bool help = false;
    bool save = false;
    HWND owner = NULLHANDLE;
};

/* On the display thread: builds and shows the chooser. */
void Open(const PendingPtr &p, const Request &rq)
{
    auto *w = new QFileDialog(nullptr, rq.title);
    w->setOption(QFileDialog::DontUseNativeDialog, true);
    w->setAcceptMode(rq.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    w->setFileMode(rq.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!rq.directory.isEmpty())
        w->setDirectory(rq.directory);
    if (rq.file.contains(QLatin1Char('*')) || rq.file.contains(QLatin1Char('?')))
        w->setNameFilter(rq.file);
    else if (!rq.file.isEmpty())
        w->selectFile(rq.file);
    if (!rq.okText.isEmpty())
        w->setLabelText(QFileDialog::Accept, rq.okText);
    const HWND hwnd = p->hwnd;
    if (rq.help) {
        if (auto *box = w->findChild<QDialogButtonBox *>()) {
            QPushButton *help = box->addButton(QDialogButtonBox::Help);
            QObject::connect(help, &QPushButton::clicked, w, [hwnd] {
                WinPostMsg(hwnd, WM_HELP, MPFROMSHORT(DID_HELP_PB),
                           MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
            });
        }
    }
    p->widget = w;
    QObject::connect(w, &QFileDialog::fileSelected, w,
                     [p](const QString &file) { p->accepted = file.toStdString(); });
    QObject::connect(w, &QDialog::finished, w, [p](int r) {
        CloseWidget(p, r == QDialog::Accepted ? DID_OK : DID_CANCEL);
    });
    QObject::connect(w, &QObject::destroyed, [p] {
        p->widget = nullptr;
        End(p, DID_CANCEL, {});
    });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, w, [p, w] {
        p->widget = nullptr;
        End(p, DID_CANCEL, {});
        delete w;
    });

    /* Centred over the owner's window, or on the screen without one. */
    w->adjustSize();
    QRect area;
    if (QWidget *face = FaceOf(rq.owner); face != nullptr && face->window()->isVisible())
        area = face->window()->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        w->move(area.center() - w->rect().center());
    w->show();

    Dialogs &d = TheDialogs();
    std::lock_guard lk(d.mu);
    if (testkit::FileDialogRecord *r = RecordOf(d, p->serial)) {
        r->title = w->windowTitle().toStdString();
        r->okText = w->labelText(QFileDialog::Accept).toStdString();
        r->directory = w->directory().absolutePath().toStdString();
        r->selection = rq.file.isEmpty() || rq.file.contains(QLatin1Char('*'))
                           ? std::string()
                           : w->selectedFiles().value(0).toStdString();
        r->helpButton = rq.help;
        r->open = !p->finished;
    }
    if (p->finished)
        return;
    d.open.push_back(p);
    if (!d.answers.empty()) {
        const std::string path = d.answers.front();
        d.answers.pop_front();
        SendAnswer(p, path);
    }
    d.cv.notify_all();
}

/* The initial name as the system wrote it, split into the directory to open and the name to
 * offer there. */
void SplitInitial(const char *cp850Name, Request &rq)
{
    const std::string name(cp850Name, strnlen(cp850Name, CCHMAXPATH - 1));
    if (name.empty())
        return;
    const bool wild = name.find_first_of("*?") != std::string::npos;
    std::string native;
    if (wild || TranslatePath(name, native) != NO_ERROR) {
        /* Wildcards or a directory that does not exist: keep the name part as written. */
        std::string n = name;
        std::replace(n.begin(), n.end(), '\\', '/');
        const size_t slash = n.rfind('/');
        const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
        std::string nativeDir;
        if (!dir.empty() && TranslatePath(dir, nativeDir) == NO_ERROR)
            rq.directory = QString::fromStdString(cp850::ToUtf8(nativeDir));
        rq.file = QString::fromStdString(cp850::ToUtf8(slash == std::string::npos ? n : n.substr(slash + 1)));
        return;
    }
    const QFileInfo info(QString::fromStdString(cp850::ToUtf8(native)));
    if (info.isDir()) {
        rq.directory = info.absoluteFilePath();
    } else {
        rq.directory = info.absolutePath();
        rq.file = info.absoluteFilePath();
    }
}

MRESULT EXPENTRY FileDlgClassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

namespace testkit {

void AnswerNextFileDialog(const std::string &path)
{
    Dialogs &d = TheDialogs();
    std::lock_guard lk(d.mu);
    d.answers.push_back(path);
}

namespace {
PendingPtr WaitForOpen(std::chrono::milliseconds wait)
{
    Dialogs &d = TheDialogs();
    std::unique_lock lk(d.mu);
    PendingPtr target;
    d.cv.wait_for(lk, wait, [&] {
        for (const PendingPtr &p : d.open) {
            if (!p->answerPending) {
                target = p;
                return true;
            }
        }
        return false;
    });
    return target;
}
} // namespace

bool AnswerOpenFileDialog(const std::string &path, std::chrono::milliseconds wait)
{
    PendingPtr p = WaitForOpen(wait);
    if (!p)
        return false;
    Dialogs &d = TheDialogs();
    std::lock_guard lk(d.mu);
    SendAnswer(p, path);
    return true;
}

bool PressFileDialogHelp(std::chrono::milliseconds wait)
{
    PendingPtr p = WaitForOpen(wait);
    if (!p)
        return false;
    bool pressed = false;
    RunOnDisplayThread([&] {
        QFileDialog *w = p->widget;
        if (w == nullptr)
            return;
        if (auto *box = w->findChild<QDialogButtonBox *>()) {
            if (QPushButton *help = box->button(QDialogButtonBox::Help)) {
                help->click();
                pressed = true;
            }
        }
    });
    return pressed;
}

std::vector<FileDialogRecord> FileDialogLog()
{
    Dialogs &d = TheDialogs();
    std::lock_guard lk(d.mu);
    return d.log;
}

void ClearFileDialogs()
{
    Dialogs &d = TheDialogs();
    std::lock_guard lk(d.mu);
    d.log.clear();
    d.logSerials.clear();
    d.answers.clear();
}

} // namespace testkit
} // namespace pm

using namespace pm;

extern "C" MRESULT APIENTRY WinDefFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
    case WM_HELP:
    case WM_NULL:
        return MRFROMLONG(FALSE);
    case WM_CLOSE:
    case WM_COMMAND: {
        const ULONG cmd = msg == WM_CLOSE ? DID_CANCEL : SHORT1FROMMP(mp1);
        if (cmd != DID_OK && cmd != DID_CANCEL)
            return MRFROMLONG(FALSE);
        if (PendingPtr p = PendingOf(hwnd))
            RunOnDisplayThread([p, cmd] { CloseWidget(p, static_cast<LONG>(cmd)); });
        return MRFROMLONG(TRUE);
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

extern "C" HWND APIENTRY WinFileDlg(HWND, HWND hwndOwner, PFILEDLG pfild)
{
    if (pfild == nullptr)
        return NULLHANDLE;
    pfild->lReturn = 0;
    pfild->lSRC = FDS_SUCCESSFUL;
    if (pfild->cbSize < sizeof(FILEDLG) || (pfild->fl & FDS_OPEN_DIALOG && pfild->fl & FDS_SAVEAS_DIALOG)) {
        pfild->lSRC = FDS_ERR_BAD_PARAMETER;
        return NULLHANDLE;
    }
    if (pfild->fl & (FDS_MODELESS | FDS_CUSTOM | FDS_MULTIPLESEL)) {
        pfild->lSRC = FDS_ERR_NOT_SUPPORTED;
        return NULLHANDLE;
    }
    QueuePtr q = CurrentQueue();
    if (!q || !QueueOpen(*q)) {
        pfild->lSRC = FDS_ERR_NO_QUEUE;
        return NULLHANDLE;
    }
    const HAB hab = QueueAnchor(*q);
    WinRegisterClass(hab, kFileDlgClass, FileDlgClassProc, 0, sizeof(PVOID));
    const HWND hwnd = WinCreateWindow(HWND_OBJECT, kFileDlgClass, "", 0, 0, 0, 0, 0, hwndOwner,
                                      NULLHANDLE, 0, nullptr, nullptr);
    if (hwnd == NULLHANDLE) {
        pfild->lSRC = FDS_ERR_NO_QUEUE;
        return NULLHANDLE;
    }
    WinSetWindowPtr(hwnd, QWL_USER, pfild);
    if (pfild->pfnDlgProc != nullptr)
        WinSubclassWindow(hwnd, pfild->pfnDlgProc);

    auto p = std::make_shared<Pending>();
    p->hwnd = hwnd;
    Request rq;
    rq.title = pfild->pszTitle ? QString::fromStdString(cp850::ToUtf8(pfild->pszTitle)) : QString();
    rq.okText = pfild->pszOKButton ? ButtonText(pfild->pszOKButton) : QString();
    rq.help = (pfild->fl & FDS_HELPBUTTON) != 0;
    rq.save = (pfild->fl & FDS_SAVEAS_DIALOG) != 0;
    rq.owner = hwndOwner;
    SplitInitial(pfild->szFullFile, rq);
    {
        Dialogs &d = TheDialogs();
        std::lock_guard lk(d.mu);
        p->serial = ++d.serial;
        d.byWindow[hwnd] = p;
        testkit::FileDialogRecord r;
        r.tid = CurrentTid();
        r.hwnd = hwnd;
        r.owner = hwndOwner;
        d.log.push_back(r);
        d.logSerials.push_back(p->serial);
    }
    WinSendMsg(hwnd, WM_INITDLG, MPVOID, MPFROMP(pfild));

    const bool disableOwner = hwndOwner != NULLHANDLE && WinIsWindowEnabled(hwndOwner);
    bool quit = false;
    if (!p->finished && !RunOnDisplayThread([p, rq] { Open(p, rq); })) {
        pfild->lSRC = FDS_ERR_DISPLAY;
        End(p, 0, {});
    } else {
        if (disableOwner)
            WinEnableWindow(hwndOwner, FALSE);
        QMSG qmsg;
        while (!p->finished) {
            if (!WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) {
                /* The loop outside must see the quit too. */
                WinPostMsg(NULLHANDLE, WM_QUIT, qmsg.mp1, qmsg.mp2);
                quit = true;
                break;
            }
            WinDispatchMsg(hab, &qmsg);
        }
        if (quit)
            RunOnDisplayThread([p] { CloseWidget(p, DID_CANCEL); });
        if (disableOwner && WinIsWindow(hab, hwndOwner))
            WinEnableWindow(hwndOwner, TRUE);
    }

    LONG result = 0;
    std::string chosen;
    {
        std::lock_guard lk(p->mu);
        result = p->result;
        chosen = p->chosen;
    }
    if (result == DID_OK) {
        /* A name that code page 850 cannot hold, or too long for szFullFile, would name
         * another file: it is not handed back. */
        const std::string cp = cp850::FromUtf8(chosen);
        if (chosen.empty() || cp850::ToUtf8(cp) != chosen || cp.size() >= CCHMAXPATH) {
            pfild->lSRC = FDS_ERR_INVALID_PATHFILE;
            result = DID_CANCEL;
        } else {
            std::memcpy(pfild->szFullFile, cp.c_str(), cp.size() + 1);
            pfild->ulFQFCount = 1;
        }
    }
    pfild->lReturn = result;
    {
        Dialogs &d = TheDialogs();
        std::lock_guard lk(d.mu);
        d.byWindow.erase(hwnd);
    }
    WinDestroyWindow(hwnd);
    return result == 0 ? NULLHANDLE : hwnd;
}
