/* The area list window's own state and the parts of its procedure that live in files of
 * their own (its menus). Only the window's source files include this. */
#ifndef AREALIST_AREALISTWND_H
#define AREALIST_AREALISTWND_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "pm/win/pmcnr.h"
#include "arealist/arealist.h"

/* Kept across messages; there is one area list window, and its WM_CREATE starts it afresh
 * (the window thread may be started again after it ended). */
typedef struct _AREALISTWND {
    HWND hwndCnr;
    CNRINFO cnrInfo;            /* the container information as this window last set it  */
    /* Every record of the last fill in item order and a null entry behind them; a context
     * menu puts the records it applies to into the first cSelection entries. */
    PUSERRECORD *SelectionSet;
    ULONG cSelection;
    ULONG cSelectionMax;        /* records of the last fill: the room before the null     */
    /* The records handed to the last counter update. */
    PUSERRECORD *UpdateSet;
    ULONG cUpdate;
    /* The block the window enters an area with, as the container's Enter would. */
    NOTIFYRECORDENTER Notify;
    HWND hPopupMenu;            /* the context menu shown last, until it ends            */
    BOOL fRefreshPending;       /* the BBS directory changed: refresh once nothing runs  */
    BOOL fEnterStored;          /* the next fill enters the stored area, as the first    */
} AREALISTWND, *PAREALISTWND;

extern AREALISTWND AreaWnd;

/* The container's attribute word of a record, which the container changes under its own
 * lock while this thread reads it. */
ULONG AreaRecordAttr(PUSERRECORD pRec);

/* CN_CONTEXTMENU: pRec is the record under the pointer, or null for empty space. */
VOID AreaContextMenu(HWND hwnd, PUSERRECORD pRec);
/* WM_MENUEND of a pop-up this window loaded. */
VOID AreaMenuEnd(HWND hwnd, HWND hwndMenu);
/* WM_INITMENU: the items of menu idMenu as the list stands now. */
VOID AreaInitMenu(HWND hwnd, USHORT idMenu, HWND hwndMenu);

#endif /* AREALIST_AREALISTWND_H */
