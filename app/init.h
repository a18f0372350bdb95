/* Start-up and the end of the program: everything between the main thread's message queue
 * and the reader window, the settings record with its defaults, the BBS directory loop, the
 * reader frame, and the exit routine that releases what start-up made. */
#ifndef APP_INIT_H
#define APP_INIT_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "app/globals.h"

#define READER_CLASS        "TvrReader"     /* fixed, whatever the translation calls it  */
#define SYSTEMPATH_DEFAULT  "\\Tavra\\"
#define PROFILE_SYS         "TVREDSYS.INI"
#define PROFILE_USER        "TVREDIT.INI"
#define PROFILE_WIN         "TVREDWIN.INI"
#define PRF_APP_SETTINGS    "Settings"
#define PRF_KEY_SYSTEMPATH  "SystemPath"
#define PRF_KEY_SETTINGS    "Settings"

#define READER_X            20      /* where the reader goes without a task position    */
#define READER_Y            20
#define READER_CX           600
#define READER_CY           440

#define QUOTEMARGIN_DEFAULT 70
#define QUOTEMARGIN_MIN     50
#define QUOTEMARGIN_MAX     120

/* The main thread's message queue, which the exit routine destroys. */
extern HMQ hmq;

/* All start-up work between the message queue and the reader window, on the main thread;
 * TRUE when the program can run. A failure leaves what was made for ExitProc. */
BOOL Init(VOID);

/* The defaults of a profile without a settings record. */
VOID DefaultSettings(PSETTINGS ps);

/* A record read from the profile made fit for use: a quote margin outside what the
 * settings dialog offers and sort codes nobody knows become the defaults. */
VOID ClampSettings(PSETTINGS ps);

/* The BBS directory from "Settings"/"SystemPath" of hiniSys into SystemPath: "\Tavra\"
 * when nothing is stored, else the stored text with a backslash behind it. */
VOID ReadSystemPath(VOID);

/* Settings from the profile, or the defaults; initials in quotes and the user offset are
 * set on every start. */
VOID ReadSettings(VOID);

/* Creates the reader frame, invisible, on the first call; brings it to the front later.
 * Null when it cannot be created (the user was told). */
HWND ShowMainWindow(VOID);

/* The process exit routine; usTermCode is 0 after a normal end. */
VOID APIENTRY ExitProc(ULONG usTermCode);

/* TRUE once ExitProc has begun: main's own tail then leaves the teardown to it. */
BOOL ExitProcRunning(VOID);

#endif /* APP_INIT_H */
