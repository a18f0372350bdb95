/* A picture of the whole screen as the display shows it, for the documentation's pictures
 * and for looking at a layout by eye. */
#ifndef TESTS_KIT_GRAB_H
#define TESTS_KIT_GRAB_H

#include <string>

namespace pm::testkit {

/* Saves the primary screen (every top-level window on it) as a PNG file at path, taken on
 * the display thread as it shows now: a window shown a moment ago may not be painted yet.
 * False when the display does not run, has no screen, or the file cannot be written. */
bool GrabScreen(const std::string &path);

} // namespace pm::testkit

#endif
