/* Buttons: push buttons, check boxes (two- and three-state) and radio buttons.
 *
 * A push button tells its owner with WM_COMMAND (CMDSRC_PUSHBUTTON), the others with
 * WM_CONTROL BN_CLICKED. Only the automatic kinds change their own state when clicked; the
 * others leave it to their owner. The state is the widget's: 0 unchecked, 1 checked,
 * 2 indeterminate (three-state kinds only).
 *
 * A button's '~' marks its mnemonic, shown underlined. The dialog runs mnemonics from the
 * WM_CHAR of the control that has the focus, so the toolkit's own shortcut for the mark is
 * dropped: it would take the key before any window procedure saw it, and before a static
 * text with the same mnemonic could have its turn. */
#include "pm/win/ctl/ctl_internal.h"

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

/* A check box whose click follows its PM kind rather than the toolkit's rule. */
class CheckBox : public QCheckBox {
public:
    CheckBox(ULONG kind, QWidget *parent) : QCheckBox(parent), kind_(kind)
    {
        setTristate(IsThreeState(kind));
    }

protected:
    void nextCheckState() override
    {
        switch (kind_) {
        case BS_AUTOCHECKBOX:
            setCheckState(checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
            break;
        case BS_AUTO3STATE:
            setCheckState(checkState() == Qt::Unchecked  ? Qt::Checked
                          : checkState() == Qt::Checked ? Qt::PartiallyChecked
                                                        : Qt::Unchecked);
            break;
        default:
            break; /* the owner decides */
        }
    }

private:
    ULONG kind_;
};

class RadioButton : public QRadioButton {
public:
    RadioButton(ULONG kind, QWidget *parent) : QRadioButton(parent), kind_(kind)
    {
        setAutoExclusive(kind == BS_AUTORADIOBUTTON);
    }

protected:
    void nextCheckState() override
    {
        if (kind_ == BS_AUTORADIOBUTTON)
            QRadioButton::nextCheckState();
    }

private:
    ULONG kind_;
};

QAbstractButton *Create(HWND hwnd, const CREATESTRUCT &cs)
{
    QWidget *parent = nullptr; /* the binding gives it its parent's face */
    const ULONG kind = KindOf(cs.flStyle);
    QAbstractButton *b;
    switch (kind) {
    case BS_CHECKBOX:
    case BS_AUTOCHECKBOX:
    case BS_3STATE:
    case BS_AUTO3STATE:
        b = new CheckBox(kind, parent);
        break;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON:
        b = new RadioButton(kind, parent);
        break;
    default: {
        auto *push = new QPushButton(parent);
        push->setAutoDefault(false);
        push->setDefault((cs.flStyle & BS_DEFAULT) != 0);
        b = push;
        break;
    }
    }
    b->setFocusPolicy((cs.flStyle & BS_NOPOINTERFOCUS) ? Qt::TabFocus : Qt::StrongFocus);
    QObject::connect(b, &QAbstractButton::clicked, b, [hwnd, kind] {
        if (kind == BS_PUSHBUTTON || kind > BS_AUTO3STATE)
            CommandToOwner(hwnd, CMDSRC_PUSHBUTTON, false);
        else
            NotifyControl(hwnd, BN_CLICKED);
    });
    return b;
}

void ShowText(QAbstractButton *b, std::string_view cp850)
{
    b->setText(MnemonicToQt(cp850));
    b->setShortcut(QKeySequence());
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

void SetState(QAbstractButton *b, ULONG kind, ULONG state)
{
    if (auto *c = qobject_cast<QCheckBox *>(b)) {
        if (state == 2 && IsThreeState(kind))
            c->setCheckState(Qt::PartiallyChecked);
        else
            c->setCheckState(state ? Qt::Checked : Qt::Unchecked);
    } else if (b->isCheckable()) {
        b->setChecked(state != 0);
    }
}

} // namespace

MRESULT EXPENTRY ButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ThreadMessageScope scope;
    auto *b = qobject_cast<QAbstractButton *>(FaceOf(hwnd));
    const ULONG style = WinQueryWindowULong(hwnd, QWL_STYLE);
    switch (msg) {
    case WM_CREATE: {
        const auto &cs = *static_cast<PCREATESTRUCT>(mp2);
        QAbstractButton *nb = Create(hwnd, cs);
        ShowText(nb, cs.pszText ? cs.pszText : "");
        AttachWidget(
            hwnd, nb, cs, [nb] { return MnemonicFromQt(nb->text()); },
            [nb](const std::string &text) { ShowText(nb, text); });
        return nullptr;
    }
    case WM_CHAR:
        return ControlChar(hwnd, mp1, mp2);
    case BM_QUERYCHECK:
        return b ? MRFROMLONG(StateOf(b)) : nullptr;
    case BM_SETCHECK: {
        if (b == nullptr)
            return nullptr;
        const LONG previous = StateOf(b);
        SetState(b, KindOf(style), SHORT1FROMMP(mp1));
        return MRFROMLONG(previous);
    }
    case BM_CLICK:
        /* mp1 TRUE would be the release alone: nothing to do. */
        if (b != nullptr && !SHORT1FROMMP(mp1) && b->isEnabled())
            b->click();
        return nullptr;
    case BM_SETDEFAULT: {
        const bool on = SHORT1FROMMP(mp1) != 0;
        WinSetWindowULong(hwnd, QWL_STYLE, on ? (style | BS_DEFAULT) : (style & ~BS_DEFAULT));
        if (auto *push = qobject_cast<QPushButton *>(b))
            push->setDefault(on);
        return MRFROMLONG(TRUE);
    }
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace pm::ctl
