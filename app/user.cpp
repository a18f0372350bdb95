/* The reader window: its creation, layout, status timer, status icons, pop-up menus and the
 * end of the program when it closes. Its commands and menu rules are in usercmd.cpp. */
#include <atomic>

#include <stdint.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/init.h"
#include "app/listthrd.h"
#include "app/pnt.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "app/user.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "diag/err.h"
#include "dialogs/ProfileFunc.h"
#include "editor/file.h"
#include "editor/newmsg.h"
#include "msgbase/readwrite.h"
#include "msglist/MainMessageList.h"
#include "resources/ids.h"


// The bound matters because SaveApplicationState can run from the exit routine while another
// thread holds hmtxpMsg. When it expires only the last-read pointer is given up, since window
// position and settings are written before the wait.
#define SAVE_MUTEX_WAIT     1000    /* ms the save waits for the current record          */

// InitMainWindow zeroes it for each new window. With fShown FALSE the first CheckRecord that finds
// a record draws the icons whatever their flags are, and last 0 stands for the empty entry of the
// button texts there.
READERSTATE rs;

/* Nothing requests it; it exists as the reader's creation makes it. */
static HMTX hmtxpArea = NULLHANDLE;

/* The reader's state is stored once per window: at WM_SAVEAPPLICATION, or by the exit
 * routine when the process is ended from outside, whichever comes first. */
static std::atomic<BOOL> fStateSaved{FALSE};

/* The status icons, in the order of rs.ahptr. */
static const ULONG aidIcons[] = {100, 101, 102, 111, 121, 122, 123, 131};
// Each name is an index into both aidIcons and rs.ahptr, so the three must keep the same order:
// ICON_PRIVATE is 3, and rs.ahptr[3] holds the pointer loaded from resource 111.
enum { ICON_SHEET, ICON_BIN, ICON_BINCROSSED, ICON_PRIVATE, ICON_P121, ICON_P122,
       ICON_P123, ICON_UNSENT };

/* ---- creation ---------------------------------------------------------------------------- */

static HWND CreateControl(HWND hwnd, PCSZ pszClass, PCSZ pszText, ULONG flStyle, ULONG id,
                          PVOID pCtlData, PVOID pPresParams)
{
    // Position 0, 0 and size 10 by 10 are placeholders; LayoutReader gives the real rectangle at
    // WM_SIZE. The reader is parent and owner at once, so the control's WM_COMMAND and WM_CONTROL
    // messages arrive in UserWndProc.
    return WinCreateWindow(hwnd, pszClass, pszText, flStyle | WS_VISIBLE, 0, 0, 10, 10, hwnd,
                           HWND_TOP, id, pCtlData, pPresParams);
}

// The text limit is set after creation because an entry field otherwise holds only 32 characters,
// and longer names or subjects would be cut. A failed creation is passed back as NULLHANDLE and is
// caught at the end of InitMainWindow.
static HWND CreateField(HWND hwnd, ULONG flStyle, ULONG id, USHORT cchLimit, PVOID pPresParams)
{
    HWND h = CreateControl(hwnd, WC_ENTRYFIELD, "", flStyle, id, NULL, pPresParams);

    if (h != NULLHANDLE)
        WinSendMsg(h, EM_SETTEXTLIMIT, MPFROMSHORT(cchLimit), NULL);
    return h;
}

/* The controls' own procedures, read beside the controls on the display thread. */
static std::atomic<PFNWP> apfnOldRD[ID_READERDATE - ID_READERMLE + 1];

// One procedure serves the seven message controls. The window id selects the control's previous
// procedure from apfnOldRD, so ids from ID_READERMLE to ID_READERDATE have to stay one unbroken
// range. An id outside it, or a slot not yet filled, falls back to the default procedure.
MRESULT EXPENTRY RDWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);
    PFNWP pfnOld = id >= ID_READERMLE && id <= ID_READERDATE
        ? apfnOldRD[id - ID_READERMLE].load() : NULL;

    if (pfnOld == NULL)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    // Posting the message on to the reader gives every field the same pop-up menu, and returning
    // TRUE without calling the old procedure keeps the control from acting on the click as well.
    case WM_CONTEXTMENU:
        WinPostMsg(hwndMain, WM_CONTEXTMENU, mp1, mp2);
        return (MRESULT)TRUE;
    // The changed font or colour is stored under the control's id, then the message still goes to
    // the old procedure so that the control itself takes up the change.
    case WM_PRESPARAMCHANGED:
        SavePresParam(hwnd, id, LONGFROMMP(mp1), hiniWin);
        break;
    }
    return pfnOld(hwnd, msg, mp1, mp2);
}

