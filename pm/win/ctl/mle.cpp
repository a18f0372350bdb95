/* The multi-line edit control on a plain text widget.
 *
 * The widget's document is the truth for the text. A document position is an insertion
 * point: each block separator is one character there, exactly the control's '\n', so offsets
 * need no translation; only the characters themselves cross as code page 850 <-> Unicode.
 * Blocks are read raw (never through the document's plain-text export, which would turn a
 * no-break space, byte 0xFF, into a blank).
 *
 * The widget lays out paragraphs lazily and counts a paragraph it has not laid out yet as one
 * line. A wrapped line number is exact once every paragraph before it is laid out, so a
 * question about a line lays out the text up to it and no further (cheap once done: only
 * changed paragraphs are redone); only the line count needs the whole text. The scroll bar's
 * word on whether more lies below needs only the shown paragraphs exact: every paragraph below
 * them counts at least one line. So a long text is shown about as fast as the widget shows it.
 *
 * Imports that go on where the last one ended (a long text in 64 KB pieces) are gathered and
 * go into the document as one insertion, which costs the widget a fraction of many: before
 * any other message, any event of the widget, and in any case at the event loop's next turn.
 * The pieces count as text at once (lengths, positions, the change note).
 */
#include "pm/win/pmmle.h"

#include "pm/display/display.h"
#include "pm/display/widgetwin.h"
#include "pm/win/cp850.h"
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/win_internal.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>

