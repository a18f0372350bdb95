/* The face of a notebook, as the window core's notebook (pm/win/ctl/notebook.cpp) sees it:
 * the row of major tabs, the row of minor tabs of the section on top, the page area and the
 * status line with the page buttons. The core keeps the pages and decides every turn; the
 * face shows the tabs it is given and hands back the user's clicks and page keys. No toolkit
 * type appears here. Display thread only. */
#ifndef PM_DISPLAY_NOTEBOOKFACE_H
#define PM_DISPLAY_NOTEBOOKFACE_H

#include "pm/win/pmwin.h"

#include <functional>
#include <string>
#include <vector>

namespace pm {

struct NotebookTabLook {
    ULONG page = 0;
    std::string text; /* code page 850, '~' before the mnemonic */
};

struct NotebookLook {
    std::vector<NotebookTabLook> majors, minors;
    ULONG majorOnTop = 0, minorOnTop = 0; /* the tab shown as current in each row */
    std::string status;                    /* code page 850 */
    bool previous = false, next = false;   /* the page buttons enabled */
};

struct NotebookFaceSource {
    /* A tab was clicked: the user asks for a turn to its page. */
    std::function<void(ULONG page)> tabClicked;
    /* A page button or Page Down / Page Up: +1 or -1. */
    std::function<void(int step)> turnBy;
    /* The face's size changed: the page windows are placed again. */
    std::function<void()> resized;
};

/* Makes and binds the face of notebook hwnd in its WM_CREATE, with the control's style
 * (BKS_*), placed by cs. */
bool CreateNotebookFace(HWND hwnd, const CREATESTRUCT &cs, NotebookFaceSource source);

/* What the tabs, the status line and the page buttons show. */
void ShowNotebookLook(HWND hwnd, const NotebookLook &look);

/* The least size of a tab (BKA_MAJORTAB, BKA_MINORTAB) or the size of the page buttons
 * (BKA_PAGEBUTTON). */
void SetNotebookDimensions(HWND hwnd, USHORT which, LONG cx, LONG cy);

/* The page area in the notebook's coordinates from the bottom left, laid out now whether or
 * not the toolkit has got round to it (a hidden face, a resize in progress); *resized tells
 * whether its size changed since the last time it was asked (or since the face was made). */
bool NotebookPageArea(HWND hwnd, LONG &x, LONG &y, LONG &cx, LONG &cy, bool *resized);

/* A page's tab in the notebook's coordinates from the bottom left; false when no tab of that
 * page is shown. */
bool NotebookTabRect(HWND hwnd, ULONG page, LONG &x, LONG &y, LONG &cx, LONG &cy);

/* The face of a page window comes above its sisters (the page on top over the page area). */
void RaisePageFace(HWND page);

} // namespace pm

#endif
