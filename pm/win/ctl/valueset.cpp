/* The value set: a grid of items of which one is selected.
 *
 * The items, the selection, the cursor and the grid's geometry are the control's own, kept
 * here on the display thread like the text of a text control; its face
 * (pm/display/valuesetface.h) draws what it is told and hands back the user's clicks and
 * keys. Those arrive after the procedure chain has seen the input, so the notifications they
 * raise are posted; the same keys reached from a message of a thread (a WM_CHAR the program
 * sends) send them. */
#include "pm/display/valuesetface.h"
#include "pm/win/ctl/ctl_internal.h"
#include "pm/win/pmvs.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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

std::string WithoutMnemonic(const std::string &cp850)
{
    std::string out;
    for (size_t i = 0; i < cp850.size(); ++i)
        if (cp850[i] != '~' || i + 1 >= cp850.size())
            out += cp850[i];
    return out;
}

struct Rect {
    LONG x = 0, y = 0, cx = 0, cy = 0; /* from the top left */
};

class ValueSet {
public:
    ValueSet(HWND hwnd, ULONG style, int rows, int columns)
        : hwnd_(hwnd), style_(style), rows_(std::max(rows, 1)), columns_(std::max(columns, 1)),
          items_(static_cast<size_t>(rows_ * columns_))
    {
        for (Item &it : items_)
            it.attr = TypeOfStyle(style);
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
        Repaint();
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
        Repaint();
        return true;
    }

    /* The selection by message or by the user; VN_SELECT when it moved. */
    bool Select(int row, int col)
    {
        if (!Valid(row, col))
            return false;
        cursorRow_ = row;
        cursorCol_ = col;
        Repaint();
        if (row != selRow_ || col != selCol_) {
            selRow_ = row;
            selCol_ = col;
            Notify(VN_SELECT, MPFROM2SHORT(row, col));
        }
        return true;
    }
    MRESULT Selected() const
    {
        return selRow_ ? MRFROM2SHORT(selRow_, selCol_) : nullptr;
    }

    void SetMetric(ULONG which, int cx, int cy)
    {
        if (which == VMA_ITEMSPACING) {
            spacingX_ = std::max(cx, 0);
            spacingY_ = std::max(cy, 0);
        } else if (which == VMA_ITEMSIZE) {
            itemCx_ = std::max(cx, 0);
            itemCy_ = std::max(cy, 0);
        }
        Repaint();
    }
    MRESULT Metric(ULONG which) const
    {
        if (which == VMA_ITEMSPACING)
            return MRFROM2SHORT(spacingX_, spacingY_);
        LONG x = 0, y = 0, cx = 0, cy = 0;
        QueryFaceRect(hwnd_, x, y, cx, cy);
        const Rect r = CellRect(1, 1, cx, cy);
        return MRFROM2SHORT(r.cx, r.cy);
    }

    /* ---- what the face shows and what the user does on it ---- */

    void Look(LONG cx, LONG cy, ValueSetLook &look)
    {
        look.border = (style_ & VS_BORDER) != 0;
        look.itemBorder = (style_ & VS_ITEMBORDER) != 0;
        look.itemCx = itemCx_;
        look.itemCy = itemCy_;
        look.cells.reserve(items_.size());
        for (int r = 1; r <= rows_; ++r)
            for (int c = 1; c <= columns_; ++c) {
                const Item &it = At(r, c);
                const Rect place = CellRect(r, c, cx, cy);
                ValueSetCellLook cell;
                cell.x = place.x;
                cell.y = place.y;
                cell.cx = place.cx;
                cell.cy = place.cy;
                cell.type = it.attr & kTypeBits;
                cell.disabled = (it.attr & VIA_DISABLED) != 0;
                if (cell.type == VIA_ICON || cell.type == VIA_BITMAP)
                    cell.icon = static_cast<HPOINTER>(it.value);
                else if (cell.type == VIA_TEXT)
                    cell.text = WithoutMnemonic(it.text);
                else if (cell.type == VIA_RGB)
                    cell.rgb = static_cast<ULONG>(it.value);
                else if (cell.type == VIA_COLORINDEX)
                    cell.rgb = RgbOfIndex(hwnd_, static_cast<LONG>(it.value));
                cell.selected = r == selRow_ && c == selCol_;
                cell.cursor = r == cursorRow_ && c == cursorCol_;
                look.cells.push_back(std::move(cell));
            }
    }

    void Click(LONG x, LONG y, LONG cx, LONG cy, bool twice)
    {
        int r, c;
        if (!Hit(x, y, cx, cy, r, c) || !Enabled(r, c))
            return;
        Select(r, c);
        if (twice)
            Notify(VN_ENTER, MPFROM2SHORT(r, c));
    }

    void Key(ValueSetKey key)
    {
        int r = cursorRow_ ? cursorRow_ : 1, c = cursorCol_ ? cursorCol_ : 1;
        switch (key) {
        case ValueSetKey::Left: c = std::max(c - 1, 1); break;
        case ValueSetKey::Right: c = std::min(c + 1, columns_); break;
        case ValueSetKey::Up: r = std::max(r - 1, 1); break;
        case ValueSetKey::Down: r = std::min(r + 1, rows_); break;
        case ValueSetKey::Home: c = 1; break;
        case ValueSetKey::End: c = columns_; break;
        case ValueSetKey::Space:
            if (Enabled(r, c))
                Select(r, c);
            return;
        case ValueSetKey::Enter:
            if (Enabled(r, c)) {
                Select(r, c);
                Notify(VN_ENTER, MPFROM2SHORT(r, c));
            }
            return;
        }
        /* The cursor goes where the user points; only an enabled item takes the selection. */
        cursorRow_ = r;
        cursorCol_ = c;
        if (Enabled(r, c))
            Select(r, c);
        Repaint();
    }

