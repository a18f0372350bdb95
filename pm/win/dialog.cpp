/* Dialogs from templates, and the machinery the controls share.
 *
 * A dialog is a window of the thread that loads it, so its procedure runs there; its face is
 * a widget of the display thread, and its controls are windows of the display thread inside
 * that face. WinProcessDlg runs the dialog's loop on the dialog's thread with the owner
 * disabled: the display thread goes on serving every other window meanwhile.
 *
 * The dialog's keys are the display thread's: Enter presses the push button that has the
 * focus or else the default button, Esc asks for DID_CANCEL, Tab and Shift+Tab move through
 * the controls with WS_TABSTOP, the arrow keys move between the buttons of one WS_GROUP.
 * Alt and a character is a mnemonic, never text: a button with that mnemonic takes the focus
 * and is clicked, a static text with DT_MNEMONIC hands the focus to the first control after
 * it that takes the focus; a dialog without the mnemonic lets the dialog it lies in look
 * (a notebook page inside the settings dialog). They arrive as the user's input, so what
 * they cause is posted to the dialog.
 */
#include "pm/display/buttonface.h"
#include "pm/display/dialogface.h"
#include "pm/display/textface.h"
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/ctl/container_model.h"
#include "pm/win/menu_internal.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/resource.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pm::ctl {

namespace {

thread_local int t_threadMessageDepth = 0;

/* ---- the placeholder for classes without a widget yet ------------------------------------ */

MRESULT EXPENTRY UnsupportedWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ThreadMessageScope scope;
    switch (msg) {
    case WM_CREATE:
        CreateUnsupportedFace(hwnd, *static_cast<PCREATESTRUCT>(mp2));
        return nullptr;
    case WM_CHAR:
        return ControlChar(hwnd, mp1, mp2);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

/* ---- classes ------------------------------------------------------------------------------ */

MRESULT EXPENTRY DialogWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2); /* below */
constexpr char kDialogClass[] = "TvDialog";
/* Window words of a dialog and a control: QWL_USER and three more slots for the system. */
constexpr ULONG kDialogWindowData = 16;
constexpr ULONG kControlWindowData = 4;

void RegisterClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WinRegisterClass(NULLHANDLE, WC_STATIC, StaticWndProc, 0, kControlWindowData);
        WinRegisterClass(NULLHANDLE, WC_BUTTON, ButtonWndProc, 0, kControlWindowData);
        WinRegisterClass(NULLHANDLE, WC_ENTRYFIELD, EntryFieldWndProc, 0, kControlWindowData);
        WinRegisterClass(NULLHANDLE, WC_SPINBUTTON, SpinButtonWndProc, 0, kControlWindowData);
        WinRegisterClass(NULLHANDLE, WC_COMBOBOX, ComboBoxWndProc, 0, kControlWindowData);
        WinRegisterClass(NULLHANDLE, kUnsupportedClass, UnsupportedWndProc, 0,
                         kControlWindowData);
        WinRegisterClass(NULLHANDLE, kDialogClass, DialogWndProc, 0, kDialogWindowData);
        for (PCSZ cls : {WC_STATIC, WC_BUTTON, WC_ENTRYFIELD, WC_SPINBUTTON, WC_COMBOBOX,
                         static_cast<PCSZ>(kUnsupportedClass)})
            SetClassOnDisplay(cls);
    });
}

} // namespace pm::ctl

namespace pm {

void EnsureControlClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        ctl::RegisterClasses();
        RegisterMleClass();
        SetClassOnDisplay(WC_MLE);
        cnr::RegisterContainerClass();
        SetClassOnDisplay(WC_CONTAINER);
        RegisterValueSetClass();
        RegisterNotebookClass();
    });
}

} // namespace pm

