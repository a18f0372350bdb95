/* The message list window's commands and menus: the context menus of the list and of the
 * borrowed area selection container, the preparation of their items, the filter items that
 * toggle inside the open menu, the views, filters and sorts, the flags dialog for an entry,
 * and the deletion, copying and moving of the current message or of a set.
 *
 * A set (UpdateSet) is taken when a context menu opens and names records of the list as it
 * was then. A refill frees them, so no set is taken or used between a refill request and
 * its notification, and a refill asked for while one of this window's dialogs works on a
 * record waits until the dialog has ended. */
#include <atomic>
#include <stdint.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "compose/winfunc.h"
#include "diag/err.h"
#include "dialogs/dlg.h"
#include "msglist/bulk.h"
#include "msglist/MainMessageList.h"
#include "msglist/msgwnd.h"
#include "resources/ids.h"

// Room for a menu item text loaded from the resources, including its terminating null.
#define MSGLIST_CCHMENUTEXT 60

#define CV_ALLVIEWS (CV_TEXT | CV_NAME | CV_ICON | CV_DETAIL | CV_TREE | CV_FLOW | CV_MINI)
// SetView adds these to each view it sets: the attribute word is replaced as a whole, so a view
// bit alone would take away the title, its separator and the icon drawing.
#define CA_LISTVIEW (CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_DRAWICON)

/* A refill asked for while a dialog of this window held records of the list. */
static BOOL fDialogOpen;
// One flag for however many requests came in: DialogEnded turns them into a single IDM_REFRESH.
static BOOL fRefreshPending;

// The filter reads the same byte when a posted request runs, perhaps on another thread, so it is
// loaded atomically. Relaxed order is enough, as no other data is published through it.
static BYTE QueryMsgShow(VOID)
{
    return std::atomic_ref<BYTE>(Settings.MsgShow).load(std::memory_order_relaxed);
}

// Changes the setting alone; the list follows when FilterList has been called after it.
static VOID SetMsgShow(BYTE fb)
{
    std::atomic_ref<BYTE>(Settings.MsgShow).store(fb, std::memory_order_relaxed);
}

// Goes by the header copy in the record, which the bulk workers update, and not by the message
// base. p must be a valid record.
static BOOL IsDeleted(PMSGRECORD p)
{
    return (p->xmsg.xflags & XF_DELETED) != 0;
}

// A null pRec addresses the container itself, which then gets or loses the source emphasis as a
// whole.
static VOID SetSource(HWND hwndCnr, PVOID pRec, BOOL fOn)
{
    WinSendMsg(hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(pRec), MPFROM2SHORT(fOn, CRA_SOURCE));
}

/* ---- the set of a context menu ----------------------------------------------------------- */

/* TRUE when the set may be used: taken from the present records and still there. */
static BOOL SetUsable(VOID)
{
    // Vouches for the pointer array and not for the records it names, so a caller that reads an
    // entry checks that entry as well. The count is tested first because an empty set has nothing
    // to check.
    return !mlw.fFilling && mlw.cUpdate != 0 && mlw.UpdateSet != NULL
           && CheckPtr(mlw.UpdateSet, mlw.cUpdate * sizeof(PMSGRECORD));
}

