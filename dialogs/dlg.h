/* The message flags dialog (1003) and the system menu of the program's dialogs.
 *
 * The dialog shows the two flag words of one message header as 28 check boxes. Everything
 * it works with lives in its own window words, so the reader, the message list and the
 * editor can each have one open at the same time, on their own threads. What it takes
 * over are the boxes the user changed, never the rest of the header: for a message of the
 * list the change goes into the message base as those bits (SetMessageStatusSeen), against
 * the header as it is on disk then. */
#ifndef DIALOGS_DLG_H
#define DIALOGS_DLG_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "msglist/msglist.h"

/* What the flags dialog is given as its creation parameter. */
typedef struct _MSGFLAGSDLG {
    PMSGRECORD pMsg;            /* the message whose flags are shown                   */
    ULONG fl;                   /* MFD_* options                                       */
} MSGFLAGSDLG, *PMSGFLAGSDLG;

/* OK writes the change into pMsg's header record in the message base, and the entry takes
 * the header as it is on disk then (the reader's and the message list's use). Without it,
 * only the flag words of pMsg->xmsg change: the editor's record of a message not saved yet. */
#define MFD_WRITE           0x0001

/* Results of the dialog. */
#define MFD_UNCHANGED       FALSE   /* Keep unchanged, Cancel, nothing changed, or a stale
                                       record: nothing was done                        */
#define MFD_CHANGED         TRUE    /* the changed boxes were taken over (and written) */
#define MFD_NOTWRITTEN      2       /* with MFD_WRITE: the change is not on disk; the
                                       user was told why where the cause is the file's */

/* Dialog 1003. mp2 of WM_INITDLG is a PMSGFLAGSDLG that lives as long as the dialog. */
MRESULT EXPENTRY MsgFlagsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Leaves only Move and Close in the dialog's system menu. */
VOID SetSysMenu(HWND hwnd);

/* Enables or disables Close in the dialog's system menu. */
VOID SetSysMenuClose(HWND hwnd, BOOL enable);

#endif /* DIALOGS_DLG_H */