// The result is that of WM_CREATE, so TRUE means failure and abandons the window, and FALSE means
// success. Anything that can be called by a message or the timer is set up before the step that
// lets it in.
BOOL InitMainWindow(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    /* The header fields only show what the message says, so they are read-only: keys without
     * a modifier (Delete, Space, the arrows) are the reader's commands wherever the focus is,
     * and no typing in a field is ever taken for one. */
    const ULONG flField = ES_AUTOSCROLL | ES_MARGIN | ES_AUTOTAB | ES_READONLY;
    // A presentation parameter block built by hand for a single colour. cb counts the bytes behind
    // itself: id, cbValue and lValue of 4 bytes each make 12, while cbValue covers only lValue.
    struct {
        ULONG cb;
        ULONG id;
        ULONG cbValue;
        LONG lValue;
    } ppDate = {3 * sizeof(ULONG), PP_BACKGROUNDCOLORINDEX, sizeof(LONG), CLR_PALEGRAY};
    // One row of five columns. Columns 1 to 4 carry the status icons; column 5 only parks the
    // selection.
    VSCDATA vscd = {sizeof(VSCDATA), 1, 5};
    HWND hwndStatus;
    // The order is tied to the window ids: the old procedure of entry i is stored in slot i, but
    // RDWndProc looks it up at id minus ID_READERMLE. A control added or moved here needs the
    // matching id, or it would run another control's procedure.
    HWND *aphwnd[] = {&hwndMLE, &hwndENFrom, &hwndENFromAddr, &hwndENTo, &hwndENToAddr,
                      &hwndENSubj, &hwndENDate};

    (void)mp1;
    (void)mp2;
    // This has to come before the icons are loaded, because their handles are kept in rs.
    memset(&rs, 0, sizeof rs);
    ArmApplicationSave();
    UpdateTitleText(WinQueryWindow(hwnd, QW_PARENT));

    hwndMLE = CreateControl(hwnd, WC_MLE, "",
                            MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY,
                            ID_READERMLE, NULL, NULL);
    hwndENFrom = CreateField(hwnd, flField | WS_GROUP | WS_TABSTOP, ID_READERFROM, 60, NULL);
    hwndENFromAddr = CreateField(hwnd, flField | WS_TABSTOP, ID_READERFROMADDR, 30, NULL);
    hwndENTo = CreateField(hwnd, flField | WS_TABSTOP, ID_READERTO, 60, NULL);
    hwndENToAddr = CreateField(hwnd, flField | WS_TABSTOP, ID_READERTOADDR, 30, NULL);
    hwndENSubj = CreateField(hwnd, flField | WS_TABSTOP, ID_READERSUBJ, 70, NULL);
    hwndENDate = CreateField(hwnd, ES_READONLY | ES_AUTOSCROLL | ES_RIGHT, ID_READERDATE, 35,
                             &ppDate);
    CreateControl(hwnd, WC_BUTTON, "\x1F\x1F", BS_PUSHBUTTON | BS_DEFAULT | BS_NOPOINTERFOCUS,
                  IDM_READON, NULL, NULL);
    CreateControl(hwnd, WC_BUTTON, "\x11", BS_PUSHBUTTON | BS_NOPOINTERFOCUS, IDM_MESSAGEPREV,
                  NULL, NULL);
    CreateControl(hwnd, WC_BUTTON, "\x10", BS_PUSHBUTTON | BS_NOPOINTERFOCUS, IDM_MESSAGENEXT,
                  NULL, NULL);
    CreateControl(hwnd, WC_BUTTON, "\x11\x11", BS_PUSHBUTTON | BS_NOPOINTERFOCUS,
                  IDM_MESSAGEFIRST, NULL, NULL);
    CreateControl(hwnd, WC_BUTTON, "\x10\x10", BS_PUSHBUTTON | BS_NOPOINTERFOCUS,
                  IDM_MESSAGELAST, NULL, NULL);
    hwndStatus = CreateControl(hwnd, WC_VALUESET, "", VS_ICON, ID_READERSTATUS, &vscd, NULL);

    /* Nothing visible carries the selection. */
    WinSendMsg(hwndStatus, VM_SELECTITEM, MPFROM2SHORT(1, 5), NULL);
    WinSendMsg(hwndStatus, VM_SETITEMATTR, MPFROM2SHORT(1, 5), MPFROM2SHORT(VIA_DISABLED, TRUE));
    for (size_t i = 0; i < sizeof aidIcons / sizeof aidIcons[0]; i++)
        rs.ahptr[i] = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, aidIcons[i]);

    SetPresParam(hwnd, 0, hiniWin);
    for (size_t i = 0; i < sizeof aphwnd / sizeof aphwnd[0]; i++) {
        if (*aphwnd[i] == NULLHANDLE)
            continue;
        /* The previous procedure is kept before the control can see a message through the
         * subclass. */
        apfnOldRD[i].store((PFNWP)WinQueryWindowPtr(*aphwnd[i], QWP_PFNWP));
        WinSubclassWindow(*aphwnd[i], RDWndProc);
        SetPresParam(*aphwnd[i], 0, hiniWin);
    }

    // Both semaphores are unnamed and start unowned. A failure returns TRUE, so the reader never
    // runs without the lock that guards the current record.
    if (DosCreateMutexSem(NULL, &hmtxpMsg, 0, FALSE) != NO_ERROR)
        return TRUE;
    if (DosCreateMutexSem(NULL, &hmtxpArea, 0, FALSE) != NO_ERROR)
        return TRUE;
    phmtxReaderMsg = &hmtxpMsg;
    // The timer starts only after hmtxpMsg exists, since CheckRecord requests it at each tick.
    WinStartTimer(hab, hwnd, TID_MAINCHECKRECORD, MAINCHECK_MS);

    // Creation failures are collected here instead of at each call. Only the seven message
    // controls decide; for the buttons and the status field, Place skips an id that has no window.
    for (size_t i = 0; i < sizeof aphwnd / sizeof aphwnd[0]; i++)
        if (*aphwnd[i] == NULLHANDLE)
            return TRUE;
    WinSendMsg(hwndMLE, MLM_RESETUNDO, NULL, NULL);
    WinSendMsg(hwndMLE, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), NULL);
    return FALSE;
}

