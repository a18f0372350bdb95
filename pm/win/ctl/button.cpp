/* Buttons: push buttons, check boxes (two- and three-state) and radio buttons.
 *
 * A push button tells its owner with WM_COMMAND (CMDSRC_PUSHBUTTON), the others with
 * WM_CONTROL BN_CLICKED. Only the automatic kinds change their own state when clicked; the
 * others leave it to their owner. The state is what the face shows: 0 unchecked, 1 checked,
 * 2 indeterminate (three-state kinds only).
 *
 * A button's '~' marks its mnemonic, shown underlined. The dialog runs mnemonics from the
 * WM_CHAR of the control that has the focus, so the toolkit's own shortcut for the mark is
 * dropped: it would take the key before any window procedure saw it, and before a static
 * text with the same mnemonic could have its turn. */
#include "pm/win/ctl/ctl_internal.h"

#include "pm/display/buttonface.h"

namespace pm::ctl {
namespace {

ULONG KindOf(ULONG style)
{
    return style & BS_PRIMARYSTYLES;
}

bool IsThreeState(ULONG kind)
{
    return kind == BS_3STATE || kind == BS_AUTO3STATE;
}

/* What a click makes of a check box's state: the automatic kinds go on by themselves, the
 * others wait for their owner. */
LONG NextState(ULONG kind, LONG state)
{
    switch (kind) {
    case BS_AUTOCHECKBOX:
        return state == 0 ? 1 : 0;
    case BS_AUTO3STATE:
        return state == 0 ? 1 : state == 1 ? 2 : 0;
    default:
        return state;
    }
}

void Clicked(HWND hwnd, ULONG kind)
{
    if (kind == BS_PUSHBUTTON || kind > BS_AUTO3STATE)
        CommandToOwner(hwnd, CMDSRC_PUSHBUTTON, false);
    else
        NotifyControl(hwnd, BN_CLICKED);
}

} // namespace

MRESULT EXPENTRY ButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ThreadMessageScope scope;
    const ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
    const ULONG kind = KindOf(style);
    switch (msg) {
    case WM_CREATE: {
        const auto &cs = *static_cast<PCREATESTRUCT>(mp2);
        const ULONG made = KindOf(cs.flStyle);
        ButtonFaceHooks hooks;
        hooks.clicked = [hwnd, made] { Clicked(hwnd, made); };
        hooks.nextState = [made](LONG state) { return NextState(made, state); };
        CreateButtonFace(hwnd, cs, std::move(hooks));
        return nullptr;
    }
    case WM_CHAR:
        return ControlChar(hwnd, mp1, mp2);
    case BM_QUERYCHECK:
        return HasFace(hwnd) ? MRFROMLONG(QueryButtonFaceState(hwnd)) : nullptr;
    case BM_SETCHECK: {
        if (!HasFace(hwnd))
            return nullptr;
        const LONG previous = QueryButtonFaceState(hwnd);
        const USHORT state = SHORT1FROMMP(mp1);
        ShowButtonFaceState(hwnd, state == 2 && IsThreeState(kind) ? 2 : state ? 1 : 0);
        return MRFROMLONG(previous);
    }
    case BM_CLICK:
        /* mp1 TRUE would be the release alone: nothing to do. */
        if (!SHORT1FROMMP(mp1))
            ClickButtonFace(hwnd);
        return nullptr;
    case BM_SETDEFAULT: {
        const bool on = SHORT1FROMMP(mp1) != 0;
        WinSetWindowULong(hwnd, QWL_STYLE, on ? (style | BS_DEFAULT) : (style & ~BS_DEFAULT));
        ShowButtonFaceDefault(hwnd, on);
        return MRFROMLONG(TRUE);
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace pm::ctl