/* The selected entries that show in the list's window get source emphasis. */
static VOID SourceOnShownSelection(VOID)
{
    QUERYRECFROMRECT qrfr;
    RECTL rcl;
    PMSGRECORD p;
    // The search begins at the first record. Afterwards the last hit becomes the starting point,
    // and the next query goes on behind it.
    PVOID pStart = (PVOID)CMA_FIRST;

    // The rectangle is asked for in window coordinates, which the record search below expects.
    // Without it there is nothing to search, and the set stays valid without emphasis.
    if (!LONGFROMMR(WinSendMsg(mlw.hwndCnr, CM_QUERYVIEWPORTRECT, MPFROMP(&rcl),
                               MPFROM2SHORT(CMA_WINDOW, FALSE))))
        return;
    memset(&qrfr, 0, sizeof qrfr);
    qrfr.cb = sizeof qrfr;
    qrfr.rect = rcl;
    // Entries cut off at the edge of the window count as shown; the walk follows the container's
    // item order.
    qrfr.fsSearch = CMA_PARTIAL | CMA_ITEMORDER;
    for (;;) {
        p = (PMSGRECORD)PVOIDFROMMR(WinSendMsg(mlw.hwndCnr, CM_QUERYRECORDFROMRECT,
                                               MPFROMP(pStart), MPFROMP(&qrfr)));
        // Null means that no further entry lies in the rectangle and -1 reports an error; both end
        // the walk.
        if (p == NULL || p == (PMSGRECORD)-1)
            return;
        // A selected entry outside the rectangle belongs to the set all the same, but is never
        // marked here. MsgListMenuEnd therefore tests for the emphasis before it removes it.
        if (std::atomic_ref<ULONG>(p->recordCore.flRecordAttr).load(std::memory_order_relaxed)
            & CRA_SELECTED)
            SetSource(mlw.hwndCnr, p, TRUE);
        pStart = p;
    }
}

// An entry that is part of the selection stands for the whole selection; any other entry forms a
// set of its own. compare takes the deletion state of the entry under the pointer, and differ
// tells that some member has the other state. With a deleted entry clicked and three selected, one
// of them not deleted, cUpdate is 3 and both flags are TRUE.
static VOID TakeSet(PMSGRECORD pRec)
{
    ULONG i, c = 0;

    mlw.cUpdate = 0;
    mlw.compare = IsDeleted(pRec);
    mlw.differ = FALSE;
    // Without the array the count stays 0, and SetUsable then refuses the commands that work on a
    // set.
    if (mlw.UpdateSet == NULL)
        return;
    if (std::atomic_ref<ULONG>(pRec->recordCore.flRecordAttr).load(std::memory_order_relaxed)
        & CRA_SELECTED) {
        // SelectionSet may have gaps, so the loop runs over its slots until cSelection entries are
        // found or the slots end. With the slots A, null, B and cSelection 2, it copies A and B
        // and stops with c at 2. UpdateSet must have room for cSelection entries.
        for (i = 0; mlw.SelectionSet != NULL && i < mlw.cSelectionMax && c < mlw.cSelection;
             i++) {
            PMSGRECORD p = mlw.SelectionSet[i];
            if (p == NULL)
                continue;
            mlw.UpdateSet[c++] = p;
            if (IsDeleted(p) != mlw.compare)
                mlw.differ = TRUE;
        }
        mlw.cUpdate = c;
        SourceOnShownSelection();
    } else {
        mlw.UpdateSet[0] = pRec;
        mlw.cUpdate = 1;
        SetSource(mlw.hwndCnr, pRec, TRUE);
    }
}

// The position is taken in desktop coordinates because the desktop is the menu's parent; hwnd is
// the owner and gets its messages. The constrain flags keep the menu on the screen when the
// pointer is near an edge.
static VOID PopupAtPointer(HWND hwnd, HWND hwndMenu)
{
    POINTL ptl = {0, 0};

    WinQueryPointerPos(HWND_DESKTOP, &ptl);
    WinPopupMenu(HWND_DESKTOP, hwnd, hwndMenu, ptl.x, ptl.y, 0,
                 PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_KEYBOARD);
}

