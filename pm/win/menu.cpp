/* Menu windows: pop-up menus, menu bars and the system menu.
 *
 * A menu window runs on the display thread, and so does everything about it: its items and
 * attributes are kept in a registry that only the display thread touches, and every MM_*
 * message reaches it there, sent from whatever thread; its face (pm/display/menuface.h)
 * shows them and tells what the user does. A sub-menu is a menu window of its own, child of
 * the menu that holds it.
 *
 * The owner is told through sends from the display thread (WM_INITMENU before a menu shows,
 * WM_MENUSELECT before a choice counts); the display thread waits for the answer serving what
 * is sent to it, so an owner that changes the menu meanwhile is served at once. Choices are
 * decided before the toolkit would close the menu (mouse release, Enter and mnemonic keys are
 * taken in an event filter), so an owner answering FALSE keeps the menu open.
 */
#include "pm/display/display.h"
#include "pm/display/face.h"
#include "pm/display/menuface.h"
#include "pm/win/menu_internal.h"
#include "pm/win/msgbox_internal.h"
#include "pm/win/resource.h"
#include "pm/win/win_internal.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace pm {
namespace {

struct Item {
    USHORT id = 0;
    USHORT style = 0;
    USHORT attr = 0;
    HWND sub = NULLHANDLE;
    ULONG hItem = 0;
    std::string text; /* code page 850, "~" before the mnemonic, "\t" before the key text */
    uint64_t face = 0; /* its number in the menu's face, 0 while it shows nowhere */

    bool Separator() const { return (style & MIS_SEPARATOR) != 0; }
    bool Leaf() const { return sub == NULLHANDLE && !Separator(); }
};

struct Menu {
    HWND hwnd = NULLHANDLE;
    USHORT id = 0;
    bool bar = false;        /* MS_ACTIONBAR: shown as a bar in its frame */
    bool title = false;      /* MS_TITLEBUTTON: the system menu's holder */
    HWND parentMenu = NULLHANDLE; /* the menu this one hangs in as a sub-menu */
    std::vector<Item> items;
    USHORT hover = 0;
    bool barActive = false;  /* a bar's pull-downs are in use: it had its WM_INITMENU */
};

/* Display thread only. */
std::map<HWND, std::unique_ptr<Menu>> &Menus()
{
    static Immortal<std::map<HWND, std::unique_ptr<Menu>>> menus;
    return menus.get();
}

Menu *Find(HWND h)
{
    auto &menus = Menus();
    auto it = menus.find(h);
    return it == menus.end() ? nullptr : it->second.get();
}

/* What WM_CREATE of a menu window gets as its control data. */
struct MenuSpec {
    std::span<const res::MenuItem> items;
};

/* ---- the face side ---------------------------------------------------------------------- */

/* The item's state onto its face. */
void ShowState(const Item &it)
{
    if (it.face == 0 || it.Separator())
        return;
    ShowMenuFaceItem(it.face, it.text, !(it.attr & MIA_DISABLED) && !(it.style & MIS_STATIC),
                     it.Leaf(), (it.attr & MIA_CHECKED) != 0);
}

/* Puts item i of m into m's face, before the next item that shows. */
void Realize(Menu &m, size_t i)
{
    Item &it = m.items[i];
    uint64_t before = 0;
    for (size_t j = i + 1; j < m.items.size() && before == 0; ++j)
        before = m.items[j].face;
    if (it.sub != NULLHANDLE) {
        const Menu *sub = Find(it.sub);
        if (sub == nullptr || sub->bar)
            return;
    }
    it.face = AddMenuFaceItem(m.hwnd, before, it.Separator(), it.sub);
    ShowState(it);
}

/* Takes item i out of m's face (a sub-menu keeps its own). */
void Unrealize(Menu &m, size_t i)
{
    Item &it = m.items[i];
    const uint64_t face = it.face;
    it.face = 0;
    if (face != 0)
        RemoveMenuFaceItem(m.hwnd, face, it.sub != NULLHANDLE);
}

HWND RootOf(HWND h)
{
    for (Menu *m = Find(h); m != nullptr && m->parentMenu != NULLHANDLE; m = Find(h))
        h = m->parentMenu;
    return h;
}

/* Who hears msg about the menu tree of root: its owner, or, for a frame's menus, the
 * frame's client (WM_SYSCOMMAND still to the frame). */
HWND Target(HWND root, ULONG msg)
{
    const HWND owner = WinQueryWindow(root, QW_OWNER);
    if (owner == NULLHANDLE || owner == HWND_DESKTOP || owner == HWND_OBJECT)
        return NULLHANDLE;
    if (msg != WM_SYSCOMMAND) {
        if (HWND client = WinWindowFromID(owner, FID_CLIENT))
            return client;
    }
    return owner;
}

/* Hides the open menus from h up to its root (a bar itself stays). */
void CloseChain(HWND h)
{
    for (Menu *m = Find(h); m != nullptr; m = Find(m->parentMenu)) {
        if (!m->bar) {
            HideMenuFace(m->hwnd);
        } else {
            LeaveMenuBarFace(m->hwnd);
            if (m->barActive) {
                m->barActive = false;
                WinPostMsg(Target(m->hwnd, WM_MENUEND), WM_MENUEND, MPFROMSHORT(m->id),
                           MPFROMHWND(m->hwnd));
            }
        }
        if (m->parentMenu == NULLHANDLE)
            break;
    }
}

/* An item was chosen (on the display thread): the owner has the last word. */
void Chosen(HWND menu, uint64_t face, bool mouse)
{
    Menu *m = Find(menu);
    if (m == nullptr || face == 0)
        return;
    Item *it = nullptr;
    for (Item &x : m->items)
        if (x.face == face)
            it = &x;
    if (it == nullptr || !it->Leaf())
        return;
    ShowState(*it); /* the face may toggle a checked item by itself: the menu decides */
    if ((it->attr & MIA_DISABLED) || (it->style & MIS_STATIC))
        return;
    const USHORT id = it->id, style = it->style;
    const bool stay = it->attr & MIA_NODISMISS;
    const HWND root = RootOf(menu);
    /* The menu may change or go away while the owner answers: nothing of it is kept. */
    if (WinSendMsg(Target(root, WM_MENUSELECT), WM_MENUSELECT, MPFROM2SHORT(id, TRUE),
                   MPFROMHWND(menu)) == nullptr)
        return;
    if (!stay)
        CloseChain(menu);
    const ULONG msg = (style & MIS_SYSCOMMAND) ? WM_SYSCOMMAND
                      : (style & MIS_HELP)     ? WM_HELP
                                               : WM_COMMAND;
    WinPostMsg(Target(root, msg), msg, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, mouse));
}

