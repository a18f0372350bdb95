/* The drop target: the toolkit's drag and drop events on a face as DM_DRAGOVER and
 * DM_DROP, with the DRAGINFO the window core builds from the dragged items. */
#include "pm/display/droptarget.h"

#include "pm/display/face.h"
#include "pm/win/drag_internal.h"
#include "pm/win/pmdrag.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>
#include <vector>

namespace pm {
namespace {

/* A local file named by url; nothing for anything else (another host, or a name the
 * system cannot give). */
std::optional<DragItemSpec> LocalFileItem(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    return LocalFileDragItem(url.path(QUrl::FullyDecoded).toStdString());
}

std::vector<DragItemSpec> ItemsOf(const QMimeData *mime)
{
    std::vector<DragItemSpec> items;
    if (mime != nullptr && mime->hasUrls()) {
        for (const QUrl &url : mime->urls())
            items.push_back(LocalFileItem(url).value_or(OtherDragItem(false)));
    }
    if (items.empty())
        items.push_back(OtherDragItem(mime != nullptr && mime->hasText()));
    return items;
}

USHORT OperationOfKeys(Qt::KeyboardModifiers m)
{
    const bool ctrl = m & Qt::ControlModifier, shift = m & Qt::ShiftModifier;
    if (ctrl && shift)
        return DO_LINK;
    if (ctrl)
        return DO_COPY;
    if (shift)
        return DO_MOVE;
    return DO_DEFAULT;
}

USHORT SupportedOps(Qt::DropActions a)
{
    USHORT ops = 0;
    if (a & Qt::CopyAction)
        ops |= DO_COPYABLE;
    if (a & Qt::MoveAction)
        ops |= DO_MOVEABLE;
    if (a & Qt::LinkAction)
        ops |= DO_LINKABLE;
    return ops;
}

/* The DRAGINFO of one message about e. */
DragInfoBlock BlockOf(const QDropEvent &e, const QWidget &widget)
{
    const QPoint g = widget.mapToGlobal(e.position().toPoint());
    return DragInfoBlock(ItemsOf(e.mimeData()), OperationOfKeys(e.modifiers()), g.x(),
                         DesktopHeight() - 1 - g.y(), SupportedOps(e.possibleActions()));
}

/* The toolkit's action for the operation the window answered; NoAction when the drag does
 * not allow it. */
Qt::DropAction ActionOf(USHORT op, const QDropEvent &e)
{
    Qt::DropAction a = Qt::IgnoreAction;
    switch (op) {
    case DO_COPY:
        a = Qt::CopyAction;
        break;
    case DO_MOVE:
        a = Qt::MoveAction;
        break;
    case DO_LINK:
        a = Qt::LinkAction;
        break;
    case DO_DEFAULT:
        a = e.proposedAction();
        break;
    default:
        break;
    }
    return (e.possibleActions() & a) ? a : Qt::IgnoreAction;
}

} // namespace

/* ---- the drop target ---------------------------------------------------------------- */

void DropTarget::Ask(QDragMoveEvent *e)
{
    droppable_ = false;
    action_ = Qt::IgnoreAction;
    QPointer<QWidget> alive = widget_;
    USHORT indicator = DOR_NODROP, op = 0;
    {
        DragInfoBlock block = BlockOf(*e, *widget_);
        const QPoint g = widget_->mapToGlobal(e->position().toPoint());
        const MRESULT r =
            WinSendMsg(hwnd_, DM_DRAGOVER, MPFROMP(block.get()),
                       MPFROM2SHORT(g.x(), DesktopHeight() - 1 - g.y()));
        indicator = SHORT1FROMMR(r);
        op = SHORT2FROMMR(r);
    }
    if (!alive) { /* the window went while it was asked */
        e->ignore();
        return;
    }
    if (indicator == DOR_NEVERDROP)
        never_ = true;
    const Qt::DropAction action = indicator == DOR_DROP ? ActionOf(op, *e) : Qt::IgnoreAction;
    if (action != Qt::IgnoreAction) {
        droppable_ = true;
        action_ = action;
        e->setDropAction(action);
        e->accept();
    } else if (never_) {
        e->ignore();
    } else {
        /* Not here, but ask again as the pointer moves. */
        e->setDropAction(Qt::IgnoreAction);
        e->accept();
    }
}

void DropTarget::Enter(QDragEnterEvent *e)
{
    never_ = false;
    droppable_ = false;
    Ask(e);
}

void DropTarget::Move(QDragMoveEvent *e)
{
    if (never_) {
        e->ignore();
        return;
    }
    Ask(e);
}

void DropTarget::Leave(QDragLeaveEvent *e)
{
    never_ = false;
    droppable_ = false;
    e->accept();
}

void DropTarget::Drop(QDropEvent *e)
{
    const bool take = droppable_ && !never_;
    const auto action = static_cast<Qt::DropAction>(action_);
    never_ = false;
    droppable_ = false;
    if (!take || !(e->possibleActions() & action)) {
        e->ignore();
        return;
    }
    /* Taken before the window sees it: what the window does with the drop is its own, and
     * the window may be gone when it returns. */
    e->setDropAction(action);
    e->accept();
    DragInfoBlock block = BlockOf(*e, *widget_);
    WinSendMsg(hwnd_, DM_DROP, MPFROMP(block.get()), MPVOID);
}

} // namespace pm
