/* Combination boxes: an entry field (CBS_DROPDOWN, CBS_SIMPLE) or a fixed field
 * (CBS_DROPDOWNLIST) with a list. The items and the text are the face's; where an item goes,
 * which one a search finds and what the owner is told are the control's.
 *
 * The entry field is not a window of its own (no CBID_EDIT child): the keys typed into it,
 * its context menu and its presentation parameters come to the box's own procedure chain,
 * so a subclass of the box sees everything a subclass of the field would, and the field's
 * font and colours are the box's. One window per box also keeps one route for its
 * notifications and one place where its presentation parameters are stored.
 *
 * Inserting items never selects one and never changes the field, as in PM; CBN_EFCHANGE is
 * raised only when the field's text really changes, so two boxes that keep each other in step
 * through their notifications settle at once. */
#include "pm/win/ctl/ctl_internal.h"

#include "pm/display/comboface.h"
#include "pm/display/textface.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace pm::ctl {
namespace {

/* The field's text as last told with CBN_EFCHANGE, per box. Display thread only, where the
 * controls' procedures run. */
std::map<HWND, std::string> &LastTexts()
{
    static Immortal<std::map<HWND, std::string>> texts;
    return texts.get();
}

void Edited(HWND hwnd, const std::string &text)
{
    NoteLineChanged(hwnd);
    std::string &last = LastTexts()[hwnd];
    if (text == last)
        return;
    last = text;
    NotifyControl(hwnd, CBN_EFCHANGE);
}

/* -1, 0 or 1 as a sorts before, with or after b, whatever the case. */
int CompareFolded(const std::string &a, const std::string &b)
{
    const int c = FoldedCase(a).compare(FoldedCase(b));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

/* Where LM_INSERTITEM puts a text; -1 for a bad position. */
int InsertPosition(HWND box, SHORT where, const std::string &text)
{
    const int count = ComboFaceCount(box);
    if (where == LIT_END)
        return count;
    if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING) {
        const bool ascending = where == LIT_SORTASCENDING;
        for (int i = 0; i < count; ++i) {
            const int c = CompareFolded(ComboFaceItem(box, i), text);
            if (ascending ? c > 0 : c < 0)
                return i;
        }
        return count;
    }
    if (where < 0)
        return -1;
    return std::min<int>(where, count);
}

bool Matches(const std::string &item, const std::string &text, USHORT how)
{
    if (how & LSS_CASESENSITIVE) {
        if (how & LSS_SUBSTRING)
            return item.find(text) != std::string::npos;
        if (how & LSS_PREFIX)
            return item.starts_with(text);
        return item == text;
    }
    const std::u32string folded = FoldedCase(item), wanted = FoldedCase(text);
    if (how & LSS_SUBSTRING)
        return folded.find(wanted) != std::u32string::npos;
    if (how & LSS_PREFIX)
        return folded.starts_with(wanted);
    return folded == wanted;
}

/* LM_SEARCHSTRING: from the item after `after` (LIT_FIRST: from the first) round to it. */
LONG Search(HWND box, USHORT how, SHORT after, PCSZ text)
{
    const int count = ComboFaceCount(box);
    if (text == nullptr || (after != LIT_FIRST && (after < 0 || after >= count)))
        return LIT_ERROR;
    const int start = after == LIT_FIRST ? 0 : after + 1;
    for (int k = 0; k < count; ++k) {
        const int i = (start + k) % count;
        if (Matches(ComboFaceItem(box, i), text, how))
            return i;
    }
    return LIT_NONE;
}

} // namespace