/* ---- layout ------------------------------------------------------------------------------ */

static VOID Place(HWND hwnd, ULONG id, LONG x, LONG y, LONG cx, LONG cy)
{
    HWND h = WinWindowFromID(hwnd, id);

    if (h != NULLHANDLE)
        WinSetWindowPos(h, HWND_TOP, x, y, cx, cy, SWP_SIZE | SWP_MOVE | SWP_ZORDER);
}

// The origin is the lower left corner, so the three header rows are counted down from dy. With h
// 16 and dy 400, hf is 20 and hr 26, which puts the rows at 369, 340 and 311; the text then fills
// 20 to 308. With dx 600 the subject ends at 8 + 349 = 357, flush with the address fields above it
// at 213 + 144.
VOID LayoutReader(HWND hwnd, LONG dx, LONG dy, LONG h)
{
    const LONG hf = h + 4, hr = hf + 6;
    const LONG y1 = dy - hr - 5, y2 = y1 - hr - 3, y3 = y2 - hr - 3;
    HWND hwndArea = hwndMainArea;

    Place(hwnd, ID_READERFROM, 8, y1 + 3, dx / 3 - 6, hf);
    Place(hwnd, ID_READERFROMADDR, dx / 3 + 13, y1 + 3, dx / 4 - 6, hf);
    Place(hwnd, ID_READERDATE, dx - dx / 4 - 5, y1 + 6, dx / 4 - 6, hf);
    Place(hwnd, ID_READERTO, 8, y2 + 3, dx / 3 - 6, hf);
    Place(hwnd, ID_READERTOADDR, dx / 3 + 13, y2 + 3, dx / 4 - 6, hf);
    Place(hwnd, ID_READERSUBJ, 8, y3 + 3, dx / 3 + dx / 4 - 1, hf);
    // The width is a fifth more than dx / 3, which pushes the selection's fifth column over the
    // right edge: with dx 600 the field runs from 395 to 635.
    Place(hwnd, ID_READERSTATUS, dx - dx / 3 - 5, y3, dx / 3 + (dx / 3) / 5, y1 - y3);
    // The bottom strip is 20 high. The four arrow buttons take the last 100 units at 25 each, and
    // the reading button gets the rest.
    Place(hwnd, IDM_READON, 0, 0, dx - 100, 20);
    Place(hwnd, IDM_MESSAGEFIRST, dx - 100, 0, 25, 20);
    Place(hwnd, IDM_MESSAGEPREV, dx - 75, 0, 25, 20);
    Place(hwnd, IDM_MESSAGENEXT, dx - 50, 0, 25, 20);
    Place(hwnd, IDM_MESSAGELAST, dx - 25, 0, 25, 20);
    Place(hwnd, ID_READERMLE, 0, 20, dx, y3 - 23);
    // While the area selection is a child of the reader it covers exactly the text's rectangle.
    // When its parent is another window, the reader must leave its position alone.
    if (hwndArea != NULLHANDLE && WinQueryWindow(hwndArea, QW_PARENT) == hwnd)
        WinSetWindowPos(hwndArea, HWND_TOP, 0, 20, dx, y3 - 23,
                        SWP_SIZE | SWP_MOVE | SWP_ZORDER);
    WinInvalidateRect(hwnd, NULL, FALSE);
}

