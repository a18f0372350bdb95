/* The message list window's own state, shared by its procedure (MainMessageList.cpp) and
 * its commands and menus (msgcmds.cpp). There is one such window; everything here is read
 * and written on its thread only, except where a field says otherwise. */
#ifndef MSGLIST_MSGWND_H
#define MSGLIST_MSGWND_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "pm/win/pmcnr.h"
#include "msglist/msglist.h"

#define MSGLIST_CNOTIFY     16      /* enter notifications the window may have posted    */
#define MSGLIST_CCHTITLE    (XMSG_CCHSUBJ + 1)
#define MSGLIST_CTITLES     16      /* container titles given out in turn                */

/* An enter notification the window posts to itself, and the records it may name: a refill
 * frees the records, so a notification posted before it names nothing afterwards. */
typedef struct _MSGNOTIFY {
    NOTIFYRECORDENTER nre;
    ULONG ulRecords;            /* the window's ulRecords when it was posted             */
} MSGNOTIFY, *PMSGNOTIFY;

typedef struct _MSGLISTWND {
    HAB hab;
    HWND hwndCnr;
    /* The selected entries, at num - 1 of the records of the last fill. */
    PMSGRECORD *SelectionSet;
    ULONG cSelectionMax;
    ULONG cSelection;
    /* The entries the last context menu applies to. compare is the deleted bit of the
     * entry under the pointer; differ is TRUE when the set mixes deleted and not deleted. */
    PMSGRECORD *UpdateSet;
    ULONG cUpdate;
    BOOL compare;
    BOOL differ;
    BOOL fSourceOnCnr;          /* the last context menu gave the container the emphasis  */
    PUSERRECORD recMainArea;    /* the area under the pointer in the area selection      */
    ULONG SelectedCommand;      /* 3102 or 3103, which called up the area selection      */
    PMSGRECORD pLast;           /* pMsgRecord when the neighbours were last computed     */
    MSGNOTIFY aNotify[MSGLIST_CNOTIFY];
    ULONG iNotify;
    ULONG tCheckRecord;
    /* Counts the record generations: every refill request starts a new one, and nothing
     * that names a record of an older one is used. */
    ULONG ulRecords;
    /* Between a refill request and its notification the records are being replaced: the
     * sets are gone, set commands and the flags dialog do nothing, and no cursor change
     * marks a message read. */
    BOOL fFilling;
    CHAR aszTitle[MSGLIST_CTITLES][MSGLIST_CCHTITLE];
    ULONG iTitle;
    CNRINFO cnrInfo;
} MSGLISTWND, *PMSGLISTWND;

extern MSGLISTWND mlw;

/* Tells the window to enter pRec (CN_ENTER): sent, or posted to be done after the present
 * message. */
VOID SendEnter(HWND hwnd, PMSGRECORD pRec);
VOID PostEnter(HWND hwnd, PMSGRECORD pRec);

/* The first or last entry in item order. */
PMSGRECORD QueryEndRecord(HWND hwndCnr, USHORT cma);

/* TRUE while the area selection container is this window's child. */
BOOL AreaSelectionShown(HWND hwnd);

/* The reader's current message pointer (reader window pointer 1). */
VOID SetReaderMessage(PMSGRECORD pRec);

/* Frees the records' pointers and sets and asks the worker for a refill. */
VOID RefreshList(HWND hwnd);

/* Commands and menus (msgcmds.cpp). */
MRESULT MsgListCommand(HWND hwnd, MPARAM mp1, MPARAM mp2);
VOID MsgListContextMenu(HWND hwnd, PMSGRECORD pRec);
VOID MsgAreaContextMenu(HWND hwnd, PUSERRECORD pArea);
VOID MsgListInitMenu(HWND hwnd, HWND hwndMenu, USHORT idMenu);
VOID MsgListMenuEnd(HWND hwnd, HWND hwndMenu, USHORT idMenu);
/* Gives the area selection container back and shows the list again. */
VOID ReturnMainArea(HWND hwnd);

#endif /* MSGLIST_MSGWND_H */
