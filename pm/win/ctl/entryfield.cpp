/* Entry fields: one line of text, kept in the widget, at most the text limit long (32 unless
 * EM_SETTEXTLIMIT says otherwise; a longer text is cut, whether typed, pasted or set). */
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/drag_internal.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QVariant>

#include <algorithm>

namespace pm::ctl {
namespace {

constexpr char kChangedProperty[] = "tvredit_changed";

class EntryField : public QLineEdit {
public:
    EntryField(HWND hwnd, QWidget *parent) : QLineEdit(parent), hwnd_(hwnd), drop_(hwnd, this)
    {
        setAcceptDrops(true);
    }

protected:
    void focusInEvent(QFocusEvent *e) override
    {
        QLineEdit::focusInEvent(e);
        NotifyControl(hwnd_, EN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QLineEdit::focusOutEvent(e);
        NotifyControl(hwnd_, EN_KILLFOCUS);
    }
    /* Drops are the window's to take (DM_DRAGOVER, DM_DROP), not the line edit's. */
    void dragEnterEvent(QDragEnterEvent *e) override { drop_.Enter(e); }
    void dragMoveEvent(QDragMoveEvent *e) override { drop_.Move(e); }
    void dragLeaveEvent(QDragLeaveEvent *e) override { drop_.Leave(e); }
    void dropEvent(QDropEvent *e) override { drop_.Drop(e); }

private:
    HWND hwnd_;
    DropTarget drop_;
};

Qt::Alignment AlignmentOf(ULONG style)
{
    switch (style & (ES_CENTER | ES_RIGHT)) {
    case ES_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    case ES_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

void TrackChanges(QLineEdit *edit)
{
    edit->setProperty(kChangedProperty, false);
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit] { edit->setProperty(kChangedProperty, true); });
}

MRESULT LineEditMessage(QLineEdit *edit, ULONG msg, MPARAM mp1, MPARAM, bool *handled)
{
    *handled = true;
    switch (msg) {
    case EM_SETTEXTLIMIT:
        edit->setMaxLength(std::max(0, int(SHORT1FROMMP(mp1))));
        return MRFROMLONG(TRUE);
    case EM_QUERYCHANGED: {
        const bool changed = edit->property(kChangedProperty).toBool();
        edit->setProperty(kChangedProperty, false);
        return MRFROMLONG(changed);
    }
    case EM_SETSEL: {
        const int length = int(edit->text().size());
        const int first = std::min(int(SHORT1FROMMP(mp1)), length);
        const int last = std::min(int(SHORT2FROMMP(mp1)), length);
        if (first == last)
            edit->setCursorPosition(first);
        else
            edit->setSelection(first, last - first); /* the cursor ends at `last` */
        return MRFROMLONG(TRUE);
    }
    case EM_QUERYSEL: {
        if (!edit->hasSelectedText()) {
            const int at = edit->cursorPosition();
            return MRFROM2SHORT(at, at);
        }
        const int first = edit->selectionStart();
        return MRFROM2SHORT(first, first + int(edit->selectedText().size()));
    }
    case EM_QUERYREADONLY:
        return MRFROMLONG(edit->isReadOnly());
    case EM_SETREADONLY: {
        const bool previous = edit->isReadOnly();
        edit->setReadOnly(SHORT1FROMMP(mp1) != 0);
        return MRFROMLONG(previous);
    }
    case EM_CLEAR:
        if (edit->hasSelectedText() && !edit->isReadOnly())
            edit->del();
        return MRFROMLONG(TRUE);
    case EM_CUT:
        if (!edit->isReadOnly())
            edit->cut();
        return MRFROMLONG(TRUE);
    case EM_COPY:
        edit->copy();
        return MRFROMLONG(TRUE);
    case EM_PASTE:
        if (!edit->isReadOnly())
            edit->paste();
        return MRFROMLONG(TRUE);
    default:
        *handled = false;
        return nullptr;
    }
}

MRESULT EXPENTRY EntryFieldWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ThreadMessageScope scope;
    auto *edit = qobject_cast<QLineEdit *>(FaceOf(hwnd));
    switch (msg) {
    case WM_CREATE: {
        const auto &cs = *static_cast<PCREATESTRUCT>(mp2);
        auto *e = new EntryField(hwnd, nullptr);
        e->setMaxLength(kDefaultTextLimit);
        e->setAlignment(AlignmentOf(cs.flStyle));
        e->setFrame((cs.flStyle & ES_MARGIN) != 0);
        e->setReadOnly((cs.flStyle & ES_READONLY) != 0);
        if (cs.flStyle & ES_UNREADABLE)
            e->setEchoMode(QLineEdit::Password);
        e->setText(ToQt(cs.pszText ? cs.pszText : ""));
        TrackChanges(e);
        QObject::connect(e, &QLineEdit::textChanged, e,
                         [hwnd] { NotifyControl(hwnd, EN_CHANGE); });
        AttachWidget(
            hwnd, e, cs, [e] { return FromQt(e->text()); },
            [e](const std::string &text) { e->setText(ToQt(text)); });
        return nullptr;
    }
    case WM_CHAR:
        return ControlChar(hwnd, mp1, mp2);
    default:
        if (edit != nullptr) {
            bool handled = false;
            const MRESULT r = LineEditMessage(edit, msg, mp1, mp2, &handled);
            if (handled)
                return r;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace pm::ctl
