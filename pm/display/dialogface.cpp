/* Dialogs drawn by the toolkit: a dialog's face is a plain widget, a dialog window of its own
 * at the top level; its font gives the dialog units. */
#include "pm/display/dialogface.h"

#include "pm/display/controlface.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace pm::ctl {

bool CreateDialogFace(HWND hwnd, const std::string &title, int &avgCharWidth, int &charHeight)
{
    struct Measures {
        int avg = 0, height = 0;
    };
    // Shared with the callback, which holds its own reference, so the measures do not depend on
    // this stack frame while the face is being made.
    auto measures = std::make_shared<Measures>();
    const bool made = CreateFace(
        hwnd,
        [measures, title](QWidget *parentFace) {
            auto *face = new QWidget(parentFace, parentFace ? Qt::Widget : Qt::Dialog);
            face->setWindowTitle(ToQt(title));
            // Measured on the face itself, after it has its parent, because a child widget
            // inherits its parent's font.
            const QFontMetrics fm(face->font());
            *measures = Measures{fm.averageCharWidth(), fm.height()};
            return face;
        },
        FaceOptions{});
    // Both stay 0 if the callback never ran, so check the result before using them.
    avgCharWidth = measures->avg;
    charHeight = measures->height;
    return made;
}

void CreateUnsupportedFace(HWND hwnd, const CREATESTRUCT &cs)
{
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::Box);
    frame->setObjectName(QStringLiteral("unsupported control class"));
    auto *label = new QLabel(frame);
    label->setText(QStringLiteral("(unsupported control class)"));
    label->setAlignment(Qt::AlignCenter);
    auto *layout = new QVBoxLayout(frame);
    layout->addWidget(label);
    // The frame has no parent yet; AttachWidget takes it over, or deletes it together with its
    // label and layout.
    AttachWidget(hwnd, frame, cs, {}, {});
}

bool FaceTakesFocus(HWND h)
{
    const QWidget *w = FaceOf(h);
    // isHidden rather than !isVisible: a control not itself hidden still counts while its dialog
    // is not yet on screen. isEnabled is also false when an ancestor is disabled.
    return w != nullptr && w->isEnabled() && !w->isHidden() && w->focusPolicy() != Qt::NoFocus;
}

bool FaceUsable(HWND h)
{
    const QWidget *w = FaceOf(h);
    return w != nullptr && w->isEnabled() && !w->isHidden();
}

void TabToFace(HWND h)
{
    if (QWidget *w = FaceOf(h))
        w->setFocus(Qt::TabFocusReason);
}

HWND FocusWithinFace(HWND dlg)
{
    const QWidget *face = FaceOf(dlg);
    // focusWidget is the descendant that last took the focus in this face, remembered even while
    // another window is active.
    return face ? WindowOfFace(face->focusWidget()) : NULLHANDLE;
}

void ActivateTopLevelFace(HWND hwnd)
{
    if (QWidget *face = FaceOf(hwnd); face != nullptr && face->isWindow())
        face->activateWindow();
}

} // namespace pm::ctl
