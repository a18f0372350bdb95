/* Standard frame windows: the top-level widget, its frame controls, the client that fills it,
 * and the save request to the clients when the session or the program ends.
 *
 * The frame runs on the thread that creates it, like its client. The window manager draws
 * the title bar, system menu and minimize/maximize buttons of the top-level widget; their
 * frame controls (FID_TITLEBAR, FID_SYSMENU, FID_MINMAX) are windows without a face, there so
 * that the system finds them by id. The menu bar (FID_MENU) is a face at the top of the
 * frame, the client takes the rest.
 */
#include "pm/display/face.h"
#include "pm/win/win_internal.h"
#include "pm/win/menu_internal.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

namespace pm {
namespace {

constexpr char kFrameControlClass[] = "#FrameControl";

struct Frames {
    std::mutex mu;
    std::set<HWND> frames; /* every standard frame alive */
    std::set<HWND> saved;  /* frames whose client has had its save request */
    bool saveHooked = false;
};

Frames &TheFrames()
{
    static Immortal<Frames> frames;
    return frames.get();
}

/* WM_SAVEAPPLICATION to the frame's client, once in the frame's life. */
void SaveClientOf(HWND frame)
{
    {
        Frames &f = TheFrames();
        std::lock_guard lk(f.mu);
        if (f.frames.count(frame) == 0 || !f.saved.insert(frame).second)
            return;
    }
    if (const HWND client = WinWindowFromID(frame, FID_CLIENT))
        WinSendMsg(client, WM_SAVEAPPLICATION, nullptr, nullptr);
}

/* The menu bar on top, the client below it. */
void FormatFrame(HWND frame, LONG cx, LONG cy)
{
    LONG top = cy;
    if (const HWND menu = WinWindowFromID(frame, FID_MENU)) {
        const LONG h = std::min(MenuBarHeight(menu), cy);
        WinSetWindowPos(menu, HWND_TOP, 0, cy - h, cx, h, SWP_MOVE | SWP_SIZE);
        top = cy - h;
    }
    if (const HWND client = WinWindowFromID(frame, FID_CLIENT))
        WinSetWindowPos(client, HWND_TOP, 0, 0, cx, top, SWP_MOVE | SWP_SIZE);
}

/* The system menu's commands. Moving and sizing belong to the desktop's window manager,
 * which draws the frame's border and title. */
MRESULT SysCommand(HWND frame, USHORT cmd)
{
    switch (cmd) {
    case SC_CLOSE:
        WinPostMsg(frame, WM_CLOSE, nullptr, nullptr);
        break;
    case SC_MINIMIZE:
        WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MINIMIZE);
        break;
    case SC_MAXIMIZE:
        WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_MAXIMIZE);
        break;
    case SC_RESTORE:
        WinSetWindowPos(frame, NULLHANDLE, 0, 0, 0, 0, SWP_RESTORE);
        break;
    default:
        break;
    }
    return nullptr;
}

MRESULT EXPENTRY FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_SIZE:
        FormatFrame(hwnd, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
        return nullptr;
    case WM_CLOSE:
        /* The client decides; a frame without one ends its thread's loop. */
        if (const HWND client = WinWindowFromID(hwnd, FID_CLIENT)) {
            WinPostMsg(client, WM_CLOSE, nullptr, nullptr);
            return nullptr;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_MINMAXFRAME:
        if (const HWND client = WinWindowFromID(hwnd, FID_CLIENT))
            return WinSendMsg(client, msg, mp1, mp2);
        return nullptr;
    case WM_SETFOCUS:
        /* The frame passes the focus it gets on to its client. */
        if (mp2 != nullptr)
            if (const HWND client = WinWindowFromID(hwnd, FID_CLIENT))
                WinSetFocus(HWND_DESKTOP, client);
        return nullptr;
    case WM_SYSCOMMAND:
        return SysCommand(hwnd, SHORT1FROMMP(mp1));
    case WM_DESTROY: {
        /* A program that ends normally saves its state before its windows go. */
        SaveClientOf(hwnd);
        DropFrameAccel(hwnd);
        Frames &f = TheFrames();
        std::lock_guard lk(f.mu);
        f.frames.erase(hwnd);
        f.saved.erase(hwnd);
        return nullptr;
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY FrameControlProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CLOSE)
        return nullptr;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void RegisterFrameClasses()
{
    /* Registered per call: cheap, and the classes stay right even after a test re-registers. */
    WinRegisterClass(NULLHANDLE, WC_FRAME, FrameProc, 0, 0);
    WinRegisterClass(NULLHANDLE, kFrameControlClass, FrameControlProc, 0, 0);
}

void HookSessionEnd()
{
    Frames &f = TheFrames();
    {
        std::lock_guard lk(f.mu);
        if (f.saveHooked)
            return;
        f.saveHooked = true;
    }
    WhenSessionEnds(SaveApplication);
}

} // namespace

LONG MenuBarHeight(HWND menu)
{
    LONG h = 0;
    ApplyToFaces([&] { h = PreferredFaceHeight(menu); });
    return h;
}

void SaveApplication()
{
    std::vector<HWND> frames;
    {
        Frames &f = TheFrames();
        std::lock_guard lk(f.mu);
        frames.assign(f.frames.begin(), f.frames.end());
    }
    for (HWND frame : frames)
        SaveClientOf(frame);
}

} // namespace pm

