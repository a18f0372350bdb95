/* Layer-internal side of dropping files on a window: the drop target a widget delegates its
 * drag and drop events to, and the test kit's way of dropping on a window's widget. */
#ifndef PM_WIN_DRAG_INTERNAL_H
#define PM_WIN_DRAG_INTERNAL_H

#include "pm/win/pmdrag.h"

#include <string>
#include <vector>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QWidget;

namespace pm {

/* Turns the toolkit's drag and drop events on widget (the face of hwnd) into DM_DRAGOVER and
 * DM_DROP for the window's procedure chain, and takes or refuses the drop by its answers. The
 * widget calls these from its event handlers and must accept drops. Display thread only. */
class DropTarget {
public:
    DropTarget(HWND hwnd, QWidget *widget) : hwnd_(hwnd), widget_(widget) {}

    void Enter(QDragEnterEvent *e);
    void Move(QDragMoveEvent *e);
    void Leave(QDragLeaveEvent *e);
    void Drop(QDropEvent *e);

private:
    /* Asks the window and marks e accepted or ignored by its answer. */
    void Ask(QDragMoveEvent *e);

    HWND hwnd_;
    QWidget *widget_;
    bool never_ = false;     /* DOR_NEVERDROP during this visit */
    bool droppable_ = false; /* the last answer was DOR_DROP with an operation the drag allows */
    int action_ = 0;         /* the toolkit's action for that operation */
};

} // namespace pm

namespace pm::testkit {

/* What became of an injected drop. */
struct DropOutcome {
    bool delivered = false;  /* the window has a face that got the events */
    bool enterAccepted = false;
    USHORT operation = 0;    /* DO_COPY, DO_MOVE or DO_LINK of a drop taken; 0 when refused */
};

/* Drags the local files `paths` (native names, UTF-8) onto the middle of the face of hwnd and
 * lets go there, through the widget's own event handlers on the display thread: enter, a
 * move, then the drop (the drop is delivered even after a refusal, so that the widget's own
 * refusal is what counts). `modifiers` (KC_SHIFT, KC_CTRL) are the keys held. */
DropOutcome InjectFileDrop(HWND hwnd, std::vector<std::string> paths, ULONG modifiers = 0);

/* The same with any addresses (`urls` as written, "file:///tmp/a", "https://...") and, when
 * not empty, a plain text in the dragged data. */
DropOutcome InjectUrlDrop(HWND hwnd, std::vector<std::string> urls, std::string text,
                          ULONG modifiers = 0);

} // namespace pm::testkit

#endif
