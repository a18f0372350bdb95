/* The container's face as the window core's view (pm/win/ctl/container_view.cpp) sees it:
 * the widget that shows a container's latest snapshot in the view its
 * container information asks for (icon, name, text, details with the split bar, tree), draws
 * every kind of emphasis, and turns the user's clicks and keys into the container's user
 * actions (emphasis, Enter, context menu), which it hands to the core.
 *
 * The face never reads the container's live state: it shows the snapshots the core's
 * follower hands it. Tree views have no children here (records have no parents), so the tree
 * view shows the records as a flat list of names.
 *
 * No toolkit type appears here; the widget's class is in cnrfacewidget.h, for the test kit,
 * which reads what the face shows. Display thread only. */
#ifndef PM_DISPLAY_CNRFACE_H
#define PM_DISPLAY_CNRFACE_H

#include "pm/win/ctl/container_model.h"
#include "pm/win/pmcnr.h"

#include <functional>

namespace pm::cnr {

/* What the face hands to the core. */
struct CnrFaceSource {
    /* The user's input on the face; rows: how many rows it shows (a long list's input is
     * applied off the display thread). */
    std::function<void(const UserInput &in, int rows)> input;
    /* Input is still waiting to be applied: what the keys asked for does not show yet. */
    std::function<bool()> inputPending;
    /* The face is going: nothing is to be shown on it any more. */
    std::function<void()> gone;
};

/* Makes the face of container hwnd in its WM_CREATE, shows first (when there is one) and
 * binds it, placed by cs. */
bool CreateCnrFace(HWND hwnd, const CREATESTRUCT &cs, CnrFaceSource source,
                   const Snapshot &first);

/* Shows a newer snapshot; false when the face is gone. */
bool ShowCnrSnapshot(HWND hwnd, const Snapshot &s);

/* The record shown at (x, y) from the bottom left of the container window, or null. */
PMINIRECORDCORE CnrFaceRecordAt(HWND hwnd, LONG x, LONG y);

} // namespace pm::cnr

#endif
