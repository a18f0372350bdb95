/* Entry fields: one line of text, kept in the widget, at most the text limit long (32 unless
 * EM_SETTEXTLIMIT says otherwise; a longer text is cut, whether typed, pasted or set).
 *
 * The window's rectangle is the text's: a dialog gives an entry field the height of one line
 * of its font (8 dialog units) and the text fills it. The border of ES_MARGIN lies around that
 * rectangle, in the parent, as PM draws it: a frame drawn inside would leave the text less
 * than a line and cut its descenders. */
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/drag_internal.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVariant>

#include <algorithm>

namespace pm::ctl {
namespace {

constexpr char kChangedProperty[] = "tvredit_changed";

/* The border of an ES_MARGIN field: a sibling of the field's widget just behind it, as much
 * larger as the margin is, painted as the style paints a line edit's panel in the field's
 * colours and state. The pointer goes through it to the parent. */
class Margin : public QWidget {
public:
    explicit Margin(QLineEdit *field) : field_(field)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

    /* Half an average character on the left and right, where PM keeps the text off the
     * border; the frame and a pixel of air above and below. */
    static QMargins Of(const QLineEdit *field)
    {
        const int frame = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, field);
        const int side = std::max(frame + 1, QFontMetrics(field->font()).averageCharWidth() / 2);
        return QMargins(side, frame + 1, side, frame + 1);
    }

    /* Where the field is, the border is. */
    void Follow()
    {
        if (field_ == nullptr)
            return;
        QWidget *parent = field_->parentWidget();
        if (parentWidget() != parent) {
            setParent(parent);
            if (parent == nullptr)
                return; /* waits hidden for the field to be placed in a parent */
        }
        setGeometry(field_->geometry().marginsAdded(Of(field_)));
        stackUnder(field_);
        setVisible(parent != nullptr && !field_->isHidden());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (field_ == nullptr)
            return;
        QStyleOptionFrame o;
        o.initFrom(field_);
        o.rect = rect();
        o.lineWidth = field_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &o, field_);
        o.midLineWidth = 0;
        o.state |= QStyle::State_Sunken;
        if (field_->isReadOnly())
            o.state |= QStyle::State_ReadOnly;
        QPainter p(this);
        field_->style()->drawPrimitive(QStyle::PE_PanelLineEdit, &o, &p, field_);
    }

private:
    QPointer<QLineEdit> field_;
};

class EntryField : public QLineEdit {
public:
    EntryField(HWND hwnd, bool margin, QWidget *parent)
        : QLineEdit(parent), hwnd_(hwnd), drop_(hwnd, this)
    {
        setAcceptDrops(true);
        /* The widget is the text's rectangle and nothing else. */
        setFrame(false);
        setTextMargins(0, 0, 0, 0);
        if (margin)
            margin_ = new Margin(this);
    }
    ~EntryField() override { delete margin_.data(); }

protected:
    bool event(QEvent *e) override
    {
        /* A deferred delete ends in QObject::event with this field gone. */
        if (e->type() == QEvent::DeferredDelete)
            return QLineEdit::event(e);
        const bool r = QLineEdit::event(e);
        if (margin_ != nullptr) {
            switch (e->type()) {
            case QEvent::ParentChange:
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ShowToParent:
            case QEvent::HideToParent:
            case QEvent::ZOrderChange:
            case QEvent::FontChange:
                margin_->Follow();
                break;
            case QEvent::EnabledChange:
            case QEvent::PaletteChange:
            case QEvent::ReadOnlyChange:
                margin_->update();
                break;
            default:
                break;
            }
        }
        return r;
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QLineEdit::focusInEvent(e);
        if (margin_ != nullptr)
            margin_->update();
        NotifyControl(hwnd_, EN_SETFOCUS);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QLineEdit::focusOutEvent(e);
        if (margin_ != nullptr)
            margin_->update();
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
    QPointer<Margin> margin_;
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
        auto *e = new EntryField(hwnd, (cs.flStyle & ES_MARGIN) != 0, nullptr);
        e->setMaxLength(kDefaultTextLimit);
        e->setAlignment(AlignmentOf(cs.flStyle));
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
