/* The value set: a grid of items of which one is selected, drawn by its own widget.
 *
 * The items live in the widget, on the display thread, like the text of a text control; the
 * control's messages reach them there. What the user does with the mouse and the keys is
 * handled in the widget's own event handlers, after the procedure chain has seen the input,
 * so the notifications it raises are posted; the same handlers reached from a message of a
 * thread (a WM_CHAR the program sends) send them. */
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/pmvs.h"
#include "pm/win/pointer_internal.h"

#include <QFocusEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace pm {
namespace {

constexpr ULONG kWindowData = 4; /* QWL_USER, as every control has */
constexpr int kDefaultSpacing = 2;
constexpr int kBorderWidth = 2;
constexpr ULONG kTypeBits = VIA_BITMAP | VIA_ICON | VIA_TEXT | VIA_RGB | VIA_COLORINDEX |
                            VIA_OWNERDRAW;

struct Item {
    ULONG attr = 0;
    uintptr_t value = 0; /* HPOINTER, RGB or colour index */
    std::string text;    /* a text item's own copy, code page 850 */
};

ULONG TypeOfStyle(ULONG style)
{
    if (style & VS_ICON)
        return VIA_ICON;
    if (style & VS_BITMAP)
        return VIA_BITMAP;
    if (style & VS_TEXT)
        return VIA_TEXT;
    if (style & VS_RGB)
        return VIA_RGB;
    if (style & VS_COLORINDEX)
        return VIA_COLORINDEX;
    return VIA_ICON;
}

class ValueSet : public QWidget {
public:
    ValueSet(HWND hwnd, ULONG style, int rows, int columns)
        : hwnd_(hwnd), style_(style), rows_(std::max(rows, 1)), columns_(std::max(columns, 1)),
          items_(static_cast<size_t>(rows_ * columns_))
    {
        for (Item &it : items_)
            it.attr = TypeOfStyle(style);
        setFocusPolicy(Qt::StrongFocus);
    }

    bool Valid(int row, int col) const
    {
        return row >= 1 && row <= rows_ && col >= 1 && col <= columns_;
    }
    Item &At(int row, int col) { return items_[static_cast<size_t>((row - 1) * columns_ + col - 1)]; }

    bool SetItem(int row, int col, uintptr_t value)
    {
        if (!Valid(row, col))
            return false;
        Item &it = At(row, col);
        if (it.attr & VIA_TEXT) {
            const char *text = reinterpret_cast<const char *>(value);
            it.text = text ? text : "";
            it.value = text ? reinterpret_cast<uintptr_t>(it.text.c_str()) : 0;
        } else {
            it.value = value;
        }
        update();
        return true;
    }

    bool SetAttr(int row, int col, ULONG attr, bool on)
    {
        if (!Valid(row, col))
            return false;
        Item &it = At(row, col);
        const ULONG type = attr & kTypeBits;
        if (type != 0 && on) {
            /* A new kind of item: what it held means nothing as the new kind. */
            if ((it.attr & kTypeBits) != type) {
                it.value = 0;
                it.text.clear();
            }
            it.attr = (it.attr & ~kTypeBits) | type;
        }
        const ULONG flags = attr & ~kTypeBits;
        it.attr = on ? (it.attr | flags) : (it.attr & ~flags);
        update();
        return true;
    }

    /* The selection by message or by the user; VN_SELECT when it moved. */
    bool Select(int row, int col)
    {
        if (!Valid(row, col))
            return false;
        cursorRow_ = row;
        cursorCol_ = col;
        if (row != selRow_ || col != selCol_) {
            selRow_ = row;
            selCol_ = col;
            update();
            Notify(VN_SELECT, MPFROM2SHORT(row, col));
        } else {
            update();
        }
        return true;
    }
    MRESULT Selected() const
    {
        return selRow_ ? MRFROM2SHORT(selRow_, selCol_) : nullptr;
    }

