/* The multi-line edit control.
 *
 * The text lives in the control's face (pm/display/mleface.h), a document whose positions
 * are exactly the control's insertion points: a line end is one character there, the
 * control's '\n'. What the control means lives here: the import and export formats and their
 * line ends, the transfer buffer, the change flag and its notification, the read-only and
 * undo rules, and the scroll bar's data counted in 16 bits.
 *
 * Imports that go on where the last one ended (a long text in 64 KB pieces) are gathered and
 * go into the document as one insertion, which costs the widget a fraction of many: before
 * any other message that needs the document, any event of the face, and in any case shortly
 * after the last piece. The pieces count as text at once (lengths, positions, the change
 * note).
 *
 * The length questions and the export read the control's own copy of its text, in its own
 * form and with the gathered imports in it, taken once per revision of the document: a text
 * read out in pieces is converted from the widget once, not once per piece, and a save right
 * after an import does not wait for the widget to take the text in.
 */
#include "pm/win/pmmle.h"

#include "pm/display/display.h"
#include "pm/display/mleface.h"
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/win_internal.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pm {
namespace {

constexpr char kScrollBarClass[] = "TvMleScrollBar";
constexpr ULONG kMaxTransfer = 65536;
constexpr ULONG kControlWindowData = 4; /* QWL_USER, for a subclass's previous procedure */

/* Messages a thread gave the control are being executed: what they raise is sent. */
thread_local int t_inMessage = 0;

/* An import form's line ends ("\r\n", "\r" or "\n") as the control's '\n', appended to out. */
void AppendImported(std::string &out, const unsigned char *p, size_t n)
{
    const size_t start = out.size();
    out.resize(start + n);
    char *o = out.data() + start;
    char *const begin = o;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == '\r') {
            if (i + 1 < n && p[i + 1] == '\n')
                continue;
            *o++ = '\n';
        } else {
            *o++ = static_cast<char>(c);
        }
    }
    out.resize(start + static_cast<size_t>(o - begin));
}
std::string Imported(const char *p, size_t n)
{
    std::string s;
    AppendImported(s, reinterpret_cast<const unsigned char *>(p), n);
    return s;
}

/* The export form of the control's text ('\n' line ends) into dst, at most budget bytes of
 * it; *taken receives the characters used. A line end is never split. Answers the bytes
 * written. */
size_t ExportInto(char *dst, std::string_view text, size_t budget, LONG *taken, ULONG format)
{
    size_t out = 0, used = 0;
    if (format == MLFIE_NOTRANS) {
        out = used = std::min(budget, text.size());
        std::memcpy(dst, text.data(), out);
    } else {
        while (used < text.size()) {
            const void *nl = std::memchr(text.data() + used, '\n', text.size() - used);
            const size_t run =
                (nl != nullptr ? size_t(static_cast<const char *>(nl) - text.data())
                               : text.size()) - used;
            const size_t n = std::min(run, budget - out);
            std::memcpy(dst + out, text.data() + used, n);
            out += n;
            used += n;
            if (n < run || nl == nullptr || budget - out < 2)
                break;
            dst[out++] = '\r';
            dst[out++] = '\n';
            ++used;
        }
    }
    if (taken != nullptr)
        *taken = static_cast<LONG>(used);
    return out;
}
LONG LineEndsIn(std::string_view text)
{
    return static_cast<LONG>(std::count(text.begin(), text.end(), '\n'));
}
std::string Exported(std::string_view text, ULONG format)
{
    std::string out(text.size() + (format == MLFIE_NOTRANS ? 0 : size_t(LineEndsIn(text))), '\0');
    out.resize(ExportInto(out.data(), text, out.size(), nullptr, format));
    return out;
}

class Mle {
public:
    Mle(HWND hwnd, ULONG style) : hwnd_(hwnd)
    {
        undoWanted_ = (style & MLS_DISABLEUNDO) == 0;
        wrap = (style & MLS_WORDWRAP) != 0;
        readOnly_ = (style & MLS_READONLY) != 0;
    }

    /* The face's first state, before it is shown. */
    void Prepare(MleFace &f, const CREATESTRUCT &cs)
    {
        SetReadOnlyState(f, readOnly_);
        f.SetWrap(wrap);
        if (cs.pszText != nullptr && *cs.pszText != '\0')
            f.SetText(Imported(cs.pszText, std::strlen(cs.pszText)));
        f.ResetUndo();
        changed = false;
    }