void Shows(HWND h)
{
    Menu *m = Find(h);
    if (m == nullptr)
        return;
    m->hover = 0;
    const HWND root = RootOf(h);
    const HWND target = Target(root, WM_INITMENU);
    /* A bar's first pull-down: the bar is being entered. */
    Menu *r = Find(root);
    if (r != nullptr && r->bar && m->parentMenu == root && !r->barActive) {
        r->barActive = true;
        WinSendMsg(target, WM_INITMENU, MPFROMSHORT(r->id), MPFROMHWND(root));
    }
    WinSendMsg(target, WM_INITMENU, MPFROMSHORT(m->id), MPFROMHWND(h));
}

void Hides(HWND h)
{
    Menu *m = Find(h);
    if (m == nullptr)
        return;
    const HWND root = RootOf(h);
    WinPostMsg(Target(root, WM_MENUEND), WM_MENUEND, MPFROMSHORT(m->id), MPFROMHWND(h));
    Menu *r = Find(root);
    if (r == nullptr || !r->bar || m->parentMenu != root)
        return;
    /* Moving from one pull-down to the next is no end of the bar: look once things settled. */
    AfterMenuEvents([root] {
        Menu *bar = Find(root);
        if (bar == nullptr || !bar->barActive)
            return;
        for (const Item &it : bar->items) {
            if (Find(it.sub) != nullptr && MenuFaceShows(it.sub))
                return;
        }
        bar->barActive = false;
        WinPostMsg(Target(root, WM_MENUEND), WM_MENUEND, MPFROMSHORT(bar->id), MPFROMHWND(root));
    });
}

void Hovered(HWND h, uint64_t face)
{
    Menu *m = Find(h);
    if (m == nullptr || face == 0)
        return;
    for (const Item &it : m->items) {
        if (it.face != face || it.Separator())
            continue;
        if (it.id != m->hover) {
            m->hover = it.id;
            WinSendMsg(Target(RootOf(h), WM_MENUSELECT), WM_MENUSELECT, MPFROM2SHORT(it.id, FALSE),
                       MPFROMHWND(h));
        }
        return;
    }
}