    void SetMetric(ULONG which, int cx, int cy)
    {
        if (which == VMA_ITEMSPACING)
            spacing_ = QSize(std::max(cx, 0), std::max(cy, 0));
        else if (which == VMA_ITEMSIZE)
            itemSize_ = QSize(std::max(cx, 0), std::max(cy, 0));
        update();
    }
    MRESULT Metric(ULONG which) const
    {
        if (which == VMA_ITEMSPACING)
            return MRFROM2SHORT(spacing_.width(), spacing_.height());
        const QRect r = CellRect(1, 1);
        return MRFROM2SHORT(r.width(), r.height());
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().window());
        if (style_ & VS_BORDER) {
            p.setPen(QPen(palette().windowText().color(), 1));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
        for (int r = 1; r <= rows_; ++r)
            for (int c = 1; c <= columns_; ++c)
                PaintItem(p, r, c);
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        int r, c;
        if (Hit(e->position().toPoint(), r, c) && Enabled(r, c))
            Select(r, c);
    }

    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        int r, c;
        if (Hit(e->position().toPoint(), r, c) && Enabled(r, c)) {
            Select(r, c);
            Notify(VN_ENTER, MPFROM2SHORT(r, c));
        }
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        int r = cursorRow_ ? cursorRow_ : 1, c = cursorCol_ ? cursorCol_ : 1;
        switch (e->key()) {
        case Qt::Key_Left: c = std::max(c - 1, 1); break;
        case Qt::Key_Right: c = std::min(c + 1, columns_); break;
        case Qt::Key_Up: r = std::max(r - 1, 1); break;
        case Qt::Key_Down: r = std::min(r + 1, rows_); break;
        case Qt::Key_Home: c = 1; break;
        case Qt::Key_End: c = columns_; break;
        case Qt::Key_Space:
            if (Enabled(r, c))
                Select(r, c);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (Enabled(r, c)) {
                Select(r, c);
                Notify(VN_ENTER, MPFROM2SHORT(r, c));
            }
            return;
        default:
            QWidget::keyPressEvent(e);
            return;
        }
        /* The cursor goes where the user points; only an enabled item takes the selection. */
        cursorRow_ = r;
        cursorCol_ = c;
        if (Enabled(r, c))
            Select(r, c);
        update();
    }

    void focusInEvent(QFocusEvent *e) override
    {
        QWidget::focusInEvent(e);
        NotifyOwner(hwnd_, WM_CONTROL, MPFROM2SHORT(Id(), VN_SETFOCUS), MPFROMHWND(hwnd_),
                    !ctl::InThreadMessage());
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QWidget::focusOutEvent(e);
        NotifyOwner(hwnd_, WM_CONTROL, MPFROM2SHORT(Id(), VN_KILLFOCUS), MPFROMHWND(hwnd_),
                    !ctl::InThreadMessage());
    }

private:
    USHORT Id() const { return WinQueryWindowUShort(hwnd_, QWS_ID); }

    void Notify(USHORT code, MPARAM mp2)
    {
        NotifyOwner(hwnd_, WM_CONTROL, MPFROM2SHORT(Id(), code), mp2, !ctl::InThreadMessage());
    }

    bool Enabled(int r, int c) { return Valid(r, c) && !(At(r, c).attr & VIA_DISABLED); }

    /* Points between items belong to the nearest one: the grid is cut in equal parts. */
    bool Hit(QPoint pt, int &r, int &c) const
    {
        if (!rect().contains(pt) || width() <= 0 || height() <= 0)
            return false;
        c = pt.x() * columns_ / width() + 1;
        r = pt.y() * rows_ / height() + 1;
        if (style_ & VS_RIGHTTOLEFT)
            c = columns_ + 1 - c;
        return Valid(r, c);
    }

    QRect CellRect(int r, int c) const
    {
        const int b = (style_ & VS_BORDER) ? kBorderWidth : 0;
        const int sx = spacing_.width(), sy = spacing_.height();
        const int cw = std::max((width() - 2 * b - (columns_ + 1) * sx) / columns_, 1);
        const int ch = std::max((height() - 2 * b - (rows_ + 1) * sy) / rows_, 1);
        const int col = (style_ & VS_RIGHTTOLEFT) ? columns_ + 1 - c : c;
        return QRect(b + sx + (col - 1) * (cw + sx), b + sy + (r - 1) * (ch + sy), cw, ch);
    }

    void PaintItem(QPainter &p, int r, int c)
    {
        const Item &it = At(r, c);
        const QRect cell = CellRect(r, c);
        const bool disabled = (it.attr & VIA_DISABLED) != 0;
        const ULONG type = it.attr & kTypeBits;
        if (type == VIA_ICON || type == VIA_BITMAP) {
            if (it.value != 0) {
                const int side = std::min(cell.width(), cell.height()) - 4;
                QSize size(side, side);
                if (!itemSize_.isEmpty())
                    size = size.boundedTo(itemSize_);
                const QRect place(cell.center() - QPoint(size.width() / 2, size.height() / 2),
                                  size);
                IconOf(static_cast<HPOINTER>(it.value))
                    .paint(&p, place, Qt::AlignCenter,
                           disabled ? QIcon::Disabled : QIcon::Normal);
            }
        } else if (type == VIA_TEXT) {
            p.setPen(palette().color(disabled ? QPalette::Disabled : QPalette::Active,
                                     QPalette::WindowText));
            p.drawText(cell, Qt::AlignCenter, ctl::WithoutMnemonic(it.text));
        } else if (type == VIA_RGB || type == VIA_COLORINDEX) {
            const ULONG rgb = type == VIA_RGB ? static_cast<ULONG>(it.value)
                                              : RgbOfIndex(hwnd_, static_cast<LONG>(it.value));
            p.fillRect(cell.adjusted(2, 2, -2, -2), QColor::fromRgb(rgb & 0xFFFFFF));
        }
        if (style_ & VS_ITEMBORDER) {
            p.setPen(QPen(palette().mid().color(), 1));
            p.drawRect(cell.adjusted(0, 0, -1, -1));
        }
        if (r == selRow_ && c == selCol_) {
            p.setPen(QPen(palette().highlight().color(), 2));
            p.drawRect(cell.adjusted(1, 1, -1, -1));
        }
        if (hasFocus() && r == cursorRow_ && c == cursorCol_) {
            QPen dotted(palette().windowText().color(), 1, Qt::DotLine);
            p.setPen(dotted);
            p.drawRect(cell.adjusted(3, 3, -4, -4));
        }
    }