    /* A read-only control only ever gets the program's texts: keeping each one for undo
     * would hold every text ever shown. */
    void SetReadOnlyState(MleFace &f, bool on)
    {
        readOnly_ = on;
        f.SetReadOnly(on, undoWanted_ && !on);
    }

    void Notify(USHORT code, bool fromUserInput)
    {
        const USHORT id = static_cast<USHORT>(WinQueryWindowUShort(hwnd_, QWS_ID));
        NotifyOwner(hwnd_, WM_CONTROL, MPFROM2SHORT(id, code), MPFROMHWND(hwnd_),
                    fromUserInput);
    }

    /* ---- what the face tells ---- */

    void Changed(LONG removed, LONG added)
    {
        if (gathering_)
            return; /* gathered text was counted and told when it came */
        /* The copy of the text is out of date (its revision says so as well): let it go,
         * so that a control nobody reads out again keeps no second copy of its text. */
        if (textValid_) {
            textValid_ = false;
            std::string().swap(text_);
        }
        if (removed == 0 && added == 0)
            return;
        changed = true;
        crEndAt_ = -1;
        if (t_inMessage > 0)
            changePending = true;
        else
            Notify(MLN_CHANGE, true);
    }

    void Focus(bool gained) { Notify(gained ? MLN_SETFOCUS : MLN_KILLFOCUS, t_inMessage == 0); }

    /* ---- text and positions ---- */

    LONG Length(const MleFace &f) const { return f.Length() + LONG(gathered_.size()); }

    /* The gathered imports into the document. A copy of the text that holds them already is
     * the document's text once they are in. */
    void Flush(MleFace &f)
    {
        if (gathered_.empty())
            return;
        f.StopFlushTimer();
        const bool copyHoldsThem = TextCurrent(f) && textGathered_ == gathered_.size();
        const std::string text = std::move(gathered_);
        gathered_.clear();
        textGathered_ = 0;
        gathering_ = true;
        const LONG added = f.Insert(gatheredAt_, text);
        gathering_ = false;
        if (copyHoldsThem && added == LONG(text.size()))
            textRevision_ = f.Revision();
        else
            textValid_ = false;
    }

    /* The control's whole text: the document's, '\n' line ends, code page 850, with the
     * gathered imports in their place. */
    std::string_view Text(MleFace &f)
    {
        if (!TextCurrent(f)) {
            text_ = f.Text(0, f.Length());
            textRevision_ = f.Revision();
            textValid_ = true;
            textGathered_ = 0;
        }
        /* Imports only ever go on at the end of what is gathered. */
        if (textGathered_ < gathered_.size()) {
            text_.insert(size_t(gatheredAt_) + textGathered_, gathered_, textGathered_);
            textGathered_ = gathered_.size();
        }
        return text_;
    }

    LONG Clamp(const MleFace &f, LONG ipt) const { return ipt < 0 ? 0 : std::min(ipt, Length(f)); }
    LONG Where(const MleFace &f, LONG ipt) const { return ipt == -1 ? f.Cursor() : Clamp(f, ipt); }

    LONG LineFromChar(MleFace &f, LONG ipt) { return f.LineFromChar(Where(f, ipt)); }

    /* The first character of a line; the end of the text for a line beyond the last. */
    LONG CharFromLine(MleFace &f, LONG line)
    {
        if (line == -1)
            line = LineFromChar(f, -1);
        if (line < 0)
            return Length(f);
        return f.CharFromLine(line);
    }

    LONG LineLength(MleFace &f, LONG ipt)
    {
        const LONG line = LineFromChar(f, ipt);
        return CharFromLine(f, line + 1) - CharFromLine(f, line);
    }

    void SetFirstChar(MleFace &f, LONG ipt) { f.ScrollToLine(f.LineFromChar(Clamp(f, ipt))); }

    /* ---- import and export ---- */

