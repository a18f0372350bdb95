/* The test kit's eyes on the program's pictures: pointers and icons as the display draws
 * them, the picture files compiled in, and a contact sheet of pointers for the
 * documentation. No toolkit type appears here. */
#ifndef TESTS_KIT_PICTURES_H
#define TESTS_KIT_PICTURES_H

#include "pm/win/pmptr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::testkit {

/* The pixels of a drawing as 0xAARRGGBB, row by row from the top; empty when there is none. */
using Pixels = std::vector<uint32_t>;

/* The pointer drawn at px by px (RenderPointer), and its icon as the controls get it at px by
 * px (IconOf), asked for on the calling thread: off the display thread both are empty. */
Pixels PointerPixels(HPOINTER hptr, int px);
Pixels IconPixels(HPOINTER hptr, int px);
/* The program's own icon at px by px, asked for on the calling thread. */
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

} // namespace pm::testkit

#endif
