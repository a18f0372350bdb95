/* Entry fields: one line of text, kept by the face, at most the text limit long (32 unless
 * EM_SETTEXTLIMIT says otherwise; a longer text is cut, whether typed, pasted or set).
 *
 * The window's rectangle is the text's: a dialog gives an entry field the height of one line
 * of its font (8 dialog units) and the text fills it. The border of ES_MARGIN lies around that
 * rectangle, in the parent, as PM draws it: a frame drawn inside would leave the text less
 * than a line and cut its descenders. */
#include "pm/win/ctl/ctl_internal.h"

#include "pm/display/entryface.h"

#include <algorithm>
#include <map>

namespace pm::ctl {
namespace {

/* Whether each line's text changed since EM_QUERYCHANGED last asked. Display thread only,
 * where the controls' procedures run. */
std::map<HWND, bool> &Changed()
{
    static Immortal<std::map<HWND, bool>> changed;
    return changed.get();
}

} // namespace

void NoteLineChanged(HWND hwnd)
{
    Changed()[hwnd] = true;
}

void ForgetLine(HWND hwnd)
{
    Changed().erase(hwnd);
}

MRESULT LineEditMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM, bool *handled)
{
    *handled = HasLineFace(hwnd);
    if (!*handled)
        return nullptr;
    switch (msg) {
    case EM_SETTEXTLIMIT:
        SetLineFaceLimit(hwnd, int(SHORT1FROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case EM_QUERYCHANGED: {
        auto it = Changed().find(hwnd);
        const bool changed = it != Changed().end() && it->second;
        if (it != Changed().end())
            it->second = false;
        return MRFROMLONG(changed);
    }
    case EM_SETSEL: {
        const int length = LineFaceLength(hwnd);
        const int first = std::min(int(SHORT1FROMMP(mp1)), length);
        const int last = std::min(int(SHORT2FROMMP(mp1)), length);
        SelectInLineFace(hwnd, first, last);
        return MRFROMLONG(TRUE);
    }
    case EM_QUERYSEL: {
        int first = 0, last = 0;
        QueryLineFaceSelection(hwnd, first, last);
        return MRFROM2SHORT(first, last);
    }
    case EM_QUERYREADONLY:
        return MRFROMLONG(LineFaceReadOnly(hwnd));
    case EM_SETREADONLY: {
        const bool previous = LineFaceReadOnly(hwnd);
        SetLineFaceReadOnly(hwnd, SHORT1FROMMP(mp1) != 0);
        return MRFROMLONG(previous);
    }
    case EM_CLEAR:
        RunLineFaceCommand(hwnd, LineCommand::Clear);
        return MRFROMLONG(TRUE);
    case EM_CUT:
        RunLineFaceCommand(hwnd, LineCommand::Cut);
        return MRFROMLONG(TRUE);
    case EM_COPY:
        RunLineFaceCommand(hwnd, LineCommand::Copy);
        return MRFROMLONG(TRUE);
    case EM_PASTE:
        RunLineFaceCommand(hwnd, LineCommand::Paste);
        return MRFROMLONG(TRUE);
    default:
        *handled = false;
        return nullptr;
    }
}

MRESULT EXPENTRY EntryFieldWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ThreadMessageScope scope;
    switch (msg) {
    case WM_CREATE: {
        EntryFaceHooks hooks;
        hooks.changed = [hwnd](const std::string &text) {
            /* The owner may read the text as soon as it hears of the change. */
            KeepWindowText(hwnd, text);
            NoteLineChanged(hwnd);
            NotifyControl(hwnd, EN_CHANGE);
        };
        hooks.focus = [hwnd](bool got) { NotifyControl(hwnd, got ? EN_SETFOCUS : EN_KILLFOCUS); };
        CreateEntryFieldFace(hwnd, *static_cast<PCREATESTRUCT>(mp2), kDefaultTextLimit,
                             std::move(hooks));
        if (HasLineFace(hwnd))
            StartKeepingWindowText(hwnd, LineFaceText(hwnd));
        return nullptr;
    }
    case WM_CHAR:
        return ControlChar(hwnd, mp1, mp2);
    case WM_DESTROY:
        ForgetLine(hwnd);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default: {
        bool handled = false;
        const MRESULT r = LineEditMessage(hwnd, msg, mp1, mp2, &handled);
        return handled ? r : WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    }
}

} // namespace pm::ctl
