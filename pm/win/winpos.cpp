/* Window positions, showing and enabling, the keyboard focus and the active window, parent
 * changes of windows with a face, and the window's text.
 *
 * A window with a face keeps its rectangle in its binding (pm/display/widgetwin); a window
 * without one (an object window, a frame control without a widget) keeps it here. The
 * restore rectangle of frames (QWS_XRESTORE ...) lives here for every window.
 *
 * The messages a change causes (WM_MINMAXFRAME, WM_MOVE, WM_SIZE, WM_SETFOCUS) are sent before
 * the call returns, from the calling thread, as the system's layout code expects.
 */
#include "pm/display/face.h"
#include "pm/win/cp850.h"
#include "pm/win/win_internal.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace pm {
namespace {

struct Rect {
    LONG x = 0, y = 0, cx = 0, cy = 0;
};

struct State {
    Rect rect;            /* faceless windows only */
    Rect restore;         /* where a minimized or maximized frame goes back to */
    bool hasRestore = false;
    std::string text;     /* faceless windows, and kept copies of a face's text (CP850) */
    bool textKept = false;
};

struct States {
    std::mutex mu;
    std::map<HWND, State> map;
    HWND active = NULLHANDLE;
};

States &TheStates()
{
    static Immortal<States> states;
    return states.get();
}

ULONG Style(HWND hwnd)
{
    return WinQueryWindowULong(hwnd, QWL_STYLE);
}

void SetStyleBits(HWND hwnd, ULONG set, ULONG clear)
{
    WinSetWindowULong(hwnd, QWL_STYLE, (Style(hwnd) & ~clear) | set);
}

bool IsSpecial(HWND hwnd)
{
    return hwnd == HWND_DESKTOP || hwnd == HWND_OBJECT || hwnd == NULLHANDLE;
}

Rect CurrentRect(HWND hwnd)
{
    Rect r;
    if (HasFace(hwnd)) {
        ApplyToFaces([&] { QueryFaceRect(hwnd, r.x, r.y, r.cx, r.cy); });
        return r;
    }
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    auto it = s.map.find(hwnd);
    return it == s.map.end() ? r : it->second.rect;
}

/* Moves and sizes the window; WM_MOVE and WM_SIZE for what changed. */
void PlaceWindow(HWND hwnd, const Rect &r)
{
    if (HasFace(hwnd)) {
        ApplyToFaces([=] { SetFaceRect(hwnd, r.x, r.y, r.cx, r.cy); });
        return;
    }
    Rect old;
    {
        States &s = TheStates();
        std::lock_guard lk(s.mu);
        State &st = s.map[hwnd];
        old = st.rect;
        st.rect = r;
    }
    if (old.x != r.x || old.y != r.y)
        WinSendMsg(hwnd, WM_MOVE, nullptr, nullptr);
    if (old.cx != r.cx || old.cy != r.cy)
        WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(old.cx, old.cy), MPFROM2SHORT(r.cx, r.cy));
}

void RememberRestore(HWND hwnd, const Rect &r)
{
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    State &st = s.map[hwnd];
    st.restore = r;
    st.hasRestore = true;
}

Rect RestoreRect(HWND hwnd, const Rect &fallback)
{
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    auto it = s.map.find(hwnd);
    return it != s.map.end() && it->second.hasRestore ? it->second.restore : fallback;
}

void RefreshFace(HWND hwnd)
{
    if (HasFace(hwnd))
        ApplyToFaces([=] { RefreshFaceState(hwnd); });
    else
        ApplyToFaces([=] {
            /* The faces below a faceless window follow its visibility as well. */
            for (HWND c = WinQueryWindow(hwnd, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT))
                RefreshFaceState(c);
        });
}

/* The top-level window hwnd belongs to. */
HWND TopLevelOf(HWND hwnd)
{
    for (HWND p = hwnd; p != NULLHANDLE && !IsSpecial(p);) {
        const HWND up = WinQueryWindow(p, QW_PARENT);
        if (IsSpecial(up))
            return p;
        p = up;
    }
    return NULLHANDLE;
}

void Activate(HWND hwnd)
{
    const HWND top = TopLevelOf(hwnd);
    if (top == NULLHANDLE)
        return;
    {
        States &s = TheStates();
        std::lock_guard lk(s.mu);
        s.active = top;
    }
    ApplyToFaces([top] { ActivateFace(top); });
}

} // namespace

/* ---- core hooks ------------------------------------------------------------------------ */

void WindowGone(HWND hwnd)
{
    DestroyFace(hwnd);
    ForgetTimers(hwnd);
    ForgetPresParams(hwnd);
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    s.map.erase(hwnd);
    if (s.active == hwnd)
        s.active = NULLHANDLE;
}