using namespace pm;

extern "C" HWND APIENTRY WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags,
                                            PCSZ pszClientClass, PCSZ pszTitle, ULONG styleClient,
                                            HMODULE hmod, ULONG idResources, PHWND phwndClient)
{
    if (phwndClient != nullptr)
        *phwndClient = NULLHANDLE;
    const ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
    RegisterFrameClasses();
    HookSessionEnd();
    /* Created hidden: it is shown once its face and parts are there. */
    const HWND frame = WinCreateWindow(hwndParent, WC_FRAME, pszTitle, flStyle & ~WS_VISIBLE, 0, 0,
                                       0, 0, NULLHANDLE, HWND_TOP, idResources, nullptr, nullptr);
    if (frame == NULLHANDLE)
        return NULLHANDLE;
    if (!CreatePlainFace(frame, false)) {
        WinDestroyWindow(frame);
        return NULLHANDLE;
    }
    if (pszTitle != nullptr)
        WinSetWindowText(frame, pszTitle);
    {
        Frames &f = TheFrames();
        std::lock_guard lk(f.mu);
        f.frames.insert(frame);
    }

    struct Part {
        ULONG flag;
        ULONG id;
    };
    static constexpr Part kParts[] = {
        {FCF_TITLEBAR, FID_TITLEBAR},
        {FCF_MINMAX, FID_MINMAX},
        {FCF_VERTSCROLL, FID_VERTSCROLL},
        {FCF_HORZSCROLL, FID_HORZSCROLL},
    };
    for (const Part &p : kParts)
        if (fcf & p.flag)
            WinCreateWindow(frame, kFrameControlClass, nullptr, WS_VISIBLE, 0, 0, 0, 0, frame,
                            HWND_BOTTOM, p.id, nullptr, nullptr);

    /* The system menu is a real menu, so that the program can trim it. */
    if (fcf & FCF_SYSMENU)
        CreateSystemMenu(frame, fcf);
    if (fcf & FCF_MENU)
        CreateMenuBar(frame, hmod, idResources);
    if (fcf & FCF_ACCELTABLE)
        SetFrameAccel(frame, hmod, idResources);

    if (pszClientClass != nullptr && *pszClientClass != '\0') {
        const HWND client = WinCreateWindow(frame, pszClientClass, nullptr, styleClient | WS_VISIBLE,
                                            0, 0, 0, 0, frame, HWND_TOP, FID_CLIENT, nullptr,
                                            nullptr);
        if (client == NULLHANDLE || !CreatePlainFace(client, true)) {
            WinDestroyWindow(frame);
            return NULLHANDLE;
        }
        if (phwndClient != nullptr)
            *phwndClient = client;
    }
    if (fcf & FCF_SHELLPOSITION) {
        SWP swp;
        WinQueryTaskSizePos(NULLHANDLE, 0, &swp);
        WinSetWindowPos(frame, NULLHANDLE, swp.x, swp.y, swp.cx, swp.cy, SWP_MOVE | SWP_SIZE);
    }
    if (flStyle & WS_VISIBLE)
        WinShowWindow(frame, TRUE);
    return frame;
}