    ULONG Import(MleFace &f, PIPT pipt, ULONG cb)
    {
        if (pipt == nullptr || buffer == nullptr)
            return 0;
        cb = std::min(cb, bufferSize);
        const auto *p = static_cast<const unsigned char *>(buffer);
        if (*pipt == -1)
            Flush(f); /* the cursor's place is the document's */
        const LONG at = Where(f, *pipt);
        if (at != gatheredAt_ + LONG(gathered_.size()))
            Flush(f);
        /* A "\r\n" cut between two pieces is one line end: the "\r" made it already. */
        size_t skip = (at == crEndAt_ && cb > 0 && p[0] == '\n') ? 1 : 0;
        if (gathered_.empty())
            gatheredAt_ = at;
        const size_t before = gathered_.size();
        AppendImported(gathered_, p + skip, cb - skip);
        const LONG added = LONG(gathered_.size() - before);
        if (added > 0) {
            changed = true;
            changePending = true;
            f.FlushSoon(); /* restarted while the pieces keep coming */
        }
        /* The insertion point follows the text, also where a line end was two bytes. */
        *pipt = at + added;
        crEndAt_ = (cb > skip && p[cb - 1] == '\r') ? at + added : -1;
        return cb;
    }

    ULONG Export(MleFace &f, PIPT pipt, PULONG pcb)
    {
        if (pipt == nullptr || pcb == nullptr || buffer == nullptr)
            return 0;
        const LONG from = Where(f, *pipt);
        const size_t budget = std::min(*pcb, bufferSize);
        const std::string_view text = Text(f);
        LONG taken = 0;
        /* Never more characters than bytes fit. */
        const size_t bytes =
            ExportInto(static_cast<char *>(buffer),
                       text.substr(size_t(from), std::min(budget, text.size() - size_t(from))),
                       budget, &taken, format);
        *pipt = from + taken;
        *pcb -= static_cast<ULONG>(bytes);
        return static_cast<ULONG>(bytes);
    }

    ULONG FormatLength(MleFace &f, LONG ipt, LONG count)
    {
        const LONG from = Where(f, ipt);
        const LONG left = Length(f) - from;
        const LONG chars = count < 0 ? left : std::min(left, count);
        if (chars <= 0)
            return 0;
        if (format == MLFIE_NOTRANS)
            return chars;
        return chars + LineEndsIn(Text(f).substr(size_t(from), size_t(chars)));
    }

    /* ---- the scroll bar ---- */

    SBCDATA ScrollData(MleFace &f)
    {
        f.LayOutShown();
        const MleScrollState sb = f.ScrollState();
        long total = long(sb.maximum) + sb.pageStep;
        long thumb = sb.value;
        long visible = sb.pageStep;
        /* The data counts in 16 bits: a long text is counted in coarser steps, keeping
         * whether anything lies below. */
        if (total > 32767) {
            const long step = total / 32767 + 1;
            const bool below = thumb + visible < total;
            total = (total + step - 1) / step;
            thumb /= step;
            long end = below ? std::min((thumb * step + visible) / step, total - 1) : total;
            end = std::max(end, thumb);
            visible = end - thumb;
        }
        SBCDATA d{};
        d.cb = sizeof(SBCDATA);
        d.posFirst = 0;
        d.posLast = static_cast<SHORT>(std::max(0L, total - visible));
        d.posThumb = static_cast<SHORT>(thumb);
        d.cVisible = static_cast<SHORT>(visible);
        d.cTotal = static_cast<SHORT>(total);
        return d;
    }

    /* ---- state ---- */

    bool wrap = false;
    bool changed = false;
    bool changePending = false;
    ULONG format = MLFIE_CFTEXT;
    PVOID buffer = nullptr;
    ULONG bufferSize = 0;
    int refreshOff = 0;

private:
    HWND hwnd_;
    bool undoWanted_ = true;
    bool readOnly_ = false;
    bool TextCurrent(const MleFace &f) const { return textValid_ && textRevision_ == f.Revision(); }

    LONG crEndAt_ = -1;      /* where the last import ended with a "\r" */
    std::string gathered_;   /* imports not in the document yet, '\n' line ends */
    LONG gatheredAt_ = -1;   /* where they go */
    bool gathering_ = false;
    /* The control's text as Text answers it, taken at the document's revision textRevision_,
     * with the first textGathered_ bytes of the gathered imports in it. */
    std::string text_;
    bool textValid_ = false;
    std::uint64_t textRevision_ = 0;
    size_t textGathered_ = 0;
};