// A valid record gives the message menu and a set, and empty space gives the list's menu with
// emphasis on the container. A record clicked during a refill still gives the message menu, but
// with cUpdate at 0, so its set commands do nothing.
VOID MsgListContextMenu(HWND hwnd, PMSGRECORD pRec)
{
    POINTL ptl = {0, 0};
    HWND hwndMenu;

    WinQueryPointerPos(HWND_DESKTOP, &ptl);
    printf(TRACE_PREFIX "CN_CONTEXTMENU hwnd %08x mp1 %08x mp2 %08x\n", __func__, __LINE__,
           (ULONG)(uintptr_t)hwnd, (ULONG)ptl.x, (ULONG)(uintptr_t)pRec);
    // What the last menu left behind is cleared first. MsgListMenuEnd tests these fields in turn,
    // and an old recMainArea would make it remove the emphasis in the wrong container.
    mlw.recMainArea = NULL;
    mlw.fSourceOnCnr = FALSE;
    mlw.cUpdate = 0;
    mlw.compare = mlw.differ = FALSE;
    /* While the list is refilled its records are no one's to take. */
    if (pRec != NULL && !mlw.fFilling && CheckPtr(pRec, sizeof(MSGRECORD))) {
        hwndMenu = WinLoadMenu(HWND_OBJECT, hmodString, IDP_MESSAGE);
        TakeSet(pRec);
    } else {
        hwndMenu = WinLoadMenu(HWND_OBJECT, hmodString,
                               pRec != NULL ? IDP_MESSAGE : IDP_MESSAGELIST);
        if (pRec == NULL) {
            SetSource(mlw.hwndCnr, NULL, TRUE);
            mlw.fSourceOnCnr = TRUE;
        }
    }
    if (hwndMenu != NULLHANDLE)
        PopupAtPointer(hwnd, hwndMenu);
}

// The set taken from the message list's menu is left alone, since TakeArea still needs it. Without
// a valid area the menu opens too, but recMainArea is null and MsgListInitMenu disables
// IDM_TAKEAREA.
VOID MsgAreaContextMenu(HWND hwnd, PUSERRECORD pArea)
{
    HWND hwndMenu;

    mlw.recMainArea = CheckPtr(pArea, sizeof(USERRECORD)) ? pArea : NULL;
    if (mlw.recMainArea != NULL)
        SetSource(hwndMainArea, mlw.recMainArea, TRUE);
    hwndMenu = WinLoadMenu(HWND_OBJECT, hmodString, IDP_AREASELECT);
    if (hwndMenu != NULLHANDLE)
        PopupAtPointer(hwnd, hwndMenu);
}

VOID MsgListMenuEnd(HWND hwnd, HWND hwndMenu, USHORT idMenu)
{
    ULONG i;

    (VOID)hwnd;
    // Submenus have ids of their own. Cleaning up for one of them would destroy a menu while the
    // popup is still in use.
    if (idMenu != FID_MENU)
        return;
    // The fields tell which container was marked when the menu opened. recMainArea and the set are
    // kept here because the chosen command reads them later.
    if (mlw.recMainArea != NULL) {
        if (hwndMainArea != NULLHANDLE)
            SetSource(hwndMainArea, mlw.recMainArea, FALSE);
    } else if (mlw.cUpdate != 0) {
        // A refill frees the records, so none of them is touched while one is running.
        for (i = 0; !mlw.fFilling && i < mlw.cUpdate; i++) {
            PMSGRECORD p = mlw.UpdateSet[i];
            if (p != NULL && std::atomic_ref<ULONG>(p->recordCore.flRecordAttr).load(std::memory_order_relaxed)
                & CRA_SOURCE)
                SetSource(mlw.hwndCnr, p, FALSE);
        }
    } else if (mlw.fSourceOnCnr) {
        SetSource(mlw.hwndCnr, NULL, FALSE);
        mlw.fSourceOnCnr = FALSE;
    }
    /* The menus are loaded for each opening. */
    WinDestroyWindow(hwndMenu);
}

/* ---- menu preparation -------------------------------------------------------------------- */