void StartKeepingWindowText(HWND hwnd, std::string text)
{
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    State &st = s.map[hwnd];
    st.text = std::move(text);
    st.textKept = true;
}

void KeepWindowText(HWND hwnd, std::string text)
{
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    auto it = s.map.find(hwnd);
    if (it != s.map.end() && it->second.textKept)
        it->second.text = std::move(text);
}

bool QueryKeptWindowText(HWND hwnd, std::string &text)
{
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    auto it = s.map.find(hwnd);
    if (it == s.map.end() || !it->second.textKept)
        return false;
    text = it->second.text;
    return true;
}

bool QueryLayerWord(HWND hwnd, LONG index, ULONG &value)
{
    if (index > QWS_XRESTORE || index < QWS_CYRESTORE)
        return false;
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    auto it = s.map.find(hwnd);
    const Rect r = it == s.map.end() ? Rect{} : it->second.restore;
    const LONG v = index == QWS_XRESTORE ? r.x : index == QWS_YRESTORE ? r.y
                 : index == QWS_CXRESTORE ? r.cx : r.cy;
    value = static_cast<USHORT>(static_cast<SHORT>(v));
    return true;
}

bool SetLayerWord(HWND hwnd, LONG index, ULONG value)
{
    if (index > QWS_XRESTORE || index < QWS_CYRESTORE)
        return false;
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    State &st = s.map[hwnd];
    const LONG v = static_cast<SHORT>(static_cast<USHORT>(value));
    (index == QWS_XRESTORE ? st.restore.x : index == QWS_YRESTORE ? st.restore.y
     : index == QWS_CXRESTORE ? st.restore.cx : st.restore.cy) = v;
    st.hasRestore = true;
    return true;
}

void FaceStateChangedByDesktop(HWND hwnd, bool minimized, bool maximized, bool leftMaximized,
                               LONG x, LONG y, LONG cx, LONG cy)
{
    /* WinSetWindowPos sets the style before it changes the face, so its own changes arrive
     * here as the state the frame is already in. No message is sent: the display thread
     * never waits for a window thread, and the desktop has placed the face already. */
    const ULONG style = Style(hwnd);
    const bool wasMin = (style & WS_MINIMIZED) != 0;
    const bool wasMax = (style & WS_MAXIMIZED) != 0;
    if (minimized) {
        if (wasMin)
            return;
        if (!wasMax)
            RememberRestore(hwnd, Rect{x, y, cx, cy});
        SetStyleBits(hwnd, WS_MINIMIZED, WS_MAXIMIZED);
    } else if (maximized) {
        if (wasMax)
            return;
        if (!wasMin)
            RememberRestore(hwnd, Rect{x, y, cx, cy});
        SetStyleBits(hwnd, WS_MAXIMIZED, WS_MINIMIZED);
    } else {
        /* A frame maximized by WinSetWindowPos fills the screen as a normal face, so only a
         * face the desktop maximized leaves the maximized state here. */
        SetStyleBits(hwnd, 0, WS_MINIMIZED | (leftMaximized ? WS_MAXIMIZED : 0));
    }
}

void WindowReparented(HWND hwnd)
{
    if (WinQueryWindow(hwnd, QW_PARENT) == HWND_OBJECT)
        SetStyleBits(hwnd, 0, WS_VISIBLE);
    ApplyToFaces([hwnd] {
        if (HasFace(hwnd)) {
            RefreshFaceState(hwnd);
            return;
        }
        for (HWND c = WinQueryWindow(hwnd, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT))
            RefreshFaceState(c);
    });
}

} // namespace pm

using namespace pm;