namespace pm::ctl {

std::string ClassOfTemplate(std::string_view templateClass)
{
    static const std::pair<std::string_view, PCSZ> kNames[] = {
        {"WC_STATIC", WC_STATIC},         {"WC_BUTTON", WC_BUTTON},
        {"WC_ENTRYFIELD", WC_ENTRYFIELD}, {"WC_SPINBUTTON", WC_SPINBUTTON},
        {"WC_COMBOBOX", WC_COMBOBOX},     {"WC_LISTBOX", WC_LISTBOX},
        {"WC_MLE", WC_MLE},               {"WC_CONTAINER", WC_CONTAINER},
        {"WC_VALUESET", WC_VALUESET},     {"WC_NOTEBOOK", WC_NOTEBOOK},
    };
    for (const auto &[name, cls] : kNames) {
        if (templateClass == name)
            return cls;
    }
    return std::string(templateClass);
}

/* ---- posted or sent -------------------------------------------------------------------------- */

ThreadMessageScope::ThreadMessageScope()
{
    ++t_threadMessageDepth;
}

ThreadMessageScope::~ThreadMessageScope()
{
    --t_threadMessageDepth;
}

bool InThreadMessage()
{
    return t_threadMessageDepth > 0;
}

MRESULT NotifyControl(HWND control, USHORT code)
{
    const USHORT id = WinQueryWindowUShort(control, QWS_ID);
    return NotifyOwner(control, WM_CONTROL, MPFROM2SHORT(id, code), MPFROMHWND(control),
                       !InThreadMessage());
}

MRESULT CommandToOwner(HWND control, USHORT source, bool pointer)
{
    const USHORT id = WinQueryWindowUShort(control, QWS_ID);
    return NotifyOwner(control, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(source, pointer),
                       !InThreadMessage());
}

/* ---- dialog units ---------------------------------------------------------------------------- */

PixelRect DialogUnitsToPixels(LONG x, LONG y, LONG cx, LONG cy, FontMeasures m)
{
    /* Edges are converted rather than sizes, so neighbours that touch in units still touch. */
    auto h = [&](LONG u) { return static_cast<LONG>((int64_t(u) * m.avgCharWidth) / 4); };
    auto v = [&](LONG u) { return static_cast<LONG>((int64_t(u) * m.charHeight) / 8); };
    PixelRect r;
    r.x = h(x);
    r.y = v(y);
    r.cx = h(x + cx) - r.x;
    r.cy = v(y + cy) - r.y;
    return r;
}

/* ---- dialogs --------------------------------------------------------------------------------- */

namespace {

struct DialogState {
    HWND hwnd = NULLHANDLE;
    PFNWP pfn = nullptr;
    HWND owner = NULLHANDLE;
    TID tid = 0;
    HAB hab = NULLHANDLE;
    std::atomic<bool> dismissed{false};
    std::atomic<ULONG> result{DID_ERROR};
    std::atomic<bool> running{false};
    FontMeasures measures;
};
using DialogPtr = std::shared_ptr<DialogState>;

struct Dialogs {
    std::mutex mu;
    std::map<HWND, DialogPtr> byWindow;
};

Dialogs &TheDialogs()
{
    static Immortal<Dialogs> dialogs;
    return dialogs.get();
}

DialogPtr FindDialog(HWND hwnd)
{
    Dialogs &d = TheDialogs();
    std::lock_guard lk(d.mu);
    auto it = d.byWindow.find(hwnd);
    return it == d.byWindow.end() ? nullptr : it->second;
}

bool IsPushButton(HWND h)
{
    return WindowClass(h) == WC_BUTTON &&
           (WinQueryWindowULong(h, QWL_STYLE) & BS_PRIMARYSTYLES) == BS_PUSHBUTTON;
}

/* Display thread. */
bool TakesFocus(HWND h)
{
    return FaceTakesFocus(h);
}

void FocusControl(HWND h)
{
    TabToFace(h);
}

/* The controls of a dialog in the order of Tab and of the groups: its children from the top,
 * which for a template's controls is the template's order. */
std::vector<HWND> ControlsOf(HWND dlg)
{
    std::vector<HWND> all;
    for (HWND c = WinQueryWindow(dlg, QW_TOP); c != NULLHANDLE; c = WinQueryWindow(c, QW_NEXT))
        all.push_back(c);
    return all;
}

/* The dialog's keys, for a control of it. Display thread; user input. */
class DialogKeys {
public:
    explicit DialogKeys(DialogPtr dialog) : d_(std::move(dialog)), controls_(ControlsOf(d_->hwnd)) {}