VOID MsgListInitMenu(HWND hwnd, HWND hwndMenu, USHORT idMenu)
{
    CHAR szText[MSGLIST_CCHMENUTEXT];
    CNRINFO ci;
    BYTE fbShow;
    BYTE bSort;

    (VOID)hwnd;
    // This part is done for whichever menu is opening; the switch below adds the check marks of
    // the submenu named by idMenu.
    EnableMenuItem(hwndMenu, IDM_TAKEAREA, mlw.recMainArea != NULL);
    // The bulk dialog takes its direction from the first entry and applies it to the whole set, so
    // a mixed set is not offered for deletion. If all entries are deleted, the item reads as
    // undelete; if that string cannot be loaded, the text stays as it is.
    if (mlw.differ)
        EnableMenuItem(hwndMenu, IDM_DELETESELECTED, FALSE);
    else if (mlw.compare
             && WinLoadString(mlw.hab, hmodString, IDS_UNDELETESELECTED, sizeof szText, szText))
        WinSetMenuItemText(hwndMenu, IDM_DELETESELECTED, szText);

    switch (idMenu) {
    case IDM_FILTERSUBMENU:
        // The bits are independent, and 0 stands for the item that shows all. A value of 0x05
        // checks the deleted and unread items and leaves the other two unchecked.
        fbShow = QueryMsgShow();
        WinCheckMenuItem(hwndMenu, IDM_FILTERALL, fbShow == 0);
        WinCheckMenuItem(hwndMenu, IDM_FILTERDELETED, (fbShow & MSGSHOW_DELETED) != 0);
        WinCheckMenuItem(hwndMenu, IDM_FILTERREAD, (fbShow & MSGSHOW_READ) != 0);
        WinCheckMenuItem(hwndMenu, IDM_FILTERUNREAD, (fbShow & MSGSHOW_UNREAD) != 0);
        break;
    case IDM_SORTSUBMENU:
        bSort = std::atomic_ref<BYTE>(Settings.MsgSort).load(std::memory_order_relaxed);
        WinCheckMenuItem(hwndMenu, IDM_SORTNUMBER, bSort == MSGSORT_NUM);
        WinCheckMenuItem(hwndMenu, IDM_SORTTO, bSort == MSGSORT_TO);
        WinCheckMenuItem(hwndMenu, IDM_SORTFROM, bSort == MSGSORT_FROM);
        WinCheckMenuItem(hwndMenu, IDM_SORTSUBJECT, bSort == MSGSORT_SUBJECT);
        WinCheckMenuItem(hwndMenu, IDM_SORTVISIBLE, bSort == MSGSORT_VNUM);
        WinCheckMenuItem(hwndMenu, IDM_SORTDATE, bSort == MSGSORT_DATE);
        break;
    case IDM_VIEWSUBMENU:
        // The container itself is asked for its view. The block is zeroed beforehand, so a query
        // that fills in nothing leaves the items unchecked.
        memset(&ci, 0, sizeof ci);
        WinSendMsg(mlw.hwndCnr, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMSHORT(sizeof ci));
        WinCheckMenuItem(hwndMenu, IDM_VIEWDETAIL, (ci.flWindowAttr & CV_DETAIL) != 0);
        WinCheckMenuItem(hwndMenu, IDM_VIEWICON, (ci.flWindowAttr & CV_ICON) != 0);
        WinCheckMenuItem(hwndMenu, IDM_VIEWTEXT, (ci.flWindowAttr & CV_TEXT) != 0);
        WinCheckMenuItem(hwndMenu, IDM_VIEWNAME, (ci.flWindowAttr & CV_NAME) != 0);
        break;
    }
}

// Answering FALSE keeps the menu open and its command unposted, which lets the user set several
// filters in one go. TRUE lets the selection take its normal course, as for IDM_FILTERALL.
BOOL CheckMenuSelect(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    const USHORT id = SHORT1FROMMP(mp1);
    const HWND hwndMenu = HWNDFROMMP(mp2);
    BOOL fOn;

    // The second short is nonzero when the item is really chosen and not just highlighted; without
    // this test, moving over an item would toggle it.
    if ((id == IDM_FILTERDELETED || id == IDM_FILTERREAD || id == IDM_FILTERUNREAD)
        && SHORT2FROMMP(mp1) != 0) {
        // Sent and not posted, because the answer is needed at once: ToggleFilter returns whether
        // the bit is now set.
        fOn = (BOOL)LONGFROMMR(WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(id),
                                          MPFROM2SHORT(CMDSRC_MENU, TRUE)));
        // Taking away the last bit means that everything is shown: 0x02 toggled with 0x02 gives 0,
        // so the mark moves to IDM_FILTERALL.
        if (QueryMsgShow() == 0) {
            WinCheckMenuItem(hwndMenu, IDM_FILTERDELETED, FALSE);
            WinCheckMenuItem(hwndMenu, IDM_FILTERREAD, FALSE);
            WinCheckMenuItem(hwndMenu, IDM_FILTERUNREAD, FALSE);
            WinCheckMenuItem(hwndMenu, IDM_FILTERALL, TRUE);
        } else {
            WinCheckMenuItem(hwndMenu, id, fOn);
            WinCheckMenuItem(hwndMenu, IDM_FILTERALL, FALSE);
        }
        return FALSE;
    }
    return TRUE;
}

