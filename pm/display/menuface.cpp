/* Menus drawn by the toolkit: a QMenu for a pop-up, a QMenuBar for a bar; each item an
 * action carrying its number. */
#include "pm/display/menuface.h"

#include "pm/display/menuhands.h"
#include "pm/display/widgetwin.h"
#include "pm/win/cp850.h"
#include "pm/win/menu_internal.h"
#include "pm/win/win_internal.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>

#include <map>

namespace pm {
namespace {

constexpr const char kHwndProperty[] = "tvredit_menu";
constexpr const char kItemProperty[] = "tvredit_item";

struct FaceMenu {
    bool bar = false;
    QPointer<QWidget> widget;
    MenuFaceEvents events;
};

struct FaceItem {
    QPointer<QAction> action;
    HWND holder = NULLHANDLE; /* the menu whose face shows it */
};

/* Display thread only. */
struct MenuFaces {
    std::map<HWND, FaceMenu> menus;
    std::map<uint64_t, FaceItem> items;
    uint64_t serial = 0;
};

MenuFaces &Faces()
{
    static Immortal<MenuFaces> faces;
    return faces.get();
}

FaceMenu *Find(HWND menu)
{
    auto &menus = Faces().menus;
    auto it = menus.find(menu);
    return it == menus.end() ? nullptr : &it->second;
}

QAction *ActionOf(uint64_t item)
{
    auto &items = Faces().items;
    auto it = items.find(item);
    return it == items.end() ? nullptr : it->second.action.data();
}

uint64_t ItemOf(const QAction *a)
{
    return a ? a->property(kItemProperty).toULongLong() : 0;
}

QMenu *PopupOf(HWND menu)
{
    FaceMenu *f = Find(menu);
    return f && !f->bar ? static_cast<QMenu *>(f->widget.data()) : nullptr;
}

QString QtText(const std::string &cp850)
{
    std::string s;
    for (char c : cp850) {
        if (c == '&')
            s += "&&";
        else if (c == '~')
            s += '&';
        else
            s += c;
    }
    return QString::fromUtf8(cp850::ToUtf8(s));
}

/* The mnemonic of a widget text ("&x"), lower case; 0 for none. */
QChar Mnemonic(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return QChar();
}

/* Takes the choices out of the toolkit's hands before it closes the menu. */
class ChoiceFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        auto *menu = qobject_cast<QMenu *>(obj);
        if (menu == nullptr)
            return false;
        const HWND h = static_cast<HWND>(menu->property(kHwndProperty).toULongLong());
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
            pressedIn_ = menu;
            return false;
        case QEvent::MouseButtonRelease: {
            const bool pressedHere = pressedIn_ == menu;
            pressedIn_ = nullptr;
            QAction *a = menu->actionAt(static_cast<QMouseEvent *>(ev)->position().toPoint());
            if (!pressedHere || !Choosable(a))
                return false;
            Chosen(h, a, true);
            return true;
        }
        case QEvent::KeyPress: {
            auto *key = static_cast<QKeyEvent *>(ev);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                QAction *a = menu->activeAction();
                if (!Choosable(a))
                    return false;
                Chosen(h, a, false);
                return true;
            }
            if ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) || key->text().size() != 1)
                return false;
            const QChar c = key->text()[0].toLower();
            QAction *only = nullptr;
            int count = 0;
            for (QAction *a : menu->actions()) {
                if (a->isVisible() && Mnemonic(a->text()) == c) {
                    only = a;
                    ++count;
                }
            }
            /* Several items with one mnemonic, or a sub-menu: the toolkit cycles or opens. */
            if (count != 1 || !Choosable(only))
                return false;
            Chosen(h, only, false);
            return true;
        }
        default:
            return false;
        }
    }

private:
    static bool Choosable(QAction *a)
    {
        return a != nullptr && a->menu() == nullptr && !a->isSeparator() && a->isEnabled();
    }

    static void Chosen(HWND h, QAction *a, bool mouse)
    {
        const FaceMenu *f = Find(h);
        if (f != nullptr && f->events.chosen)
            f->events.chosen(h, ItemOf(a), mouse);
    }

    QPointer<QMenu> pressedIn_;
};

/* One for the display's application object, and gone with it: the display thread ends with
 * the last anchor block and a new one starts with the next, whose menus must not be handed
 * to a filter of the thread that ended. */
ChoiceFilter *Filter()
{
    static QPointer<ChoiceFilter> filter;
    if (filter.isNull())
        filter = new ChoiceFilter(QCoreApplication::instance());
    return filter.data();
}

/* (x, y) of parent, from its bottom left, as a point of the screen for the toolkit. */
QPoint ToScreen(HWND parent, LONG x, LONG y)
{
    if (parent != HWND_DESKTOP && parent != NULLHANDLE) {
        if (QWidget *face = FaceOf(parent))
            return face->mapToGlobal(QPoint(x, face->height() - 1 - y));
    }
    return QPoint(x, DesktopHeight() - 1 - y);
}

} // namespace