// The font of the sender field sets the row height for all header fields. Without a presentation
// space or metrics the result is 0, and LayoutReader still gives the fields a height of 4.
static LONG FieldEmHeight(VOID)
{
    FONTMETRICS fm;
    HPS hps = WinGetPS(hwndENFrom);
    LONG h = 0;

    memset(&fm, 0, sizeof fm);
    if (hps != NULLHANDLE) {
        if (GpiQueryFontMetrics(hps, sizeof fm, &fm))
            h = fm.lEmHeight;
        WinReleasePS(hps);
    }
    return h;
}

/* ---- status icons and the reading buttons ----------------------------------------------- */

static VOID SetStatusItem(HWND hw, USHORT col, HPOINTER hptr, BOOL fEnabled, BOOL fDrop)
{
    // A NULLHANDLE pointer leaves the cell without an icon. The attribute is VIA_DISABLED, hence
    // the inverted fEnabled.
    WinSendMsg(hw, VM_SETITEM, MPFROM2SHORT(1, col), MPFROMLONG((ULONG)(uintptr_t)hptr));
    WinSendMsg(hw, VM_SETITEMATTR, MPFROM2SHORT(1, col), MPFROM2SHORT(VIA_DISABLED, !fEnabled));
    WinSendMsg(hw, VM_SETITEMATTR, MPFROM2SHORT(1, col), MPFROM2SHORT(VIA_DROPONABLE, fDrop));
}

// Reads the record's flags directly, so the record must stay valid during the call; CheckRecord
// holds hmtxpMsg for that. Columns 2 to 4 are enabled for local messages only, while the deletion
// state in column 1 is enabled for every message.
VOID ShowMsgStatus(HWND hw, PMSGRECORD pMsg)
{
    const USHORT ff = pMsg->xmsg.fflags, xf = pMsg->xmsg.xflags;
    const BOOL fLocal = (ff & MSGF_LOCAL) != 0;
    HPOINTER hptr;

    // A click moves the selection to an icon, so it is put back on the parked column at each
    // redraw.
    WinSendMsg(hw, VM_SELECTITEM, MPFROM2SHORT(1, 5), NULL);

    SetStatusItem(hw, 2, (ff & MSGF_PRIVATE) ? rs.ahptr[ICON_PRIVATE] : NULLHANDLE, fLocal, FALSE);

    // XF_DELETED is tested first and wins when XF_NODELETE is set too.
    if (xf & XF_DELETED)
        hptr = rs.ahptr[ICON_BIN];
    else if (xf & XF_NODELETE)
        hptr = rs.ahptr[ICON_BINCROSSED];
    else
        hptr = rs.ahptr[ICON_SHEET];
    SetStatusItem(hw, 1, hptr, TRUE, FALSE);

    hptr = NULLHANDLE;
    if (fLocal && (xf & XF_SENTMASK) == 0)
        hptr = rs.ahptr[ICON_UNSENT];
    SetStatusItem(hw, 3, hptr, fLocal, FALSE);

    hptr = NULLHANDLE;
    if (fLocal) {
        // An attached file takes precedence over a file request, and the update variant is looked
        // at only within a request: MSGF_FILEREQUEST alone gives icon 121, together with
        // MSGF_FILEUPDREQ it gives 122.
        if ((xf & XF_FILE) || (ff & MSGF_FILEATTACHED))
            hptr = rs.ahptr[ICON_P123];
        else if (ff & MSGF_FILEREQUEST)
            hptr = (ff & MSGF_FILEUPDREQ) ? rs.ahptr[ICON_P122] : rs.ahptr[ICON_P121];
    } else {
        // For messages that are not local the icons 121 and 123 change places: an attached file
        // shows 121 here but 123 on a local message, and a request shows 123.
        if ((xf & XF_FILE) || (ff & MSGF_FILEATTACHED))
            hptr = rs.ahptr[ICON_P121];
        else if (ff & MSGF_FILEREQUEST)
            hptr = rs.ahptr[ICON_P123];
    }
    SetStatusItem(hw, 4, hptr, fLocal, fLocal);
}

