/* pmdemo: a small program of the window layer, written as a Presentation Manager program is
 * written: a main with its message loop, a client window procedure and dialog procedures.
 *
 *   pmdemo                   runs until the user closes it
 *   pmdemo --auto            a scripted run: the timer ticks, the pop-up menu opens and its
 *                            "Dialog..." item is chosen, the dialog is filled in and closed
 *                            with OK, the message box is answered and F3 ends the program;
 *                            every step is printed on stdout
 *   pmdemo --screenshot FILE saves a picture of the whole screen while the dialog is up
 *                            (implies --auto)
 *
 * The resource script is part of the program (pmdemo.rc is compiled in as a string). At start
 * it is written with its ids into a fresh directory under the system's temporary directory,
 * that directory is put in front of TVREDIT_RESOURCE_PATH, and the module PMDEMO is loaded
 * from there; once the library has been read the directory is removed again.
 *
 * In the scripted run the steps are the program's own posted messages; only what stands for
 * the user's hands (keys, clicks, the menu choice, the answer to the message box) goes through
 * the layer's test kit. */
#include "pm/os2.h"
#include "pm/win/menu_internal.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/win_internal.h"
#include "tests/kit/boxes.h"
#include "tests/kit/faces.h"
#include "tests/kit/grab.h"
#include "tests/kit/menus.h"

#include "tools/pmdemo/pmdemo_ids.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace pm {
/* The multi-line edit control's classes; dialogs do not register them yet themselves. */
void RegisterMleClass();
}