const MenuFaceEvents kEvents{Shows, Hides, Hovered, Chosen};

/* ---- the item model --------------------------------------------------------------------- */

struct Where {
    Menu *menu = nullptr;
    size_t index = 0;
};

/* Item id of m, or of its sub-menus too (depth first). */
Where Locate(Menu &m, USHORT id, bool deep)
{
    for (size_t i = 0; i < m.items.size(); ++i)
        if (m.items[i].id == id)
            return {&m, i};
    if (deep) {
        for (Item &it : m.items) {
            if (Menu *sub = Find(it.sub)) {
                Where w = Locate(*sub, id, true);
                if (w.menu != nullptr)
                    return w;
            }
        }
    }
    return {};
}

/* One step of the way to an item: the menu, and the item to highlight in it (a sub-menu's
 * on the way, the item's own at the end). Handles, since menus may go while owners answer. */
struct Step {
    HWND menu = NULLHANDLE;
    uint64_t face = 0;
};

/* The steps from m down to item id; false when it is not there. */
bool PathTo(Menu &m, USHORT id, std::vector<Step> &path)
{
    for (Item &it : m.items) {
        if (it.id == id && !it.Separator()) {
            path.push_back({m.hwnd, it.face});
            return true;
        }
    }
    for (Item &it : m.items) {
        Menu *sub = Find(it.sub);
        if (sub == nullptr)
            continue;
        path.push_back({m.hwnd, it.face});
        if (PathTo(*sub, id, path))
            return true;
        path.pop_back();
    }
    return false;
}

/* Highlights each step's item, which opens the sub-menus on the way. The first menu shows
 * (or is a bar). */
void Highlight(const std::vector<Step> &path)
{
    for (const Step &step : path) {
        if (Find(step.menu) == nullptr || !HighlightMenuFaceItem(step.menu, step.face))
            return;
    }
}

void Build(Menu &m, std::span<const res::MenuItem> items)
{
    for (const res::MenuItem &ri : items) {
        Item it;
        it.id = ri.id;
        it.style = static_cast<USHORT>(ri.style);
        it.attr = static_cast<USHORT>(ri.attr);
        it.text = ri.text;
        if (ri.IsSubmenu()) {
            MenuSpec spec{ri.items};
            it.sub = WinCreateWindow(m.hwnd, WC_MENU, nullptr, 0, 0, 0, 0, 0, m.hwnd, HWND_BOTTOM,
                                     ri.id, &spec, nullptr);
            if (it.sub == NULLHANDLE)
                continue;
            Find(it.sub)->parentMenu = m.hwnd;
        }
        m.items.push_back(std::move(it));
        Realize(m, m.items.size() - 1);
    }
}

void Destroy(HWND h)
{
    auto &menus = Menus();
    auto found = menus.find(h);
    if (found == menus.end())
        return;
    std::unique_ptr<Menu> m = std::move(found->second);
    menus.erase(found);
    /* Gone from the registry first, so closing it tells nobody. */
    if (Menu *parent = Find(m->parentMenu)) {
        for (size_t i = 0; i < parent->items.size(); ++i)
            if (parent->items[i].sub == h)
                parent->items[i].face = 0;
    }
    DestroyMenuFace(h);
}

/* Takes item w out of its menu; its sub-menu is destroyed too, or just let go. */
LONG DeleteItem(Where w, bool destroySub)
{
    Menu &m = *w.menu;
    Unrealize(m, w.index);
    const HWND sub = m.items[w.index].sub;
    m.items.erase(m.items.begin() + static_cast<std::ptrdiff_t>(w.index));
    const LONG left = static_cast<LONG>(m.items.size());
    if (Menu *s = Find(sub)) {
        if (destroySub) {
            WinDestroyWindow(sub);
        } else {
            s->parentMenu = NULLHANDLE;
            HideMenuFace(sub);
        }
    }
    return left;
}

