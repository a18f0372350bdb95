/* The program's pictures (SVG documents compiled in as :/pictures/<file>) as the display
 * draws them: what the controls show for an HPOINTER, and the program's own icon for the
 * display's windows. The toolkit's icon and image classes are only declared here, so that the
 * window core can include this without the toolkit; the display code that draws includes
 * <QIcon> and <QImage> itself. */
#ifndef PM_DISPLAY_PICTURES_H
#define PM_DISPLAY_PICTURES_H

#include "pm/win/pmptr.h"

#include <memory>
#include <string>

class QIcon;
class QImage;

namespace pm {

/* The bytes of a compiled-in picture file; null when there is none. Any thread: read
 * through the resource itself, so a thread that loads a pointer gets no toolkit object. */
std::shared_ptr<const std::string> ReadEmbeddedPicture(const std::string &file);

/* Display thread only: the pointer drawn into a transparent square of px by px pixels; a null
 * image for an invalid handle, a size below 1, and off the display thread. */
QImage RenderPointer(HPOINTER hptr, int px);

/* Display thread only: the pointer as an icon for the controls, drawn for the usual sizes
 * (16 to 64 pixels) and kept per picture. A null icon for an invalid handle, and off the
 * display thread. */
QIcon IconOf(HPOINTER hptr);

/* Display thread only: the program's own icon, for the title bars and the task list. */
QIcon ApplicationIcon();

} // namespace pm

#endif