namespace {

const char kScript[] =
#include "tools/pmdemo/pmdemo.rc"
    ;

const char kClientClass[] = "PmDemoClient";
constexpr ULONG kCounterTimer = 1;
constexpr ULONG kShotTimer = 2;
constexpr ULONG kTickMs = 500;
constexpr ULONG kGiveUpTimer = 3;
constexpr ULONG kGiveUpMs = 90000; /* a scripted run that has not ended by then never will */

/* The scripted run's own messages. */
constexpr ULONG WM_DEMO_STEP = WM_USER + 1; /* client: mp1 the next step */
constexpr ULONG WM_DEMO_FILL = WM_USER + 2; /* dialog: type into it */
constexpr ULONG WM_DEMO_OK = WM_USER + 3;   /* dialog: press OK */

enum Step : ULONG { STEP_CONTEXTMENU = 1, STEP_CHOOSE, STEP_EXITKEY };

struct Options {
    bool autoRun = false;
    std::string screenshot;
};

/* What the dialog hands back. */
struct Entry {
    char name[41] = "";
    LONG copies = 0;
    char area[41] = "";
    ULONG isPrivate = 0;
    ULONG urgent = 0;
    char text[256] = "";
};

Options g_opt;
HAB g_hab = NULLHANDLE;
HMODULE g_hmod = NULLHANDLE;
HWND g_frame = NULLHANDLE;
HWND g_counter = NULLHANDLE; /* the counter pane */
HWND g_popup = NULLHANDLE;
ULONG g_ticks = 0;
bool g_paused = false;
bool g_autoStarted = false;
bool g_autoFailed = false; /* a scripted step did not work: the run ends with 1 */

void Say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Say(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::fputs("pmdemo: ", stdout);
    std::vprintf(fmt, ap);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    va_end(ap);
}

/* Ends a scripted run that cannot go on. */
void GiveUp(HWND client, const char *why)
{
    if (g_autoFailed)
        return; /* the first reason is the one that counts */
    Say("%s", why);
    g_autoFailed = true;
    WinPostMsg(client, WM_CLOSE, MPVOID, MPVOID);
}

std::string LoadText(ULONG id)
{
    char buf[256];
    const LONG n = WinLoadString(g_hab, g_hmod, id, sizeof buf, buf);
    return std::string(buf, n > 0 ? size_t(n) : 0);
}

void ShowTicks()
{
    const std::string text = LoadText(IDS_COUNTER) + std::to_string(g_ticks);
    WinSetDlgItemText(g_counter, IDC_COUNTER, text.c_str());
}

/* The middle of a window, from its bottom left. */
void Middle(HWND hwnd, LONG &x, LONG &y)
{
    RECTL r{};
    WinQueryWindowRect(hwnd, &r);
    x = (r.xRight - r.xLeft) / 2;
    y = (r.yTop - r.yBottom) / 2;
}

void Type(HWND hwnd, const char *text)
{
    for (const char *p = text; *p; ++p) {
        pm::testkit::InjectKey(hwnd, 0, char32_t(static_cast<unsigned char>(*p)), 0, false);
        pm::testkit::InjectKey(hwnd, 0, char32_t(static_cast<unsigned char>(*p)), 0, true);
    }
}

void PressKey(HWND hwnd, USHORT vk)
{
    pm::testkit::InjectKey(hwnd, vk, 0, 0, false);
    pm::testkit::InjectKey(hwnd, vk, 0, 0, true);
}

void Click(HWND hwnd)
{
    LONG x, y;
    Middle(hwnd, x, y);
    pm::testkit::InjectClick(hwnd, 1, x, y, false);
}

/* A check box takes a click on its box or its text, not on the empty rest of its line. */
void ClickBox(HWND hwnd)
{
    RECTL r{};
    WinQueryWindowRect(hwnd, &r);
    pm::testkit::InjectClick(hwnd, 1, 6, (r.yTop - r.yBottom) / 2, false);
}

/* Puts a top-level window over the middle of another. */
void CentreOver(HWND hwnd, HWND over)
{
    SWP a{}, b{};
    if (!WinQueryWindowPos(over, &a) || !WinQueryWindowPos(hwnd, &b))
        return;
    WinSetWindowPos(hwnd, HWND_TOP, a.x + (a.cx - b.cx) / 2, a.y + (a.cy - b.cy) / 2, 0, 0,
                    SWP_MOVE);
}

/* ---- the dialog ------------------------------------------------------------------------ */

void ReadDialog(HWND dlg, Entry &e)
{
    WinQueryDlgItemText(dlg, IDC_NAME, sizeof e.name, e.name);
    WinSendDlgItemMsg(dlg, IDC_COPIES, SPBM_QUERYVALUE, MPFROMP(&e.copies),
                      MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    WinQueryDlgItemText(dlg, IDC_AREA, sizeof e.area, e.area);
    e.isPrivate = LONGFROMMR(WinSendDlgItemMsg(dlg, IDC_PRIVATE, BM_QUERYCHECK, MPVOID, MPVOID));
    e.urgent = LONGFROMMR(WinSendDlgItemMsg(dlg, IDC_URGENT, BM_QUERYCHECK, MPVOID, MPVOID));
    WinQueryDlgItemText(dlg, IDC_TEXT, sizeof e.text, e.text);
}

MRESULT EXPENTRY DemoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        WinSetWindowPtr(hwnd, QWL_USER, PVOIDFROMMP(mp2));
        WinSendDlgItemMsg(hwnd, IDC_NAME, EM_SETTEXTLIMIT, MPFROMSHORT(40), MPVOID);
        WinSendDlgItemMsg(hwnd, IDC_COPIES, SPBM_SETLIMITS, MPFROMLONG(99), MPFROMLONG(1));
        WinSendDlgItemMsg(hwnd, IDC_COPIES, SPBM_SETCURRENTVALUE, MPFROMLONG(1), MPVOID);
        for (const char *area : {"General", "Netmail", "Sysops"})
            WinSendDlgItemMsg(hwnd, IDC_AREA, LM_INSERTITEM, MPFROMSHORT(LIT_END),
                              MPFROMP(const_cast<char *>(area)));
        WinSendDlgItemMsg(hwnd, IDC_AREA, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
        CentreOver(hwnd, g_frame);
        Say("dialog open");
        if (g_opt.autoRun)
            WinPostMsg(hwnd, WM_DEMO_FILL, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    }
    case WM_DEMO_FILL: {
        /* The user's hands: type, tick, spin and pick. */
        Type(WinWindowFromID(hwnd, IDC_NAME), "Sysop");
        ClickBox(WinWindowFromID(hwnd, IDC_PRIVATE));
        ClickBox(WinWindowFromID(hwnd, IDC_URGENT));
        ClickBox(WinWindowFromID(hwnd, IDC_URGENT));
        /* Injected input reaches the spin button's face but neither its field nor its arrows,
         * so the program spins it itself. */
        WinSendDlgItemMsg(hwnd, IDC_COPIES, SPBM_SPINUP, MPFROMLONG(2), MPVOID);
        PressKey(WinWindowFromID(hwnd, IDC_AREA), VK_DOWN);
        Type(WinWindowFromID(hwnd, IDC_TEXT), "Hello from the demo.");
        Say("dialog filled in");
        if (!g_opt.screenshot.empty())
            WinStartTimer(g_hab, hwnd, kShotTimer, 1500); /* let the display paint first */
        else
            WinPostMsg(hwnd, WM_DEMO_OK, MPVOID, MPVOID);
        return MRFROMLONG(0);
    }
    case WM_TIMER:
        if (LONGFROMMP(mp1) == kShotTimer) {
            WinStopTimer(g_hab, hwnd, kShotTimer);
            if (pm::testkit::GrabScreen(g_opt.screenshot))
                Say("screenshot saved to %s", g_opt.screenshot.c_str());
            else {
                Say("screenshot could not be saved to %s", g_opt.screenshot.c_str());
                g_autoFailed = true;
            }
            WinPostMsg(hwnd, WM_DEMO_OK, MPVOID, MPVOID);
            return MRFROMLONG(0);
        }
        break;
    case WM_DEMO_OK:
        Click(WinWindowFromID(hwnd, DID_OK));
        return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            auto *e = static_cast<Entry *>(WinQueryWindowPtr(hwnd, QWL_USER));
            if (e != nullptr)
                ReadDialog(hwnd, *e);
            Say("dialog closed with OK");
            WinDismissDlg(hwnd, DID_OK);
            return MRFROMLONG(0);
        }
        case DID_CANCEL:
            Say("dialog cancelled");
            WinDismissDlg(hwnd, DID_CANCEL);
            return MRFROMLONG(0);
        }
        return MRFROMLONG(0);
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

const char *UrgentWord(ULONG state)
{
    return state == 0 ? "no" : state == 1 ? "yes" : "undecided";
}

void RunDialog(HWND client)
{
    Entry e;
    const ULONG rc = WinDlgBox(HWND_DESKTOP, g_frame, DemoDlgProc, g_hmod, IDD_DEMO, &e);
    if (rc != DID_OK) {
        if (g_opt.autoRun && rc == DID_ERROR)
            GiveUp(client, "the dialog could not be shown");
        return;
    }
    Say("entered name=\"%s\" copies=%ld area=\"%s\" private=%s urgent=%s text=\"%s\"", e.name,
        static_cast<long>(e.copies), e.area, e.isPrivate ? "yes" : "no", UrgentWord(e.urgent),
        e.text);
    char text[512];
    std::snprintf(text, sizeof text,
                  "Name: %s\nCopies: %ld\nArea: %s\nPrivate: %s\nUrgent: %s\n\n%s", e.name,
                  static_cast<long>(e.copies), e.area, e.isPrivate ? "yes" : "no",
                  UrgentWord(e.urgent), e.text);
    if (g_opt.autoRun)
        pm::testkit::AnswerNextMessageBox(MBID_OK);
    const std::string title = LoadText(IDS_ENTERED);
    const ULONG answer = WinMessageBox(HWND_DESKTOP, client, text, title.c_str(), 0,
                                       MB_OK | MB_INFORMATION | MB_MOVEABLE);
    if (g_opt.autoRun) {
        /* What the user saw in the box: its title and first line. */
        const auto boxes = pm::testkit::MessageBoxLog();
        if (!boxes.empty()) {
            const std::string &shown = boxes.back().shownText;
            Say("message box \"%s\" showed \"%s\"", boxes.back().shownTitle.c_str(),
                shown.substr(0, shown.find('\n')).c_str());
        }
    }
    Say("message box answered %s", answer == MBID_OK ? "OK" : "otherwise");
    if (g_opt.autoRun)
        WinPostMsg(client, WM_DEMO_STEP, MPFROMLONG(STEP_EXITKEY), MPVOID);
}

/* ---- the client ------------------------------------------------------------------------- */

MRESULT EXPENTRY ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_PAINT: {
        RECTL r;
        const HPS hps = WinBeginPaint(hwnd, NULLHANDLE, &r);
        WinFillRect(hps, &r, GpiQueryColorIndex(hps, 0, 0xD8E4F0));
        RECTL band{};
        WinQueryWindowRect(hwnd, &band);
        band.yBottom = band.yTop - 6;
        WinFillRect(hps, &band, CLR_DARKBLUE);
        WinEndPaint(hps);
        return MRFROMLONG(0);
    }
    case WM_TIMER:
        if (LONGFROMMP(mp1) == kGiveUpTimer) {
            WinStopTimer(g_hab, hwnd, kGiveUpTimer);
            GiveUp(hwnd, "the scripted run did not end in time");
            return MRFROMLONG(0);
        }
        if (LONGFROMMP(mp1) != kCounterTimer)
            break;
        if (!g_paused) {
            ++g_ticks;
            ShowTicks();
        }
        if (g_opt.autoRun && !g_autoStarted && g_ticks >= 2) {
            g_autoStarted = true;
            Say("timer ticked %lu times", static_cast<unsigned long>(g_ticks));
            WinPostMsg(hwnd, WM_DEMO_STEP, MPFROMLONG(STEP_CONTEXTMENU), MPVOID);
        }
        return MRFROMLONG(0);
    case WM_CONTEXTMENU: {
        const LONG x = static_cast<SHORT>(SHORT1FROMMP(mp1));
        const LONG y = static_cast<SHORT>(SHORT2FROMMP(mp1));
        if (WinPopupMenu(hwnd, hwnd, g_popup, x, y, IDM_DIALOG,
                         PU_POSITIONONITEM | PU_HCONSTRAIN | PU_VCONSTRAIN | PU_KEYBOARD |
                             PU_MOUSEBUTTON1)) {
            Say("context menu open");
            if (g_opt.autoRun)
                WinPostMsg(hwnd, WM_DEMO_STEP, MPFROMLONG(STEP_CHOOSE), MPVOID);
        }
        return MRFROMLONG(TRUE);
    }
    case WM_DEMO_STEP:
        switch (LONGFROMMP(mp1)) {
        case STEP_CONTEXTMENU: {
            LONG x, y;
            Middle(hwnd, x, y);
            if (!pm::testkit::InjectContextMenu(hwnd, x, y, true, false))
                GiveUp(hwnd, "the context menu request could not be given");
            break;
        }
        case STEP_CHOOSE:
            if (!pm::testkit::ChooseMenuItem(g_popup, IDM_DIALOG))
                GiveUp(hwnd, "the pop-up menu's item could not be chosen");
            break;
        case STEP_EXITKEY:
            PressKey(hwnd, VK_F3); /* the accelerator table makes it Exit */
            break;
        }
        return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case IDM_DIALOG:
            Say("command Dialog from the %s",
                SHORT1FROMMP(mp2) == CMDSRC_MENU          ? "menu"
                : SHORT1FROMMP(mp2) == CMDSRC_ACCELERATOR ? "keyboard"
                                                          : "program");
            RunDialog(hwnd);
            break;
        case IDM_RESET:
            g_ticks = 0;
            ShowTicks();
            break;
        case IDM_PAUSE:
            g_paused = !g_paused;
            WinCheckMenuItem(WinWindowFromID(g_frame, FID_MENU), IDM_PAUSE, g_paused);
            break;
        case IDM_ABOUT: {
            const std::string about = LoadText(IDS_ABOUT), title = LoadText(IDS_TITLE);
            WinMessageBox(HWND_DESKTOP, hwnd, about.c_str(), title.c_str(), 0,
                          MB_OK | MB_INFORMATION | MB_MOVEABLE);
            break;
        }
        case IDM_EXIT:
            Say("command Exit from the %s",
                SHORT1FROMMP(mp2) == CMDSRC_ACCELERATOR ? "keyboard" : "menu");
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
            break;
        }
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* ---- the resource library ------------------------------------------------------------- */

