/* The test kit's eyes on notebooks: where a page's tab is shown, for clicks, and which page
 * the notebook shows on top, read on the display thread. */
#ifndef TESTS_KIT_NOTEBOOKS_H
#define TESTS_KIT_NOTEBOOKS_H

#include "pm/win/pmwin.h"

namespace pm::testkit {

/* A page's tab, from the bottom left of the notebook; false when the page has no tab shown.
 * Any thread. */
bool NotebookTabRect(HWND book, ULONG page, LONG *x, LONG *y, LONG *cx, LONG *cy);

/* The page on top (BKA_TOP), asked on the display thread, so that a thread other than the
 * notebook's may ask while the notebook turns. Any thread. */
ULONG NotebookTopPage(HWND book);

} // namespace pm::testkit

#endif