extern "C" BOOL APIENTRY WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y,
                                         LONG cx, LONG cy, ULONG fl)
{
    if (IsSpecial(hwnd) || !WinIsWindow(NULLHANDLE, hwnd))
        return FALSE;
    const ULONG style = Style(hwnd);
    const bool wasMin = (style & WS_MINIMIZED) != 0;
    const bool wasMax = (style & WS_MAXIMIZED) != 0;
    Rect now = CurrentRect(hwnd);
    Rect target = now;
    if (fl & SWP_MOVE) {
        target.x = x;
        target.y = y;
    }
    if (fl & SWP_SIZE) {
        target.cx = cx;
        target.cy = cy;
    }
    const ULONG minmax = fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE);
    if (minmax != 0) {
        SWP swp{};
        swp.fl = fl;
        swp.x = target.x;
        swp.y = target.y;
        swp.cx = target.cx;
        swp.cy = target.cy;
        swp.hwnd = hwnd;
        swp.hwndInsertBehind = hwndInsertBehind;
        WinSendMsg(hwnd, WM_MINMAXFRAME, &swp, nullptr);
    }
    if (fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) {
        /* With a position, the window is placed minimized or maximized and the position
         * is where it goes back to; without, where it was (unless already min/max). */
        if (fl & (SWP_MOVE | SWP_SIZE))
            RememberRestore(hwnd, target);
        else if (!wasMin && !wasMax)
            RememberRestore(hwnd, now);
        if (fl & SWP_MAXIMIZE) {
            SetStyleBits(hwnd, WS_MAXIMIZED, WS_MINIMIZED);
            const HWND parent = WinQueryWindow(hwnd, QW_PARENT);
            RECTL area{0, 0, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                       WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
            if (!IsSpecial(parent))
                WinQueryWindowRect(parent, &area);
            PlaceWindow(hwnd, Rect{0, 0, area.xRight, area.yTop});
        } else {
            SetStyleBits(hwnd, WS_MINIMIZED, WS_MAXIMIZED);
        }
        /* Maximized is the rectangle above; the window manager only shows a minimized one
         * as an icon. */
        if (fl & SWP_MINIMIZE)
            ApplyToFaces([hwnd] { ShowFaceMinimized(hwnd, true); });
    } else if (fl & SWP_RESTORE) {
        if (wasMin || wasMax) {
            SetStyleBits(hwnd, 0, WS_MINIMIZED | WS_MAXIMIZED);
            ApplyToFaces([hwnd] { ShowFaceMinimized(hwnd, false); });
            PlaceWindow(hwnd, (fl & (SWP_MOVE | SWP_SIZE)) ? target : RestoreRect(hwnd, now));
        } else {
            PlaceWindow(hwnd, target);
        }
    } else if (fl & (SWP_MOVE | SWP_SIZE)) {
        PlaceWindow(hwnd, target);
    }
    if (fl & SWP_ZORDER) {
        ApplyToFaces([=] { StackFace(hwnd, hwndInsertBehind); });
    }
    if (fl & SWP_SHOW)
        SetStyleBits(hwnd, WS_VISIBLE, 0);
    if (fl & SWP_HIDE)
        SetStyleBits(hwnd, 0, WS_VISIBLE);
    if (fl & (SWP_SHOW | SWP_HIDE | SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE))
        RefreshFace(hwnd);
    if (fl & SWP_ACTIVATE)
        Activate(hwnd);
    if (fl & SWP_DEACTIVATE) {
        States &s = TheStates();
        std::lock_guard lk(s.mu);
        if (s.active == TopLevelOf(hwnd))
            s.active = NULLHANDLE;
    }
    return TRUE;
}

