/*
 * Reads and works menus through their Qt widgets. Each function hands one lambda to the display
 * thread and brings the answer back in a captured local, which keeps its "not found" or false
 * value on an early return. Queries look up the action and the widget hosting it; choosing
 * triggers the action directly, while clicking sends mouse events to the open menu.
 */
#include "tests/kit/menus.h"

#include "pm/display/face.h"
#include "pm/display/menuhands.h"
#include "pm/win/menu_internal.h"
#include "pm/win/win_internal.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>

namespace pm::testkit {

ShownItem QueryShownItem(HWND menu, USHORT id)
{
    ShownItem out;
    RunOnDisplayThread([&] {
        QAction *a = nullptr;
        QWidget *host = nullptr;
        if (!MenuItemAction(menu, id, a, host))
            return;
        out.found = true;
        out.text = a->text().toStdString();
        out.enabled = a->isEnabled();
        out.checked = a->isChecked();
        out.menuOpen = host->isVisible();
        // Stays invalid unless the host is a menu or a menu bar, and the position is then left at
        // zero.
        QRect r;
        if (auto *q = qobject_cast<QMenu *>(host)) {
            out.highlighted = q->activeAction() == a;
            r = q->actionGeometry(a);
        } else if (auto *bar = qobject_cast<QMenuBar *>(host)) {
            out.highlighted = bar->activeAction() == a;
            r = bar->actionGeometry(a);
        }
        if (out.menuOpen && r.isValid()) {
            const QPoint tl = host->mapToGlobal(r.topLeft());
            out.x = tl.x();
            // Qt measures down from the top, the caller up from the bottom: on a desktop 768 high,
            // an item at 100 and 20 high has its bottom edge at 768 - 100 - 20 = 648.
            out.y = DesktopHeight() - tl.y() - r.height();
            out.cx = r.width();
            out.cy = r.height();
        }
    });
    return out;
}

bool IsMenuOpen(HWND menu)
{
    bool open = false;
    RunOnDisplayThread([&] {
        QWidget *w = MenuWidget(menu);
        open = w != nullptr && w->isVisible();
    });
    return open;
}

bool ChooseMenuItem(HWND menu, ULONG id)
{
    bool chosen = false;
    RunOnDisplayThread([&] {
        // Item ids have 16 bits. Without the check the cast would turn 0x10005 into item 5.
        QAction *a = id <= 0xFFFF ? OpenWayToMenuItem(menu, static_cast<USHORT>(id)) : nullptr;
        if (a == nullptr)
            return;
        a->trigger();
        // Says that the item was reached and triggered; Qt ignores the trigger of a disabled
        // action.
        chosen = true;
    });
    return chosen;
}

bool ClickMenuItem(HWND menu, ULONG id)
{
    bool clicked = false;
    RunOnDisplayThread([&] {
        QAction *a = nullptr;
        QWidget *host = nullptr;
        if (id > 0xFFFF || !MenuItemAction(menu, static_cast<USHORT>(id), a, host))
            return;
        // Null for an item sitting directly in a menu bar, so such an item is refused here.
        auto *q = qobject_cast<QMenu *>(host);
        if (q == nullptr || !q->isVisible())
            return;
        const QPointF at = QRectF(q->actionGeometry(a)).center();
        const QPointF global = q->mapToGlobal(at);
        // Handling an event may delete the menu; the pointer then turns null and the remaining
        // events are skipped.
        QPointer<QMenu> target = q;
        // The move comes first so that the menu can make the item its active one before the press.
        QMouseEvent move(QEvent::MouseMove, at, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(q, &move);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        if (target)
            QApplication::sendEvent(target, &press);
        // The button that changed is the left one, but none is held any more, hence NoButton as
        // the state.
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        if (target)
            QApplication::sendEvent(target, &release);
        clicked = true;
    });
    return clicked;
}

void DismissMenu(HWND menu)
{
    RunOnDisplayThread([&] { DismissMenuChain(menu); });
}

} // namespace pm::testkit
