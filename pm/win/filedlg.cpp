/* The standard file dialog.
 *
 * The chooser is the display's (pm/display/filedlgface.h), shown without a loop of its own,
 * so the display goes on serving every other window (the help window the help button opens
 * among them). The dialog's loop runs on the caller's thread, as a dialog's does, with the
 * owner disabled: the caller's procedure gets its messages there (WM_HELP from the help
 * button is posted to it), and everything sent or posted to the thread is served meanwhile.
 * The display thread tells the loop the dialog ended by posting WM_NULL to the dialog window.
 */
#include "pm/display/display.h"
#include "pm/display/filedlgface.h"
#include "pm/dos/path_internal.h"
#include "pm/win/cp850.h"
#include "pm/win/filedlg_internal.h"
#include "pm/win/pmdlg.h"
#include "pm/win/pmmenu.h"
#include "pm/win/win_internal.h"


#include <algorithm>
#include <atomic>
#include <cstring>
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
    uint64_t chooser = 0; /* its face's number, 0 while it has none */
};
using PendingPtr = std::shared_ptr<Pending>;

struct Dialogs {
    std::mutex mu;
    uint64_t serial = 0;
    std::map<HWND, PendingPtr> byWindow;
    std::map<uint64_t, PendingPtr> open; /* shown and not ended */
};

std::atomic<FileDialogWatcher *> g_watcher{nullptr};

Dialogs &TheDialogs()
{
    static Immortal<Dialogs> d;
    return d.get();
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
        d.open.erase(p->serial);
    }
    if (FileDialogWatcher *w = g_watcher.load())
        w->Ended(p->serial, result);
    WinPostMsg(p->hwnd, WM_NULL, MPVOID, MPVOID);
}

/* On the display thread: closes the chooser, ending the dialog with result. */
void CloseWidget(const PendingPtr &p, LONG result)
{
    if (const uint64_t chooser = p->chooser) {
        p->chooser = 0;
        CloseChooser(chooser, result); /* ends it through its hook */
    }
    End(p, result, {});
}

struct Request {
    ChooserLook look;
    FileDialogSeen seen; /* for the watcher */
};

/* On the display thread: builds and shows the chooser. */
void Open(const PendingPtr &p, const Request &rq)
{
    ChooserHooks hooks;
    hooks.ended = [p](LONG result, const std::string &chosen) {
        p->chooser = 0;
        End(p, result, chosen);
    };
    const HWND hwnd = p->hwnd;
    hooks.help = [hwnd] {
        WinPostMsg(hwnd, WM_HELP, MPFROMSHORT(DID_HELP_PB), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
    };
    ChooserShown shown;
    const uint64_t chooser = OpenChooser(rq.look, std::move(hooks), shown);
    if (p->finished) {
        CloseChooser(chooser, DID_CANCEL); /* ended while it was being shown */
    } else {
        p->chooser = chooser;
        Dialogs &d = TheDialogs();
        std::lock_guard lk(d.mu);
        d.open[p->serial] = p;
    }
    if (FileDialogWatcher *w = g_watcher.load()) {
        FileDialogSeen seen = rq.seen;
        seen.title = shown.title;
        seen.okText = shown.okText;
        seen.directory = shown.directory;
        seen.selection = shown.selection;
        seen.helpButton = rq.look.help;
        w->Shown(seen, !p->finished);
    }
}

/* The initial name as the system wrote it, split into the directory to open and the name to
 * offer there. */
void SplitInitial(const char *cp850Name, ChooserLook &rq)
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
            rq.directory = cp850::ToUtf8(nativeDir);
        rq.file = cp850::ToUtf8(slash == std::string::npos ? n : n.substr(slash + 1));
        return;
    }
    SplitExistingName(cp850::ToUtf8(native), rq.directory, rq.file);
}

MRESULT EXPENTRY FileDlgClassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefFileDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

void WatchFileDialogs(FileDialogWatcher *watcher)
{
    g_watcher.store(watcher);
}

namespace {
PendingPtr OpenDialog(uint64_t serial)
{
    Dialogs &d = TheDialogs();
    std::lock_guard lk(d.mu);
    auto it = d.open.find(serial);
    return it == d.open.end() ? nullptr : it->second;
}
} // namespace

bool AnswerFileDialog(uint64_t serial, const std::string &path)
{
    PendingPtr p = OpenDialog(serial);
    if (!p)
        return false;
    return PostToDisplay([p, path] {
        if (p->chooser != 0)
            AnswerChooser(p->chooser, path);
    });
}

bool ClickFileDialogHelp(uint64_t serial)
{
    PendingPtr p = OpenDialog(serial);
    if (!p)
        return false;
    bool pressed = false;
    RunOnDisplayThread([&] { pressed = p->chooser != 0 && PressChooserHelp(p->chooser); });
    return pressed;
}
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
    rq.look.title = pfild->pszTitle ? cp850::ToUtf8(pfild->pszTitle) : std::string();
    rq.look.okText = pfild->pszOKButton ? cp850::ToUtf8(pfild->pszOKButton) : std::string();
    rq.look.help = (pfild->fl & FDS_HELPBUTTON) != 0;
    rq.look.save = (pfild->fl & FDS_SAVEAS_DIALOG) != 0;
    rq.look.owner = hwndOwner;
    SplitInitial(pfild->szFullFile, rq.look);
    {
        Dialogs &d = TheDialogs();
        std::lock_guard lk(d.mu);
        p->serial = ++d.serial;
        d.byWindow[hwnd] = p;
    }
    rq.seen.serial = p->serial;
    rq.seen.tid = CurrentTid();
    rq.seen.hwnd = hwnd;
    rq.seen.owner = hwndOwner;
    if (FileDialogWatcher *w = g_watcher.load())
        w->Asked(rq.seen);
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
