/* Layer-internal hook of the file dialog: one watcher of the dialogs shown (the test kit's
 * recorder and responder; the program has none), and what a user does in an open one. */
#ifndef PM_WIN_FILEDLG_INTERNAL_H
#define PM_WIN_FILEDLG_INTERNAL_H

#include "pm/win/pmfiledlg.h"

#include <cstdint>
#include <string>

namespace pm {

/* One file dialog as it was asked for and, once shown, as the display shows it (UTF-8). */
struct FileDialogSeen {
    uint64_t serial = 0;     /* the dialog's number in this process, never 0 */
    TID tid = 0;             /* the thread that asked for it */
    HWND hwnd = NULLHANDLE;  /* the dialog window */
    HWND owner = NULLHANDLE;
    std::string title;       /* Shown only, as are the others below */
    std::string okText;      /* the accept button's text as shown */
    std::string directory;   /* the directory it opened in */
    std::string selection;   /* the file it offered first (full native name), or empty */
    bool helpButton = false;
};

/* Told of every dialog: Asked on the asking thread before it shows; Shown on the display
 * thread once it shows (false: it ended meanwhile); Ended once, on the thread that ended it,
 * with DID_OK or DID_CANCEL. */
class FileDialogWatcher {
public:
    virtual void Asked(const FileDialogSeen &dialog) = 0;
    virtual void Shown(const FileDialogSeen &dialog, bool open) = 0;
    virtual void Ended(uint64_t serial, LONG result) = 0;

protected:
    ~FileDialogWatcher() = default;
};

/* Installs the one watcher (null: none); it must live as long as the process. Any thread. */
void WatchFileDialogs(FileDialogWatcher *watcher);

/* What a user does in open dialog serial: picks path (a native name, absolute or relative
 * to the directory shown) and presses OK, or Cancel for an empty path (handed to the display
 * thread, not waited for); clicks its help button (waited for). False when the dialog is not
 * open, or has no help button. Any thread. */
bool AnswerFileDialog(uint64_t serial, const std::string &path);
bool ClickFileDialogHelp(uint64_t serial);

} // namespace pm

#endif
