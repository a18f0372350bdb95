/* The definitions of the process-wide state; start-up fills them. */
#include "app/globals.h"

// Gives the shared handles and records static storage, so the handles read as null until start-up
// fills them, which code elsewhere tests before using them.
HAB      hab;
HMODULE  hmodString;
HMODULE  hmodControl;
HINI     hiniSys;
HINI     hiniUser;
HINI     hiniWin;
CHAR     SystemPath[CCHMAXPATH_SYSTEM];
SETTINGS Settings;
TVCFG    tvcfg;
HWND     hwndMainFrame;
HWND     hwndMain;
HWND     hwndMLE;
HWND     hwndENFrom;
HWND     hwndENFromAddr;
HWND     hwndENTo;
HWND     hwndENToAddr;
HWND     hwndENSubj;
HWND     hwndENDate;
HWND     hwndENEditFrom;
HWND     hwndENEditTo;