/* ---- views, filters, sorts ---------------------------------------------------------------- */

static VOID SetView(ULONG flView)
{
    CNRINFO ci;
    RECTL rcl;

    memset(&ci, 0, sizeof ci);
    ci.cb = sizeof ci;
    ci.flWindowAttr = flView | CA_LISTVIEW;
    WinSendMsg(mlw.hwndCnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
    // The window's own copy of the container data is kept in step with the new view.
    mlw.cnrInfo.flWindowAttr = ci.flWindowAttr;
    if (flView == CV_DETAIL)
        SetSplitBar(mlw.hwndCnr);
    if (pMsgRecord != NULL)
        QueryRecordRectl(mlw.hwndCnr, (PRECORDCORE)pMsgRecord, &rcl);
}

/* The filter numbers every entry it shows; with no bit set it shows them all. */
static VOID FilterList(VOID)
{
    // The request is posted, so the list changes some time after the command has returned.
    PostBkThreadMsg(SM_FILTERMSGLIST, MPFROMHWND(mlw.hwndCnr), MPFROMP((PVOID)pfnFilter));
}

// Returns the bit's new state for the menu's check mark: 0x03 toggled with 0x02 stores 0x01 and
// gives FALSE. The setting is stored before the request is posted, as the filter reads it when it
// runs.
static BOOL ToggleFilter(BYTE fbBit)
{
    BYTE fb = QueryMsgShow() ^ fbBit;

    SetMsgShow(fb);
    FilterList();
    return (fb & fbBit) != 0;
}

static VOID SortList(BYTE bSort)
{
    // The sort code has to be in place before the sort runs, since pfnCompare reads it.
    std::atomic_ref<BYTE>(Settings.MsgSort).store(bSort, std::memory_order_relaxed);
    PostBkThreadMsg(SM_SORTMSGLIST, MPFROMHWND(mlw.hwndCnr), MPFROMP((PVOID)pfnCompare));
    // Posted after the sort so that the visible numbers are given out in the new order.
    PostBkThreadMsg(SM_RENUMBERMSGLIST, MPFROMHWND(mlw.hwndCnr), NULL);
}

/* ---- dialogs ------------------------------------------------------------------------------- */

static VOID DialogEnded(HWND hwnd)
{
    // Cleared before the refresh is posted, or that command would be put off again. Posting lets
    // the caller finish with its records before the refill starts.
    fDialogOpen = FALSE;
    if (fRefreshPending) {
        fRefreshPending = FALSE;
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_REFRESH), NULL);
    }
}

/* The bulk dialog for pPmsg; afterwards the list shows what the worker changed. */
static VOID RunBulk(HWND hwnd, PPROCESSMSG pPmsg)
{
    // Stays set when this function returns: the caller calls DialogEnded once it no longer uses
    // any record.
    fDialogOpen = TRUE;
    WinDlgBox(HWND_DESKTOP, hwnd, MsgProcessDlgProc, hmodString, IDD_PROCESS, pPmsg);
    // The count decides and not the dialog's answer, because a cancelled run may already have
    // changed some entries. It is 0 when the dialog was refused or cancelled before the work
    // began.
    if (pPmsg->cProcessed != 0) {
        /* Done here rather than by the worker, so that what is entered next already knows
         * whether it is still shown. */
        WinSendMsg(mlw.hwndCnr, CM_FILTER, MPFROMP((PVOID)pfnFilter), NULL);
        // A count of 0 without an array means all records.
        WinSendMsg(mlw.hwndCnr, CM_INVALIDATERECORD, NULL, MPFROM2SHORT(0, CMA_TEXTCHANGED));
    }
}