MRESULT InsertItem(Menu &m, const MENUITEM *mi, PCSZ text)
{
    if (mi == nullptr)
        return MRFROMSHORT(MIT_ERROR);
    Item it;
    it.id = mi->id;
    it.style = mi->afStyle;
    it.attr = mi->afAttribute;
    it.hItem = mi->hItem;
    it.text = text ? text : "";
    if (mi->afStyle & MIS_SUBMENU) {
        Menu *sub = Find(mi->hwndSubMenu);
        if (sub == nullptr || sub == &m || sub->bar || sub->parentMenu != NULLHANDLE)
            return MRFROMSHORT(MIT_ERROR);
        sub->parentMenu = m.hwnd;
        sub->id = mi->id;
        WinSetOwner(sub->hwnd, m.hwnd);
        it.sub = sub->hwnd;
    }
    size_t pos = m.items.size();
    if (mi->iPosition >= 0 && static_cast<size_t>(mi->iPosition) < pos)
        pos = static_cast<size_t>(mi->iPosition);
    m.items.insert(m.items.begin() + static_cast<std::ptrdiff_t>(pos), std::move(it));
    Realize(m, pos);
    return MRFROMSHORT(pos);
}

MRESULT EXPENTRY MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        /* The faces live on the display thread, and so must the menu. */
        if (!IsDisplayThread())
            return MRFROMLONG(TRUE);
        auto *cs = static_cast<const CREATESTRUCT *>(mp2);
        auto m = std::make_unique<Menu>();
        m->hwnd = hwnd;
        m->id = static_cast<USHORT>(cs->id);
        m->bar = (cs->flStyle & MS_ACTIONBAR) != 0;
        m->title = (cs->flStyle & MS_TITLEBUTTON) != 0;
        CreateMenuFace(hwnd, m->bar, kEvents);
        Menu &ref = *m;
        Menus()[hwnd] = std::move(m);
        if (const auto *spec = static_cast<const MenuSpec *>(mp1))
            Build(ref, spec->items);
        return nullptr;
    }
    Menu *m = Find(hwnd);
    if (m == nullptr)
        return nullptr;
    const USHORT id = SHORT1FROMMP(mp1);
    const bool deep = SHORT2FROMMP(mp1) != 0;
    switch (msg) {
    case WM_DESTROY:
        Destroy(hwnd);
        return nullptr;
    case MM_QUERYITEMCOUNT:
        return MRFROMSHORT(m->items.size());
    case MM_ITEMIDFROMPOSITION: {
        const SHORT pos = static_cast<SHORT>(SHORT1FROMMP(mp1));
        if (pos < 0 || static_cast<size_t>(pos) >= m->items.size())
            return MRFROMSHORT(MIT_ERROR);
        return MRFROMSHORT(m->items[static_cast<size_t>(pos)].id);
    }
    case MM_ITEMPOSITIONFROMID: {
        Where w = Locate(*m, id, deep);
        return w.menu ? MRFROMSHORT(w.index) : MRFROMSHORT(MIT_NONE);
    }
    case MM_QUERYITEM: {
        Where w = Locate(*m, id, deep);
        auto *out = static_cast<MENUITEM *>(mp2);
        if (w.menu == nullptr || out == nullptr)
            return MRFROMLONG(FALSE);
        const Item &it = w.menu->items[w.index];
        out->iPosition = static_cast<SHORT>(w.index);
        out->afStyle = it.style;
        out->afAttribute = it.attr;
        out->id = it.id;
        out->hwndSubMenu = it.sub;
        out->hItem = it.hItem;
        return MRFROMLONG(TRUE);
    }
    case MM_ISITEMVALID: {
        Where w = Locate(*m, id, deep);
        return MRFROMLONG(w.menu != nullptr && !(w.menu->items[w.index].attr & MIA_DISABLED));
    }
    case MM_QUERYITEMATTR: {
        Where w = Locate(*m, id, deep);
        return w.menu ? MRFROMSHORT(w.menu->items[w.index].attr & SHORT1FROMMP(mp2)) : nullptr;
    }
    case MM_SETITEMATTR: {
        Where w = Locate(*m, id, deep);
        if (w.menu == nullptr)
            return MRFROMLONG(FALSE);
        Item &it = w.menu->items[w.index];
        const USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
        it.attr = static_cast<USHORT>((it.attr & ~mask) | (value & mask));
        ShowState(it);
        return MRFROMLONG(TRUE);
    }
    case MM_SETITEMTEXT: {
        Where w = Locate(*m, id, true);
        if (w.menu == nullptr)
            return MRFROMLONG(FALSE);
        Item &it = w.menu->items[w.index];
        it.text = mp2 ? static_cast<PCSZ>(mp2) : "";
        ShowState(it);
        return MRFROMLONG(TRUE);
    }
    case MM_QUERYITEMTEXTLENGTH: {
        Where w = Locate(*m, id, true);
        return w.menu ? MRFROMSHORT(w.menu->items[w.index].text.size()) : nullptr;
    }
    case MM_QUERYITEMTEXT: {
        Where w = Locate(*m, id, true);
        const SHORT cch = static_cast<SHORT>(SHORT2FROMMP(mp1));
        auto *buf = static_cast<char *>(mp2);
        if (buf == nullptr || cch < 1)
            return nullptr;
        buf[0] = '\0';
        if (w.menu == nullptr)
            return nullptr;
        const std::string &text = w.menu->items[w.index].text;
        const size_t n = std::min(text.size(), static_cast<size_t>(cch - 1));
        std::memcpy(buf, text.data(), n);
        buf[n] = '\0';
        return MRFROMSHORT(n);
    }
    case MM_DELETEITEM:
    case MM_REMOVEITEM: {
        Where w = Locate(*m, id, deep);
        if (w.menu == nullptr)
            return MRFROMSHORT(m->items.size());
        return MRFROMSHORT(DeleteItem(w, msg == MM_DELETEITEM));
    }
    case MM_INSERTITEM:
        return InsertItem(*m, static_cast<const MENUITEM *>(mp1), static_cast<PCSZ>(mp2));
    case MM_SELECTITEM: {
        std::vector<Step> path;
        if (!PathTo(*m, id, path))
            return MRFROMLONG(FALSE);
        Highlight(path);
        return MRFROMLONG(TRUE);
    }
    case MM_ENDMENUMODE:
        for (const Item &it : m->items)
            if (it.sub != NULLHANDLE)
                WinSendMsg(it.sub, MM_ENDMENUMODE, mp1, mp2);
        CloseChain(hwnd);
        return nullptr;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void RegisterClass()
{
    static std::once_flag once;
    std::call_once(once, [] { WinRegisterClass(NULLHANDLE, WC_MENU, MenuProc, 0, 0); });
}

bool IsMenu(HWND h)
{
    return WindowClass(h) == WC_MENU;
}

HWND CreateMenu(HWND parent, HWND owner, ULONG style, ULONG id,
                std::span<const res::MenuItem> items)
{
    RegisterClass();
    if (owner == HWND_DESKTOP || owner == HWND_OBJECT)
        owner = NULLHANDLE;
    MenuSpec spec{items};
    return CreateDisplayWindow(parent, WC_MENU, nullptr, style, 0, 0, 0, 0, owner, HWND_TOP, id,
                               &spec, nullptr);
}

bool Popup(HWND parent, HWND owner, HWND hwndMenu, LONG x, LONG y, LONG idItem, ULONG fs)
{
    Menu *m = Find(hwndMenu);
    if (m == nullptr || m->bar || m->parentMenu != NULLHANDLE)
        return false;
    WinSetOwner(hwndMenu, owner);
    HideMenuFace(hwndMenu);
    std::vector<Step> path;
    const bool preselect = (fs & (PU_POSITIONONITEM | PU_SELECTITEM)) && idItem > 0 &&
                           idItem <= 0xFFFF && PathTo(*m, static_cast<USHORT>(idItem), path);
    PopupMenuFace(hwndMenu, parent, x, y,
                  preselect && (fs & PU_POSITIONONITEM) ? path.front().face : 0);
    if (preselect)
        Highlight(path);
    return true;
}

std::vector<res::MenuItem> SystemItems(ULONG frameFlags)
{
    auto flag = [](const char *name) { return res::BuiltinValue(name).value_or(0); };
    auto item = [](const char *text, USHORT id, bool enabled) {
        res::MenuItem it;
        it.text = text;
        it.id = id;
        it.style = MIS_TEXT | MIS_SYSCOMMAND;
        it.attr = enabled ? 0 : MIA_DISABLED;
        return it;
    };
    res::MenuItem separator;
    separator.style = MIS_SEPARATOR | MIS_SYSCOMMAND;
    res::MenuItem sys;
    sys.id = SC_SYSMENU;
    sys.style = MIS_SUBMENU | MIS_SYSCOMMAND;
    sys.items = {
        item("~Restore\tAlt+F5", SC_RESTORE, false),
        item("~Move\tAlt+F7", SC_MOVE, true),
        item("~Size\tAlt+F8", SC_SIZE, frameFlags & flag("FCF_SIZEBORDER")),
        item("Mi~nimize\tAlt+F9", SC_MINIMIZE, frameFlags & flag("FCF_MINBUTTON")),
        item("Ma~ximize\tAlt+F10", SC_MAXIMIZE, frameFlags & flag("FCF_MAXBUTTON")),
        separator,
        item("~Close\tAlt+F4", SC_CLOSE, true),
    };
    return {sys};
}

} // namespace

