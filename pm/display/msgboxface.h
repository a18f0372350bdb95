/* The face of a message box, as the window core's message boxes (pm/win/msgbox.cpp) see it:
 * a box with its text, title, icon and buttons, shown on the display thread without a modal
 * loop of its own, so the display goes on serving every other window. No toolkit type
 * appears here. Display thread only, unless said otherwise. */
#ifndef PM_DISPLAY_MSGBOXFACE_H
#define PM_DISPLAY_MSGBOXFACE_H

#include "pm/win/pmwin.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm {

struct BoxLook {
    std::string text;  /* code page 850 */
    std::string title; /* code page 850; empty for none */
    ULONG style = 0;   /* MB_* icon bits */
    std::vector<ULONG> buttons; /* MBID_* in order */
    size_t defaultButton = 0;   /* index into buttons */
};

/* What the face shows, read back from its widget (UTF-8). */
struct BoxShown {
    std::string text;
    std::string title;
};

/* Opens the box's face and answers its number (never 0). answered(mbid, byButton) runs once
 * on the display thread: with the id of the button clicked, or with MBID_ERROR and false when
 * the face goes away unanswered or the display stops. */
uint64_t OpenBoxFace(const BoxLook &look, std::function<void(ULONG, bool)> answered,
                     BoxShown &shown);

/* Clicks the face's button with that id as a user would; false when the face is gone or has
 * no such button. */
bool PressBoxButton(uint64_t box, ULONG mbid);

/* Hides the face and deletes it soon; nothing when it is gone. */
void CloseBoxFace(uint64_t box);

/* Runs the display's events until done() answers true: the display thread's own wait for a
 * box it asked for. */
void ServeDisplayUntil(const std::function<bool()> &done);

/* The display's alarm sound (any thread; nothing when the display does not run). */
void SoundAlarm();

} // namespace pm

#endif
