/* Static controls drawn by the toolkit: a label (one that paints its mnemonic as the style
 * paints a button's, for DT_MNEMONIC), a group box or a box frame. The window's text is kept
 * on the widget as it was set, so a query answers it byte for byte. */
#include "pm/display/staticface.h"

#include "pm/display/controlface.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVariant>

namespace pm::ctl {
namespace {

constexpr char kTextProperty[] = "tvredit_text";
constexpr ULONG kStaticKind = 0x000F;

Qt::Alignment AlignmentOf(ULONG style)
{
    Qt::Alignment a;
    switch (style & (DT_CENTER | DT_RIGHT)) {
    case DT_CENTER:
        a |= Qt::AlignHCenter;
        break;
    case DT_RIGHT:
        a |= Qt::AlignRight;
        break;
    default:
        a |= Qt::AlignLeft;
        break;
    }
    switch (style & (DT_VCENTER | DT_BOTTOM)) {
    case DT_VCENTER:
        a |= Qt::AlignVCenter;
        break;
    case DT_BOTTOM:
        a |= Qt::AlignBottom;
        break;
    default:
        a |= Qt::AlignTop;
        break;
    }
    return a;
}

/* A text that shows its mnemonic the way the style shows a button's, without taking the
 * key for itself: the dialog decides what a mnemonic does. The label holds its text with the
 * toolkit's mark ('&'). */
class MnemonicLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        int flags = int(alignment()) | Qt::TextShowMnemonic;
        if (wordWrap())
            flags |= Qt::TextWordWrap;
        if (!style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, this))
            flags |= Qt::TextHideMnemonic;
        style()->drawItemText(&p, contentsRect(), flags, palette(), isEnabled(), text(),
                              foregroundRole());
    }
};

void ShowText(QWidget *w, const std::string &text, ULONG style)
{
    w->setProperty(kTextProperty, QByteArray(text.data(), static_cast<int>(text.size())));
    const bool mnemonic = (style & DT_MNEMONIC) != 0;
    if (auto *label = qobject_cast<QLabel *>(w))
        label->setText(mnemonic ? MnemonicToQt(text) : ToQt(text));
    else if (auto *box = qobject_cast<QGroupBox *>(w))
        box->setTitle(mnemonic ? WithoutMnemonic(text) : ToQt(text));
}

QWidget *Create(const CREATESTRUCT &cs)
{
    QWidget *parent = nullptr; /* the binding gives it its parent's face */
    switch (cs.flStyle & kStaticKind) {
    case SS_TEXT: {
        auto *label = (cs.flStyle & DT_MNEMONIC) ? new MnemonicLabel(parent) : new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(AlignmentOf(cs.flStyle));
        label->setWordWrap((cs.flStyle & DT_WORDBREAK) != 0);
        return label;
    }
    case SS_GROUPBOX:
        return new QGroupBox(parent);
    default: {
        auto *frame = new QFrame(parent);
        frame->setFrameShape(QFrame::Box);
        return frame;
    }
    }
}

} // namespace

void CreateStaticFace(HWND hwnd, const CREATESTRUCT &cs)
{
    QWidget *w = Create(cs);
    w->setFocusPolicy(Qt::NoFocus);
    const ULONG style = cs.flStyle;
    ShowText(w, cs.pszText ? cs.pszText : "", style);
    AttachWidget(
        hwnd, w, cs,
        [w] {
            const QByteArray text = w->property(kTextProperty).toByteArray();
            return std::string(text.constData(), size_t(text.size()));
        },
        [w, style](const std::string &text) { ShowText(w, text, style); });
}

} // namespace pm::ctl