/* ---- layer-internal ------------------------------------------------------------------- */

HWND CreateMenuBar(HWND frame, HMODULE hmod, ULONG id)
{
    std::shared_ptr<const res::Library> lib = LoadedLibrary(hmod);
    const res::Menu *rm = lib && id <= 0xFFFF ? lib->Menu(static_cast<USHORT>(id)) : nullptr;
    if (rm == nullptr)
        return NULLHANDLE;
    const HWND bar = CreateMenu(frame, frame, MS_ACTIONBAR, FID_MENU, rm->items);
    /* The bar is part of the frame: it shows whenever the frame does. */
    if (bar != NULLHANDLE)
        WinShowWindow(bar, TRUE);
    return bar;
}

HWND CreateSystemMenu(HWND frame, ULONG frameFlags)
{
    const std::vector<res::MenuItem> items = SystemItems(frameFlags);
    return CreateMenu(frame, frame, MS_TITLEBUTTON, FID_SYSMENU, items);
}

HWND ShownMenuOf(HWND menu)
{
    Menu *m = Find(menu);
    if (m == nullptr)
        return NULLHANDLE;
    if (m->title && !m->items.empty() && Find(m->items.front().sub) != nullptr)
        return m->items.front().sub;
    return menu;
}

bool MenuItemOf(HWND menu, USHORT id, uint64_t &item, HWND &holder)
{
    item = 0;
    holder = NULLHANDLE;
    Menu *m = Find(menu);
    Where w = m ? Locate(*m, id, true) : Where{};
    if (w.menu == nullptr)
        return false;
    item = w.menu->items[w.index].face;
    holder = w.menu->hwnd;
    return item != 0;
}

