/* The container's view: what keeps the container's face (pm/display/cnrface.h) up with the
 * container, and what the face's user input becomes.
 *
 * The face never reads the container's live state. The change hook only tells the view that
 * a newer snapshot is there; the container's follower thread takes it and the display puts it
 * in, at most once per short interval however fast a worker changes the container, so a big
 * fill does not stall the display.
 *
 * Display thread unless said otherwise; layer-internal.
 */
#ifndef PM_WIN_CTL_CONTAINER_VIEW_H
#define PM_WIN_CTL_CONTAINER_VIEW_H

#include "pm/win/pmcnr.h"

#include <cstdint>

namespace pm::cnr {

/* Makes the face of container hwnd (in its WM_CREATE, after its model exists), placed by cs,
 * and hooks it to the container's changes. */
bool CreateView(HWND hwnd, const CREATESTRUCT &cs);

/* The record shown at (x, y) from the bottom left of the container window, or null. */
PMINIRECORDCORE ViewRecordAt(HWND hwnd, LONG x, LONG y);

/* Any thread: the generation of the snapshot the face shows; 0 without a face. */
std::uint64_t ViewGeneration(HWND hwnd);

} // namespace pm::cnr

#endif
