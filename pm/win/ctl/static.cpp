/* Static controls: texts (also the numbers a dialog shows, which are texts too), group boxes
 * and plain frames. Their text is the widget's, and a query answers it exactly as it was set.
 * With DT_MNEMONIC a text's '~' marks its mnemonic: the character behind it is underlined as
 * on a button and the dialog runs it (the focus goes to the control behind the text); a group
 * box shows its title without the mark. */
#include "pm/win/ctl/ctl_internal.h"

#include "pm/display/staticface.h"

namespace pm::ctl {

MRESULT EXPENTRY StaticWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ThreadMessageScope scope;
    switch (msg) {
    case WM_CREATE:
        CreateStaticFace(hwnd, *static_cast<PCREATESTRUCT>(mp2));
        return nullptr;
    case WM_CHAR:
        return ControlChar(hwnd, mp1, mp2);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace pm::ctl