uint64_t OpenWayToItem(HWND menu, USHORT id)
{
    Menu *m = Find(RootOf(menu));
    std::vector<Step> path;
    if (m == nullptr || !PathTo(*m, id, path))
        return 0;
    if (m->title) {
        /* The system menu opens at its button: its sub-menu is the first to show. */
        path.erase(path.begin());
        if (path.empty())
            return 0;
        if (!MenuFaceShows(path.front().menu))
            PopupMenuFace(path.front().menu, HWND_DESKTOP, 0, DesktopHeight() - 1, 0);
    } else if (!m->bar && !MenuFaceShows(m->hwnd)) {
        return 0;
    }
    const Step item = path.back();
    path.pop_back();
    Highlight(path);
    if (Find(item.menu) == nullptr || item.face == 0 || !MenuFaceShows(item.menu))
        return 0;
    return item.face;
}

void DismissMenuChain(HWND menu)
{
    std::function<void(HWND)> close = [&](HWND h) {
        Menu *m = Find(h);
        if (m == nullptr)
            return;
        for (const Item &it : m->items)
            close(it.sub);
        if (!m->bar)
            HideMenuFace(h);
    };
    close(RootOf(menu));
}
} // namespace pm

using namespace pm;

extern "C" HWND APIENTRY WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu)
{
    std::shared_ptr<const res::Library> lib = LoadedLibrary(hmod);
    const res::Menu *rm =
        lib && idMenu <= 0xFFFF ? lib->Menu(static_cast<USHORT>(idMenu)) : nullptr;
    if (rm == nullptr)
        return NULLHANDLE;
    return CreateMenu(hwndFrame, hwndFrame, 0, FID_MENU, rm->items);
}

extern "C" BOOL APIENTRY WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x,
                                      LONG y, LONG idItem, ULONG fs)
{
    if (!IsMenu(hwndMenu))
        return FALSE;
    auto ok = std::make_shared<bool>(false);
    if (!RunOnDisplayThread([=] { *ok = Popup(hwndParent, hwndOwner, hwndMenu, x, y, idItem, fs); }))
        return FALSE;
    return *ok;
}
