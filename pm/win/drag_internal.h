/* Layer-internal side of dropping files on a window: the dragged items as this system sees
 * them and the DRAGINFO of one message built from them, for the display's drop target
 * (pm/display/droptarget.h, included here for the widgets that delegate to it). */
#ifndef PM_WIN_DRAG_INTERNAL_H
#define PM_WIN_DRAG_INTERNAL_H

#include "pm/display/droptarget.h"
#include "pm/win/pmdrag.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pm {

/* One dragged object as this system sees it (names in code page 850). */
struct DragItemSpec {
    std::string type = "DRT_UNKNOWN";
    std::string rmf = "<DRM_UNKNOWN,DRF_UNKNOWN>";
    std::optional<std::string> container, source;
};

/* A local file (its absolute native name, UTF-8) split the way the file manager names it:
 * the directory with its trailing separator and the name. Nothing for a name code page 850
 * cannot hold (it would name another file), one longer than a full name may be, or the
 * root. */
std::optional<DragItemSpec> LocalFileDragItem(std::string path);

/* Anything else that is dragged: plain text, or an object of unknown kind. */
DragItemSpec OtherDragItem(bool text);

/* The DRAGINFO of one message: registered while it lives, released with its string handles
 * when the message has returned, whatever the window did with them. xDrop and yDrop are
 * desktop coordinates from the bottom left; supportedOps DO_COPYABLE ... for every item. */
class DragInfoBlock {
public:
    DragInfoBlock(const std::vector<DragItemSpec> &specs, USHORT operation, LONG xDrop,
                  LONG yDrop, USHORT supportedOps);
    ~DragInfoBlock();
    DragInfoBlock(const DragInfoBlock &) = delete;
    DragInfoBlock &operator=(const DragInfoBlock &) = delete;

    PDRAGINFO get() const { return info_; }

private:
    HSTR Own(std::string s);

    std::unique_ptr<std::byte[]> storage_;
    PDRAGINFO info_ = nullptr;
    std::vector<HSTR> owned_;
};

} // namespace pm

#endif