    bool Key(HWND control, USHORT vk, bool shift)
    {
        switch (vk) {
        case VK_ESC:
            WinPostMsg(d_->hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL),
                       MPFROM2SHORT(CMDSRC_OTHER, FALSE));
            return true;
        case VK_ENTER:
        case VK_NEWLINE:
            return PressDefault(control);
        case VK_TAB:
            return MoveTab(control, shift ? -1 : +1);
        case VK_BACKTAB:
            return MoveTab(control, -1);
        case VK_UP:
        case VK_LEFT:
            return MoveInGroup(control, -1);
        case VK_DOWN:
        case VK_RIGHT:
            return MoveInGroup(control, +1);
        default:
            return false;
        }
    }

private:
    static bool Click(HWND button)
    {
        return ClickButtonFace(button);
    }

    bool PressDefault(HWND control)
    {
        if (IsPushButton(control))
            return Click(control);
        for (HWND h : controls_) {
            if (IsPushButton(h) && (WinQueryWindowULong(h, QWL_STYLE) & BS_DEFAULT))
                return Click(h);
        }
        return false;
    }

    long IndexOf(HWND control) const
    {
        const auto &all = controls_;
        return std::find(all.begin(), all.end(), control) - all.begin();
    }

    bool MoveTab(HWND control, int step)
    {
        const std::vector<HWND> &all = controls_;
        const auto n = static_cast<long>(all.size());
        const long at = IndexOf(control);
        for (long k = 1; k <= n; ++k) {
            const HWND h = all[static_cast<size_t>(((at + step * k) % n + n) % n)];
            if ((WinQueryWindowULong(h, QWL_STYLE) & WS_TABSTOP) && TakesFocus(h)) {
                FocusControl(h);
                return true;
            }
        }
        return true;
    }

    /* Between the buttons of the group control is in: from a WS_GROUP control up to the next. */
    bool MoveInGroup(HWND control, int step)
    {
        if (WindowClass(control) != WC_BUTTON)
            return false;
        const std::vector<HWND> &all = controls_;
        const long at = IndexOf(control);
        auto starts = [&](long i) { return (WinQueryWindowULong(all[size_t(i)], QWL_STYLE) & WS_GROUP) != 0; };
        long first = at;
        while (first > 0 && !starts(first))
            --first;
        long last = at;
        while (last + 1 < long(all.size()) && !starts(last + 1))
            ++last;
        const long n = last - first + 1;
        for (long k = 1; k < n; ++k) {
            const HWND h = all[size_t(first + (((at - first) + step * k) % n + n) % n)];
            if (WindowClass(h) == WC_BUTTON && TakesFocus(h)) {
                FocusControl(h);
                return true;
            }
        }
        return true;
    }

