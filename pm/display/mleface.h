/* The face of a multi-line edit control, as the window core's control (pm/win/ctl/mle.cpp)
 * sees it: the text widget that holds the document, draws it, lays it out and takes the
 * user's typing. The core keeps what the control means (formats, the transfer buffer, the
 * change flag, imports gathered into one insertion, line ends of the import forms) and asks
 * the face about the document in code page 850. No toolkit type appears here.
 *
 * Positions are character offsets into the document; a paragraph's end is one character,
 * '\n' in the texts that cross here (never "\r\n"). Lines are the shown lines with word wrap
 * and the paragraphs without it. The face lays out lazily: a question about a line lays out
 * the text up to it, and only the line count needs all of it. Display thread only. */
#ifndef PM_DISPLAY_MLEFACE_H
#define PM_DISPLAY_MLEFACE_H

#include "pm/win/pmwin.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace pm {

class MleFace;

struct MleFaceSource {
    /* Runs before the face handles any event of its own, and when the time asked for with
     * FlushSoon has passed: the core's gathered text goes in then. */
    std::function<void(MleFace &face)> flush;
    /* The document's text changed (characters removed and added), by the user or by a call
     * below. */
    std::function<void(LONG removed, LONG added)> changed;
    /* The face got or lost the keyboard focus. */
    std::function<void(bool gained)> focus;
    /* The window's text, for WinQueryWindowText and WinSetWindowText. */
    std::function<std::string()> getText;
    std::function<void(const std::string &)> setText;
};

/* The raw state of the vertical scroll bar, in the face's own units (lines). */
struct MleScrollState {
    LONG value = 0, maximum = 0, pageStep = 0;
};

class MleFace {
public:
    virtual ~MleFace() = default;

    /* ---- the document ---- */
    virtual LONG Length() const = 0;
    /* The characters of [from, to), '\n' for each paragraph end, '?' for what code page 850
     * cannot hold. */
    virtual std::string Text(LONG from, LONG to) const = 0;
    /* Moves on with every change of the document's text, whoever made it (the user's typing,
     * undo, a call below): a copy of the text taken at one revision is the text for as long
     * as the revision stays. */
    virtual std::uint64_t Revision() const = 0;
    /* Inserts text (code page 850, '\n' line ends) at at; the cursor and its anchor keep their
     * place in the text. Answers the characters added. */
    virtual LONG Insert(LONG at, std::string_view text) = 0;
    /* Replaces the selection with text, the cursor behind it. */
    virtual void InsertAtCursor(std::string_view text) = 0;
    virtual void Remove(LONG from, LONG to) = 0;
    /* The whole document anew (the cursor at its start). */
    virtual void SetText(std::string_view text) = 0;

    /* ---- the selection: anchor and cursor ---- */
    virtual LONG Anchor() const = 0;
    virtual LONG Cursor() const = 0;
    virtual void Select(LONG anchor, LONG cursor) = 0;
    /* Removes the selected text; answers how many characters went. */
    virtual LONG RemoveSelection() = 0;
    virtual void Cut() = 0;
    virtual void Copy() = 0;
    virtual void Paste() = 0;

    /* ---- undo, read-only, wrap, refresh ---- */
    virtual void SetReadOnly(bool readOnly, bool keepUndo) = 0;
    virtual bool ReadOnly() const = 0;
    virtual bool UndoAvailable() const = 0;
    virtual void Undo() = 0;
    virtual void ResetUndo() = 0;
    virtual void SetWrap(bool wrap) = 0;
    virtual void SetRefresh(bool on) = 0;

    /* ---- lines and the view ---- */
    virtual LONG LineFromChar(LONG at) = 0;
    virtual LONG LineCount() = 0;
    /* The first character of line (0 or more); the document's length beyond the last. */
    virtual LONG CharFromLine(LONG line) = 0;
    /* The first character of the first line that starts inside the view. */
    virtual LONG FirstChar() = 0;
    /* Scrolls so that line comes first. */
    virtual void ScrollToLine(LONG line) = 0;
    /* Lays out the shown paragraphs and one more, so that the scroll bar's word on the text
     * below the view is exact. */
    virtual void LayOutShown() = 0;
    virtual MleScrollState ScrollState() const = 0;

    /* The core's gathered text waits: source.flush runs soon unless something else made it
     * run first (again and again restarted while imports keep coming). */
    virtual void FlushSoon() = 0;
    virtual void StopFlushTimer() = 0;
};

/* Makes the face of MLE hwnd (in its WM_CREATE) with the control's style (MLS_*), runs init
 * on it, and binds it, placed by cs. Null when it could not be bound. */
MleFace *CreateMleFace(HWND hwnd, const CREATESTRUCT &cs, MleFaceSource source,
                       const std::function<void(MleFace &)> &init);

/* The face of hwnd, or null. */
MleFace *MleFaceOf(HWND hwnd);

} // namespace pm

#endif