namespace pm {
namespace {

constexpr char kScrollBarClass[] = "TvMleScrollBar";
constexpr ULONG kMaxTransfer = 65536;
constexpr ULONG kControlWindowData = 4; /* QWL_USER, for a subclass's previous procedure */
constexpr QChar kParagraph = QChar::ParagraphSeparator;
constexpr int kGatherMs = 20;

/* Messages a thread gave the control are being executed: what they raise is sent. */
thread_local int t_inMessage = 0;

class Mle : public QPlainTextEdit {
public:
    Mle(HWND hwnd, ULONG style) : hwnd_(hwnd)
    {
        undoWanted_ = (style & MLS_DISABLEUNDO) == 0;
        setReadOnlyState((style & MLS_READONLY) != 0);
        setWrap((style & MLS_WORDWRAP) != 0);
        setFrameShape((style & MLS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
        setVerticalScrollBarPolicy((style & MLS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                         : Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy((style & MLS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                           : Qt::ScrollBarAlwaysOff);
        setTabChangesFocus((style & MLS_IGNORETAB) != 0);
        /* Gathered imports wait for the next piece only briefly. */
        flushTimer_.setSingleShot(true);
        flushTimer_.setInterval(kGatherMs);
        connect(&flushTimer_, &QTimer::timeout, this, [this] { Flush(); });
        connect(document(), &QTextDocument::contentsChange, this,
                [this](int, int removed, int added) {
                    if ((removed == 0 && added == 0) || gathering_)
                        return; /* gathered text was counted and told when it came */
                    changed = true;
                    crEndAt_ = -1;
                    if (t_inMessage > 0)
                        changePending = true;
                    else
                        Notify(MLN_CHANGE, true);
                });
    }

    /* A read-only control only ever gets the program's texts: keeping each one for undo
     * would hold every text ever shown. */
    void setReadOnlyState(bool on)
    {
        setReadOnly(on);
        setUndoRedoEnabled(undoWanted_ && !on);
    }

    void setWrap(bool on)
    {
        wrap = on;
        setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    }

    void Notify(USHORT code, bool fromUserInput)
    {
        const USHORT id = static_cast<USHORT>(WinQueryWindowUShort(hwnd_, QWS_ID));
        NotifyOwner(hwnd_, WM_CONTROL, MPFROM2SHORT(id, code), MPFROMHWND(hwnd_),
                    fromUserInput);
    }

    /* ---- text and positions -------------------------------------------------------- */

    LONG Length() const { return document()->characterCount() - 1 + LONG(gathered_.size()); }

    /* The gathered imports into the document. */
    void Flush()
    {
        if (gathered_.isEmpty())
            return;
        flushTimer_.stop();
        const QString text = std::move(gathered_);
        gathered_.clear();
        gathering_ = true;
        InsertAt(gatheredAt_, text);
        gathering_ = false;
    }

    LONG Clamp(LONG ipt) const { return ipt < 0 ? 0 : std::min(ipt, Length()); }
    LONG Where(LONG ipt) const { return ipt == -1 ? textCursor().position() : Clamp(ipt); }

    /* The raw characters of [from, to). */
    QString Raw(LONG from, LONG to) const
    {
        QTextCursor c(document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        return c.selectedText();
    }

    /* Line ends in [from, to). */
    LONG LineEnds(LONG from, LONG to) const
    {
        const QTextDocument *d = document();
        return d->findBlock(to).blockNumber() - d->findBlock(from).blockNumber();
    }

    /* A hidden widget gets its resize events only when shown, and the wrap width comes from
     * the view's: a hidden control is laid out at its size all the same. */
    void EnsureSized()
    {
        if (!testAttribute(Qt::WA_PendingResizeEvent))
            return;
        QResizeEvent outer(size(), QSize());
        QCoreApplication::sendEvent(this, &outer);
        setAttribute(Qt::WA_PendingResizeEvent, false);
        QResizeEvent view(viewport()->size(), QSize());
        QCoreApplication::sendEvent(viewport(), &view);
        viewport()->setAttribute(Qt::WA_PendingResizeEvent, false);
    }

    /* Lays out the paragraphs from the first up to last, or up to the first for which done
     * answers true, or all of them. Paragraphs laid out already cost nothing. The scroll bar
     * is brought up to the new line counts. */
    template <class Done> void LayOutUpTo(const QTextBlock &last, Done done)
    {
        EnsureSized();
        auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
        if (layout == nullptr)
            return;
        bool changed = false;
        for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
            if (b.layout()->lineCount() == 0) {
                layout->ensureBlockLayout(b);
                changed = true;
            }
            if (b == last || done(b))
                break;
        }
        if (changed)
            emit layout->documentSizeChanged(layout->documentSize());
    }
    void LayOutUpTo(const QTextBlock &last)
    {
        LayOutUpTo(last, [](const QTextBlock &) { return false; });
    }

    /* Every paragraph laid out: the line count is exact then. */
    void LayOutAll() { LayOutUpTo(QTextBlock()); }

    /* The paragraphs shown, and one more below them: what the scroll bar tells of the text
     * below the view is exact then. */
    void LayOutShown()
    {
        EnsureSized();
        auto *layout = qobject_cast<QPlainTextDocumentLayout *>(document()->documentLayout());
        if (layout == nullptr)
            return;
        bool changed = false;
        const qreal height = viewport()->height();
        qreal y = contentOffset().y();
        for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
            if (b.layout()->lineCount() == 0) {
                layout->ensureBlockLayout(b);
                changed = true;
            }
            if (y > height)
                break;
            y += blockBoundingRect(b).height();
        }
        if (changed)
            emit layout->documentSizeChanged(layout->documentSize());
    }

    /* Lines: with wrap the shown lines, without it the paragraphs. */
    LONG LineFromChar(LONG ipt)
    {
        const LONG at = Where(ipt);
        const QTextBlock b = document()->findBlock(at);
        if (!wrap)
            return b.blockNumber();
        LayOutUpTo(b);
        const QTextLine line = b.layout()->lineForTextPosition(at - b.position());
        return b.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0);
    }

    LONG LineCount()
    {
        if (!wrap)
            return document()->blockCount();
        LayOutAll();
        return document()->lineCount();
    }

    /* The first character of a line; the end of the text for a line beyond the last. */
    LONG CharFromLine(LONG line)
    {
        if (line == -1)
            line = LineFromChar(-1);
        if (line < 0)
            return Length();
        if (!wrap) {
            if (line >= document()->blockCount())
                return Length();
            return document()->findBlockByNumber(line).position();
        }
        /* Laid out up to the paragraph that holds the line. */
        LayOutUpTo(QTextBlock(), [line](const QTextBlock &b) {
            return b.firstLineNumber() + b.layout()->lineCount() > line;
        });
        if (line >= document()->lineCount())
            return Length();
        const QTextBlock b = document()->findBlockByLineNumber(line);
        const QTextLine l = b.layout()->lineAt(line - b.firstLineNumber());
        return b.position() + (l.isValid() ? l.textStart() : 0);
    }

    LONG LineLength(LONG ipt)
    {
        const LONG line = LineFromChar(ipt);
        return CharFromLine(line + 1) - CharFromLine(line);
    }

    LONG FirstChar()
    {
        /* The widget scrolls by whole lines: the first one that starts inside the view. */
        EnsureSized();
        for (QTextBlock b = firstVisibleBlock(); b.isValid(); b = b.next()) {
            const qreal top = blockBoundingGeometry(b).translated(contentOffset()).top();
            const QTextLayout *tl = b.layout();
            for (int i = 0; i < tl->lineCount(); ++i)
                if (top + tl->lineAt(i).y() >= -0.5)
                    return b.position() + tl->lineAt(i).textStart();
        }
        return Length();
    }

    void SetFirstChar(LONG ipt)
    {
        const LONG line = LineFromChar(Clamp(ipt));
        verticalScrollBar()->setValue(line);
        LayOutShown();
    }

    /* ---- import and export --------------------------------------------------------- */

    /* Code page 850 to the document: every kind of line end becomes one paragraph. */
    static QString ToDocument(const unsigned char *p, size_t n)
    {
        /* Written in place: a megabyte goes through here each time a long message is shown. */
        static const auto table = [] {
            std::array<char16_t, 256> t{};
            for (int c = 0; c < 256; ++c)
                t[size_t(c)] = static_cast<char16_t>(cp850::ToUnicode(static_cast<unsigned char>(c)));
            return t;
        }();
        QString s(static_cast<qsizetype>(n), Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(s.data());
        char16_t *const begin = out;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = p[i];
            if (c == '\r') {
                if (i + 1 < n && p[i + 1] == '\n')
                    continue;
                *out++ = u'\n';
            } else {
                *out++ = table[c];
            }
        }
        s.truncate(static_cast<qsizetype>(out - begin));
        return s;
    }

    /* Inserts cp850 text at ipt; the cursor keeps its place in the text. */
    LONG InsertAt(LONG at, const QString &text)
    {
        QTextCursor keep = textCursor();
        const int anchor = keep.anchor(), pos = keep.position();
        QTextCursor c(document());
        c.setPosition(at);
        c.insertText(text);
        const LONG added = static_cast<LONG>(c.position()) - at;
        auto shifted = [&](int p) { return p > at ? p + added : p; };
        keep.setPosition(shifted(anchor));
        keep.setPosition(shifted(pos), QTextCursor::KeepAnchor);
        setTextCursor(keep);
        return added;
    }

    /* The export form of text taken from the document, at most budget bytes of it; *taken
     * receives the characters used. A line end is never split. */
    std::string FromDocument(const QString &raw, size_t budget, LONG *taken) const
    {
        return FromDocument(raw, budget, taken, format);
    }
    static std::string FromDocument(const QString &raw, size_t budget, LONG *taken, ULONG format)
    {
        std::string out;
        out.reserve(std::min<size_t>(budget, static_cast<size_t>(raw.size()) * 2));
        LONG used = 0;
        for (QChar ch : raw) {
            if (ch == kParagraph) {
                const size_t need = format == MLFIE_NOTRANS ? 1 : 2;
                if (out.size() + need > budget)
                    break;
                if (need == 2)
                    out += '\r';
                out += '\n';
            } else {
                if (out.size() + 1 > budget)
                    break;
                out += static_cast<char>(cp850::FromUnicode(ch.unicode(), '?'));
            }
            ++used;
        }
        if (taken != nullptr)
            *taken = used;
        return out;
    }

    ULONG Import(PIPT pipt, ULONG cb)
    {
        if (pipt == nullptr || buffer == nullptr)
            return 0;
        cb = std::min(cb, bufferSize);
        const auto *p = static_cast<const unsigned char *>(buffer);
        if (*pipt == -1)
            Flush(); /* the cursor's place is the document's */
        const LONG at = Where(*pipt);
        if (at != gatheredAt_ + LONG(gathered_.size()))
            Flush();
        /* A "\r\n" cut between two pieces is one line end: the "\r" made it already. */
        size_t skip = (at == crEndAt_ && cb > 0 && p[0] == '\n') ? 1 : 0;
        const QString text = ToDocument(p + skip, cb - skip);
        const LONG added = LONG(text.size());
        if (gathered_.isEmpty())
            gatheredAt_ = at;
        gathered_ += text;
        if (added > 0) {
            changed = true;
            changePending = true;
            flushTimer_.start(); /* restarted while the pieces keep coming */
        }
        /* The insertion point follows the text, also where a line end was two bytes. */
        *pipt = at + added;
        crEndAt_ = (cb > skip && p[cb - 1] == '\r') ? at + added : -1;
        return cb;
    }

    ULONG Export(PIPT pipt, PULONG pcb)
    {
        if (pipt == nullptr || pcb == nullptr || buffer == nullptr)
            return 0;
        const LONG from = Where(*pipt);
        const size_t budget = std::min(*pcb, bufferSize);
        /* Never more characters than bytes fit. */
        const LONG to = std::min<LONG>(Length(), from + static_cast<LONG>(budget));
        LONG taken = 0;
        const std::string bytes = FromDocument(Raw(from, to), budget, &taken);
        std::memcpy(buffer, bytes.data(), bytes.size());
        *pipt = from + taken;
        *pcb -= static_cast<ULONG>(bytes.size());
        return static_cast<ULONG>(bytes.size());
    }

    ULONG FormatLength(LONG ipt, LONG count)
    {
        const LONG from = Where(ipt);
        const LONG to = count < 0 ? Length() : std::min(Length(), from + count);
        if (to <= from)
            return 0;
        const LONG chars = to - from;
        return format == MLFIE_NOTRANS ? chars : chars + LineEnds(from, to);
    }

    /* ---- the scroll bar ------------------------------------------------------------ */

    SBCDATA ScrollData()
    {
        LayOutShown();
        const QScrollBar *sb = verticalScrollBar();
        long total = long(sb->maximum()) + sb->pageStep();
        long thumb = sb->value();
        long visible = sb->pageStep();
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

    /* ---- state --------------------------------------------------------------------- */

    bool wrap = false;
    bool changed = false;
    bool changePending = false;
    ULONG format = MLFIE_CFTEXT;
    PVOID buffer = nullptr;
    ULONG bufferSize = 0;
    int refreshOff = 0;

private:
    bool undoWanted_ = true;
    LONG crEndAt_ = -1; /* where the last import ended with a "\r" */
    QString gathered_;    /* imports not in the document yet */
    LONG gatheredAt_ = -1; /* where they go */
    bool gathering_ = false;
    QTimer flushTimer_;

public:

protected:
    bool event(QEvent *e) override
    {
        Flush();
        return QPlainTextEdit::event(e);
    }
    bool viewportEvent(QEvent *e) override
    {
        Flush();
        return QPlainTextEdit::viewportEvent(e);
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QPlainTextEdit::focusInEvent(e);
        Notify(MLN_SETFOCUS, t_inMessage == 0);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QPlainTextEdit::focusOutEvent(e);
        Notify(MLN_KILLFOCUS, t_inMessage == 0);
    }

private:
    HWND hwnd_;
};

Mle *MleOf(HWND hwnd)
{
    return dynamic_cast<Mle *>(FaceOf(hwnd));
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

MRESULT MleMessage(HWND hwnd, Mle &m, ULONG msg, MPARAM mp1, MPARAM mp2)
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
        return MRFROMLONG(m.Import(static_cast<PIPT>(PVOIDFROMMP(mp1)), LONGFROMMP(mp2)));
    case MLM_EXPORT:
        return MRFROMLONG(m.Export(static_cast<PIPT>(PVOIDFROMMP(mp1)),
                                   static_cast<PULONG>(PVOIDFROMMP(mp2))));
    case MLM_QUERYFORMATTEXTLENGTH:
        return MRFROMLONG(m.FormatLength(LONG(LONGFROMMP(mp1)), LONG(LONGFROMMP(mp2))));
    case MLM_QUERYTEXTLENGTH:
        return MRFROMLONG(m.Length());
    case MLM_SETSEL: {
        QTextCursor c = m.textCursor();
        c.setPosition(m.Where(LONG(LONGFROMMP(mp1))));
        c.setPosition(m.Where(LONG(LONGFROMMP(mp2))), QTextCursor::KeepAnchor);
        m.setTextCursor(c);
        return MRFROMLONG(TRUE);
    }
    case MLM_QUERYSEL: {
        const QTextCursor c = m.textCursor();
        switch (LONGFROMMP(mp1)) {
        case MLFQS_MINSEL:
            return MRFROMLONG(c.selectionStart());
        case MLFQS_MAXSEL:
            return MRFROMLONG(c.selectionEnd());
        case MLFQS_ANCHORSEL:
            return MRFROMLONG(c.anchor());
        case MLFQS_CURSORSEL:
            return MRFROMLONG(c.position());
        default:
            return MRFROM2SHORT(c.selectionStart(), c.selectionEnd());
        }
    }
    case MLM_QUERYSELTEXT: {
        const QTextCursor c = m.textCursor();
        return MRFROMLONG(CopyOut(PVOIDFROMMP(mp1),
                                  m.FromDocument(c.selectedText(), SIZE_MAX, nullptr)));
    }
    case MLM_INSERT: {
        const char *text = static_cast<const char *>(PVOIDFROMMP(mp1));
        if (text == nullptr)
            return MRFROMLONG(0);
        const size_t n = std::strlen(text);
        QTextCursor c = m.textCursor();
        c.insertText(Mle::ToDocument(reinterpret_cast<const unsigned char *>(text), n));
        m.setTextCursor(c);
        return MRFROMLONG(n);
    }
    case MLM_DELETE: {
        const LONG from = m.Where(LONG(LONGFROMMP(mp1)));
        const LONG to = std::min(m.Length(), from + std::max(LONG(0), LONG(LONGFROMMP(mp2))));
        if (to <= from)
            return MRFROMLONG(0);
        QTextCursor c(m.document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        return MRFROMLONG(to - from);
    }
    case MLM_CLEAR: {
        QTextCursor c = m.textCursor();
        const LONG n = c.selectionEnd() - c.selectionStart();
        c.removeSelectedText();
        m.setTextCursor(c);
        return MRFROMLONG(n);
    }
    case MLM_CUT:
        m.cut();
        return MRFROMLONG(TRUE);
    case MLM_COPY:
        m.copy();
        return MRFROMLONG(TRUE);
    case MLM_PASTE:
        m.paste();
        return MRFROMLONG(TRUE);
    case MLM_LINEFROMCHAR:
        return MRFROMLONG(m.LineFromChar(LONG(LONGFROMMP(mp1))));
    case MLM_CHARFROMLINE:
        return MRFROMLONG(m.CharFromLine(LONG(LONGFROMMP(mp1))));
    case MLM_QUERYLINELENGTH:
        return MRFROMLONG(m.LineLength(LONG(LONGFROMMP(mp1))));
    case MLM_QUERYLINECOUNT:
        return MRFROMLONG(m.LineCount());
    case MLM_QUERYFIRSTCHAR:
        return MRFROMLONG(m.FirstChar());
    case MLM_SETFIRSTCHAR:
        m.SetFirstChar(LONG(LONGFROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case MLM_QUERYWRAP:
        return MRFROMLONG(m.wrap);
    case MLM_SETWRAP:
        m.setWrap(LONGFROMMP(mp1) != 0);
        return MRFROMLONG(TRUE);
    case MLM_QUERYREADONLY:
        return MRFROMLONG(m.isReadOnly());
    case MLM_SETREADONLY: {
        const bool previous = m.isReadOnly();
        m.setReadOnlyState(LONGFROMMP(mp1) != 0);
        return MRFROMLONG(previous);
    }
    case MLM_QUERYUNDO:
        return MRFROMLONG(m.document()->isUndoAvailable());
    case MLM_UNDO:
        m.undo();
        return MRFROMLONG(TRUE);
    case MLM_RESETUNDO:
        m.document()->clearUndoRedoStacks();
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
            m.setUpdatesEnabled(false);
        return MRFROMLONG(TRUE);
    case MLM_ENABLEREFRESH:
        if (m.refreshOff > 0 && --m.refreshOff == 0)
            m.setUpdatesEnabled(true);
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
            m.LayOutShown();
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
    Mle *m = MleOf(WinQueryWindow(hwnd, QW_PARENT));
    if (wp == nullptr || m == nullptr)
        return MRFROMLONG(FALSE);
    m->Flush();
    if (wp->fsStatus & WPM_CBCTLDATA)
        wp->cbCtlData = sizeof(SBCDATA);
    if (wp->fsStatus & WPM_CTLDATA) {
        if (wp->pCtlData == nullptr)
            return MRFROMLONG(FALSE);
        const SBCDATA d = m->ScrollData();
        std::memcpy(wp->pCtlData, &d, std::min<size_t>(wp->cbCtlData, sizeof d));
    }
    return MRFROMLONG(TRUE);
}

MRESULT EXPENTRY MleWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        /* The widget can only live on the display thread: a control created on another
         * thread is refused rather than given a widget there. */
        if (!IsDisplayThread())
            return MRFROMLONG(TRUE);
        const auto &cs = *static_cast<PCREATESTRUCT>(mp2);
        auto *m = new Mle(hwnd, cs.flStyle);
        if (cs.pszText != nullptr && *cs.pszText != '\0')
            m->setPlainText(Mle::ToDocument(reinterpret_cast<const unsigned char *>(cs.pszText),
                                            std::strlen(cs.pszText)));
        m->document()->clearUndoRedoStacks();
        m->changed = false;
        FaceOptions options;
        options.getText = [hwnd] {
            Mle *mm = MleOf(hwnd);
            if (mm != nullptr)
                mm->Flush();
            /* The window text is the control's own: '\n' line ends, whatever the format. */
            return mm ? Mle::FromDocument(mm->Raw(0, mm->Length()), SIZE_MAX, nullptr,
                                          MLFIE_NOTRANS)
                      : std::string();
        };
        options.setText = [hwnd](const std::string &text) {
            Mle *mm = MleOf(hwnd);
            if (mm == nullptr)
                return;
            mm->Flush();
            ++t_inMessage;
            mm->setPlainText(Mle::ToDocument(
                reinterpret_cast<const unsigned char *>(text.data()), text.size()));
            --t_inMessage;
            if (mm->changePending) {
                mm->changePending = false;
                mm->Notify(MLN_CHANGE, false);
            }
        };
        if (!BindFace(hwnd, m, std::move(options))) {
            delete m;
            return MRFROMLONG(TRUE);
        }
        SetFaceRect(hwnd, cs.x, cs.y, cs.cx, cs.cy);
        if (cs.flStyle & MLS_VSCROLL)
            WinCreateWindow(hwnd, kScrollBarClass, nullptr, WS_VISIBLE, 0, 0, 0, 0, hwnd,
                            HWND_TOP, FID_VERTSCROLL, nullptr, nullptr);
        return nullptr;
    }
    Mle *m = MleOf(hwnd);
    if (m == nullptr)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    /* Gathered imports go in before anything else looks at or changes the text. */
    if (msg != MLM_IMPORT && msg != MLM_SETIMPORTEXPORT && msg != MLM_FORMAT)
        m->Flush();
    ++t_inMessage;
    const MRESULT r = MleMessage(hwnd, *m, msg, mp1, mp2);
    --t_inMessage;
    /* One MLN_CHANGE per message, sent before the message returns. */
    if (Mle *still = MleOf(hwnd); still != nullptr && still->changePending) {
        still->changePending = false;
        still->Notify(MLN_CHANGE, false);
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