    HWND hwnd_;
    ULONG style_;
    int rows_, columns_;
    std::vector<Item> items_;
    int selRow_ = 0, selCol_ = 0;
    int cursorRow_ = 0, cursorCol_ = 0;
    QSize spacing_{kDefaultSpacing, kDefaultSpacing};
    QSize itemSize_;
};

int Row(MPARAM mp1)
{
    return static_cast<SHORT>(SHORT1FROMMP(mp1));
}
int Column(MPARAM mp1)
{
    return static_cast<SHORT>(SHORT2FROMMP(mp1));
}

MRESULT EXPENTRY ValueSetWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ctl::ThreadMessageScope scope;
    auto *vs = dynamic_cast<ValueSet *>(FaceOf(hwnd));
    switch (msg) {
    case WM_CREATE: {
        const auto &cs = *static_cast<PCREATESTRUCT>(mp2);
        int rows = 1, columns = 1;
        if (const auto *cd = static_cast<const VSCDATA *>(cs.pCtlData);
            cd != nullptr && cd->cbSize >= sizeof(VSCDATA)) {
            rows = cd->usRowCount;
            columns = cd->usColumnCount;
        }
        auto *w = new ValueSet(hwnd, cs.flStyle, rows, columns);
        ctl::AttachWidget(hwnd, w, cs, {}, {});
        return nullptr;
    }
    case WM_CHAR: {
        /* The grid's own keys go to the widget; Tab and the dialog's keys do not. */
        const USHORT fs = SHORT1FROMMP(mp1);
        const USHORT vk = (fs & KC_VIRTUALKEY) ? SHORT2FROMMP(mp2) : 0;
        const bool own = vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN ||
                         vk == VK_HOME || vk == VK_END || vk == VK_SPACE || vk == VK_ENTER ||
                         vk == VK_NEWLINE;
        return own ? WidgetCharDefault(hwnd, mp1, mp2) : ctl::ControlChar(hwnd, mp1, mp2);
    }
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK:
        return nullptr; /* the widget takes the click */
    default:
        break;
    }
    if (vs == nullptr)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case VM_SETITEM:
        return MRFROMLONG(vs->SetItem(Row(mp1), Column(mp1), reinterpret_cast<uintptr_t>(mp2)));
    case VM_QUERYITEM:
        if (!vs->Valid(Row(mp1), Column(mp1)))
            return nullptr;
        return reinterpret_cast<MRESULT>(vs->At(Row(mp1), Column(mp1)).value);
    case VM_SETITEMATTR:
        return MRFROMLONG(
            vs->SetAttr(Row(mp1), Column(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2) != 0));
    case VM_QUERYITEMATTR:
        if (!vs->Valid(Row(mp1), Column(mp1)))
            return nullptr;
        return MRFROMLONG(vs->At(Row(mp1), Column(mp1)).attr);
    case VM_SELECTITEM:
        return MRFROMLONG(vs->Select(Row(mp1), Column(mp1)));
    case VM_QUERYSELECTEDITEM:
        return vs->Selected();
    case VM_SETMETRICS:
        vs->SetMetric(LONGFROMMP(mp1), SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
        return MRFROMLONG(TRUE);
    case VM_QUERYMETRICS:
        return vs->Metric(LONGFROMMP(mp1));
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

/* Registers the value set's class once, as one whose windows live on the display thread;
 * the layer's control registration calls it. Any thread. */
void RegisterValueSetClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WinRegisterClass(NULLHANDLE, WC_VALUESET, ValueSetWndProc, 0, kWindowData);
        SetClassOnDisplay(WC_VALUESET);
    });
}

} // namespace pm