MRESULT EXPENTRY ComboBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ThreadMessageScope scope;
    switch (msg) {
    case WM_CREATE: {
        ComboFaceHooks hooks;
        hooks.text = [hwnd](const std::string &text) { KeepWindowText(hwnd, text); };
        hooks.edited = [hwnd](const std::string &text) { Edited(hwnd, text); };
        hooks.chosen = [hwnd] { NotifyControl(hwnd, CBN_LBSELECT); };
        hooks.listShows = [hwnd] { NotifyControl(hwnd, CBN_SHOWLIST); };
        CreateComboBoxFace(hwnd, *static_cast<PCREATESTRUCT>(mp2), kDefaultTextLimit,
                           std::move(hooks));
        if (HasFace(hwnd))
            StartKeepingWindowText(hwnd, ComboFaceText(hwnd));
        return nullptr;
    }
    case WM_CHAR:
        return ControlChar(hwnd, mp1, mp2);
    case WM_DESTROY:
        ForgetLine(hwnd);
        LastTexts().erase(hwnd);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
        break;
    }
    if (!HasFace(hwnd))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const auto index = static_cast<SHORT>(SHORT1FROMMP(mp1));
    const int count = ComboFaceCount(hwnd);
    const bool valid = index >= 0 && index < count;
    switch (msg) {
    case LM_QUERYITEMCOUNT:
        return MRFROMLONG(count);
    case LM_INSERTITEM: {
        if (mp2 == nullptr)
            return MRFROMLONG(LIT_ERROR);
        const std::string text = static_cast<PCSZ>(mp2);
        const int at = InsertPosition(hwnd, index, text);
        if (at < 0)
            return MRFROMLONG(LIT_ERROR);
        InsertComboFaceItem(hwnd, at, text);
        return MRFROMLONG(at);
    }
    case LM_DELETEITEM:
        if (!valid)
            return MRFROMLONG(LIT_ERROR);
        RemoveComboFaceItem(hwnd, index);
        return MRFROMLONG(ComboFaceCount(hwnd));
    case LM_DELETEALL:
        ClearComboFace(hwnd);
        return MRFROMLONG(TRUE);
    case LM_SELECTITEM: {
        const bool select = SHORT1FROMMP(mp2) != 0;
        if (index == LIT_NONE) {
            SelectInComboFace(hwnd, -1);
            return MRFROMLONG(TRUE);
        }
        if (!valid)
            return MRFROMLONG(FALSE);
        const int selected = ComboFaceSelection(hwnd);
        if (select && selected != index) {
            SelectInComboFace(hwnd, index);
            NotifyControl(hwnd, CBN_LBSELECT);
        } else if (!select && selected == index) {
            SelectInComboFace(hwnd, -1);
        }
        return MRFROMLONG(TRUE);
    }
    case LM_QUERYSELECTION: {
        const int selected = ComboFaceSelection(hwnd);
        return MRFROMLONG(selected >= 0 ? selected : LIT_NONE);
    }
    case LM_SETITEMTEXT:
        if (!valid || mp2 == nullptr)
            return MRFROMLONG(FALSE);
        SetComboFaceItem(hwnd, index, static_cast<PCSZ>(mp2));
        return MRFROMLONG(TRUE);
    case LM_QUERYITEMTEXTLENGTH:
        return MRFROMLONG(valid ? LONG(ComboFaceItem(hwnd, index).size()) : LIT_ERROR);
    case LM_QUERYITEMTEXT: {
        const LONG cchMax = SHORT2FROMMP(mp1);
        auto *buffer = static_cast<PSZ>(mp2);
        if (buffer == nullptr || cchMax < 1)
            return nullptr;
        buffer[0] = '\0';
        if (!valid)
            return nullptr;
        const std::string text = ComboFaceItem(hwnd, index);
        const size_t n = std::min(text.size(), size_t(cchMax - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return MRFROMLONG(n);
    }
    case LM_SEARCHSTRING:
        return MRFROMLONG(Search(hwnd, SHORT1FROMMP(mp1), static_cast<SHORT>(SHORT2FROMMP(mp1)),
                                 static_cast<PCSZ>(mp2)));
    case CBM_SHOWLIST:
        ShowComboFaceList(hwnd, SHORT1FROMMP(mp1) != 0);
        return MRFROMLONG(TRUE);
    case CBM_ISLISTSHOWING:
        return MRFROMLONG(ComboFaceListShows(hwnd));
    default: {
        bool handled = false;
        const MRESULT r = LineEditMessage(hwnd, msg, mp1, mp2, &handled);
        return handled ? r : WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    }
}

} // namespace pm::ctl
