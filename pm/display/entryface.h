/* The face of an entry field, as its window procedure (pm/win/ctl/entryfield.cpp) sees it: one
 * line of text the user edits, with the border of ES_MARGIN drawn around the window's
 * rectangle, in the parent, as PM draws it. And the line of text of any window that shows
 * one (an entry field, the field of a combination box), for the EM_* messages both answer.
 * No toolkit type appears here. Display thread. */
#ifndef PM_DISPLAY_ENTRYFACE_H
#define PM_DISPLAY_ENTRYFACE_H

#include "pm/win/pmdlg.h"

#include <functional>
#include <string>

namespace pm::ctl {

struct EntryFaceHooks {
    std::function<void(const std::string &text)> changed; /* typed or set (code page 850) */
    std::function<void(bool got)> focus;    /* the field got or lost the keyboard focus */
};

/* Makes and binds the face of the entry field hwnd being created (WM_CREATE), holding the
 * window's text, at most limit characters. Drops on it are the window's (DM_DRAGOVER,
 * DM_DROP). */
void CreateEntryFieldFace(HWND hwnd, const CREATESTRUCT &cs, int limit, EntryFaceHooks hooks);

/* ---- the line of text of a window's face (false or 0 when it shows none) ----------- */

bool HasLineFace(HWND hwnd);
/* At most limit characters; a longer text is cut. */
void SetLineFaceLimit(HWND hwnd, int limit);
/* The text (code page 850), and its characters. */
std::string LineFaceText(HWND hwnd);
int LineFaceLength(HWND hwnd);
/* Selects from first to last (within the text), the cursor at last; first == last only
 * places the cursor. */
void SelectInLineFace(HWND hwnd, int first, int last);
/* The selection, or the cursor's place twice when nothing is selected. */
void QueryLineFaceSelection(HWND hwnd, int &first, int &last);
bool LineFaceReadOnly(HWND hwnd);
void SetLineFaceReadOnly(HWND hwnd, bool readOnly);
/* The clipboard's and the selection's commands, as the keys would run them; nothing on a
 * read-only line but the copy. */
enum class LineCommand { Clear, Cut, Copy, Paste };
void RunLineFaceCommand(HWND hwnd, LineCommand command);

} // namespace pm::ctl

#endif