static VOID MessageFlags(HWND hwnd)
{
    MSGFLAGSDLG dlg;
    PMSGRECORD pRec;
    ULONG ulResult;

    // SetUsable does not look at the entries, so the one used here is checked separately.
    if (!SetUsable() || !CheckPtr(mlw.UpdateSet[0], sizeof(MSGRECORD)))
        return;
    // The dialog handles one message: of a larger set, the first entry is taken.
    pRec = mlw.UpdateSet[0];
    dlg.pMsg = pRec;
    dlg.fl = MFD_WRITE;
    // The dialog now holds pRec, so a refresh has to wait until DialogEnded.
    fDialogOpen = TRUE;
    ulResult = WinDlgBox(HWND_DESKTOP, hwnd, MsgFlagsDlgProc, hmodString, IDD_MSGFLAGS, &dlg);
    if (ulResult == MFD_CHANGED) {
        // The message takes an array of record pointers; the address of pRec serves as an array of
        // one.
        WinSendMsg(mlw.hwndCnr, CM_INVALIDATERECORD, MPFROMP(&pRec),
                   MPFROM2SHORT(1, CMA_TEXTCHANGED));
        /* A changed deletion bit may hide the entry or show it. */
        FilterList();
    } else if (ulResult == MFD_NOTWRITTEN) {
        printf(TRACE_PREFIX " Fehler beim Setzen des Status\n", __func__, __LINE__);
    }
    DialogEnded(hwnd);
}

static VOID DeleteCurrent(HWND hwnd)
{
    PMSGRECORD aSet[1];
    PROCESSMSG pm;

    printf(TRACE_PREFIX "einzelne Nachricht loeschen\n", __func__, __LINE__);
    if (mlw.fFilling || pMsgRecord == NULL)
        return;
    // Works on the message entered last, whatever set a context menu took. The array may live on
    // the stack because the dialog is modal and has ended before this function returns.
    aSet[0] = pMsgRecord;
    memset(&pm, 0, sizeof pm);
    // The same code undeletes the message when it is already marked deleted.
    pm.id = PMSG_DELETE;
    pm.count = 1;
    pm.Set = aSet;
    pm.pArea = NULL;
    RunBulk(hwnd, &pm);
    /* A message that is filtered out now gives way to its neighbour. */
    SendEnter(hwnd, pMsgRecord);
    DialogEnded(hwnd);
}

static VOID DeleteSet(HWND hwnd)
{
    PROCESSMSG pm;

    printf(TRACE_PREFIX "selektierte Nachrichten loeschen\n", __func__, __LINE__);
    if (!SetUsable())
        return;
    memset(&pm, 0, sizeof pm);
    // The dialog treats this code like PMSG_DELETESET and chooses its wording by the count.
    pm.id = PMSG_DELETE;
    pm.count = mlw.cUpdate;
    // The array is handed over without a copy and must stay unchanged while the dialog runs.
    pm.Set = mlw.UpdateSet;
    pm.pArea = NULL;
    RunBulk(hwnd, &pm);
    DialogEnded(hwnd);
}

/* ---- the area selection container ------------------------------------------------------------ */

static VOID BorrowMainArea(HWND hwnd, USHORT idCmd)
{
    SWP swp;
    HWND hwndParent;

    // Without a usable set there is nothing to copy or move, so no area is asked for.
    if (!SetUsable() || hwndMainArea == NULLHANDLE)
        return;
    hwndParent = WinQueryWindow(hwndMainArea, QW_PARENT);
    // When the area container is already in this window, just the remembered command changes.
    if (hwndParent != hwnd) {
        if (hwndParent != NULLHANDLE)
            WinPostMsg(hwndParent, SM_SHOWCLIENT, NULL, NULL);
        // Taken from the list while it is in place, so that the area container covers exactly the
        // same space.
        WinQueryWindowPos(mlw.hwndCnr, &swp);
        WinSetParent(hwndMainArea, hwnd, TRUE);
        /* Its notifications (the area entered, its context menu) come to this window. */
        WinSetOwner(hwndMainArea, hwnd);
        WinSetWindowPos(hwndMainArea, HWND_TOP, swp.x, swp.y, swp.cx, swp.cy,
                        SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW);
        WinShowWindow(mlw.hwndCnr, FALSE);
    }
    // Kept until an area is chosen; TakeArea passes it on as the operation.
    mlw.SelectedCommand = idCmd;
}