// Tells whether text remains below the visible part, from the scroll bar's own numbers. With
// cTotal 100 and cVisible 30, a thumb at 60 gives 100 > 90 and TRUE, and at 70 gives 100 > 100 and
// FALSE. A failed query also gives FALSE, so CheckRecord then treats the text as read to its end.
BOOL CheckScrollBar(HWND parent, ULONG id)
{
    // The topmost child of the text control is taken for its scroll bar; nothing here checks the
    // window class.
    HWND hwndScroll = WinQueryWindow(parent, QW_TOP);
    WNDPARAMS wp;
    SBCDATA sbcd;

    (void)id;
    if (hwndScroll == NULLHANDLE) {
        printf(TRACE_PREFIX "Scrollbarhandle not found! hwnd=%08x\n", __func__, __LINE__,
               (ULONG)(uintptr_t)parent);
        return FALSE;
    }
    memset(&wp, 0, sizeof wp);
    memset(&sbcd, 0, sizeof sbcd);
    wp.fsStatus = WPM_CTLDATA;
    wp.cbCtlData = sizeof sbcd;
    wp.pCtlData = &sbcd;
    if (!LONGFROMMR(WinSendMsg(hwndScroll, WM_QUERYWINDOWPARAMS, MPFROMP(&wp), NULL))) {
        printf(TRACE_PREFIX "QueryWIndowParams for hwnd=%08x returned error!\n", __func__,
               __LINE__, (ULONG)(uintptr_t)hwndScroll);
        return FALSE;
    }
    return sbcd.cTotal > sbcd.posThumb + sbcd.cVisible;
}

// Runs at each tick of the status timer and compares the current record with what is shown, so
// whoever changes the record or its flags need not notify the reader.
static VOID CheckRecord(HWND hwnd)
{
    static const char *const apszReadOn[] = {"", "\x1F", "\x10", "***"};
    PMSGRECORD pMsg;
    BOOL fParent, fChild;
    ULONG state;

    // With a timeout of 0 the window thread never waits for the lock; a tick that finds it taken
    // is skipped and the next one tries again.
    if (DosRequestMutexSem(hmtxpMsg, 0) != NO_ERROR) {
        printf(TRACE_PREFIX "ERROR WinRequestMutexSem pMsg\n", __func__, __LINE__);
        return;
    }
    pMsg = pMsgRecord;
    if (pMsg != NULL && CheckPtr(pMsg, sizeof(MSGRECORD))
        && (!rs.fShown || pMsg->xmsg.fflags != rs.fflags || pMsg->xmsg.xflags != rs.xflags)) {
        ShowMsgStatus(WinWindowFromID(hwnd, ID_READERSTATUS), pMsg);
        rs.fflags = pMsg->xmsg.fflags;
        rs.xflags = pMsg->xmsg.xflags;
        rs.fShown = TRUE;
    }
    // Only the existence of the neighbours is noted under the lock. The buttons are then set from
    // these copies after the release, so the lock is not held through those window calls.
    fParent = pMsgParent != NULL;
    fChild = pMsgChild != NULL;
    DosReleaseMutexSem(hmtxpMsg);

    WinEnableWindow(WinWindowFromID(hwnd, IDM_MESSAGEFIRST), fParent);
    WinEnableWindow(WinWindowFromID(hwnd, IDM_MESSAGEPREV), fParent);
    WinEnableWindow(WinWindowFromID(hwnd, IDM_MESSAGENEXT), fChild);
    WinEnableWindow(WinWindowFromID(hwnd, IDM_MESSAGELAST), fChild);

    // Unread text comes before the next message: the button offers the following message only when
    // the current one has been scrolled to its end.
    if (CheckScrollBar(hwndMLE, 0))
        state = READON_MORETEXT;
    else
        state = fChild ? READON_NEXT : READON_END;
    // The text is set only on a change, which spares the button a repaint at each tick. The state
    // is also the index into apszReadOn, so the two must stay in step.
    if (state != rs.last) {
        rs.last = state;
        WinSetWindowText(WinWindowFromID(hwnd, IDM_READON), apszReadOn[state]);
    }
}

