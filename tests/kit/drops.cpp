/*
 * Plays a drag and drop on a window's widget by sending it the enter, move and drop events in
 * turn. File paths become file URLs and then take the same route as any other address. The events
 * are sent on the display thread and share one set of dragged data. The outcome is filled in step
 * by step, so a run that stops early reports what it had reached.
 */
#include "tests/kit/drops.h"

#include "pm/display/widgetwin.h"
#include "pm/win/pmdrag.h"
#include "pm/win/win_internal.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

namespace pm::testkit {

DropOutcome InjectUrlDrop(HWND hwnd, std::vector<std::string> urls, std::string text,
                          ULONG modifiers)
{
    DropOutcome out;
    RunOnDisplayThread([&] {
        // An event handler may destroy the widget; the pointer then turns null, which is checked
        // before each further event.
        QPointer<QWidget> w = FaceOf(hwnd);
        if (!w)
            return;
        out.delivered = true;
        QMimeData mime;
        QList<QUrl> list;
        for (const std::string &u : urls)
            list.push_back(QUrl(QString::fromStdString(u)));
        if (!list.isEmpty())
            mime.setUrls(list);
        if (!text.empty())
            mime.setText(QString::fromStdString(text));
        Qt::KeyboardModifiers keys;
        if (modifiers & KC_SHIFT)
            keys |= Qt::ShiftModifier;
        if (modifiers & KC_CTRL)
            keys |= Qt::ControlModifier;
        const Qt::DropActions possible = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        const QPoint at(w->width() / 2, w->height() / 2);

        QDragEnterEvent enter(at, possible, &mime, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(w, &enter);
        out.enterAccepted = enter.isAccepted();
        if (!w)
            return;
        QDragMoveEvent move(at, possible, &mime, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(w, &move);
        if (!w)
            return;
        QDropEvent drop(QPointF(at), possible, &mime, Qt::LeftButton, keys);
        QCoreApplication::sendEvent(w, &drop);
        // Leaves operation at 0, whatever action the refused event carries.
        if (!drop.isAccepted())
            return;
        switch (drop.dropAction()) {
        case Qt::CopyAction:
            out.operation = DO_COPY;
            break;
        case Qt::MoveAction:
            out.operation = DO_MOVE;
            break;
        case Qt::LinkAction:
            out.operation = DO_LINK;
            break;
        default:
            break;
        }
    });
    return out;
}

DropOutcome InjectFileDrop(HWND hwnd, std::vector<std::string> paths, ULONG modifiers)
{
    std::vector<std::string> urls;
    for (const std::string &p : paths)
        urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)).toString().toStdString());
    return InjectUrlDrop(hwnd, std::move(urls), {}, modifiers);
}

} // namespace pm::testkit