    DialogPtr d_;
    std::vector<HWND> controls_;
};

/* The mnemonic of a control, folded for comparing; null for none. A button's text always
 * marks one with '~', a static text only with DT_MNEMONIC (a group box shows no mark, so it
 * has none). Display thread. */
char32_t MnemonicOf(HWND h)
{
    constexpr ULONG kStaticKind = 0x000F;
    const std::string cls = WindowClass(h);
    const ULONG style = WinQueryWindowULong(h, QWL_STYLE);
    const bool label =
        cls == WC_STATIC && (style & DT_MNEMONIC) && (style & kStaticKind) == SS_TEXT;
    if (cls != WC_BUTTON && !label)
        return 0;
    std::string text;
    if (!QueryFaceText(h, text))
        return 0;
    const size_t tilde = text.find('~');
    if (tilde == std::string::npos || tilde + 1 >= text.size())
        return 0;
    const std::u32string c = FoldedCase(std::string_view(text).substr(tilde + 1, 1));
    return c.empty() ? 0 : c.front();
}

/* What the mnemonic of control h does; false when h cannot act now. Display thread. */
bool RunMnemonic(const std::vector<HWND> &controls, size_t i)
{
    const HWND h = controls[i];
    if (!FaceUsable(h))
        return false;
    if (WindowClass(h) == WC_BUTTON) {
        if (TakesFocus(h))
            FocusControl(h);
        return ClickButtonFace(h);
    }
    for (size_t k = i + 1; k < controls.size(); ++k) {
        if (TakesFocus(controls[k])) {
            FocusControl(controls[k]);
            return true;
        }
    }
    return false;
}

/* Runs the mnemonic typed in control of dialog dlg, or of the dialogs dlg lies in. The search
 * starts behind the control, so that pressing it again goes on to the next control with the
 * same mnemonic. Display thread. */
bool DialogMnemonic(HWND dlg, HWND control, char32_t typed)
{
    HWND from = control;
    for (HWND d = dlg; d != NULLHANDLE && d != HWND_DESKTOP && d != HWND_OBJECT;
         d = WinQueryWindow(d, QW_PARENT)) {
        if (!FindDialog(d))
            continue;
        /* Behind the control of d that holds the window the key was typed in. */
        HWND child = from;
        while (child != NULLHANDLE && WinQueryWindow(child, QW_PARENT) != d)
            child = WinQueryWindow(child, QW_PARENT);
        const std::vector<HWND> controls = ControlsOf(d);
        const size_t n = controls.size();
        const auto it = std::find(controls.begin(), controls.end(), child);
        const size_t start = it == controls.end() ? 0 : size_t(it - controls.begin()) + 1;
        for (size_t k = 0; k < n; ++k) {
            const size_t i = (start + k) % n;
            if (MnemonicOf(controls[i]) == typed && RunMnemonic(controls, i))
                return true;
        }
        from = d;
    }
    return false;
}

/* Sets or clears style bits and lets the face follow. */
void ChangeStyle(HWND hwnd, ULONG bits, bool set)
{
    const ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
    WinSetWindowULong(hwnd, QWL_STYLE, set ? (style | bits) : (style & ~bits));
    ApplyToFaces([hwnd, bits, set] {
        RefreshFaceState(hwnd);
        if (bits == WS_VISIBLE && set)
            ActivateTopLevelFace(hwnd);
    });
}

HWND CreateControl(HWND dialog, const res::Control &c, FontMeasures m)
{
    const PixelRect px = DialogUnitsToPixels(c.x, c.y, c.cx, c.cy, m);
    const std::string cls = ClassOfTemplate(c.className);
    HWND h = CreateDisplayWindow(dialog, cls.c_str(), c.text.c_str(), c.style, px.x, px.y, px.cx,
                                 px.cy, dialog, HWND_BOTTOM, c.id, nullptr, nullptr);
    if (h == NULLHANDLE) {
        /* A class nobody has registered (yet): keep the window and its id all the same. */
        h = CreateDisplayWindow(dialog, kUnsupportedClass, c.text.c_str(), c.style, px.x, px.y,
                                px.cx, px.cy, dialog, HWND_BOTTOM, c.id, nullptr, nullptr);
    }
    return h;
}

/* A window's text, from any thread: the core's copy where it keeps one, else its face's. */
bool QueryText(HWND hwnd, std::string *out)
{
    if (QueryKeptWindowText(hwnd, *out))
        return true;
    auto text = std::make_shared<std::string>();
    auto ok = std::make_shared<bool>(false);
    ApplyToFaces([hwnd, text, ok] { *ok = QueryFaceText(hwnd, *text); });
    if (*ok)
        *out = *text;
    return *ok;
}

bool SetText(HWND hwnd, const std::string &text)
{
    auto ok = std::make_shared<bool>(false);
    ApplyToFaces([hwnd, text, ok] { *ok = SetFaceText(hwnd, text); });
    return *ok;
}

/* The dialog the control belongs to (its parent), or null. */
DialogPtr DialogOfControl(HWND control)
{
    return FindDialog(WinQueryWindow(control, QW_PARENT));
}

} // namespace

HWND FocusInDialog(HWND dlg)
{
    auto h = std::make_shared<HWND>(NULLHANDLE);
    RunOnDisplayThread([dlg, h] {
        *h = FocusWithinFace(dlg);
    });
    return *h;
}

namespace {

/* A key is the user's input, whoever hands it over: what it causes is posted. */
class UserInputScope {
public:
    UserInputScope() : depth_(t_threadMessageDepth) { t_threadMessageDepth = 0; }
    ~UserInputScope() { t_threadMessageDepth = depth_; }
    UserInputScope(const UserInputScope &) = delete;
    UserInputScope &operator=(const UserInputScope &) = delete;

private:
    int depth_;
};

} // namespace

