/* Layer-internal side of pointers: the picture behind an HPOINTER, for the display that
 * draws it (pm/display/pictures.h, included here for the controls that draw pointers). */
#ifndef PM_WIN_POINTER_INTERNAL_H
#define PM_WIN_POINTER_INTERNAL_H

#include "pm/display/pictures.h"
#include "pm/win/pmptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm {

/* The program's own picture file for pointer resource id (for example "ptr005-unread.svg"),
 * empty when the program has none. */
std::string OwnPictureFile(ULONG id);

/* The picture file a live pointer shows, and the SVG document it is drawn from; both empty for
 * an invalid handle. Any thread. */
std::string PictureFileOf(HPOINTER hptr);
std::string PictureDataOf(HPOINTER hptr);

} // namespace pm

#endif