VOID ReturnMainArea(HWND hwnd)
{
    WinShowWindow(mlw.hwndCnr, TRUE);
    // The parent is compared so that the area container is not pulled out of another window that
    // has borrowed it since.
    if (hwndMainArea != NULLHANDLE && WinQueryWindow(hwndMainArea, QW_PARENT) == hwnd) {
        WinSetOwner(hwndMainArea, HWND_OBJECT);
        WinSetParent(hwndMainArea, HWND_OBJECT, FALSE);
    }
    mlw.recMainArea = NULL;
}

/* The chosen area: from the area selection's menu (the area under its pointer) or from an
 * Enter in it (the record in mp2). */
static VOID TakeArea(HWND hwnd, MPARAM mp2)
{
    PUSERRECORD pArea;
    PROCESSMSG pm;

    // mp2 holds either a command source or a record address. A value that fits in 32 bits and has
    // CMDSRC_MENU in its low word counts as the menu's; a higher address is taken as a record even
    // if its low word happens to match. The area must be read before ReturnMainArea, which clears
    // recMainArea.
    if ((uintptr_t)mp2 <= 0xFFFFFFFFu && SHORT1FROMMP(mp2) == CMDSRC_MENU)
        pArea = mlw.recMainArea;
    else
        pArea = (PUSERRECORD)PVOIDFROMMP(mp2);
    ReturnMainArea(hwnd);
    // Tested after the list is back in view, so the user returns to it even when nothing can be
    // done. The set is tested again because a refill may have begun since the area was asked for.
    if (!SetUsable() || !CheckPtr(pArea, sizeof(USERRECORD)))
        return;
    memset(&pm, 0, sizeof pm);
    // The remembered command id serves directly as the operation code, so the ids of the move and
    // copy items must match the PMSG_* codes; the dialog closes without work on a code it does not
    // know.
    pm.id = mlw.SelectedCommand;
    pm.count = mlw.cUpdate;
    pm.Set = mlw.UpdateSet;
    pm.pArea = pArea;
    RunBulk(hwnd, &pm);
    DialogEnded(hwnd);
}

// Commands not listed here are dropped while the areas are shown, so none of them acts on the
// hidden list.
static MRESULT AreaSelectionCommand(HWND hwnd, USHORT idCmd, MPARAM mp1, MPARAM mp2)
{
    switch (idCmd) {
    case IDM_TAKEAREA:
        TakeArea(hwnd, mp2);
        break;
    // Leaves the area selection without an operation; the window itself stays open.
    case IDM_EXIT:
        ReturnMainArea(hwnd);
        break;
    case IDM_SHOWAREALIST:
        ShowAreaList();
        break;
    case IDM_SHOWMESSAGELIST:
        ShowMessageList();
        break;
    case IDM_SHOWREADER:
        if (hwndMain != NULLHANDLE)
            WinPostMsg(hwndMain, WM_COMMAND, mp1, mp2);
        break;
    case IDM_SHOWEDITOR:
        ShowEditWindow();
        break;
    }
    return 0;
}

/* ---- the commands --------------------------------------------------------------------------- */