void CreateMenuFace(HWND h, bool bar, const MenuFaceEvents &events)
{
    FaceMenu f;
    f.bar = bar;
    f.events = events;
    if (bar) {
        auto *b = new QMenuBar(ParentFaceOf(h));
        FaceOptions options;
        options.offerPresParamChooser = false;
        BindFace(h, b, options);
        f.widget = b;
    } else {
        auto *q = new QMenu;
        q->setProperty(kHwndProperty, static_cast<qulonglong>(h));
        q->installEventFilter(Filter());
        /* The events are looked up at each signal: the menu's window may be gone by then. */
        QObject::connect(q, &QMenu::aboutToShow, q, [h] {
            if (const FaceMenu *m = Find(h); m && m->events.shows)
                m->events.shows(h);
        });
        QObject::connect(q, &QMenu::aboutToHide, q, [h] {
            if (const FaceMenu *m = Find(h); m && m->events.hides)
                m->events.hides(h);
        });
        QObject::connect(q, &QMenu::hovered, q, [h](QAction *a) {
            if (const FaceMenu *m = Find(h); m && m->events.hovered)
                m->events.hovered(h, ItemOf(a));
        });
        f.widget = q;
    }
    Faces().menus[h] = std::move(f);
}

void DestroyMenuFace(HWND h)
{
    auto &menus = Faces().menus;
    auto found = menus.find(h);
    if (found == menus.end())
        return;
    const FaceMenu f = found->second;
    /* Gone from the faces first, so hiding it tells nobody. */
    menus.erase(found);
    /* Its items go, and so does its place as a sub-menu in the menu that holds it. */
    const QAction *asSub = f.bar || !f.widget ? nullptr
                                              : static_cast<QMenu *>(f.widget.data())->menuAction();
    auto &items = Faces().items;
    for (auto it = items.begin(); it != items.end();) {
        if (it->second.holder == h || (asSub != nullptr && it->second.action == asSub))
            it = items.erase(it);
        else
            ++it;
    }
    /* A bar's face goes with the window's binding; the pop-ups are ours. */
    if (QWidget *w = f.widget; w != nullptr && !f.bar) {
        w->hide();
        w->deleteLater();
    }
}

uint64_t AddMenuFaceItem(HWND menu, uint64_t before, bool separator, HWND sub)
{
    FaceMenu *f = Find(menu);
    QWidget *host = f ? f->widget.data() : nullptr;
    if (host == nullptr)
        return 0;
    QAction *a;
    if (sub != NULLHANDLE) {
        QMenu *qsub = PopupOf(sub);
        if (qsub == nullptr)
            return 0;
        a = qsub->menuAction();
    } else {
        a = new QAction(host);
        if (separator)
            a->setSeparator(true);
    }
    MenuFaces &faces = Faces();
    const uint64_t item = ++faces.serial;
    a->setProperty(kItemProperty, static_cast<qulonglong>(item));
    faces.items[item] = FaceItem{a, menu};
    if (sub == NULLHANDLE) {
        QObject::connect(a, &QAction::triggered, a, [menu, item] {
            if (const FaceMenu *m = Find(menu); m && m->events.chosen)
                m->events.chosen(menu, item, false);
        });
    }
    host->insertAction(ActionOf(before), a);
    return item;
}

void RemoveMenuFaceItem(HWND menu, uint64_t item, bool sub)
{
    QAction *a = ActionOf(item);
    Faces().items.erase(item);
    if (a == nullptr)
        return;
    if (FaceMenu *f = Find(menu); f && f->widget)
        f->widget->removeAction(a);
    if (!sub)
        a->deleteLater(); /* it may be the action whose signal runs now */
}

void ShowMenuFaceItem(uint64_t item, const std::string &text, bool enabled, bool leaf,
                      bool checked)
{
    QAction *a = ActionOf(item);
    if (a == nullptr)
        return;
    a->setText(QtText(text));
    a->setEnabled(enabled);
    if (leaf) {
        a->setCheckable(checked);
        a->setChecked(checked);
    }
}

bool MenuFaceShows(HWND menu)
{
    const FaceMenu *f = Find(menu);
    return f != nullptr && f->widget && f->widget->isVisible();
}

void HideMenuFace(HWND menu)
{
    if (QMenu *q = PopupOf(menu); q && q->isVisible())
        q->hide();
}

void LeaveMenuBarFace(HWND bar)
{
    const FaceMenu *f = Find(bar);
    if (f != nullptr && f->bar && f->widget)
        static_cast<QMenuBar *>(f->widget.data())->setActiveAction(nullptr);
}

bool HighlightMenuFaceItem(HWND menu, uint64_t item)
{
    const FaceMenu *f = Find(menu);
    QAction *a = ActionOf(item);
    if (f == nullptr || !f->widget || a == nullptr)
        return false;
    if (f->bar)
        static_cast<QMenuBar *>(f->widget.data())->setActiveAction(a);
    else
        static_cast<QMenu *>(f->widget.data())->setActiveAction(a);
    return true;
}

void PopupMenuFace(HWND menu, HWND parent, LONG x, LONG y, uint64_t at)
{
    if (QMenu *q = PopupOf(menu))
        q->popup(ToScreen(parent, x, y), ActionOf(at));
}

void AfterMenuEvents(std::function<void()> fn)
{
    QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
}

/* ---- the test kit's access ------------------------------------------------------------ */

bool MenuItemAction(HWND menu, USHORT id, QAction *&action, QWidget *&holder)
{
    action = nullptr;
    holder = nullptr;
    uint64_t item = 0;
    HWND holding = NULLHANDLE;
    if (!MenuItemOf(menu, id, item, holding))
        return false;
    action = ActionOf(item);
    const FaceMenu *f = Find(holding);
    holder = f ? f->widget.data() : nullptr;
    return action != nullptr && holder != nullptr;
}

QWidget *MenuWidget(HWND menu)
{
    const FaceMenu *f = Find(ShownMenuOf(menu));
    return f ? f->widget.data() : nullptr;
}

QAction *OpenWayToMenuItem(HWND menu, USHORT id)
{
    return ActionOf(OpenWayToItem(menu, id));
}

} // namespace pm
