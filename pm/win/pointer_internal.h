/* Layer-internal side of pointers and icons: what the controls draw for an HPOINTER, and the
 * program's own icon for the display's windows. The pictures are SVG documents compiled in as
 * :/pictures/<file>.
 *
 * The toolkit's icon and image classes are only declared here, so that the header can be read
 * without the toolkit (the layer's tests use the hooks at the end); the display code that
 * calls IconOf includes <QIcon> itself. */
#ifndef PM_WIN_POINTER_INTERNAL_H
#define PM_WIN_POINTER_INTERNAL_H

#include "pm/win/pmptr.h"

#include <cstdint>
#include <string>
#include <vector>

class QIcon;
class QImage;

namespace pm {

/* The program's own picture file for pointer resource id (for example "ptr005-unread.svg"),
 * empty when the program has none. */
std::string OwnPictureFile(ULONG id);

/* The picture file a live pointer shows, and the SVG document it is drawn from; both empty for
 * an invalid handle. Any thread. */
std::string PictureFileOf(HPOINTER hptr);
std::string PictureDataOf(HPOINTER hptr);

/* Display thread only: the pointer drawn into a transparent square of px by px pixels; a null
 * image for an invalid handle, a size below 1, and off the display thread. */
QImage RenderPointer(HPOINTER hptr, int px);

/* Display thread only: the pointer as an icon for the controls, drawn for the usual sizes
 * (16 to 64 pixels) and kept per picture. A null icon for an invalid handle, and off the
 * display thread. */
QIcon IconOf(HPOINTER hptr);

/* Display thread only: the program's own icon, for the title bars and the task list. */
QIcon ApplicationIcon();

namespace testkit {

/* The pixels of a drawing as 0xAARRGGBB, row by row from the top; empty when there is none. */
using Pixels = std::vector<uint32_t>;

/* RenderPointer(hptr, px), and IconOf(hptr) as the controls get it at px by px, asked for on
 * the calling thread: off the display thread both are empty. */
Pixels PointerPixels(HPOINTER hptr, int px);
Pixels IconPixels(HPOINTER hptr, int px);
/* ApplicationIcon() at px by px, asked for on the calling thread. */
Pixels ApplicationIconPixels(int px);

/* The file names compiled in under :/pictures/, sorted, and the bytes of one of them (empty
 * when there is no such file). */
std::vector<std::string> EmbeddedPictures();
std::string EmbeddedPicture(const std::string &file);

/* Draws a sheet of the given pointers, each at 16 and 32 pixels, on the desktop grey and on
 * white, with its label below when asked, and saves it as PNG unless path is empty. Display
 * thread only. Text and image files make the toolkit load font and image plugins on the
 * display thread, and those can fail in the toolkit's exit handlers once that thread has
 * ended; so the tests only draw the sheet, and only the run that remakes the documentation
 * labels and saves it. */
struct SheetEntry {
    std::string label;
    HPOINTER hptr = NULLHANDLE;
};
bool SaveContactSheet(const std::string &path, const std::vector<SheetEntry> &entries,
                      bool labels);

} // namespace testkit
} // namespace pm

#endif
