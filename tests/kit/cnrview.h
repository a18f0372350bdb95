/* The test kit's eyes on the container's face: which snapshot it shows, what its rows, cells
 * and columns hold, where a cell is on the screen for a click, and a picture of it, read on
 * the display thread from the face's widget (pm/display/cnrfacewidget.h). */
#ifndef TESTS_KIT_CNRVIEW_H
#define TESTS_KIT_CNRVIEW_H

#include "pm/win/pmcnr.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::cnr::testkit {

/* Any thread: the generation of the snapshot the face shows; 0 without a face. */
std::uint64_t ViewGeneration(HWND hwnd);
/* Any thread: waits (generously) until the face shows the container's current generation. */
bool WaitForView(HWND hwnd);

/* Any thread: what the face shows, read on the display thread. */
struct ViewState {
    std::string mode;                        /* "icon", "name", "text", "details", "tree" */
    std::string title;                       /* UTF-8; empty when no title is shown */
    bool titleSeparator = false;
    int rows = 0;
    std::vector<std::string> headers;        /* details column titles, UTF-8 */
    std::vector<int> leftColumns;            /* details columns shown in the left pane */
    std::vector<int> rightColumns;           /* ... and in the right pane */
    bool rightPane = false;                  /* the split bar's right pane is shown */
    int splitPos = -1;                       /* width of the left pane in pixels */
};
ViewState QueryView(HWND hwnd);

/* The text the face shows in (row, column): a details column, or column -1 for the name the
 * list views show; UTF-8. The alignment flags (CFA_LEFT / CFA_RIGHT / CFA_CENTER) go to align
 * when asked for. Empty for a cell outside. */
std::string CellText(HWND hwnd, int row, int column, ULONG *align = nullptr);
/* The record behind a row, or null. */
PMINIRECORDCORE RowRecord(HWND hwnd, int row);
/* The middle of a row's cell in container window coordinates (bottom left), for clicks;
 * false when the row is not on the screen. Column -1: the list views' item. */
bool CellCenter(HWND hwnd, int row, int column, LONG &x, LONG &y);

/* A details column as the face shows it: the width it is drawn, and the widths the toolkit
 * would need to show its title and the cells in sight whole (-1 each when the column is not
 * shown). */
struct ColumnFit {
    int width = -1;
    int cells = -1;
    int title = -1;
};
ColumnFit QueryColumnFit(HWND hwnd, int column);

/* Any thread: the face as it shows now, saved as a PNG file; false without a face or when
 * the file cannot be written. Saving loads the toolkit's image plug-ins on the display
 * thread, so only runs that make pictures for the documentation call it. */
bool SaveViewPicture(HWND hwnd, const std::string &path);

} // namespace pm::cnr::testkit

#endif
