/* Spin buttons drawn by the toolkit: a line edit with two arrow buttons stacked beside it;
 * the Up and Down keys in the field count as the arrows. */
#include "pm/display/spinface.h"

#include "pm/display/controlface.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

namespace pm::ctl {
namespace {

// Joins an editable field and optional arrows into one control that reports what happens but does
// no counting itself. An arrow or key sends only a direction through hooks_, and the new value
// comes back as text through ShowSpinFaceText or the setter given to AttachWidget. Text changes
// and focus changes are reported the same way, and each hook may be left empty. Creation puts in
// the starting text before Follow, so that text is not reported.
class SpinButton : public QWidget {
public:
    SpinButton(ULONG style, int limit, SpinFaceHooks hooks) : hooks_(std::move(hooks))
    {
        edit_ = new QLineEdit(this);
        edit_->setMaxLength(limit);
        edit_->setReadOnly((style & SPBS_READONLY) != 0);
        edit_->setFrame((style & SPBS_NOBORDER) == 0);
        edit_->setAlignment((style & SPBS_JUSTRIGHT)    ? Qt::AlignRight | Qt::AlignVCenter
                            : (style & SPBS_JUSTCENTER) ? Qt::AlignHCenter | Qt::AlignVCenter
                                                        : Qt::AlignLeft | Qt::AlignVCenter);
        // The pattern admits an empty field, a lone minus and numbers such as -12, but not 1-2. It
        // restricts typing only; text set by the program is not checked.
        if (style & SPBS_NUMERICONLY)
            edit_->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("-?[0-9]*")), edit_));
        edit_->installEventFilter(this);
        // The field holds the real focus, so focusing the control puts the cursor there, and focus
        // changes must be watched on the field.
        setFocusProxy(edit_);
        setFocusPolicy(Qt::StrongFocus);

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(edit_, 1);
        // Without this style there are no arrow buttons, and steps come only from the Up and Down
        // keys.
        if (style & SPBS_MASTER) {
            auto *arrows = new QVBoxLayout;
            arrows->setContentsMargins(0, 0, 0, 0);
            arrows->setSpacing(0);
            auto *up = new QToolButton(this);
            up->setArrowType(Qt::UpArrow);
            up->setFocusPolicy(Qt::NoFocus);
            auto *down = new QToolButton(this);
            down->setArrowType(Qt::DownArrow);
            down->setFocusPolicy(Qt::NoFocus);
            arrows->addWidget(up);
            arrows->addWidget(down);
            row->addLayout(arrows);
            connect(up, &QToolButton::clicked, this, [this] { Arrow(+1); });
            connect(down, &QToolButton::clicked, this, [this] { Arrow(-1); });
        }
    }

    /* After the first text is in: the changes from here on are told. */
    void Follow()
    {
        // textChanged covers text set by the program as well as typing.
        connect(edit_, &QLineEdit::textChanged, this, [this] {
            if (hooks_.changed)
                hooks_.changed();
        });
    }

    QLineEdit *Edit() const { return edit_; }

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (obj == edit_ && ev->type() == QEvent::KeyPress && !edit_->isReadOnly()) {
            const int key = static_cast<QKeyEvent *>(ev)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                Arrow(key == Qt::Key_Up ? +1 : -1);
                // The key is consumed so the field does not act on it too. In a read-only field
                // these keys are not intercepted.
                return true;
            }
        }
        if (obj == edit_ && (ev->type() == QEvent::FocusIn || ev->type() == QEvent::FocusOut) &&
            hooks_.focus)
            hooks_.focus(ev->type() == QEvent::FocusIn);
        // Focus events are only observed; the field still needs them for its cursor and selection.
        return false;
    }

private:
    void Arrow(int direction)
    {
        if (hooks_.arrow)
            hooks_.arrow(direction);
    }

    SpinFaceHooks hooks_;
    QLineEdit *edit_ = nullptr;
};

SpinButton *SpinOf(HWND hwnd)
{
    return dynamic_cast<SpinButton *>(FaceOf(hwnd));
}

} // namespace

void CreateSpinButtonFace(HWND hwnd, const CREATESTRUCT &cs, int limit, SpinFaceHooks hooks)
{
    auto *s = new SpinButton(cs.flStyle, limit, std::move(hooks));
    s->Edit()->setText(QStringLiteral("0"));
    s->Follow();
    // Both closures keep the bare widget pointer, so they must not run once the widget is gone.
    AttachWidget(
        hwnd, s, cs, [s] { return FromQt(s->Edit()->text()); },
        [s](const std::string &text) { s->Edit()->setText(ToQt(text)); });
}

std::string SpinFaceText(HWND hwnd)
{
    const SpinButton *s = SpinOf(hwnd);
    // An empty result means either an empty field or a window without a spin button face.
    return s ? FromQt(s->Edit()->text()) : std::string();
}

void ShowSpinFaceText(HWND hwnd, const std::string &text)
{
    if (SpinButton *s = SpinOf(hwnd))
        s->Edit()->setText(ToQt(text));
}

} // namespace pm::ctl
