/* Spin buttons: a number between two limits in an entry field, with arrows (the master kind)
 * that step it and go round from one limit to the other.
 *
 * The field may hold what the user typed, in range or not; the value is the last valid
 * number. SPBM_QUERYVALUE tells them apart: TRUE and the number when the field holds a number
 * within the limits, FALSE and the last valid value otherwise. */
#include "pm/win/ctl/ctl_internal.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace pm::ctl {
namespace {

class SpinButton : public QWidget {
public:
    SpinButton(HWND hwnd, ULONG style, QWidget *parent) : QWidget(parent), hwnd_(hwnd), style_(style)
    {
        edit_ = new QLineEdit(this);
        edit_->setMaxLength(kDefaultTextLimit);
        edit_->setReadOnly((style & SPBS_READONLY) != 0);
        edit_->setFrame((style & SPBS_NOBORDER) == 0);
        edit_->setAlignment((style & SPBS_JUSTRIGHT)    ? Qt::AlignRight | Qt::AlignVCenter
                            : (style & SPBS_JUSTCENTER) ? Qt::AlignHCenter | Qt::AlignVCenter
                                                        : Qt::AlignLeft | Qt::AlignVCenter);
        if (style & SPBS_NUMERICONLY)
            edit_->setValidator(new QRegularExpressionValidator(
                QRegularExpression(QStringLiteral("-?[0-9]*")), edit_));
        edit_->installEventFilter(this);
        setFocusProxy(edit_);
        setFocusPolicy(Qt::StrongFocus);

        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(edit_, 1);
        if (style & SPBS_MASTER) {
            auto *arrows = new QVBoxLayout;
            arrows->setContentsMargins(0, 0, 0, 0);
            arrows->setSpacing(0);
            up_ = new QToolButton(this);
            up_->setArrowType(Qt::UpArrow);
            up_->setFocusPolicy(Qt::NoFocus);
            down_ = new QToolButton(this);
            down_->setArrowType(Qt::DownArrow);
            down_->setFocusPolicy(Qt::NoFocus);
            arrows->addWidget(up_);
            arrows->addWidget(down_);
            row->addLayout(arrows);
            connect(up_, &QToolButton::clicked, this, [this] { Arrow(+1); });
            connect(down_, &QToolButton::clicked, this, [this] { Arrow(-1); });
        }
        ShowValue();
        connect(edit_, &QLineEdit::textChanged, this, [this] {
            if (!quiet_)
                NotifyControl(hwnd_, SPBN_CHANGE);
        });
    }

    QLineEdit *Edit() const { return edit_; }
    QToolButton *UpArrow() const { return up_; }
    QToolButton *DownArrow() const { return down_; }

    void SetLimits(LONG upper, LONG lower)
    {
        upper_ = upper;
        lower_ = lower;
        SetValue(value_);
    }
    void Limits(LONG *upper, LONG *lower) const
    {
        if (upper)
            *upper = upper_;
        if (lower)
            *lower = lower_;
    }

    void SetValue(LONG v)
    {
        value_ = std::clamp(v, std::min(lower_, upper_), std::max(lower_, upper_));
        ShowValue();
    }

    /* The number the field holds when it is a valid one. */
    std::optional<LONG> Entered() const
    {
        bool ok = false;
        const qlonglong v = edit_->text().trimmed().toLongLong(&ok);
        if (!ok || v < std::min(lower_, upper_) || v > std::max(lower_, upper_))
            return std::nullopt;
        return static_cast<LONG>(v);
    }

    BOOL Query(PLONG out, USHORT how)
    {
        const std::optional<LONG> entered = Entered();
        if (entered && how != SPBQ_DONOTUPDATE)
            value_ = *entered;
        if (!entered && how == SPBQ_ALWAYSUPDATE)
            ShowValue();
        if (out)
            *out = entered ? *entered : value_;
        return entered ? TRUE : FALSE;
    }

    void Spin(LONG steps)
    {
        /* Step from what the field holds when that is valid, as the user sees it. */
        if (std::optional<LONG> entered = Entered())
            value_ = *entered;
        const int64_t lo = std::min(lower_, upper_), hi = std::max(lower_, upper_);
        const int64_t span = hi - lo + 1;
        int64_t v = (int64_t(value_) - lo + steps) % span;
        if (v < 0)
            v += span;
        value_ = static_cast<LONG>(lo + v);
        ShowValue(true);
    }

protected:
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (obj == edit_ && ev->type() == QEvent::KeyPress && !edit_->isReadOnly()) {
            const int key = static_cast<QKeyEvent *>(ev)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                Arrow(key == Qt::Key_Up ? +1 : -1);
                return true;
            }
        }
        if (obj == edit_ && ev->type() == QEvent::FocusIn)
            NotifyControl(hwnd_, SPBN_SETFOCUS);
        if (obj == edit_ && ev->type() == QEvent::FocusOut)
            NotifyControl(hwnd_, SPBN_KILLFOCUS);
        return false;
    }

private:
    void Arrow(int direction)
    {
        NotifyControl(hwnd_, direction > 0 ? SPBN_UPARROW : SPBN_DOWNARROW);
        Spin(direction);
    }

    void ShowValue(bool notify = false)
    {
        QString text = QString::number(value_);
        if (style_ & SPBS_PADWITHZEROS) {
            const int width = int(QString::number(std::max(std::abs(lower_), std::abs(upper_))).size());
            text = QStringLiteral("%1").arg(value_, width, 10, QLatin1Char('0'));
        }
        if (edit_->text() == text)
            return;
        quiet_ = !notify && !InThreadMessage();
        edit_->setText(text);
        quiet_ = false;
    }

    HWND hwnd_;
    ULONG style_;
    QLineEdit *edit_ = nullptr;
    QToolButton *up_ = nullptr;
    QToolButton *down_ = nullptr;
    LONG lower_ = 0;
    LONG upper_ = 0;
    LONG value_ = 0;
    bool quiet_ = false;
};

} // namespace

MRESULT EXPENTRY SpinButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ThreadMessageScope scope;
    auto *spin = dynamic_cast<SpinButton *>(FaceOf(hwnd));
    switch (msg) {
    case WM_CREATE: {
        const auto &cs = *static_cast<PCREATESTRUCT>(mp2);
        auto *s = new SpinButton(hwnd, cs.flStyle, nullptr);
        AttachWidget(
            hwnd, s, cs, [s] { return FromQt(s->Edit()->text()); },
            [s](const std::string &text) { s->Edit()->setText(ToQt(text)); });
        return nullptr;
    }
    case WM_CHAR:
        return ControlChar(hwnd, mp1, mp2);
    default:
        break;
    }
    if (spin == nullptr)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case SPBM_SETLIMITS:
        spin->SetLimits(static_cast<LONG>(LONGFROMMP(mp1)), static_cast<LONG>(LONGFROMMP(mp2)));
        return MRFROMLONG(TRUE);
    case SPBM_QUERYLIMITS:
        spin->Limits(static_cast<PLONG>(PVOIDFROMMP(mp1)), static_cast<PLONG>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(TRUE);
    case SPBM_SETCURRENTVALUE:
        spin->SetValue(static_cast<LONG>(LONGFROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case SPBM_QUERYVALUE:
        return MRFROMLONG(spin->Query(static_cast<PLONG>(PVOIDFROMMP(mp1)), SHORT2FROMMP(mp2)));
    case SPBM_SPINUP:
        spin->Spin(static_cast<LONG>(LONGFROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case SPBM_SPINDOWN:
        spin->Spin(-static_cast<LONG>(LONGFROMMP(mp1)));
        return MRFROMLONG(TRUE);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace pm::ctl
