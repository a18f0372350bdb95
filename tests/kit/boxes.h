/* The test kit's recorder of message boxes and alarms, and its responder to boxes: a watcher
 * of the layer's boxes (pm/win/msgbox_internal.h), installed when the kit is linked in. The
 * MessageBoxes and Alarms helpers of testkit.h are built on these. */
#ifndef TESTS_KIT_BOXES_H
#define TESTS_KIT_BOXES_H

#include "pm/win/pmwin.h"

#include <chrono>
#include <string>
#include <vector>

namespace pm {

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
