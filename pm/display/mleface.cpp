/* The multi-line edit control's widget: a plain text widget whose document is the truth for
 * the text.
 *
 * A document position is an insertion point: each block separator is one character there,
 * exactly the control's '\n', so offsets need no translation; only the characters themselves
 * cross as code page 850 <-> Unicode. Blocks are read raw (never through the document's
 * plain-text export, which would turn a no-break space, byte 0xFF, into a blank).
 *
 * The widget lays out paragraphs lazily and counts a paragraph it has not laid out yet as one
 * line. A wrapped line number is exact once every paragraph before it is laid out, so a
 * question about a line lays out the text up to it and no further (cheap once done: only
 * changed paragraphs are redone); only the line count needs the whole text. The scroll bar's
 * word on whether more lies below needs only the shown paragraphs exact: every paragraph below
 * them counts at least one line. So a long text is shown about as fast as the widget shows it. */
#include "pm/display/mleface.h"

#include "pm/display/widgetwin.h"
#include "pm/win/cp850.h"
#include "pm/win/pmmle.h"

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

namespace pm {
namespace {

constexpr QChar kParagraph = QChar::ParagraphSeparator;
constexpr int kGatherMs = 20;

/* Code page 850 to the document, written in place: a megabyte goes through here each time a
 * long message is shown. */
QString ToDocument(std::string_view text)
{
    static const auto table = [] {
        std::array<char16_t, 256> t{};
        for (int c = 0; c < 256; ++c)
            t[size_t(c)] = static_cast<char16_t>(cp850::ToUnicode(static_cast<unsigned char>(c)));
        return t;
    }();
    QString s(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(s.data());
    for (const char c : text)
        *out++ = table[static_cast<unsigned char>(c)];
    return s;
}

class MleWidget : public QPlainTextEdit, public MleFace {
public:
    MleWidget(ULONG style, MleFaceSource source) : source_(std::move(source))
    {
        setFrameShape((style & MLS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
        setVerticalScrollBarPolicy((style & MLS_VSCROLL) ? Qt::ScrollBarAlwaysOn
                                                         : Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy((style & MLS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                           : Qt::ScrollBarAlwaysOff);
        setTabChangesFocus((style & MLS_IGNORETAB) != 0);
        flushTimer_.setSingleShot(true);
        flushTimer_.setInterval(kGatherMs);
        connect(&flushTimer_, &QTimer::timeout, this, [this] { Flush(); });
        connect(document(), &QTextDocument::contentsChange, this,
                [this](int, int removed, int added) {
                    ++revision_;
                    if (source_.changed)
                        source_.changed(removed, added);
                });
    }

    /* ---- the document ---- */

    LONG Length() const override { return document()->characterCount() - 1; }

    std::string Text(LONG from, LONG to) const override
    {
        QTextCursor c(document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        return FromDocument(c.selectedText());
    }

    std::uint64_t Revision() const override { return revision_; }

    LONG Insert(LONG at, std::string_view text) override
    {
        QTextCursor keep = textCursor();
        const int anchor = keep.anchor(), pos = keep.position();
        QTextCursor c(document());
        c.setPosition(at);
        c.insertText(ToDocument(text));
        const LONG added = static_cast<LONG>(c.position()) - at;
        auto shifted = [&](int p) { return p > at ? p + added : p; };
        keep.setPosition(shifted(anchor));
        keep.setPosition(shifted(pos), QTextCursor::KeepAnchor);
        setTextCursor(keep);
        return added;
    }

    void InsertAtCursor(std::string_view text) override
    {
        QTextCursor c = textCursor();
        c.insertText(ToDocument(text));
        setTextCursor(c);
    }

    void Remove(LONG from, LONG to) override
    {
        QTextCursor c(document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }

    void SetText(std::string_view text) override { setPlainText(ToDocument(text)); }

    /* ---- the selection ---- */

    LONG Anchor() const override { return textCursor().anchor(); }
    LONG Cursor() const override { return textCursor().position(); }
    void Select(LONG anchor, LONG cursor) override
    {
        QTextCursor c = textCursor();
        c.setPosition(anchor);
        c.setPosition(cursor, QTextCursor::KeepAnchor);
        setTextCursor(c);
    }
    LONG RemoveSelection() override
    {
        QTextCursor c = textCursor();
        const LONG n = c.selectionEnd() - c.selectionStart();
        /* The whole text of a control that keeps no undo (the reader's, each time it shows the
         * next message) goes at once rather than block by block. */
        if (n > 0 && !isUndoRedoEnabled() && c.selectionStart() == 0 &&
            c.selectionEnd() == document()->characterCount() - 1) {
            setPlainText(QString());
            return n;
        }
        c.removeSelectedText();
        setTextCursor(c);
        return n;
    }
    void Cut() override { cut(); }
    void Copy() override { copy(); }
    void Paste() override { paste(); }

    /* ---- undo, read-only, wrap, refresh ---- */

    void SetReadOnly(bool readOnly, bool keepUndo) override
    {
        setReadOnly(readOnly);
        setUndoRedoEnabled(keepUndo);
    }
    bool ReadOnly() const override { return isReadOnly(); }
    bool UndoAvailable() const override { return document()->isUndoAvailable(); }
    void Undo() override { undo(); }
    void ResetUndo() override { document()->clearUndoRedoStacks(); }
    void SetWrap(bool on) override
    {
        wrap_ = on;
        setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    }
    void SetRefresh(bool on) override { setUpdatesEnabled(on); }

    /* ---- lines ---- */

    LONG LineFromChar(LONG at) override
    {
        const QTextBlock b = document()->findBlock(at);
        if (!wrap_)
            return b.blockNumber();
        LayOutUpTo(b);
        const QTextLine line = b.layout()->lineForTextPosition(at - b.position());
        return b.firstLineNumber() + (line.isValid() ? line.lineNumber() : 0);
    }

    LONG LineCount() override
    {
        if (!wrap_)
            return document()->blockCount();
        LayOutAll();
        return document()->lineCount();
    }

    LONG CharFromLine(LONG line) override
    {
        if (!wrap_) {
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

    LONG FirstChar() override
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

    void ScrollToLine(LONG line) override
    {
        verticalScrollBar()->setValue(line);
        LayOutShown();
    }

    void LayOutShown() override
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

    MleScrollState ScrollState() const override
    {
        const QScrollBar *sb = verticalScrollBar();
        return MleScrollState{sb->value(), sb->maximum(), sb->pageStep()};
    }

    void FlushSoon() override { flushTimer_.start(); }
    void StopFlushTimer() override { flushTimer_.stop(); }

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
        if (source_.focus)
            source_.focus(true);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QPlainTextEdit::focusOutEvent(e);
        if (source_.focus)
            source_.focus(false);
    }

private:
    void Flush()
    {
        if (source_.flush)
            source_.flush(*this);
    }

    /* The document to code page 850. Mostly ASCII, which needs no look-up. */
    static std::string FromDocument(const QString &raw)
    {
        std::string out;
        out.resize(static_cast<size_t>(raw.size()));
        char *p = out.data();
        for (const QChar ch : raw) {
            const char16_t u = ch.unicode();
            if (u < 0x80)
                *p++ = static_cast<char>(u);
            else if (u == kParagraph.unicode())
                *p++ = '\n';
            else
                *p++ = static_cast<char>(cp850::FromUnicode(u, '?'));
        }
        return out;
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
    void LayOutAll() { LayOutUpTo(QTextBlock()); }

    MleFaceSource source_;
    std::uint64_t revision_ = 0;
    bool wrap_ = false;
    QTimer flushTimer_;
};

} // namespace

MleFace *CreateMleFace(HWND hwnd, const CREATESTRUCT &cs, MleFaceSource source,
                       const std::function<void(MleFace &)> &init)
{
    FaceOptions options;
    options.getText = source.getText;
    options.setText = source.setText;
    auto *m = new MleWidget(cs.flStyle, std::move(source));
    if (init)
        init(*m);
    if (!BindFace(hwnd, m, std::move(options))) {
        delete m;
        return nullptr;
    }
    SetFaceRect(hwnd, cs.x, cs.y, cs.cx, cs.cy);
    return m;
}

MleFace *MleFaceOf(HWND hwnd)
{
    return dynamic_cast<MleWidget *>(FaceOf(hwnd));
}

} // namespace pm