/* Writes the script and its ids into a new directory of its own; empty on failure. */
std::filesystem::path WriteScript()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec)
        return {};
    PTIB tib = nullptr;
    PPIB pib = nullptr;
    DosGetInfoBlocks(&tib, &pib);
    const unsigned long pid = pib ? pib->pib_ulpid : 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        /* create_directory says false for a name that exists already (whatever it is), so the
         * files only ever go into a directory this run made. */
        fs::path dir = base / ("pmdemo-" + std::to_string(pid) + "-" + std::to_string(attempt));
        if (!fs::create_directory(dir, ec) || ec)
            continue;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
        std::ofstream ids(dir / "pmdemo_ids.h", std::ios::binary);
        ids << PMDEMO_IDS_SCRIPT;
        std::ofstream rc(dir / "PMDEMO.en.rc", std::ios::binary);
        rc << kScript;
        ids.close();
        rc.close();
        if (!ids || !rc) {
            fs::remove_all(dir, ec);
            return {};
        }
        return dir;
    }
    return {};
}

bool LoadResources()
{
    const std::filesystem::path dir = WriteScript();
    if (dir.empty()) {
        std::fprintf(stderr, "pmdemo: cannot write the resource script\n");
        return false;
    }
    std::string path = dir.string();
    if (const char *old = std::getenv("TVREDIT_RESOURCE_PATH"); old && *old)
        path += std::string(":") + old;
    setenv("TVREDIT_RESOURCE_PATH", path.c_str(), 1);
    CHAR fail[64];
    const APIRET rc = DosLoadModule(fail, sizeof fail, "PMDEMO", &g_hmod);
    /* The first text read parses the library with its include; after that the files are no
     * longer needed. */
    const bool ok = rc == NO_ERROR && !LoadText(IDS_TITLE).empty();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!ok)
        std::fprintf(stderr, "pmdemo: cannot load the resource library %s (%lu)\n", fail,
                     static_cast<unsigned long>(rc));
    return ok;
}