/* ---- pop-up menus ------------------------------------------------------------------------- */

static VOID PopupAtPointer(HWND hwnd, ULONG idMenu, LONG idItem, ULONG fs)
{
    POINTL ptl = {0, 0};
    // The new menu is loaded before the old one is destroyed, so a failed load leaves rs.hwndPopup
    // as it was.
    HWND hwndMenu = WinLoadMenu(HWND_OBJECT, hmodString, idMenu);

    if (hwndMenu == NULLHANDLE)
        return;
    if (rs.hwndPopup != NULLHANDLE)
        WinDestroyWindow(rs.hwndPopup);
    // The handle is recorded before the menu opens because MenuEnd recognises the pop-up by it and
    // destroys it. A menu that could not be shown has no such end and is destroyed below.
    rs.hwndPopup = hwndMenu;
    WinQueryPointerPos(HWND_DESKTOP, &ptl);
    if (!WinPopupMenu(HWND_DESKTOP, hwnd, hwndMenu, ptl.x, ptl.y, idItem, fs)) {
        WinDestroyWindow(hwndMenu);
        rs.hwndPopup = NULLHANDLE;
    }
}

// The area container can exist and still belong to another window that borrows it, so its parent
// is compared and not just its handle.
static BOOL AreaSelectionShown(HWND hwnd)
{
    HWND hwndArea = hwndMainArea;

    return hwndArea != NULLHANDLE && WinQueryWindow(hwndArea, QW_PARENT) == hwnd;
}

static VOID StatusMenu(HWND hwnd, USHORT usColumn)
{
    // Indexed by status column, which counts from 1; entry 0 is only filler. Any other column,
    // such as the parked 5, yields item 0 and opens the menu without PU_SELECTITEM.
    static const LONG aidPreselect[] = {0, IDM_CLEARXFLAGS0081, IDM_PRIVATEOFF,
                                        IDM_SETXFLAGS0C40, IDM_NOFILE};
    LONG idItem = usColumn >= 1 && usColumn <= 4 ? aidPreselect[usColumn] : 0;

    PopupAtPointer(hwnd, IDP_STATUS, idItem,
                   PU_HCONSTRAIN | PU_VCONSTRAIN | (idItem ? PU_SELECTITEM : 0)
                       | PU_MOUSEBUTTON1 | PU_KEYBOARD);
}

// A context click beside the records brings no record, and the menu then opens without marking
// one. Otherwise the record is kept in rs.recMainArea so that MenuEnd can take the source emphasis
// off again.
static VOID AreaMenu(HWND hwnd, PUSERRECORD pArea)
{
    rs.recMainArea = CheckPtr(pArea, sizeof(USERRECORD)) ? pArea : NULL;
    if (rs.recMainArea != NULL)
        WinSendMsg(hwndMainArea, CM_SETRECORDEMPHASIS, MPFROMP(rs.recMainArea),
                   MPFROM2SHORT(TRUE, CRA_SOURCE));
    PopupAtPointer(hwnd, IDP_AREASELECT, 0,
                   PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_KEYBOARD);
}

static VOID MenuEnd(HWND hwndMenu)
{
    if (rs.recMainArea != NULL && hwndMainArea != NULLHANDLE)
        WinSendMsg(hwndMainArea, CM_SETRECORDEMPHASIS, MPFROMP(rs.recMainArea),
                   MPFROM2SHORT(FALSE, CRA_SOURCE));
    /* A pop-up the reader loaded goes with its end; the menu bar and its pull-downs, and
     * the pop-up's own sub-menus, end without going. */
    if (hwndMenu != NULLHANDLE && hwndMenu == rs.hwndPopup) {
        WinDestroyWindow(hwndMenu);
        rs.hwndPopup = NULLHANDLE;
    }
}

/* ---- saving and closing ------------------------------------------------------------------ */

VOID ArmApplicationSave(VOID)
{
    fStateSaved.store(FALSE);
}

