/* The drop target a widget delegates its drag and drop events to: it turns them into
 * DM_DRAGOVER and DM_DROP for the window's procedure chain, and takes or refuses the drop by
 * their answers. The toolkit's event classes are only declared here. */
#ifndef PM_DISPLAY_DROPTARGET_H
#define PM_DISPLAY_DROPTARGET_H

#include "pm/win/pmwin.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QWidget;

namespace pm {

/* For widget, the face of hwnd, which calls these from its event handlers and must accept
 * drops. Display thread only. */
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

#endif