bool MnemonicChar(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    const USHORT fs = SHORT1FROMMP(mp1);
    if ((fs & (KC_CHAR | KC_ALT | KC_CTRL)) != (KC_CHAR | KC_ALT))
        return false;
    const HWND dlg = WinQueryWindow(hwnd, QW_PARENT);
    if (!FindDialog(dlg))
        return false;
    if (fs & KC_KEYUP)
        return true;
    UserInputScope user;
    const char ch = static_cast<char>(SHORT1FROMMP(mp2));
    const std::u32string typed = FoldedCase(std::string_view(&ch, 1));
    if (!typed.empty())
        DialogMnemonic(dlg, hwnd, typed.front());
    return true; /* an unknown mnemonic is no text either */
}

MRESULT ControlChar(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    UserInputScope user;
    if (MnemonicChar(hwnd, mp1, mp2))
        return MRFROMLONG(TRUE);

    const USHORT fs = SHORT1FROMMP(mp1);
    const USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
    const bool navigation = vk == VK_TAB || vk == VK_BACKTAB || vk == VK_ESC || vk == VK_ENTER ||
                            vk == VK_NEWLINE || vk == VK_UP || vk == VK_DOWN || vk == VK_LEFT ||
                            vk == VK_RIGHT;
    if (navigation) {
        if (DialogPtr d = DialogOfControl(hwnd)) {
            if (fs & KC_KEYUP)
                return MRFROMLONG(vk == VK_TAB || vk == VK_BACKTAB || vk == VK_ESC ||
                                  vk == VK_ENTER || vk == VK_NEWLINE);
            if (DialogKeys(d).Key(hwnd, vk, (fs & KC_SHIFT) != 0))
                return MRFROMLONG(TRUE);
        } else if (vk == VK_TAB || vk == VK_BACKTAB) {
            /* Outside a dialog the owner decides where the focus goes. */
            WinPostMsg(WinQueryWindow(hwnd, QW_OWNER), WM_CHAR, mp1, mp2);
            return MRFROMLONG(TRUE);
        }
    }
    return WidgetCharDefault(hwnd, mp1, mp2);
}

MRESULT EXPENTRY DialogWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    DialogPtr d = FindDialog(hwnd);
    const PFNWP pfn = d ? d->pfn : nullptr;
    const MRESULT r = pfn ? pfn(hwnd, msg, mp1, mp2) : WinDefDlgProc(hwnd, msg, mp1, mp2);
    if (msg == WM_DESTROY) {
        Dialogs &ds = TheDialogs();
        std::lock_guard lk(ds.mu);
        ds.byWindow.erase(hwnd);
    }
    return r;
}

} // namespace pm::ctl

using namespace pm;
using namespace pm::ctl;

/* ---- the API -------------------------------------------------------------------------------- */