// Called from the window thread or the exit routine. Window position and settings are written
// first because they need no lock; the last-read pointer follows and is dropped if the current
// record cannot be reached in time.
VOID SaveApplicationState(VOID)
{
    PMSGRECORD pMsg;
    PUSERRECORD pArea = NULL;
    ULONG ulMessage = Settings.Message;

    // Test and set are one atomic step, so when two threads arrive together exactly one of them
    // does the saving.
    if (fStateSaved.exchange(TRUE))
        return;
    // The saving calls are arguments of these two trace calls: removing a trace would remove the
    // save with it.
    printf(TRACE_PREFIX "%s\n", __func__, __LINE__,
           SaveWindowPos(hwndMainFrame, hiniWin) ? "Position gesichert"
                                                  : "Position NICHT gesichert");
    printf(TRACE_PREFIX "%s\n", __func__, __LINE__,
           PrfWriteProfileData(hiniSys, "Settings", "Settings", &Settings, sizeof Settings)
               ? "Settings gesichert"
               : "Settings NICHT gesichert");

    /* The pointer follows the message the user reached: the area is the current message's
     * own, and a list that was not filled yet (no current message, Message 0) writes
     * nothing, so no area's messages all turn new again. */
    if (!UpdateLastReadPointer || ulMessage == 0 || hmtxpMsg == NULLHANDLE)
        return;
    if (DosRequestMutexSem(hmtxpMsg, SAVE_MUTEX_WAIT) != NO_ERROR)
        return;
    pMsg = pMsgRecord;
    // The record is checked before its pArea is read, and pArea is checked before it is kept.
    if (CheckPtr(pMsg, sizeof(MSGRECORD)) && CheckPtr(pMsg->pArea, sizeof(USERRECORD)))
        pArea = pMsg->pArea;
    DosReleaseMutexSem(hmtxpMsg);
    if (pArea != NULL)
        SetLastReadPointer(pArea, ulMessage);
}

/* A message being composed is saved or given up first, as the user says; Cancel, or a save
 * that failed, keeps the program running. */
static BOOL ClosingAllowed(VOID)
{
    if (!EditFlag.load())
        return TRUE;
    printf(TRACE_PREFIX "Sicherheitsabfrage\n", __func__, __LINE__);
    return QuerySaveMessage(NULLHANDLE) != MBID_CANCEL;
}

// The question comes first, so Cancel leaves everything running. After it the workers are asked to
// stop, the window threads are ended one by one, and WM_QUIT goes out last to end main's message
// loop. The reader window itself survives this; main destroys it after waiting for the workers.
static MRESULT CloseReader(HWND hwnd)
{
    printf(TRACE_PREFIX "WM_CLOSE\n", __func__, __LINE__);
    if (!ClosingAllowed()) {
        printf(TRACE_PREFIX "CANCEL\n", __func__, __LINE__);
        return (MRESULT)TRUE;
    }
    // Cleared once the user has answered, so a further WM_CLOSE does not ask about the same
    // message again.
    EditFlag.store(FALSE);
    DosResetEventSem(hevThreadInit, NULL);
    /* Workers stop between two steps; main waits for them, bounded, after the loop. */
    StopWorkers();
    printf(TRACE_PREFIX "schliesse editfenster\n", __func__, __LINE__);
    DestroyThread(hwndEdit, &tidEdit);
    printf(TRACE_PREFIX "schliesse arealiste\n", __func__, __LINE__);
    DestroyThread(hwndAreaList, &tidAreaList);
    printf(TRACE_PREFIX "schliesse messageliste\n", __func__, __LINE__);
    DestroyThread(hwndMessageList, &tidMessageList);
    printf(TRACE_PREFIX "schliesse selbst\n", __func__, __LINE__);
    WinPostMsg(hwnd, WM_QUIT, NULL, NULL);
    return 0;
}

// Releases what the window owns: the timer, the loaded icons and the message text. The text
// pointer is taken out of the window before it is freed, so the window never refers to freed
// memory.
static VOID DestroyReader(HWND hwnd)
{
    PVOID pText;

    printf(TRACE_PREFIX "WM_DESTROY\n", __func__, __LINE__);
    WinStopTimer(hab, hwnd, TID_MAINCHECKRECORD);
    for (size_t i = 0; i < sizeof rs.ahptr / sizeof rs.ahptr[0]; i++)
        if (rs.ahptr[i] != NULLHANDLE)
            WinDestroyPointer(rs.ahptr[i]);
    memset(rs.ahptr, 0, sizeof rs.ahptr);
    pText = WinQueryWindowPtr(hwnd, QWP_READERTEXT);
    WinSetWindowPtr(hwnd, QWP_READERTEXT, NULL);
    FreeMessageText((PBYTE)pText);
}

/* ---- the window procedure ----------------------------------------------------------------- */