/* The controls by window. Their windows live on the display thread, and so does all that
 * reads or changes them; the lock only keeps the table sound. */
struct Mles {
    std::mutex mu;
    std::unordered_map<HWND, std::shared_ptr<Mle>> byWindow;
};
Mles &TheMles()
{
    static Mles *m = new Mles; /* read by faces until the display ends */
    return *m;
}

std::shared_ptr<Mle> MleOf(HWND hwnd)
{
    Mles &m = TheMles();
    std::lock_guard lk(m.mu);
    auto it = m.byWindow.find(hwnd);
    return it == m.byWindow.end() ? nullptr : it->second;
}

/* Bytes copied to a caller's buffer, with a zero behind them. */
ULONG CopyOut(PVOID dst, const std::string &bytes)
{
    if (dst == nullptr)
        return 0;
    std::memcpy(dst, bytes.data(), bytes.size());
    static_cast<char *>(dst)[bytes.size()] = '\0';
    return static_cast<ULONG>(bytes.size());
}

/* Whether a message needs the gathered imports in the document first. The lengths and the
 * export read the control's copy of its text, which holds them, unless they start at the
 * cursor, whose place is the document's. */
bool NeedsTheDocument(ULONG msg, MPARAM mp1)
{
    switch (msg) {
    case MLM_IMPORT:
    case MLM_SETIMPORTEXPORT:
    case MLM_FORMAT:
    case MLM_QUERYTEXTLENGTH:
        return false;
    case MLM_QUERYFORMATTEXTLENGTH:
        return LONG(LONGFROMMP(mp1)) == -1;
    case MLM_EXPORT: {
        const auto *pipt = static_cast<const IPT *>(PVOIDFROMMP(mp1));
        return pipt == nullptr || *pipt == -1;
    }
    default:
        return true;
    }
}

