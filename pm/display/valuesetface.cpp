/* The value set's widget: paints what the core describes, and turns the mouse, the keys and
 * the focus into the core's calls. */
#include "pm/display/valuesetface.h"

#include "pm/display/pictures.h"
#include "pm/display/widgetwin.h"
#include "pm/win/cp850.h"
#include "pm/win/pmvs.h"

#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace pm {
namespace {

// Keeps no copy of the items or the selection: each paint asks source_.look again, so a change in
// the core shows only after update().
class ValueSetWidget : public QWidget {
public:
    explicit ValueSetWidget(ValueSetFaceSource source) : source_(std::move(source))
    {
        // Lets the widget take the focus by Tab or click; without it the keys and the dotted
        // cursor would never come into play.
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        ValueSetLook look;
        if (source_.look)
            source_.look(width(), height(), look);
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        if (look.border) {
            p.setPen(QPen(palette().windowText().color(), 1));
            // A one-pixel outline reaches one pixel past its rectangle's size, hence the -1: at
            // width 100 it covers columns 0 to 99.
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
        for (const ValueSetCellLook &c : look.cells)
            PaintCell(p, look, c);
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton && source_.click) {
            const QPoint pt = e->position().toPoint();
            source_.click(pt.x(), pt.y(), width(), height(), false);
        }
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        // The toolkit delivers the first press as an ordinary one, so a double click calls click
        // with false, then with true.
        if (e->button() == Qt::LeftButton && source_.click) {
            const QPoint pt = e->position().toPoint();
            source_.click(pt.x(), pt.y(), width(), height(), true);
        }
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        ValueSetKey k;
        switch (e->key()) {
        case Qt::Key_Left: k = ValueSetKey::Left; break;
        case Qt::Key_Right: k = ValueSetKey::Right; break;
        case Qt::Key_Up: k = ValueSetKey::Up; break;
        case Qt::Key_Down: k = ValueSetKey::Down; break;
        case Qt::Key_Home: k = ValueSetKey::Home; break;
        case Qt::Key_End: k = ValueSetKey::End; break;
        case Qt::Key_Space: k = ValueSetKey::Space; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: k = ValueSetKey::Enter; break;
        default:
            // The base class leaves the key unaccepted, so it can go on to the parent widget.
            QWidget::keyPressEvent(e);
            return;
        }
        if (source_.key)
            source_.key(k);
        update();
    }

    void focusInEvent(QFocusEvent *e) override
    {
        // The base class also schedules a repaint, which makes the dotted cursor appear here and
        // vanish in focusOutEvent.
        QWidget::focusInEvent(e);
        if (source_.focus)
            source_.focus(true);
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QWidget::focusOutEvent(e);
        if (source_.focus)
            source_.focus(false);
    }

private:
    // The order matters: contents first, then the frames over them, so a selection frame covers
    // the item border.
    void PaintCell(QPainter &p, const ValueSetLook &look, const ValueSetCellLook &c)
    {
        const QRect cell(c.x, c.y, c.cx, c.cy);
        if (c.type == VIA_ICON || c.type == VIA_BITMAP) {
            if (c.icon != NULLHANDLE) {
                // A 40 by 30 cell gives a side of 26; a limit of 16 by 16 cuts that to 16. A limit
                // with either side 0 is ignored.
                const int side = std::min(cell.width(), cell.height()) - 4;
                QSize size(side, side);
                const QSize limit(look.itemCx, look.itemCy);
                if (!limit.isEmpty())
                    size = size.boundedTo(limit);
                const QRect place(cell.center() - QPoint(size.width() / 2, size.height() / 2),
                                  size);
                IconOf(c.icon).paint(&p, place, Qt::AlignCenter,
                                     c.disabled ? QIcon::Disabled : QIcon::Normal);
            }
        } else if (c.type == VIA_TEXT) {
            p.setPen(palette().color(c.disabled ? QPalette::Disabled : QPalette::Active,
                                     QPalette::WindowText));
            p.drawText(cell, Qt::AlignCenter, QString::fromStdString(cp850::ToUtf8(c.text)));
        } else if (c.type == VIA_RGB || c.type == VIA_COLORINDEX) {
            // Both colour types draw from rgb, so the source must already have turned an index
            // into a colour. The mask drops the top byte.
            p.fillRect(cell.adjusted(2, 2, -2, -2), QColor::fromRgb(c.rgb & 0xFFFFFF));
        }
        if (look.itemBorder) {
            p.setPen(QPen(palette().mid().color(), 1));
            p.drawRect(cell.adjusted(0, 0, -1, -1));
        }
        if (c.selected) {
            p.setPen(QPen(palette().highlight().color(), 2));
            // The two-pixel pen straddles its line, so in a 40-wide cell it fills columns 0-1 and
            // 38-39 and stays inside the cell.
            p.drawRect(cell.adjusted(1, 1, -1, -1));
        }
        if (c.cursor && hasFocus()) {
            p.setPen(QPen(palette().windowText().color(), 1, Qt::DotLine));
            // In the same cell the dots run along columns 3 and 36, clear of the selection frame.
            p.drawRect(cell.adjusted(3, 3, -4, -4));
        }
    }

    ValueSetFaceSource source_;
};

} // namespace

bool CreateValueSetFace(HWND hwnd, const CREATESTRUCT &cs, ValueSetFaceSource source)
{
    auto *w = new ValueSetWidget(std::move(source));
    // A refused binding has not taken the widget, so it is deleted here; once bound, unbinding
    // disposes of it.
    if (!BindFace(hwnd, w, FaceOptions{})) {
        delete w;
        return false;
    }
    // Must follow BindFace, as SetFaceRect does nothing without a binding. It also raises WM_MOVE
    // and WM_SIZE if the rectangle changes.
    SetFaceRect(hwnd, cs.x, cs.y, cs.cx, cs.cy);
    return true;
}

void RepaintValueSetFace(HWND hwnd)
{
    if (QWidget *w = FaceOf(hwnd))
        w->update();
}

} // namespace pm