MRESULT EXPENTRY UserWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE:
        return (MRESULT)(uintptr_t)InitMainWindow(hwnd, mp1, mp2);

    case WM_SIZE:
        LayoutReader(hwnd, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), FieldEmHeight());
        return 0;

    case WM_PAINT:
        MainPaint(hwnd);
        return 0;

    case WM_PRESPARAMCHANGED:
        SavePresParam(hwnd, 0, LONGFROMMP(mp1), hiniWin);
        WinInvalidateRect(hwnd, NULL, FALSE);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);

    case WM_TIMER:
        if (LONGFROMMP(mp1) == TID_MAINCHECKRECORD)
            CheckRecord(hwnd);
        return 0;

    case WM_COMMAND:
        UserCommand(mp1, mp2);
        return 0;

    case WM_INITMENU:
        InitMenu(mp1, mp2);
        return 0;

    case WM_MENUEND:
        MenuEnd(HWNDFROMMP(mp2));
        return 0;

    case WM_CONTROL:
        // For VN_ENTER the low word of mp2 is the row and the high word the column; with a single
        // row only the column is needed.
        if (SHORT1FROMMP(mp1) == ID_READERSTATUS && SHORT2FROMMP(mp1) == VN_ENTER) {
            StatusMenu(hwnd, SHORT2FROMMP(mp2));
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        }
        if (SHORT1FROMMP(mp1) == ID_MAINAREA) {
            PNOTIFYRECORDENTER pnre;
            switch (SHORT2FROMMP(mp1)) {
            case CN_ENTER:
                pnre = (PNOTIFYRECORDENTER)PVOIDFROMMP(mp2);
                // Choosing an area takes the same way as a menu command, with the record in mp2 in
                // place of the usual command source. The record is read here because the
                // notification structure belongs to the container.
                WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_TAKEAREA),
                           MPFROMP(CheckPtr(pnre, sizeof *pnre) ? (PVOID)pnre->pRecord : NULL));
                return 0;
            case CN_CONTEXTMENU:
                AreaMenu(hwnd, (PUSERRECORD)PVOIDFROMMP(mp2));
                return 0;
            }
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);

    case WM_CONTEXTMENU:
        printf(TRACE_PREFIX "WM_CONTEXTMENU\n", __func__, __LINE__);
        // While the area selection covers the text, the message menu is suppressed, but the click
        // still counts as handled.
        if (!AreaSelectionShown(hwnd))
            PopupAtPointer(hwnd, IDP_READER, IDM_REPLYQUOTE,
                           PU_HCONSTRAIN | PU_VCONSTRAIN | PU_SELECTITEM | PU_MOUSEBUTTON1
                               | PU_MOUSEBUTTON2 | PU_KEYBOARD);
        return 0;

    case WM_CHAR:
        if (SHORT1FROMMP(mp1) & KC_KEYUP) {
            rs.fKeyFlag = FALSE;
            printf(TRACE_PREFIX "KeyFlag zurueckgesetzt\n", __func__, __LINE__);
            return (MRESULT)TRUE;
        }
        // A pressed key is reported as not processed without calling WinDefWindowProc, which would
        // pass it on to the owner window.
        return (MRESULT)FALSE;

    case WM_SETFOCUS:
        // The focus must not be moved while a focus change is still under way, so the move to the
        // text control is posted and happens afterwards.
        if (HWNDFROMMP(mp1) != NULLHANDLE)
            WinPostMsg(hwnd, SM_SETFOCUS, NULL, NULL);
        return 0;

    case SM_SETFOCUS:
        WinSetFocus(HWND_DESKTOP, hwndMLE);
        return 0;

    case SM_SHOWCLIENT:
        WinShowWindow(hwndMLE, TRUE);
        return 0;

    case SM_STARTUP:
        // The lists open first, then the saved position is restored, and only then is the reader
        // brought up. main has called ShowMainWindow once before, to obtain the window that
        // receives this message.
        ShowMessageList();
        ShowAreaList();
        RestoreWindowPos(hwndMainFrame, hiniWin);
        ShowMainWindow();
        return 0;

    case SM_BKTHREADFAILED:
        MessageBox(HWND_DESKTOP, IDMSG_STARTUPFAILED, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        // Posting WM_CLOSE sends a failed start through CloseReader, the same orderly end as a
        // close by the user.
        WinPostMsg(hwnd, WM_CLOSE, NULL, NULL);
        return 0;

    case HM_QUERY_KEYS_HELP:
        return (MRESULT)PANEL_KEYS;

    case WM_SAVEAPPLICATION:
        SaveApplicationState();
        return 0;

    case WM_CLOSE:
        return CloseReader(hwnd);

    case WM_DESTROY:
        DestroyReader(hwnd);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
