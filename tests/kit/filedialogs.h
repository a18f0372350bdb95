/* The test kit's recorder of file dialogs and its responder to them: a watcher of the layer's
 * file dialogs (pm/win/filedlg_internal.h), installed when the kit is linked in. */
#ifndef TESTS_KIT_FILEDIALOGS_H
#define TESTS_KIT_FILEDIALOGS_H

#include "pm/win/pmwin.h"

#include <chrono>
#include <string>
#include <vector>

namespace pm::testkit {

/* One file dialog as it was asked for and as the display showed it (texts UTF-8). */
struct FileDialogRecord {
    TID tid = 0;             /* the thread that asked for it */
    HWND hwnd = NULLHANDLE;  /* the dialog window */
    HWND owner = NULLHANDLE;
    std::string title;
    std::string okText;      /* the accept button's text as shown */
    std::string directory;   /* the directory it opened in */
    std::string selection;   /* the file it offered first (full native name), or empty */
    bool helpButton = false;
    bool open = false;       /* shown and not yet ended */
    LONG result = 0;         /* DID_OK / DID_CANCEL once ended */
};

/* Queues the answer for the next dialog that opens: once shown, the user picks `path` (a
 * native name, absolute or relative to the directory shown) and presses OK; an empty path
 * presses Cancel. */
void AnswerNextFileDialog(const std::string &path);

/* The same for the dialog open longest, waiting up to `wait` for one to open. */
bool AnswerOpenFileDialog(const std::string &path, std::chrono::milliseconds wait);

/* Presses the help button of the dialog open longest, waiting up to `wait` for one. */
bool PressFileDialogHelp(std::chrono::milliseconds wait);

std::vector<FileDialogRecord> FileDialogLog();
void ClearFileDialogs();

} // namespace pm::testkit

#endif