extern "C" HWND APIENTRY WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc,
                                    HMODULE hmod, ULONG idDlg, PVOID pCreateParams)
{
    QueuePtr queue = CurrentQueue();
    if (!queue || !QueueOpen(*queue) || idDlg > 0xFFFF)
        return NULLHANDLE;
    std::shared_ptr<const res::Library> lib = LoadedLibrary(hmod);
    const res::Dialog *tpl = lib ? lib->Dialog(static_cast<USHORT>(idDlg)) : nullptr;
    if (tpl == nullptr)
        return NULLHANDLE;
    /* A template may hold any of the layer's controls (a notebook, a container) and may be
     * the first window the process makes. */
    EnsureControlClasses();

    const HWND hwnd = WinCreateWindow(hwndParent, kDialogClass, tpl->title.c_str(),
                                      tpl->style & ~WS_VISIBLE, 0, 0, 0, 0, hwndOwner, HWND_TOP,
                                      tpl->windowId ? tpl->windowId : tpl->id, nullptr, nullptr);
    if (hwnd == NULLHANDLE)
        return NULLHANDLE;
    auto d = std::make_shared<DialogState>();
    d->hwnd = hwnd;
    d->pfn = pfnDlgProc;
    d->owner = hwndOwner;
    d->tid = CurrentTid();
    d->hab = QueueAnchor(*queue);
    {
        Dialogs &ds = TheDialogs();
        std::lock_guard lk(ds.mu);
        ds.byWindow[hwnd] = d;
    }

    /* The face first: its font gives the dialog units. */
    if (!CreateDialogFace(hwnd, tpl->title, d->measures.avgCharWidth, d->measures.charHeight)) {
        WinDestroyWindow(hwnd);
        return NULLHANDLE;
    }
    /* A dialog with a system menu has one the program can trim and whose Close it can
     * disable, as a frame has. */
    if (tpl->frameFlags & FCF_SYSMENU)
        CreateSystemMenu(hwnd, tpl->frameFlags);
    const PixelRect px = DialogUnitsToPixels(tpl->x, tpl->y, tpl->cx, tpl->cy, d->measures);
    ApplyToFaces([hwnd, px, title = tpl->title] {
        SetFaceText(hwnd, title);
        SetFaceRect(hwnd, px.x, px.y, px.cx, px.cy);
    });

    std::vector<HWND> controls;
    for (const res::Control &c : tpl->controls) {
        if (HWND h = CreateControl(hwnd, c, d->measures))
            controls.push_back(h);
    }

    HWND focus = NULLHANDLE;
    RunOnDisplayThread([&] {
        for (HWND h : controls) {
            if ((WinQueryWindowULong(h, QWL_STYLE) & WS_TABSTOP) && TakesFocus(h)) {
                focus = h;
                break;
            }
        }
    });
    const bool focusSet = WinSendMsg(hwnd, WM_INITDLG, MPFROMHWND(focus), pCreateParams) != nullptr;
    if (!focusSet && focus != NULLHANDLE && !d->dismissed && WinIsWindow(NULLHANDLE, focus))
        ApplyToFaces([focus] { FocusControl(focus); });
    if ((tpl->style & WS_VISIBLE) && !d->dismissed && WinIsWindow(NULLHANDLE, hwnd))
        ChangeStyle(hwnd, WS_VISIBLE, true);
    return hwnd;
}

extern "C" ULONG APIENTRY WinProcessDlg(HWND hwndDlg)
{
    DialogPtr d = FindDialog(hwndDlg);
    if (!d || d->tid != CurrentTid() || d->running.exchange(true))
        return DID_ERROR;
    const HWND owner = d->owner;
    const bool disableOwner = owner != NULLHANDLE && WinIsWindow(NULLHANDLE, owner) &&
                              !(WinQueryWindowULong(owner, QWL_STYLE) & WS_DISABLED);
    if (disableOwner)
        ChangeStyle(owner, WS_DISABLED, true);
    if (!d->dismissed)
        ChangeStyle(hwndDlg, WS_VISIBLE, true);

    bool quit = false;
    QMSG qmsg;
    while (!d->dismissed) {
        if (!WinGetMsg(d->hab, &qmsg, NULLHANDLE, 0, 0)) {
            /* The loop outside must see the quit too. */
            WinPostMsg(NULLHANDLE, WM_QUIT, qmsg.mp1, qmsg.mp2);
            quit = true;
            break;
        }
        WinDispatchMsg(d->hab, &qmsg);
    }
    if (WinIsWindow(NULLHANDLE, hwndDlg))
        ChangeStyle(hwndDlg, WS_VISIBLE, false);
    if (disableOwner && WinIsWindow(NULLHANDLE, owner))
        ChangeStyle(owner, WS_DISABLED, false);
    const ULONG result = quit ? DID_ERROR : d->result.load();
    d->dismissed = false;
    d->running = false;
    return result;
}

extern "C" ULONG APIENTRY WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc,
                                   HMODULE hmod, ULONG idDlg, PVOID pCreateParams)
{
    const HWND hwnd = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (hwnd == NULLHANDLE)
        return DID_ERROR;
    const ULONG result = WinProcessDlg(hwnd);
    WinDestroyWindow(hwnd);
    return result;
}