MRESULT MsgListCommand(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    const USHORT idCmd = SHORT1FROMMP(mp1);

    // Comes first because the same ids mean something else while the areas are shown: IDM_EXIT
    // then brings back the list instead of closing the window.
    if (AreaSelectionShown(hwnd))
        return AreaSelectionCommand(hwnd, idCmd, mp1, mp2);

    switch (idCmd) {
    case IDM_SHOWAREALIST:
    case IDM_SHOWMESSAGELIST:
    case IDM_SHOWREADER:
    case IDM_SHOWEDITOR:
        if (hwndMain != NULLHANDLE)
            WinPostMsg(hwndMain, WM_COMMAND, mp1, mp2);
        return 0;

    case IDM_SETTINGS:
        MessageFlags(hwnd);
        return 0;

    case IDM_VIEWICON:
        SetView(CV_ICON);
        return 0;
    case IDM_VIEWNAME:
        SetView(CV_NAME);
        return 0;
    case IDM_VIEWTEXT:
        SetView(CV_TEXT);
        return 0;
    case IDM_VIEWDETAIL:
        SetView(CV_DETAIL);
        return 0;
    case IDM_VIEWTREE:
        SetView(CV_TREE);
        return 0;

    // The answer is the bit's new state, which CheckMenuSelect uses for the check mark.
    case IDM_FILTERDELETED:
        return MRFROMLONG(ToggleFilter(MSGSHOW_DELETED));
    case IDM_FILTERREAD:
        return MRFROMLONG(ToggleFilter(MSGSHOW_READ));
    case IDM_FILTERUNREAD:
        return MRFROMLONG(ToggleFilter(MSGSHOW_UNREAD));
    case IDM_FILTERALL:
        // Clearing all bits lets the next toggle start afresh: 0 toggled with 0x04 shows the
        // unread entries alone.
        SetMsgShow(0);
        FilterList();
        return MRFROMLONG(TRUE);

    case IDM_SORTNUMBER:
        SortList(MSGSORT_NUM);
        return 0;
    case IDM_SORTTO:
        SortList(MSGSORT_TO);
        return 0;
    case IDM_SORTFROM:
        SortList(MSGSORT_FROM);
        return 0;
    case IDM_SORTSUBJECT:
        SortList(MSGSORT_SUBJECT);
        return 0;
    case IDM_SORTVISIBLE:
        SortList(MSGSORT_VNUM);
        return 0;
    case IDM_SORTDATE:
        SortList(MSGSORT_DATE);
        return 0;

    case IDM_REFRESH:
        /* Asked for while a dialog of this window holds a record: afterwards. */
        if (fDialogOpen)
            fRefreshPending = TRUE;
        else
            RefreshList(hwnd);
        return 0;

    case IDM_EXIT:
        WinPostMsg(hwnd, WM_CLOSE, NULL, NULL);
        return 0;

    /* Moving through the list waits while it is refilled: there is nothing to move to. */
    case IDM_MESSAGENEXT:
    case IDM_READON:
        if (!mlw.fFilling)
            SendEnter(hwnd, pMsgChild);
        return 0;
    case IDM_MESSAGEPREV:
        if (!mlw.fFilling)
            PostEnter(hwnd, pMsgParent);
        return 0;
    case IDM_MESSAGEFIRST:
    case IDM_MESSAGELAST:
        if (!mlw.fFilling)
            PostEnter(hwnd, QueryEndRecord(mlw.hwndCnr,
                                           idCmd == IDM_MESSAGEFIRST ? CMA_FIRST : CMA_LAST));
        return 0;
    case IDM_SHOWSELECTED:
        // The set may hold several entries; the first one is entered.
        if (SetUsable())
            PostEnter(hwnd, mlw.UpdateSet[0]);
        return 0;

    case IDM_DELETE:
        DeleteCurrent(hwnd);
        return 0;
    case IDM_DELETESELECTED:
        DeleteSet(hwnd);
        return 0;
    // Nothing is copied or moved yet: the work starts in TakeArea when an area has been chosen.
    case IDM_MOVESELECTED:
    case IDM_COPYSELECTED:
        BorrowMainArea(hwnd, idCmd);
        return 0;
    case IDM_PRINTSELECTED:
        NotYetImplemented(hwnd);
        return 0;
    }
    return WinDefWindowProc(hwnd, WM_COMMAND, mp1, mp2);
}
