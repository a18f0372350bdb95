/* The reader window: the program's main window, on the main thread. It shows the current
 * message (six header fields, the text, the status icons and the reading buttons), offers
 * the reading, navigation, flag and copy/move commands, and may borrow the area selection
 * container to let the user pick the target area of a copy or move. */
#ifndef APP_USER_H
#define APP_USER_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "msglist/msglist.h"
#include "msglist/msgstatus.h"

/* The reader's child windows. */
#define ID_READERMLE        1002
#define ID_READERFROM       1003
#define ID_READERFROMADDR   1004
#define ID_READERTO         1005
#define ID_READERTOADDR     1006
#define ID_READERSUBJ       1007
#define ID_READERDATE       1008
#define ID_READERSTATUS     1018    /* the status icons                                 */

#define TID_MAINCHECKRECORD 32765   /* the status timer ...                             */
#define MAINCHECK_MS        500     /* ... and its period                               */

/* The extended flag bits of the status icons (XF_NODELETE, XF_SENTMASK, XF_FILE) and the
 * flag commands are the message list's, msglist/msgstatus.h. */

/* The state of button IDM_READON, as the status timer last set it. */
#define READON_MORETEXT     1       /* more text below: the key pages down              */
#define READON_NEXT         2       /* the next message                                 */
#define READON_END          3       /* the end of the area                              */

/* The reader's own record of the area selection, its held-key guard and its status. */
typedef struct _READERSTATE {
    BOOL fKeyFlag;              /* an accelerator command of a guarded kind was given
                                   and no key was released since                       */
    ULONG SelectedCommand;      /* IDM_COPY or IDM_MOVE waiting for its target area     */
    PUSERRECORD recMainArea;    /* area under the pointer at the selection's menu       */
    USHORT fflags, xflags;      /* the flag words the status icons show                 */
    BOOL fShown;                /* the icons show a message                             */
    ULONG last;                 /* READON_* shown on the read-on button                 */
    HPOINTER ahptr[8];          /* the status icons, loaded once                        */
    HWND hwndPopup;             /* the pop-up menu the reader loaded and shows           */
} READERSTATE, *PREADERSTATE;

extern READERSTATE rs;

MRESULT EXPENTRY UserWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Subclass of the reader's text and header fields: the context menu goes to the reader,
 * a changed presentation parameter is stored. Runs beside the controls on the display
 * thread, so it only posts to the reader. */
MRESULT EXPENTRY RDWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* WM_CREATE of the reader: its controls, mutexes and timer. TRUE aborts the creation. */
BOOL InitMainWindow(HWND hwnd, MPARAM mp1, MPARAM mp2);

/* Places the reader's controls for a client of dx by dy with the em height h of its
 * sender field's font. */
VOID LayoutReader(HWND hwnd, LONG dx, LONG dy, LONG h);

/* Draws the status icons hw for the flag words of a message. */
VOID ShowMsgStatus(HWND hw, PMSGRECORD pMsg);

/* TRUE when the control parent has more text below its visible part (its topmost child is
 * its vertical scroll bar); id is not used. */
BOOL CheckScrollBar(HWND parent, ULONG id);

/* The reader's commands (WM_COMMAND) and menu rules (WM_INITMENU). */
VOID UserCommand(MPARAM mp1, MPARAM mp2);
VOID InitMenu(MPARAM mp1, MPARAM mp2);

/* Stores the reader's frame position, the settings record and, once the current area's
 * list was filled and the user moved in it, the area's last-read pointer. Runs once per
 * reader window: at its WM_SAVEAPPLICATION, or from the exit routine when the process is
 * ended from outside. */
VOID SaveApplicationState(VOID);

/* Lets SaveApplicationState store once more (a reader window made anew). */
VOID ArmApplicationSave(VOID);

#endif /* APP_USER_H */
