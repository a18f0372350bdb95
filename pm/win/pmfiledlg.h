/* The standard file dialog.
 *
 * WinFileDlg opens the display's file chooser without a modal loop of the display's own and
 * runs the dialog's loop on the calling thread, so the caller's other windows and every
 * message sent to the thread are served while it is open. The dialog is a window of the
 * calling thread; its procedure is the caller's pfnDlgProc (which leaves what it does not
 * handle to WinDefFileDlgProc), and it receives WM_HELP when the help button is pressed.
 * WinQueryWindowPtr(hwndDlg, QWL_USER) answers the FILEDLG while it is open.
 *
 * Names are code page 850; szFullFile may name a file or a directory as the system writes
 * paths ("C:\FILES\X.ZIP") or natively, and comes back as the chosen file's fully qualified
 * native name.
 */
#ifndef PM_WIN_PMFILEDLG_H
#define PM_WIN_PMFILEDLG_H
#include "pm/dos/dosfile.h"
#include "pm/win/pmwin.h"
#ifdef __cplusplus
extern "C" {
#endif

typedef PSZ *PAPSZ;

typedef struct _FILEDLG {
    ULONG cbSize;          /* sizeof(FILEDLG) */
    ULONG fl;              /* FDS_* */
    ULONG ulUser;          /* the caller's */
    LONG lReturn;          /* DID_OK or DID_CANCEL (0 when the dialog failed) */
    LONG lSRC;             /* FDS_SUCCESSFUL or an FDS_ERR_* */
    PSZ pszTitle;          /* null: a title of the dialog's own */
    PSZ pszOKButton;       /* null: the dialog's own */
    PFNWP pfnDlgProc;      /* null: WinDefFileDlgProc */
    PSZ pszIType;          /* kept */
    PAPSZ papszITypeList;  /* kept */
    PSZ pszIDrive;         /* kept */
    PAPSZ papszIDriveList; /* kept */
    HMODULE hMod;          /* kept: no custom templates */
    CHAR szFullFile[CCHMAXPATH];
    PAPSZ papszFQFilename; /* kept: one file is chosen */
    ULONG ulFQFCount;      /* 1 after a choice */
    USHORT usDlgId;        /* kept */
    SHORT x;               /* kept */
    SHORT y;
    SHORT sEAType;
} FILEDLG, *PFILEDLG;

/* FILEDLG.fl */
#define FDS_CENTER          0x00000001u
#define FDS_CUSTOM          0x00000002u
#define FDS_FILTERUNION     0x00000004u
#define FDS_HELPBUTTON      0x00000008u
#define FDS_APPLYBUTTON     0x00000010u
#define FDS_PRELOAD_VOLINFO 0x00000020u
#define FDS_MODELESS        0x00000040u
#define FDS_INCLUDE_EAS     0x00000080u
#define FDS_OPEN_DIALOG     0x00000100u
#define FDS_SAVEAS_DIALOG   0x00000200u
#define FDS_MULTIPLESEL     0x00000400u
#define FDS_ENABLEFILELB    0x00000800u

/* FILEDLG.lSRC */
#define FDS_SUCCESSFUL            0
#define FDS_ERR_INVALID_PATHFILE  2  /* the chosen name cannot be given back as asked */
#define FDS_ERR_BAD_PARAMETER     3  /* cbSize or fl does not fit */
#define FDS_ERR_NOT_SUPPORTED     4  /* FDS_MODELESS, FDS_CUSTOM, FDS_MULTIPLESEL */
#define FDS_ERR_NO_QUEUE          5  /* the calling thread has no message queue */
#define FDS_ERR_DISPLAY           6  /* the display could not open the dialog */

/* Id of the help button: WM_HELP carries it in mp1, (CMDSRC_PUSHBUTTON, TRUE) in mp2. */
#define DID_HELP_PB 0x0100

/* Shows the dialog and returns once it has ended; answers the dialog's window handle (no
 * longer valid as a window) when the dialog ran, NULLHANDLE when it could not (lSRC says
 * why). How it ended is in lReturn; with DID_OK, szFullFile holds the chosen name. */
HWND APIENTRY WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);

/* The file dialog's own processing: WM_COMMAND DID_OK / DID_CANCEL end it so, WM_CLOSE
 * cancels it, WM_HELP and WM_INITDLG answer FALSE; everything else as WinDefWindowProc. */
MRESULT APIENTRY WinDefFileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#ifdef __cplusplus
}
#endif
#endif