    void Focus(bool gained)
    {
        Repaint();
        NotifyOwner(hwnd_, WM_CONTROL, MPFROM2SHORT(Id(), gained ? VN_SETFOCUS : VN_KILLFOCUS),
                    MPFROMHWND(hwnd_), !ctl::InThreadMessage());
    }

private:
    USHORT Id() const { return WinQueryWindowUShort(hwnd_, QWS_ID); }

    void Repaint() { RepaintValueSetFace(hwnd_); }

    void Notify(USHORT code, MPARAM mp2)
    {
        NotifyOwner(hwnd_, WM_CONTROL, MPFROM2SHORT(Id(), code), mp2, !ctl::InThreadMessage());
    }

    bool Enabled(int r, int c) { return Valid(r, c) && !(At(r, c).attr & VIA_DISABLED); }

    /* Points between items belong to the nearest one: the grid is cut in equal parts. */
    bool Hit(LONG x, LONG y, LONG cx, LONG cy, int &r, int &c) const
    {
        if (cx <= 0 || cy <= 0 || x < 0 || y < 0 || x >= cx || y >= cy)
            return false;
        c = static_cast<int>(x * columns_ / cx) + 1;
        r = static_cast<int>(y * rows_ / cy) + 1;
        if (style_ & VS_RIGHTTOLEFT)
            c = columns_ + 1 - c;
        return Valid(r, c);
    }

    Rect CellRect(int r, int c, LONG width, LONG height) const
    {
        const LONG b = (style_ & VS_BORDER) ? kBorderWidth : 0;
        const LONG sx = spacingX_, sy = spacingY_;
        const LONG cw = std::max<LONG>((width - 2 * b - (columns_ + 1) * sx) / columns_, 1);
        const LONG ch = std::max<LONG>((height - 2 * b - (rows_ + 1) * sy) / rows_, 1);
        const int col = (style_ & VS_RIGHTTOLEFT) ? columns_ + 1 - c : c;
        return Rect{b + sx + (col - 1) * (cw + sx), b + sy + (r - 1) * (ch + sy), cw, ch};
    }

    HWND hwnd_;
    ULONG style_;
    int rows_, columns_;
    std::vector<Item> items_;
    int selRow_ = 0, selCol_ = 0;
    int cursorRow_ = 0, cursorCol_ = 0;
    LONG spacingX_ = kDefaultSpacing, spacingY_ = kDefaultSpacing;
    LONG itemCx_ = 0, itemCy_ = 0;
};

/* The value sets by window. Their windows live on the display thread, and so does all that
 * reads or changes them; the lock only keeps the table sound. */
struct ValueSets {
    std::mutex mu;
    std::unordered_map<HWND, std::shared_ptr<ValueSet>> byWindow;
};
ValueSets &TheValueSets()
{
    static ValueSets *v = new ValueSets; /* read by faces until the display ends */
    return *v;
}

std::shared_ptr<ValueSet> ValueSetOf(HWND hwnd)
{
    ValueSets &v = TheValueSets();
    std::lock_guard lk(v.mu);
    auto it = v.byWindow.find(hwnd);
    return it == v.byWindow.end() ? nullptr : it->second;
}

int Row(MPARAM mp1)
{
    return static_cast<SHORT>(SHORT1FROMMP(mp1));
}
int Column(MPARAM mp1)
{
    return static_cast<SHORT>(SHORT2FROMMP(mp1));
}

bool Create(HWND hwnd, const CREATESTRUCT &cs)
{
    int rows = 1, columns = 1;
    if (const auto *cd = static_cast<const VSCDATA *>(cs.pCtlData);
        cd != nullptr && cd->cbSize >= sizeof(VSCDATA)) {
        rows = cd->usRowCount;
        columns = cd->usColumnCount;
    }
    auto vs = std::make_shared<ValueSet>(hwnd, cs.flStyle, rows, columns);
    {
        ValueSets &v = TheValueSets();
        std::lock_guard lk(v.mu);
        v.byWindow[hwnd] = vs;
    }
    /* The face holds the value set for as long as it may paint or hand in input, also when
     * the window's entry is gone first. */
    ValueSetFaceSource source;
    source.look = [vs](LONG cx, LONG cy, ValueSetLook &look) { vs->Look(cx, cy, look); };
    source.click = [vs](LONG x, LONG y, LONG cx, LONG cy, bool twice) {
        vs->Click(x, y, cx, cy, twice);
    };
    source.key = [vs](ValueSetKey key) { vs->Key(key); };
    source.focus = [vs](bool gained) { vs->Focus(gained); };
    return CreateValueSetFace(hwnd, cs, std::move(source));
}

MRESULT EXPENTRY ValueSetWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ctl::ThreadMessageScope scope;
    switch (msg) {
    case WM_CREATE:
        Create(hwnd, *static_cast<PCREATESTRUCT>(mp2));
        return nullptr;
    case WM_DESTROY: {
        ValueSets &v = TheValueSets();
        std::lock_guard lk(v.mu);
        v.byWindow.erase(hwnd);
        break;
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
        return nullptr; /* the face takes the click */
    default:
        break;
    }
    const std::shared_ptr<ValueSet> vs = ValueSetOf(hwnd);
    if (!vs)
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
