/* Buttons drawn by the toolkit. A check box's click shows the state its window decides, not
 * the toolkit's next one; the toolkit's own shortcut for the mnemonic mark is dropped, as it
 * would take the key before any window procedure saw it. */
#include "pm/display/buttonface.h"

#include "pm/display/controlface.h"

#include <QCheckBox>
#include <QKeySequence>
#include <QPushButton>
#include <QRadioButton>

namespace pm::ctl {
namespace {

ULONG KindOf(ULONG style)
{
    return style & BS_PRIMARYSTYLES;
}

bool IsThreeState(ULONG kind)
{
    return kind == BS_3STATE || kind == BS_AUTO3STATE;
}

LONG StateOf(const QAbstractButton *b)
{
    if (auto *c = qobject_cast<const QCheckBox *>(b)) {
        switch (c->checkState()) {
        case Qt::Checked:
            return 1;
        case Qt::PartiallyChecked:
            return 2;
        default:
            return 0;
        }
    }
    return b->isChecked() ? 1 : 0;
}

class CheckBox : public QCheckBox {
public:
    CheckBox(bool threeState, std::function<LONG(LONG)> next) : next_(std::move(next))
    {
        setTristate(threeState);
    }

protected:
    void nextCheckState() override
    {
        if (!next_)
            return;
        switch (next_(StateOf(this))) {
        case 1:
            setCheckState(Qt::Checked);
            break;
        case 2:
            setCheckState(Qt::PartiallyChecked);
            break;
        default:
            setCheckState(Qt::Unchecked);
            break;
        }
    }

private:
    std::function<LONG(LONG)> next_;
};

class RadioButton : public QRadioButton {
public:
    explicit RadioButton(bool automatic) : automatic_(automatic) { setAutoExclusive(automatic); }

protected:
    void nextCheckState() override
    {
        if (automatic_)
            QRadioButton::nextCheckState();
    }

private:
    bool automatic_;
};

QAbstractButton *Create(const CREATESTRUCT &cs, ButtonFaceHooks &hooks)
{
    const ULONG kind = KindOf(cs.flStyle);
    QAbstractButton *b;
    switch (kind) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
        b = new CheckBox(IsThreeState(kind), std::move(hooks.nextState));
        break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        b = new RadioButton(kind == BS_AUTORADIOBUTTON);
        break;
    default: {
        auto *push = new QPushButton;
        push->setAutoDefault(false);
        push->setDefault((cs.flStyle & BS_DEFAULT) != 0);
        b = push;
        break;
    }
    }
    b->setFocusPolicy((cs.flStyle & BS_NOPOINTERFOCUS) ? Qt::TabFocus : Qt::StrongFocus);
    QObject::connect(b, &QAbstractButton::clicked, b, [clicked = std::move(hooks.clicked)] {
        if (clicked)
            clicked();
    });
    return b;
}

/* The system font draws the control bytes a button may carry as arrows (the reader's
 * navigation buttons: 0x10 right, 0x11 left, 0x1E up, 0x1F down); the toolkit's fonts show
 * them as boxes, so the widget gets the arrows and gives the bytes back. */
constexpr struct {
    char16_t byte, arrow;
} kArrows[] = {{0x10, 0x25BA}, {0x11, 0x25C4}, {0x1E, 0x25B2}, {0x1F, 0x25BC}};

QString ArrowsToQt(QString text)
{
    for (const auto &a : kArrows)
        text.replace(QChar(a.byte), QChar(a.arrow));
    return text;
}

std::string ArrowsFromQt(QString text)
{
    for (const auto &a : kArrows)
        text.replace(QChar(a.arrow), QChar(a.byte));
    return MnemonicFromQt(text);
}

void ShowText(QAbstractButton *b, std::string_view cp850)
{
    b->setText(ArrowsToQt(MnemonicToQt(cp850)));
    b->setShortcut(QKeySequence());
}

QAbstractButton *ButtonOf(HWND hwnd)
{
    return qobject_cast<QAbstractButton *>(FaceOf(hwnd));
}

} // namespace

void CreateButtonFace(HWND hwnd, const CREATESTRUCT &cs, ButtonFaceHooks hooks)
{
    QAbstractButton *b = Create(cs, hooks);
    ShowText(b, cs.pszText ? cs.pszText : "");
    AttachWidget(
        hwnd, b, cs, [b] { return ArrowsFromQt(b->text()); },
        [b](const std::string &text) { ShowText(b, text); });
}

LONG QueryButtonFaceState(HWND hwnd)
{
    const QAbstractButton *b = ButtonOf(hwnd);
    return b ? StateOf(b) : 0;
}

void ShowButtonFaceState(HWND hwnd, LONG state)
{
    QAbstractButton *b = ButtonOf(hwnd);
    if (auto *c = qobject_cast<QCheckBox *>(b))
        c->setCheckState(state == 2 && c->isTristate() ? Qt::PartiallyChecked
                         : state                        ? Qt::Checked
                                                        : Qt::Unchecked);
    else if (b != nullptr && b->isCheckable())
        b->setChecked(state != 0);
}

bool ClickButtonFace(HWND hwnd)
{
    QAbstractButton *b = ButtonOf(hwnd);
    if (b == nullptr || !b->isEnabled())
        return false;
    b->click();
    return true;
}

void ShowButtonFaceDefault(HWND hwnd, bool on)
{
    if (auto *push = qobject_cast<QPushButton *>(ButtonOf(hwnd)))
        push->setDefault(on);
}

} // namespace pm::ctl
