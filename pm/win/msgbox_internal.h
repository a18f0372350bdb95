/* Layer-internal hooks of alarms, resource texts and message boxes: the loaded resource
 * library for the other parts of the window system, and one watcher of the boxes and alarms
 * (the test kit's recorder and responder; the program has none). */
#ifndef PM_WIN_MSGBOX_INTERNAL_H
#define PM_WIN_MSGBOX_INTERNAL_H

#include "pm/win/pmwin.h"
#include "pm/win/resource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pm {

/* The resource library of a loaded module, read on first use and kept while the module stays
 * loaded with the same file. Null for a handle that is not a loaded module, or when its
 * script cannot be read (the reason goes to the error output once). */
std::shared_ptr<const res::Library> LoadedLibrary(HMODULE hmod);

/* A message box as it was asked for and, once shown, as the display shows it. */
struct BoxSeen {
    uint64_t serial = 0;          /* the box's number in this process, never 0 */
    TID tid = 0;                  /* the thread that asked for it */
    HWND parent = NULLHANDLE;
    HWND owner = NULLHANDLE;
    std::string text;             /* code page 850, as passed */
    std::string title;            /* code page 850, as passed; empty for none */
    ULONG id = 0;
    ULONG style = 0;
    std::string shownText;        /* UTF-8, read back from its face (Shown only) */
    std::string shownTitle;
    std::vector<ULONG> buttons;   /* MBID_* of its buttons, in order (Shown only) */
};

/* Told of every box: Asked on the asking thread before the box shows; Shown on the display
 * thread once its face shows (false: it was answered meanwhile); Answered once, on the
 * display thread, with what the asker gets (byButton: by a click on one of its buttons).
 * Alarm for every WinAlarm, on the calling thread. */
class BoxWatcher {
public:
    virtual void Asked(const BoxSeen &box) = 0;
    virtual void Shown(const BoxSeen &box, bool open) = 0;
    virtual void Answered(uint64_t serial, ULONG mbid, bool byButton) = 0;
    virtual void Alarm(ULONG type) = 0;

protected:
    ~BoxWatcher() = default;
};

/* Installs the one watcher (null: none); it must live as long as the process. Any thread. */
void WatchMessageBoxes(BoxWatcher *watcher);

/* Clicks the button mbid of open box serial on the display thread, as a user would; a box
 * without such a button ends with mbid all the same, not by button. False when the box is
 * not open. Any thread; does not wait. */
bool AnswerMessageBox(uint64_t serial, ULONG mbid);

} // namespace pm

#endif
