/* Entry fields drawn by the toolkit: a line edit that is the text's rectangle and nothing
 * else (a frame drawn inside would leave the text less than a line and cut its descenders),
 * with the border of ES_MARGIN as a sibling widget just behind it. */
#include "pm/display/entryface.h"

#include "pm/display/controlface.h"
#include "pm/display/droptarget.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace pm::ctl {
namespace {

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
    EntryField(HWND hwnd, bool margin, std::function<void(bool)> focus)
        : drop_(hwnd, this), focus_(std::move(focus))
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
        if (focus_)
            focus_(true);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QLineEdit::focusOutEvent(e);
        if (margin_ != nullptr)
            margin_->update();
        if (focus_)
            focus_(false);
    }
    /* Drops are the window's to take (DM_DRAGOVER, DM_DROP), not the line edit's. */
    void dragEnterEvent(QDragEnterEvent *e) override { drop_.Enter(e); }
    void dragMoveEvent(QDragMoveEvent *e) override { drop_.Move(e); }
    void dragLeaveEvent(QDragLeaveEvent *e) override { drop_.Leave(e); }
    void dropEvent(QDropEvent *e) override { drop_.Drop(e); }

private:
    DropTarget drop_;
    std::function<void(bool)> focus_;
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

QLineEdit *LineOf(HWND hwnd)
{
    QWidget *w = FaceOf(hwnd);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        return edit;
    if (auto *box = qobject_cast<QComboBox *>(w))
        return box->lineEdit();
    return nullptr;
}

} // namespace

void CreateEntryFieldFace(HWND hwnd, const CREATESTRUCT &cs, int limit, EntryFaceHooks hooks)
{
    auto *e = new EntryField(hwnd, (cs.flStyle & ES_MARGIN) != 0, std::move(hooks.focus));
    e->setMaxLength(limit);
    e->setAlignment(AlignmentOf(cs.flStyle));
    e->setReadOnly((cs.flStyle & ES_READONLY) != 0);
    if (cs.flStyle & ES_UNREADABLE)
        e->setEchoMode(QLineEdit::Password);
    e->setText(ToQt(cs.pszText ? cs.pszText : ""));
    QObject::connect(e, &QLineEdit::textChanged, e,
                     [changed = std::move(hooks.changed)](const QString &text) {
                         if (changed)
                             changed(FromQt(text));
                     });
    AttachWidget(
        hwnd, e, cs, [e] { return FromQt(e->text()); },
        [e](const std::string &text) { e->setText(ToQt(text)); });
}

bool HasLineFace(HWND hwnd)
{
    return LineOf(hwnd) != nullptr;
}

void SetLineFaceLimit(HWND hwnd, int limit)
{
    if (QLineEdit *edit = LineOf(hwnd))
        edit->setMaxLength(std::max(0, limit));
}

std::string LineFaceText(HWND hwnd)
{
    const QLineEdit *edit = LineOf(hwnd);
    return edit ? FromQt(edit->text()) : std::string();
}

int LineFaceLength(HWND hwnd)
{
    const QLineEdit *edit = LineOf(hwnd);
    return edit ? int(edit->text().size()) : 0;
}

void SelectInLineFace(HWND hwnd, int first, int last)
{
    QLineEdit *edit = LineOf(hwnd);
    if (edit == nullptr)
        return;
    if (first == last)
        edit->setCursorPosition(first);
    else
        edit->setSelection(first, last - first); /* the cursor ends at `last` */
}

void QueryLineFaceSelection(HWND hwnd, int &first, int &last)
{
    first = last = 0;
    const QLineEdit *edit = LineOf(hwnd);
    if (edit == nullptr)
        return;
    if (!edit->hasSelectedText()) {
        first = last = edit->cursorPosition();
        return;
    }
    first = edit->selectionStart();
    last = first + int(edit->selectedText().size());
}

bool LineFaceReadOnly(HWND hwnd)
{
    const QLineEdit *edit = LineOf(hwnd);
    return edit != nullptr && edit->isReadOnly();
}

void SetLineFaceReadOnly(HWND hwnd, bool readOnly)
{
    if (QLineEdit *edit = LineOf(hwnd))
        edit->setReadOnly(readOnly);
}

void RunLineFaceCommand(HWND hwnd, LineCommand command)
{
    QLineEdit *edit = LineOf(hwnd);
    if (edit == nullptr)
        return;
    switch (command) {
    case LineCommand::Clear:
        if (edit->hasSelectedText() && !edit->isReadOnly())
            edit->del();
        break;
    case LineCommand::Cut:
        if (!edit->isReadOnly())
            edit->cut();
        break;
    case LineCommand::Copy:
        edit->copy();
        break;
    case LineCommand::Paste:
        if (!edit->isReadOnly())
            edit->paste();
        break;
    }
}

} // namespace pm::ctl
