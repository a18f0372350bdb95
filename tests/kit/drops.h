/* The test kit's hands for dropping on a window: files or any addresses dragged onto a
 * face through the widget's own drag and drop event handlers. No toolkit type appears here. */
#ifndef TESTS_KIT_DROPS_H
#define TESTS_KIT_DROPS_H

#include "pm/win/pmwin.h"

#include <string>
#include <vector>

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
