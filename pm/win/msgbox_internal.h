/* Layer-internal hooks of alarms, resource texts and message boxes: the loaded resource
 * library for the other parts of the window system, and the test kit's alarm recorder and
 * message box responder. */
#ifndef PM_WIN_MSGBOX_INTERNAL_H
#define PM_WIN_MSGBOX_INTERNAL_H

#include "pm/win/pmwin.h"
#include "pm/win/resource.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace pm {

/* The resource library of a loaded module, read on first use and kept while the module stays
 * loaded with the same file. Null for a handle that is not a loaded module, or when its
 * script cannot be read (the reason goes to the error output once). */
std::shared_ptr<const res::Library> LoadedLibrary(HMODULE hmod);

/* Every WinAlarm so far (its type), oldest first. */
std::vector<ULONG> AlarmLog();
void ClearAlarmLog();

namespace testkit {

/* One message box as it was asked for and as the display showed it. */
struct MessageBoxRecord {
    TID tid = 0;                  /* the thread that asked for it */
    HWND parent = NULLHANDLE;
    HWND owner = NULLHANDLE;
    std::string text;             /* code page 850, as passed */
    std::string title;            /* code page 850, as passed; empty for none */
    ULONG id = 0;
    ULONG style = 0;
    std::string shownText;        /* UTF-8, read back from the widget */
    std::string shownTitle;
    std::vector<ULONG> buttons;   /* MBID_* of its buttons, in order */
    bool open = false;            /* shown and not yet answered */
    bool answered = false;
    ULONG answer = 0;             /* the MBID_* it ended with */
    bool byButton = false;        /* ended by a click on one of its buttons */
};

/* Queues the answer for the next box that opens: once it is shown, its button with that id
 * is clicked. A box without such a button ends with mbid all the same, and its record says
 * byButton false. */
void AnswerNextMessageBox(ULONG mbid);

/* Answers the box that has been open longest, waiting up to `wait` for one to open. False
 * when none opened in time. */
bool AnswerOpenMessageBox(ULONG mbid, std::chrono::milliseconds wait);

/* Every box asked for since the last clear, oldest first. */
std::vector<MessageBoxRecord> MessageBoxLog();

/* Forgets the records and the queued answers. */
void ClearMessageBoxes();

} // namespace testkit
} // namespace pm

#endif