extern "C" BOOL APIENTRY WinQueryWindowPos(HWND hwnd, PSWP pswp)
{
    if (pswp == nullptr || IsSpecial(hwnd) || !WinIsWindow(NULLHANDLE, hwnd))
        return FALSE;
    const Rect r = CurrentRect(hwnd);
    const ULONG style = Style(hwnd);
    *pswp = SWP{};
    pswp->x = r.x;
    pswp->y = r.y;
    pswp->cx = r.cx;
    pswp->cy = r.cy;
    pswp->hwnd = hwnd;
    pswp->hwndInsertBehind = HWND_TOP;
    pswp->fl = (style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
    if (style & WS_MINIMIZED)
        pswp->fl |= SWP_MINIMIZE;
    if (style & WS_MAXIMIZED)
        pswp->fl |= SWP_MAXIMIZE;
    if (WinQueryActiveWindow(HWND_DESKTOP) == hwnd)
        pswp->fl |= SWP_ACTIVATE;
    return TRUE;
}

extern "C" BOOL APIENTRY WinShowWindow(HWND hwnd, BOOL fShow)
{
    return WinSetWindowPos(hwnd, NULLHANDLE, 0, 0, 0, 0, fShow ? SWP_SHOW : SWP_HIDE);
}

extern "C" BOOL APIENTRY WinEnableWindow(HWND hwnd, BOOL fEnable)
{
    if (IsSpecial(hwnd) || !WinIsWindow(NULLHANDLE, hwnd))
        return FALSE;
    if (fEnable)
        SetStyleBits(hwnd, 0, WS_DISABLED);
    else
        SetStyleBits(hwnd, WS_DISABLED, 0);
    RefreshFace(hwnd);
    return TRUE;
}

extern "C" BOOL APIENTRY WinIsWindowVisible(HWND hwnd)
{
    HWND h = hwnd;
    while (!IsSpecial(h)) {
        if (!WinIsWindow(NULLHANDLE, h) || (Style(h) & WS_VISIBLE) == 0)
            return FALSE;
        h = WinQueryWindow(h, QW_PARENT);
    }
    return hwnd != NULLHANDLE && h != HWND_OBJECT;
}

extern "C" BOOL APIENTRY WinIsWindowEnabled(HWND hwnd)
{
    return WinIsWindow(NULLHANDLE, hwnd) && (Style(hwnd) & WS_DISABLED) == 0;
}

extern "C" BOOL APIENTRY WinSetFocus(HWND, HWND hwndNewFocus)
{
    if (hwndNewFocus != NULLHANDLE && !WinIsWindow(NULLHANDLE, hwndNewFocus))
        return FALSE;
    if (hwndNewFocus != NULLHANDLE && !IsSpecial(hwndNewFocus)) {
        const HWND top = TopLevelOf(hwndNewFocus);
        States &s = TheStates();
        std::lock_guard lk(s.mu);
        s.active = top;
    }
    return ApplyToFaces([hwndNewFocus] {
        MoveFocus(IsSpecial(hwndNewFocus) ? NULLHANDLE : hwndNewFocus);
        FocusFace(hwndNewFocus);
    }) ? TRUE : FALSE;
}

extern "C" HWND APIENTRY WinQueryFocus(HWND)
{
    return FocusWindow();
}

extern "C" HWND APIENTRY WinQueryActiveWindow(HWND)
{
    States &s = TheStates();
    HWND active;
    {
        std::lock_guard lk(s.mu);
        active = s.active;
    }
    return WinIsWindow(NULLHANDLE, active) ? active : NULLHANDLE;
}

extern "C" BOOL APIENTRY WinQueryTaskSizePos(HAB, ULONG, PSWP pswp)
{
    if (pswp == nullptr)
        return FALSE;
    /* Each new frame a step further down and to the right, starting over after ten. */
    static std::atomic<int> next{0};
    const int step = next++ % 10;
    const LONG cxScreen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
    const LONG cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    *pswp = SWP{};
    pswp->fl = SWP_SIZE | SWP_MOVE;
    pswp->cx = cxScreen * 2 / 3;
    pswp->cy = cyScreen * 2 / 3;
    pswp->x = 24 * step;
    /* A frame's rectangle is what the program draws; the desktop's title bar sits above it,
     * so the topmost place leaves room for that bar, or a first start shows no title. */
    pswp->y = cyScreen - pswp->cy - 24 * step - (WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) + 8);
    return TRUE;
}

extern "C" LONG APIENTRY WinQuerySysValue(HWND, LONG iSysValue)
{
    LONG v = 0;
    switch (iSysValue) {
    case SV_CXSCREEN:
    case SV_CYSCREEN:
        ApplyToFaces([&] { v = iSysValue == SV_CXSCREEN ? DesktopWidth() : DesktopHeight(); });
        return v;
    case SV_CYTITLEBAR:
    case SV_CYMENU:
        return 22;
    case SV_CXVSCROLL:
    case SV_CYHSCROLL:
        return 16;
    case SV_CXSIZEBORDER:
    case SV_CYSIZEBORDER:
        return 4;
    case SV_CXDLGFRAME:
    case SV_CYDLGFRAME:
        return 3;
    default:
        return 0;
    }
}

/* ---- texts ------------------------------------------------------------------------------ */

extern "C" BOOL APIENTRY WinSetWindowText(HWND hwnd, PCSZ pszText)
{
    if (!WinIsWindow(NULLHANDLE, hwnd))
        return FALSE;
    const std::string text = pszText ? pszText : "";
    if (HasFace(hwnd)) {
        bool ok = false;
        ApplyToFaces([&] { ok = SetFaceText(hwnd, text); });
        return ok;
    }
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    s.map[hwnd].text = text;
    return TRUE;
}

namespace {

bool TextOf(HWND hwnd, std::string &text)
{
    if (!WinIsWindow(NULLHANDLE, hwnd))
        return false;
    if (QueryKeptWindowText(hwnd, text))
        return true;
    if (HasFace(hwnd)) {
        bool ok = false;
        ApplyToFaces([&] { ok = QueryFaceText(hwnd, text); });
        return ok;
    }
    States &s = TheStates();
    std::lock_guard lk(s.mu);
    auto it = s.map.find(hwnd);
    text = it == s.map.end() ? std::string() : it->second.text;
    return true;
}

} // namespace

extern "C" LONG APIENTRY WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer)
{
    if (pchBuffer == nullptr || cchBufferMax < 1)
        return 0;
    std::string text;
    if (!TextOf(hwnd, text)) {
        pchBuffer[0] = '\0';
        return 0;
    }
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(cchBufferMax - 1));
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = '\0';
    return static_cast<LONG>(n);
}

extern "C" LONG APIENTRY WinQueryWindowTextLength(HWND hwnd)
{
    std::string text;
    return TextOf(hwnd, text) ? static_cast<LONG>(text.size()) : 0;
}