extern "C" BOOL APIENTRY WinDismissDlg(HWND hwndDlg, ULONG usResult)
{
    DialogPtr d = FindDialog(hwndDlg);
    if (!d)
        return FALSE;
    d->result = usResult;
    d->dismissed = true;
    ChangeStyle(hwndDlg, WS_VISIBLE, false);
    /* Wakes the dialog's loop if it waits. */
    WinPostMsg(hwndDlg, WM_NULL, nullptr, nullptr);
    return TRUE;
}

extern "C" MRESULT APIENTRY WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
    case WM_SUBSTITUTESTRING:
        return nullptr;
    case WM_COMMAND:
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        return nullptr;
    case WM_CLOSE:
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE)
            WinPostMsg(hwndDlg, WM_CLOSE, nullptr, nullptr);
        return nullptr;
    default:
        return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
    }
}

extern "C" MRESULT APIENTRY WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1,
                                              MPARAM mp2)
{
    const HWND item = WinWindowFromID(hwndDlg, idItem);
    return item ? WinSendMsg(item, msg, mp1, mp2) : nullptr;
}

extern "C" ULONG APIENTRY WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax,
                                              PSZ pchBuffer)
{
    if (pchBuffer == nullptr || cchBufferMax < 1)
        return 0;
    pchBuffer[0] = '\0';
    std::string text;
    const HWND item = WinWindowFromID(hwndDlg, idItem);
    if (item == NULLHANDLE || !QueryText(item, &text))
        return 0;
    const size_t n = std::min(text.size(), static_cast<size_t>(cchBufferMax - 1));
    std::memcpy(pchBuffer, text.data(), n);
    pchBuffer[n] = '\0';
    return static_cast<ULONG>(n);
}

extern "C" BOOL APIENTRY WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText)
{
    const HWND item = WinWindowFromID(hwndDlg, idItem);
    return item != NULLHANDLE && SetText(item, pszText ? pszText : "");
}

extern "C" BOOL APIENTRY WinQueryDlgItemShort(HWND hwndDlg, ULONG idItem, PSHORT pResult,
                                              BOOL fSigned)
{
    if (pResult == nullptr)
        return FALSE;
    *pResult = 0;
    std::string text;
    const HWND item = WinWindowFromID(hwndDlg, idItem);
    if (item == NULLHANDLE || !QueryText(item, &text))
        return FALSE;
    const char *p = text.c_str();
    while (*p == ' ')
        ++p;
    if (*p == '\0' || (!fSigned && *p == '-'))
        return FALSE;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    while (end && *end == ' ')
        ++end;
    if (errno != 0 || end == p || *end != '\0')
        return FALSE;
    if (fSigned ? (v < -32768 || v > 32767) : (v < 0 || v > 65535))
        return FALSE;
    *pResult = static_cast<SHORT>(v);
    return TRUE;
}

extern "C" BOOL APIENTRY WinSetDlgItemShort(HWND hwndDlg, ULONG idItem, USHORT usValue,
                                            BOOL fSigned)
{
    char buf[16];
    if (fSigned)
        snprintf(buf, sizeof buf, "%d", static_cast<int>(static_cast<SHORT>(usValue)));
    else
        snprintf(buf, sizeof buf, "%u", static_cast<unsigned>(usValue));
    return WinSetDlgItemText(hwndDlg, idItem, buf);
}

extern "C" LONG APIENTRY WinSubstituteStrings(HWND hwnd, PCSZ pszSrc, LONG cchDstMax, PSZ pszDst)
{
    if (pszDst == nullptr || cchDstMax < 1)
        return 0;
    std::string out;
    for (const char *p = pszSrc ? pszSrc : ""; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] >= '0' && p[1] <= '9') {
            const MRESULT r = WinSendMsg(hwnd, WM_SUBSTITUTESTRING, MPFROMSHORT(p[1] - '0'), nullptr);
            if (const char *s = static_cast<const char *>(PVOIDFROMMR(r)))
                out += s;
            ++p;
        } else {
            out += *p;
        }
    }
    const size_t n = std::min(out.size(), static_cast<size_t>(cchDstMax - 1));
    std::memcpy(pszDst, out.data(), n);
    pszDst[n] = '\0';
    return static_cast<LONG>(n);
}