const char kUsageText[] = "usage: pmdemo [--auto] [--screenshot FILE.png]\n";

const char kHelpText[] =
    "\n"
    "A small program written the way a Presentation Manager program is written, to show\n"
    "the window layer at work: a frame with menus and accelerators, a painted client with\n"
    "a timer-driven counter, a pop-up menu, and a dialog with every simple control.\n"
    "\n"
    "  (no option)          runs until the window is closed (F3 or File/Exit)\n"
    "  --auto               the scripted run: opens the dialog, fills it in, presses OK and\n"
    "                       ends; each step is printed on standard output\n"
    "  --screenshot FILE    the scripted run, with a picture of the screen in FILE (PNG)\n"
    "  --help               this text\n"
    "\n"
    "Exit codes: 0 done, 1 the window system or the scripted run failed, 2 wrong usage.\n";

/* 1 to run, 0 to end at once with success (the help), -1 for wrong usage. */
int ParseOptions(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsageText, stdout);
            std::fputs(kHelpText, stdout);
            return 0;
        } else if (std::strcmp(argv[i], "--auto") == 0) {
            g_opt.autoRun = true;
        } else if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            g_opt.screenshot = argv[++i];
            g_opt.autoRun = true;
        } else {
            std::fputs(kUsageText, stderr);
            return -1;
        }
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (int run = ParseOptions(argc, argv); run <= 0)
        return run == 0 ? 0 : 2;
    g_hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(g_hab, 0);
    if (g_hab == NULLHANDLE || hmq == NULLHANDLE) {
        std::fprintf(stderr, "pmdemo: no message queue\n");
        return 1;
    }
    int rc = 1;
    pm::RegisterMleClass();
    if (LoadResources() && WinRegisterClass(g_hab, kClientClass, ClientWndProc, CS_SIZEREDRAW, 0)) {
        ULONG fcf = FCF_STANDARD & ~(FCF_ICON | FCF_SHELLPOSITION);
        HWND client = NULLHANDLE;
        const std::string title = LoadText(IDS_TITLE);
        g_frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kClientClass, title.c_str(), 0,
                                     g_hmod, ID_DEMO, &client);
        g_popup = WinLoadMenu(HWND_DESKTOP, g_hmod, IDP_DEMO);
        if (g_frame != NULLHANDLE && g_popup != NULLHANDLE)
            g_counter = WinLoadDlg(client, client, WinDefDlgProc, g_hmod, IDD_COUNTER, nullptr);
        if (g_counter != NULLHANDLE) {
            /* The frame makes its menu bar without showing it; show it as the program would
             * any child it wants seen. */
            WinShowWindow(WinWindowFromID(g_frame, FID_MENU), TRUE);
            ShowTicks();
            WinSetWindowPos(g_frame, HWND_TOP, 60, 90, 720, 520,
                            SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
            Say("frame up: \"%s\"", title.c_str());
            WinStartTimer(g_hab, client, kCounterTimer, kTickMs);
            if (g_opt.autoRun)
                WinStartTimer(g_hab, client, kGiveUpTimer, kGiveUpMs);
            QMSG qmsg;
            while (WinGetMsg(g_hab, &qmsg, NULLHANDLE, 0, 0))
                WinDispatchMsg(g_hab, &qmsg);
            WinStopTimer(g_hab, client, kCounterTimer);
            Say("ends");
            rc = g_autoFailed ? 1 : 0;
        } else {
            std::fprintf(stderr, "pmdemo: the frame window could not be created\n");
        }
        if (g_frame != NULLHANDLE)
            WinDestroyWindow(g_frame);
        if (g_popup != NULLHANDLE)
            WinDestroyWindow(g_popup);
    }
    if (g_hmod != NULLHANDLE)
        DosFreeModule(g_hmod);
    WinDestroyMsgQueue(hmq);
    WinTerminate(g_hab);
    DosExit(EXIT_PROCESS, rc);
}
