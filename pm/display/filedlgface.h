/* The face of the standard file dialog, as the window core's file dialog (pm/win/filedlg.cpp)
 * sees it: a chooser shown on the display thread without a loop of its own, so the display
 * goes on serving every other window (the help window the help button opens among them). No
 * toolkit type appears here; names are UTF-8 native names. Display thread only, unless said
 * otherwise. */
#ifndef PM_DISPLAY_FILEDLGFACE_H
#define PM_DISPLAY_FILEDLGFACE_H

#include "pm/win/pmwin.h"

#include <cstdint>
#include <functional>
#include <string>

namespace pm {

struct ChooserLook {
    std::string title;
    std::string okText;    /* the system's "~Open"; empty: the chooser's own */
    std::string directory; /* empty: the current directory */
    std::string file;      /* the name to offer, or a filter with wildcards */
    bool help = false;     /* a help button, whose click runs ChooserHooks::help */
    bool save = false;
    HWND owner = NULLHANDLE; /* centred over its window, or on the screen without one */
};

struct ChooserHooks {
    /* Once, on the display thread: DID_OK with the name accepted, or DID_CANCEL (also when
     * the face goes away or the display stops). */
    std::function<void(LONG result, const std::string &chosen)> ended;
    std::function<void()> help;
};

/* What the chooser shows once it is open. */
struct ChooserShown {
    std::string title;
    std::string okText;
    std::string directory; /* absolute */
    std::string selection; /* the file offered first (full name), empty for none or a filter */
};

/* Opens the chooser and answers its number (never 0). */
uint64_t OpenChooser(const ChooserLook &look, ChooserHooks hooks, ChooserShown &shown);

/* Ends it with result, as its own buttons would (the name in its field for DID_OK). Nothing
 * when it is gone. */
void CloseChooser(uint64_t chooser, LONG result);

/* What a user does: the name typed into its field (absolute, or relative to the directory
 * shown) and OK pressed, or Cancel for an empty path; its help button clicked. False when the
 * chooser is gone (or has no help button). */
bool AnswerChooser(uint64_t chooser, const std::string &path);
bool PressChooserHelp(uint64_t chooser);

/* An existing name split as the chooser takes it: a directory opens there; a file opens its
 * directory and offers it. Any thread. */
void SplitExistingName(const std::string &name, std::string &directory, std::string &file);

} // namespace pm

#endif