MRESULT MleMessage(HWND hwnd, Mle &m, MleFace &f, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case MLM_FORMAT:
        m.format = LONGFROMMP(mp1);
        return MRFROMLONG(TRUE);
    case MLM_SETIMPORTEXPORT: {
        const ULONG size = LONGFROMMP(mp2);
        if (mp1 == nullptr || size == 0 || size > kMaxTransfer)
            return MRFROMLONG(FALSE);
        m.buffer = PVOIDFROMMP(mp1);
        m.bufferSize = size;
        return MRFROMLONG(TRUE);
    }
    case MLM_IMPORT:
        return MRFROMLONG(m.Import(f, static_cast<PIPT>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2)));
    case MLM_EXPORT:
        return MRFROMLONG(m.Export(f, static_cast<PIPT>(PVOIDFROMMP(mp1)),
                                   static_cast<PULONG>(PVOIDFROMMP(mp2))));
    case MLM_QUERYFORMATTEXTLENGTH:
        return MRFROMLONG(m.FormatLength(f, LONG(LONGFROMMP(mp1)), LONG(LONGFROMMP(mp2))));
    case MLM_QUERYTEXTLENGTH:
        return MRFROMLONG(m.Length(f));
    case MLM_SETSEL: {
        const LONG anchor = m.Where(f, LONG(LONGFROMMP(mp1)));
        f.Select(anchor, m.Where(f, LONG(LONGFROMMP(mp2))));
        return MRFROMLONG(TRUE);
    }
    case MLM_QUERYSEL: {
        const LONG anchor = f.Anchor(), cursor = f.Cursor();
        const LONG minSel = std::min(anchor, cursor), maxSel = std::max(anchor, cursor);
        switch (LONGFROMMP(mp1)) {
        case MLFQS_MINSEL:
            return MRFROMLONG(minSel);
        case MLFQS_MAXSEL:
            return MRFROMLONG(maxSel);
        case MLFQS_ANCHORSEL:
            return MRFROMLONG(anchor);
        case MLFQS_CURSORSEL:
            return MRFROMLONG(cursor);
        default:
            return MRFROM2SHORT(minSel, maxSel);
        }
    }
    case MLM_QUERYSELTEXT: {
        const LONG minSel = std::min(f.Anchor(), f.Cursor());
        const LONG maxSel = std::max(f.Anchor(), f.Cursor());
        const std::string_view text = m.Text(f).substr(size_t(minSel), size_t(maxSel - minSel));
        return MRFROMLONG(CopyOut(PVOIDFROMMP(mp1), Exported(text, m.format)));
    }
    case MLM_INSERT: {
        const char *text = static_cast<const char *>(PVOIDFROMMP(mp1));
        if (text == nullptr)
            return MRFROMLONG(0);
        const size_t n = std::strlen(text);
        f.InsertAtCursor(Imported(text, n));
        return MRFROMLONG(n);
    }
    case MLM_DELETE: {
        const LONG from = m.Where(f, LONG(LONGFROMMP(mp1)));
        const LONG to = std::min(m.Length(f), from + std::max(LONG(0), LONG(LONGFROMMP(mp2))));
        if (to <= from)
            return MRFROMLONG(0);
        f.Remove(from, to);
        return MRFROMLONG(to - from);
    }
    case MLM_CLEAR:
        return MRFROMLONG(f.RemoveSelection());
    case MLM_CUT:
        f.Cut();
        return MRFROMLONG(TRUE);
    case MLM_COPY:
        f.Copy();
        return MRFROMLONG(TRUE);
    case MLM_PASTE:
        f.Paste();
        return MRFROMLONG(TRUE);
    case MLM_LINEFROMCHAR:
        return MRFROMLONG(m.LineFromChar(f, LONG(LONGFROMMP(mp1))));
    case MLM_CHARFROMLINE:
        return MRFROMLONG(m.CharFromLine(f, LONG(LONGFROMMP(mp1))));
    case MLM_QUERYLINELENGTH:
        return MRFROMLONG(m.LineLength(f, LONG(LONGFROMMP(mp1))));
    case MLM_QUERYLINECOUNT:
        return MRFROMLONG(f.LineCount());
    case MLM_QUERYFIRSTCHAR:
        return MRFROMLONG(f.FirstChar());
    case MLM_SETFIRSTCHAR:
        m.SetFirstChar(f, LONG(LONGFROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case MLM_QUERYWRAP:
        return MRFROMLONG(m.wrap);
    case MLM_SETWRAP:
        m.wrap = LONGFROMMP(mp1) != 0;
        f.SetWrap(m.wrap);
        return MRFROMLONG(TRUE);
    case MLM_QUERYREADONLY:
        return MRFROMLONG(f.ReadOnly());
    case MLM_SETREADONLY: {
        const bool previous = f.ReadOnly();
        m.SetReadOnlyState(f, LONGFROMMP(mp1) != 0);
        return MRFROMLONG(previous);
    }
    case MLM_QUERYUNDO:
        return MRFROMLONG(f.UndoAvailable());
    case MLM_UNDO:
        f.Undo();
        return MRFROMLONG(TRUE);
    case MLM_RESETUNDO:
        f.ResetUndo();
        return MRFROMLONG(TRUE);
    case MLM_QUERYCHANGED:
        return MRFROMLONG(m.changed);
    case MLM_SETCHANGED: {
        const bool previous = m.changed;
        m.changed = LONGFROMMP(mp1) != 0;
        return MRFROMLONG(previous);
    }
    case MLM_DISABLEREFRESH:
        if (m.refreshOff++ == 0)
            f.SetRefresh(false);
        return MRFROMLONG(TRUE);
    case MLM_ENABLEREFRESH:
        if (m.refreshOff > 0 && --m.refreshOff == 0)
            f.SetRefresh(true);
        return MRFROMLONG(TRUE);
    case WM_CHAR: {
        /* In a dialog Alt and a character is the dialog's mnemonic; the control keeps Enter,
         * Tab and the arrows for itself. */
        if (ctl::MnemonicChar(hwnd, mp1, mp2))
            return MRFROMLONG(TRUE);
        /* Paging moves by the shown lines, which the lazy layout may not have counted yet. */
        const USHORT vk = SHORT2FROMMP(mp2);
        if ((SHORT1FROMMP(mp1) & KC_VIRTUALKEY) &&
            (vk == VK_PAGEDOWN || vk == VK_DOWN || vk == VK_END))
            f.LayOutShown();
        return WidgetCharDefault(hwnd, mp1, mp2);
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT EXPENTRY ScrollBarWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_QUERYWINDOWPARAMS)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    auto *wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
    const HWND control = WinQueryWindow(hwnd, QW_PARENT);
    const std::shared_ptr<Mle> m = MleOf(control);
    MleFace *f = MleFaceOf(control);
    if (wp == nullptr || !m || f == nullptr)
        return MRFROMLONG(FALSE);
    m->Flush(*f);
    if (wp->fsStatus & WPM_CBCTLDATA)
        wp->cbCtlData = sizeof(SBCDATA);
    if (wp->fsStatus & WPM_CTLDATA) {
        if (wp->pCtlData == nullptr)
            return MRFROMLONG(FALSE);
        const SBCDATA d = m->ScrollData(*f);
        std::memcpy(wp->pCtlData, &d, std::min<size_t>(wp->cbCtlData, sizeof d));
    }
    return MRFROMLONG(TRUE);
}

bool Create(HWND hwnd, const CREATESTRUCT &cs)
{
    auto m = std::make_shared<Mle>(hwnd, cs.flStyle);
    {
        Mles &all = TheMles();
        std::lock_guard lk(all.mu);
        all.byWindow[hwnd] = m;
    }
    /* The face holds the control's state for as long as it may hand in events, also when
     * the window's entry is gone first. */
    MleFaceSource source;
    source.flush = [m](MleFace &f) { m->Flush(f); };
    source.changed = [m](LONG removed, LONG added) { m->Changed(removed, added); };
    source.focus = [m](bool gained) { m->Focus(gained); };
    source.getText = [hwnd, m] {
        MleFace *f = MleFaceOf(hwnd);
        if (f == nullptr)
            return std::string();
        m->Flush(*f);
        /* The window text is the control's own: '\n' line ends, whatever the format. */
        return std::string(m->Text(*f));
    };
    source.setText = [hwnd, m](const std::string &text) {
        MleFace *f = MleFaceOf(hwnd);
        if (f == nullptr)
            return;
        m->Flush(*f);
        ++t_inMessage;
        f->SetText(Imported(text.data(), text.size()));
        --t_inMessage;
        if (m->changePending) {
            m->changePending = false;
            m->Notify(MLN_CHANGE, false);
        }
    };
    if (CreateMleFace(hwnd, cs, std::move(source),
                      [&](MleFace &f) { m->Prepare(f, cs); }) == nullptr)
        return false;
    if (cs.flStyle & MLS_VSCROLL)
        WinCreateWindow(hwnd, kScrollBarClass, nullptr, WS_VISIBLE, 0, 0, 0, 0, hwnd,
                        HWND_TOP, FID_VERTSCROLL, nullptr, nullptr);
    return true;
}

MRESULT EXPENTRY MleWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        /* The face can only live on the display thread: a control created on another
         * thread is refused rather than given a face there. */
        if (!IsDisplayThread())
            return MRFROMLONG(TRUE);
        return Create(hwnd, *static_cast<PCREATESTRUCT>(mp2)) ? nullptr : MRFROMLONG(TRUE);
    }
    if (msg == WM_DESTROY) {
        Mles &all = TheMles();
        std::lock_guard lk(all.mu);
        all.byWindow.erase(hwnd);
    }
    MleFace *f = MleFaceOf(hwnd);
    const std::shared_ptr<Mle> m = f != nullptr ? MleOf(hwnd) : nullptr;
    if (!m)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    /* Gathered imports go in before anything else looks at or changes the document. */
    if (NeedsTheDocument(msg, mp1))
        m->Flush(*f);
    ++t_inMessage;
    const MRESULT r = MleMessage(hwnd, *m, *f, msg, mp1, mp2);
    --t_inMessage;
    /* One MLN_CHANGE per message, sent before the message returns. */
    if (MleFaceOf(hwnd) != nullptr && m->changePending) {
        m->changePending = false;
        m->Notify(MLN_CHANGE, false);
    }
    return r;
}

} // namespace

/* Registers the control's classes once; the dialogs' and windows' control registration calls
 * it. Any thread. */
void RegisterMleClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WinRegisterClass(NULLHANDLE, WC_MLE, MleWndProc, 0, kControlWindowData);
        WinRegisterClass(NULLHANDLE, kScrollBarClass, ScrollBarWndProc, 0, 0);
    });
}

} // namespace pm
