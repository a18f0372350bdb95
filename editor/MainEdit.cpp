/* The editor window: its creation, the subclasses of its fields, the keeping in step of the
 * recipient lists, the focus keys and closing. Its commands and menu rules are in
 * editcmds.cpp, its layout in editlayout.cpp. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "editor/MainEdit.h"

#include "app/globals.h"
#include "app/listthrd.h"
#include "app/pnt.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "compose/winfunc.h"
#include "dialogs/ProfileFunc.h"
#include "diag/err.h"
#include "editor/file.h"
#include "editor/mlekeys.h"
#include "editor/newmsg.h"
#include "pm/win/pmdrag.h"
#include "pm/win/pmhelp.h"
#include "pm/win/pmmle.h"
#include "pm/win/pmvs.h"
#include "resources/ids.h"

#include <atomic>

#include "diag/printf.h"

// Runs the window in which a message is composed: EditWndProc builds the controls on WM_CREATE,
// lays them out on WM_SIZE and hands commands and menus to EditCommand and InitEditMenu. Focus
// keys and context menus that arrive at a field pass through ENWndProc, which posts them to
// hwndEdit, where MoveFocus or a pop-up follows. EditFlag marks a message in progress and decides
// whether closing asks first. On WM_DESTROY the borrowed area container is handed back before the
// icons and the window's data blocks are released.
#define ID_EDITFIRST        ID_EDITMLE      /* the controls Tab and Back-Tab go round      */
#define ID_EDITLAST         ID_EDITSTATUS
// From 1012 to 1018 this gives 7 slots; the date field, 1019, lies outside and gets neither a
// subclass nor a Tab stop.
#define CEDITCONTROLS       (ID_EDITLAST - ID_EDITFIRST + 1)

/* The procedure each control had before ENWndProc, by id; the subject's before its drop
 * subclass. Written on the editor thread before the subclass is installed, read on the
 * display thread. */
static std::atomic<PFNWP> apfnOldEN[CEDITCONTROLS];
static std::atomic<PFNWP> pfnOldDrop;

/* ---- the subclasses of the fields (display thread) -------------------------------------- */

static PFNWP OldENProc(HWND hwnd)
{
    // The id picks the slot: ID_EDITTO, 1015, reads entry 3. An id outside the range yields NULL,
    // which sends ENWndProc to the default procedure instead of past the array.
    const USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);

    if (id < ID_EDITFIRST || id > ID_EDITLAST)
        return NULL;
    return apfnOldEN[id - ID_EDITFIRST].load();
}

// Shift is let through, so Shift+Tab counts, while Ctrl and Alt combinations stay with the
// control. Key-down and key-up both match; the callers tell them apart by KC_KEYUP.
static BOOL IsFocusKey(MPARAM mp1, MPARAM mp2)
{
    const USHORT fs = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);

    return (fs & KC_VIRTUALKEY) && (vk == VK_TAB || vk == VK_BACKTAB)
        && !(fs & (KC_CTRL | KC_ALT));
}

// Looks up the displaced procedure for each message by the control's id. A break below lets the
// control still act on the message; a return means it never sees it.
MRESULT EXPENTRY ENWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFNWP pfnOld = OldENProc(hwnd);
    const USHORT id = WinQueryWindowUShort(hwnd, QWS_ID);

    if (pfnOld == NULL)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_PRESPARAMCHANGED:
        /* The text control records its own. */
        if (id != ID_EDITMLE)
            SavePresParam(hwnd, id, LONGFROMMP(mp1), hiniWin);
        break;

    case WM_CONTEXTMENU:
        /* The client is a window of the editor thread: posted, never waited for. */
        WinPostMsg(hwndEdit, WM_CONTEXTMENU, mp1, mp2);
        return (MRESULT)TRUE;

    case WM_CHAR:
        if (!IsFocusKey(mp1, mp2))
            break;
        /* A plain Tab is the text's own: it types a tab character. */
        if (id == ID_EDITMLE && SHORT2FROMMP(mp2) == VK_TAB && !(SHORT1FROMMP(mp1) & KC_SHIFT))
            break;
        // Both halves of the key press are swallowed, but only the release is forwarded, so the
        // focus moves once per press.
        if (SHORT1FROMMP(mp1) & KC_KEYUP)
            WinPostMsg(hwndEdit, WM_CHAR, mp1, mp2);
        return (MRESULT)TRUE;
    }
    return pfnOld(hwnd, msg, mp1, mp2);
}

// Sits above ENWndProc on the subject field, so what it does not handle passes through both
// subclasses before it reaches the entry field. Each successful DrgAccessDraginfo is paired with a
// DrgFreeDraginfo on every way out.
MRESULT EXPENTRY ENDropWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFNWP pfnOld = pfnOldDrop.load();
    PDRAGINFO pdi;
    PDRAGITEM pdit;
    CHAR szDir[CCHFILENAME], szName[CCHFILENAME], szFile[2 * CCHFILENAME];

    if (pfnOld == NULL)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case DM_DRAGOVER:
        pdi = (PDRAGINFO)PVOIDFROMMP(mp1);
        if (!DrgAccessDraginfo(pdi))
            return MRFROM2SHORT(DOR_NEVERDROP, 0);
        // Only item 0 is examined: of several files dragged together, the first decides, and it is
        // the one DM_DROP takes.
        pdit = DrgQueryDragitemPtr(pdi, 0);
        if (pdit != NULL && DrgVerifyRMF(pdit, "DRM_OS2FILE", NULL)) {
            DrgFreeDraginfo(pdi);
            return MRFROM2SHORT(DOR_DROP, DO_COPY);
        }
        DrgFreeDraginfo(pdi);
        return MRFROM2SHORT(DOR_NEVERDROP, 0);

    case DM_DROP:
        pdi = (PDRAGINFO)PVOIDFROMMP(mp1);
        if (!DrgAccessDraginfo(pdi))
            return 0;
        pdit = DrgQueryDragitemPtr(pdi, 0);
        if (pdit != NULL) {
            DrgQueryStrName(pdit->hstrContainerName, sizeof szDir, szDir);
            DrgQueryStrName(pdit->hstrSourceName, sizeof szName, szName);
            // Directory and name are joined with nothing between them, so the container name has
            // to end in its own separator. Each part has at most CCHFILENAME - 1 characters, so
            // both and one zero byte fit into szFile.
            snprintf(szFile, sizeof szFile, "%s%s", szDir, szName);
            /* The field shows the native name until the attach has made it the BBS's; the
             * subject's limit must not cut it before. */
            WinSendMsg(hwnd, EM_SETTEXTLIMIT, MPFROMSHORT(sizeof szFile), NULL);
            WinSetWindowText(hwnd, szFile);
            // Posted to the editor thread, where ChooseFile reads the name back from the field.
            WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_FILEATTACH),
                       MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        }
        // The string handles go first, while the structure that lists them can still be read.
        DrgDeleteDraginfoStrHandles(pdi);
        DrgFreeDraginfo(pdi);
        return 0;
    }
    return pfnOld(hwnd, msg, mp1, mp2);
}

/* ---- creation ------------------------------------------------------------------------- */

static HWND CreateControl(HWND hwnd, PCSZ pszClass, ULONG flStyle, ULONG id, PVOID pCtlData)
{
    // The client is both parent and owner, so the control's notifications reach EditWndProc as
    // WM_CONTROL. The 10 by 10 size is a start value until LayoutEditor places the controls.
    return WinCreateWindow(hwnd, pszClass, "", flStyle, 0, 0, 10, 10, hwnd, HWND_TOP, id,
                           pCtlData, NULL);
}

static VOID Limit(HWND h, USHORT cch)
{
    WinSendMsg(h, EM_SETTEXTLIMIT, MPFROMSHORT(cch), NULL);
}

/* ENWndProc in front of the control's procedure; the old one is known before any message
 * can reach the new one. */
static BOOL SubclassField(HWND h)
{
    const USHORT id = WinQueryWindowUShort(h, QWS_ID);
    PFNWP pfnOld = (PFNWP)WinQueryWindowPtr(h, QWP_PFNWP);

    // Without a known old procedure the field is left as it is, since ENWndProc could not pass its
    // messages on.
    if (pfnOld == NULL || id < ID_EDITFIRST || id > ID_EDITLAST)
        return FALSE;
    apfnOldEN[id - ID_EDITFIRST].store(pfnOld);
    return WinSubclassWindow(h, ENWndProc) != NULL;
}

MRESULT InitEditWindow(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    VSCDATA vscd = {sizeof(VSCDATA), 1, 4};
    const ULONG flBox = WS_VISIBLE | CBS_DROPDOWN;
    HWND hwndStatus;

    (void)mp1;
    (void)mp2;
    recEditArea = NULL;
    hwndMLEEdit = CreateControl(hwnd, WC_MLE, WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL,
                                ID_EDITMLE, NULL);
    hwndENEditFrom = CreateControl(hwnd, WC_COMBOBOX, flBox, ID_EDITFROM, NULL);
    hwndENEditFromAddr = CreateControl(hwnd, WC_COMBOBOX, flBox, ID_EDITFROMADDR, NULL);
    hwndENEditTo = CreateControl(hwnd, WC_COMBOBOX, flBox, ID_EDITTO, NULL);
    hwndENEditToAddr = CreateControl(hwnd, WC_COMBOBOX, flBox, ID_EDITTOADDR, NULL);
    hwndENEditSubj = CreateControl(hwnd, WC_ENTRYFIELD, WS_VISIBLE | ES_MARGIN | ES_AUTOSCROLL,
                                   ID_EDITSUBJ, NULL);
    hwndStatus = CreateControl(hwnd, WC_VALUESET, WS_VISIBLE | VS_ICON | VS_ITEMBORDER,
                               ID_EDITSTATUS, &vscd);
    hwndENEditDate = CreateControl(hwnd, WC_ENTRYFIELD, ES_READONLY | ES_MARGIN | ES_AUTOSCROLL,
                                   ID_EDITDATE, NULL);
    if (hwndMLEEdit == NULLHANDLE || hwndENEditFrom == NULLHANDLE
        || hwndENEditFromAddr == NULLHANDLE || hwndENEditTo == NULLHANDLE
        || hwndENEditToAddr == NULLHANDLE || hwndENEditSubj == NULLHANDLE
        || hwndENEditDate == NULLHANDLE) {
        printf(TRACE_PREFIX "Edit Window nicht erstellt!\n", __func__, __LINE__);
        MessageBox(HWND_DESKTOP, IDMSG_NOEDITCLASS, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        return (MRESULT)TRUE;
    }

    WinSendMsg(hwndMLEEdit, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), NULL);
    WinSendMsg(hwndMLEEdit, MLM_RESETUNDO, NULL, NULL);
    Limit(hwndENEditFrom, EDIT_CCHNAME);
    Limit(hwndENEditTo, EDIT_CCHNAME);
    Limit(hwndENEditFromAddr, EDIT_CCHADDRESS);
    Limit(hwndENEditToAddr, EDIT_CCHADDRESS);
    Limit(hwndENEditSubj, EDIT_CCHSUBJ);
    Limit(hwndENEditDate, EDIT_CCHDATE);
    /* Nothing visible carries the selection of the status icons. */
    WinSendMsg(hwndStatus, VM_SELECTITEM, MPFROM2SHORT(1, 1), NULL);

    // Comes before the loop, so that ENWndProc is put in front of whatever procedure the text
    // control has after this call.
    SubclassMLE(hwndMLEEdit);
    for (HWND h : {hwndMLEEdit, hwndENEditFrom, hwndENEditFromAddr, hwndENEditTo,
                   hwndENEditToAddr, hwndENEditSubj, hwndStatus})
        SubclassField(h);
    // Read after the loop, so that the procedure kept here is ENWndProc. The subject's messages
    // then run through ENDropWndProc, ENWndProc and the entry field, in that order.
    pfnOldDrop.store((PFNWP)WinQueryWindowPtr(hwndENEditSubj, QWP_PFNWP));
    WinSubclassWindow(hwndENEditSubj, ENDropWndProc);

    SetPresParam(hwnd, 0, hiniWin);
    for (HWND h : {hwndMLEEdit, hwndENEditFrom, hwndENEditFromAddr, hwndENEditTo,
                   hwndENEditToAddr, hwndENEditSubj})
        SetPresParam(h, 0, hiniWin);
    UpdateTitleText(WinQueryWindow(hwnd, QW_PARENT));
    return (MRESULT)FALSE;
}

/* ---- the recipient lists in step -------------------------------------------------------- */

/* A name typed that is in the name list selects the address at its position, and an address
 * in the address list the name; only an exact match counts. */
static VOID FollowList(HWND hwndBox, HWND hwndOther)
{
    CHAR sz[EDIT_CCHADDRESS + 1];
    LONG l;

    printf(TRACE_PREFIX "CBN_EFCHANGE\n", __func__, __LINE__);
    sz[0] = '\0';
    WinQueryWindowText(hwndBox, EDIT_CCHNAME + 1, sz);
    if (sz[0] == '\0')
        return;
    // The search starts at the top of the list, so of two equal entries the upper one counts.
    l = LONGFROMMR(WinSendMsg(hwndBox, LM_SEARCHSTRING,
                              MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), MPFROMP(sz)));
    if (l == LIT_ERROR) {
        printf(TRACE_PREFIX "LM_SEARCHSTRING returned ERROR\n", __func__, __LINE__);
        return;
    }
    if (l == LIT_NONE) {
        printf(TRACE_PREFIX "LM_SEARCHSTRING returned NONE\n", __func__, __LINE__);
        return;
    }
    // Both lists must hold their entries in the same order: a name found at position 2 selects the
    // address at position 2. Text that is not in the list leaves the other field as it was.
    WinSendMsg(hwndOther, LM_SELECTITEM, MPFROMSHORT((SHORT)l), MPFROMSHORT(TRUE));
}

// Opens the status menu at the pointer. The loaded menu is destroyed here only when it cannot be
// shown; otherwise WM_MENUEND in EditWndProc does it.
static VOID StatusMenu(HWND hwnd, USHORT usColumn)
{
    static const LONG aidPreselect[] = {0, IDM_CLEARXFLAGS0081, IDM_PRIVATEOFF,
                                        IDM_SETXFLAGS0C40, IDM_NOFILE};
    // Columns count from 1, so entry 0 is a filler. Column 3 preselects IDM_SETXFLAGS0C40; column
    // 5 would give 0, and PU_SELECTITEM is then left out.
    LONG idItem = usColumn >= 1 && usColumn <= 4 ? aidPreselect[usColumn] : 0;
    POINTL ptl = {0, 0};
    HWND hwndMenu = WinLoadMenu(HWND_OBJECT, hmodString, IDP_STATUS);

    if (hwndMenu == NULLHANDLE)
        return;
    /* The flags chosen here are the edit record's: deleting is no command of the editor. */
    WinSendMsg(hwndMenu, MM_REMOVEITEM, MPFROM2SHORT(IDM_DELETE, TRUE), NULL);
    WinQueryPointerPos(HWND_DESKTOP, &ptl);
    if (!WinPopupMenu(HWND_DESKTOP, hwnd, hwndMenu, ptl.x, ptl.y, idItem,
                      PU_HCONSTRAIN | PU_VCONSTRAIN | (idItem ? PU_SELECTITEM : 0)
                          | PU_MOUSEBUTTON1 | PU_KEYBOARD))
        WinDestroyWindow(hwndMenu);
}

// Remembers the record before the menu appears, because a menu command carries only its source and
// TakeArea looks the record up in recEditArea. Without a valid record this is NULL, and
// InitEditMenu disables IDM_TAKEAREA.
static VOID AreaMenu(HWND hwnd, PUSERRECORD pArea)
{
    POINTL ptl = {0, 0};
    HWND hwndMenu;

    recEditArea = CheckPtr(pArea, sizeof(USERRECORD)) ? pArea : NULL;
    if (recEditArea != NULL)
        WinSendMsg(hwndMainArea, CM_SETRECORDEMPHASIS, MPFROMP(recEditArea),
                   MPFROM2SHORT(TRUE, CRA_SOURCE));
    hwndMenu = WinLoadMenu(HWND_OBJECT, hmodString, IDP_AREASELECT);
    if (hwndMenu == NULLHANDLE)
        return;
    WinQueryPointerPos(HWND_DESKTOP, &ptl);
    if (!WinPopupMenu(HWND_DESKTOP, hwnd, hwndMenu, ptl.x, ptl.y, 0,
                      PU_HCONSTRAIN | PU_VCONSTRAIN | PU_MOUSEBUTTON1 | PU_KEYBOARD))
        WinDestroyWindow(hwndMenu);
}

static MRESULT Control(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    const USHORT id = SHORT1FROMMP(mp1), usNotify = SHORT2FROMMP(mp1);
    PNOTIFYRECORDENTER pnre;

    switch (id) {
    case ID_EDITTO:
        if (usNotify == CBN_EFCHANGE)
            FollowList(hwndENEditTo, hwndENEditToAddr);
        break;
    case ID_EDITTOADDR:
        if (usNotify == CBN_EFCHANGE)
            FollowList(hwndENEditToAddr, hwndENEditTo);
        break;
    case ID_EDITSTATUS:
        if (usNotify == VN_ENTER)
            StatusMenu(hwnd, SHORT2FROMMP(mp2));
        break;
    case ID_MAINAREA:
        // The container's notifications count only while it is the client's child; one that
        // arrives after it was handed back is dropped.
        if (!EditAreaChoice())
            break;
        if (usNotify == CN_ENTER) {
            pnre = (PNOTIFYRECORDENTER)PVOIDFROMMP(mp2);
            // The record itself travels in mp2, unlike in the menu command, which carries its
            // source. A null record makes TakeArea end the choice with the message's area
            // unchanged.
            WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_TAKEAREA),
                       MPFROMP(CheckPtr(pnre, sizeof *pnre) ? (PVOID)pnre->pRecord : NULL));
        } else if (usNotify == CN_CONTEXTMENU) {
            AreaMenu(hwnd, (PUSERRECORD)PVOIDFROMMP(mp2));
        }
        break;
    }
    return 0;
}

/* ---- focus keys ------------------------------------------------------------------------- */

/* Tab and Back-Tab go round the controls by id; the control is the client's child that holds
 * the focus window. */
static VOID MoveFocus(HWND hwnd, BOOL fBack)
{
    HWND hwndFocus = WinQueryFocus(HWND_DESKTOP), hwndNext;
    USHORT id;

    // The focus may be in an inner window, such as the entry field of a combination box, so the
    // loop climbs to the direct child of the client. A focus outside the editor ends at NULLHANDLE
    // and counts as the text control.
    while (hwndFocus != NULLHANDLE && WinQueryWindow(hwndFocus, QW_PARENT) != hwnd)
        hwndFocus = WinQueryWindow(hwndFocus, QW_PARENT);
    id = hwndFocus != NULLHANDLE ? WinQueryWindowUShort(hwndFocus, QWS_ID) : ID_EDITMLE;
    if (id < ID_EDITFIRST || id > ID_EDITLAST)
        id = ID_EDITMLE;
    // Hidden controls are passed over, as the text control is during the area choice. Forwards
    // 1018 wraps to 1012, backwards 1012 to 1018. After seven steps the search is back at its
    // start, so it ends even when nothing is visible.
    for (int i = 0; i < CEDITCONTROLS; i++) {
        if (fBack)
            id = id == ID_EDITFIRST ? ID_EDITLAST : id - 1;
        else
            id = id == ID_EDITLAST ? ID_EDITFIRST : id + 1;
        hwndNext = WinWindowFromID(hwnd, id);
        if (hwndNext != NULLHANDLE && WinIsWindowVisible(hwndNext)) {
            WinSetFocus(HWND_DESKTOP, hwndNext);
            return;
        }
    }
}

/* ---- closing ---------------------------------------------------------------------------- */

static MRESULT CloseEditor(HWND hwnd)
{
    printf(TRACE_PREFIX "WM_CLOSE\n", __func__, __LINE__);
    // Only a message in progress brings up the question. MBID_CANCEL leaves flag and window as
    // they are; any other answer goes on to close.
    if (EditFlag.load()) {
        printf(TRACE_PREFIX "Sicherheitsabfrage\n", __func__, __LINE__);
        if (QuerySaveMessage(hwnd) == MBID_CANCEL) {
            printf(TRACE_PREFIX "CANCEL\n", __func__, __LINE__);
            return 0;
        }
    }
    // Cleared before WM_QUIT is posted, so that a later WM_SAVEAPPLICATION does not make
    // SaveEditor abort a message already dealt with.
    EditFlag.store(FALSE);
    WinPostMsg(hwnd, WM_QUIT, NULL, NULL);
    return 0;
}

// Gives up a message in progress without a question, unlike CloseEditor. The position stored is
// that of the frame, the client's parent.
static VOID SaveEditor(HWND hwnd)
{
    if (EditFlag.load()) {
        AbortMessage();
        EditFlag.store(FALSE);
    }
    printf(TRACE_PREFIX "%s\n", __func__, __LINE__,
           SaveWindowPos(WinQueryWindow(hwnd, QW_PARENT), hiniWin) ? "Position gesichert"
                                                                  : "Position NICHT gesichert");
}

static VOID DestroyEditor(HWND hwnd)
{
    PVOID p;

    /* The area selection goes back to the worker before its parent goes. */
    if (EditAreaChoice()) {
        WinSetOwner(hwndMainArea, HWND_OBJECT);
        WinSetParent(hwndMainArea, HWND_OBJECT, FALSE);
    }
    recEditArea = NULL;
    ReleaseEditIcons();
    // Both window words hold heap blocks that this window owns. Each word is emptied before its
    // block is freed, so a later query finds NULL and not freed memory.
    for (LONG l : {QWP_EDITRECORD, QWP_EDITTEXT}) {
        p = WinQueryWindowPtr(hwnd, l);
        WinSetWindowPtr(hwnd, l, NULL);
        free(p);
    }
    hwndMLEEdit = hwndENEditFrom = hwndENEditFromAddr = hwndENEditTo = hwndENEditToAddr =
        hwndENEditSubj = hwndENEditDate = NULLHANDLE;
}

// Measures the font the sender name box has now, so each WM_SIZE lays out for the current font.
// The result is 0 when no presentation space or metrics can be had.
static LONG FieldEmHeight(VOID)
{
    FONTMETRICS fm;
    HPS hps = WinGetPS(hwndENEditFrom);
    LONG h = 0;

    memset(&fm, 0, sizeof fm);
    if (hps != NULLHANDLE) {
        if (GpiQueryFontMetrics(hps, sizeof fm, &fm))
            h = fm.lEmHeight;
        WinReleasePS(hps);
    }
    return h;
}

/* ---- the window procedure ----------------------------------------------------------------- */

MRESULT EXPENTRY EditWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HPS hps;
    RECTL rcl;
    POINTL ptl;
    HWND hwndMenu;

    switch (msg) {
    case WM_CREATE:
        return InitEditWindow(hwnd, mp1, mp2);

    case WM_SIZE:
        LayoutEditor(hwnd, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), FieldEmHeight());
        WinInvalidateRect(hwnd, NULL, FALSE);
        return 0;

    case WM_PAINT:
        hps = WinBeginPaint(hwnd, NULLHANDLE, &rcl);
        if (hps != NULLHANDLE) {
            EditPaint(hwnd, hps);
            WinEndPaint(hps);
        }
        return 0;

    case WM_COMMAND:
        EditCommand(mp1, mp2);
        return 0;

    case WM_CONTROL:
        return Control(hwnd, mp1, mp2);

    case WM_INITMENU:
        InitEditMenu(mp1, mp2);
        return 0;

    case WM_MENUEND:
        // Only the emphasis is taken off; recEditArea keeps its value, because TakeArea still
        // needs it for the command chosen from this menu.
        if (recEditArea != NULL && hwndMainArea != NULLHANDLE)
            WinSendMsg(hwndMainArea, CM_SETRECORDEMPHASIS, MPFROMP(recEditArea),
                       MPFROM2SHORT(FALSE, CRA_SOURCE));
        /* A pop-up the editor loaded goes with its end; the menu bar stays. */
        hwndMenu = HWNDFROMMP(mp2);
        if (hwndMenu != NULLHANDLE
            && hwndMenu != WinWindowFromID(WinQueryWindow(hwnd, QW_PARENT), FID_MENU))
            WinDestroyWindow(hwndMenu);
        return 0;

    case WM_CONTEXTMENU:
        // During the area choice the container brings its own menu through AreaMenu, so the
        // editor's stays away.
        if (EditAreaChoice())
            return 0;
        hwndMenu = WinLoadMenu(HWND_OBJECT, hmodString, ID_EDITOR);
        if (hwndMenu == NULLHANDLE)
            return 0;
        ptl.x = ptl.y = 0;
        WinQueryPointerPos(HWND_DESKTOP, &ptl);
        if (!WinPopupMenu(HWND_DESKTOP, hwnd, hwndMenu, ptl.x, ptl.y, IDM_SAVEMESSAGE,
                          PU_HCONSTRAIN | PU_VCONSTRAIN | PU_SELECTITEM | PU_MOUSEBUTTON1
                              | PU_MOUSEBUTTON2 | PU_KEYBOARD))
            WinDestroyWindow(hwndMenu);
        return 0;

    case WM_CHAR:
        // Acts on the key-ups that ENWndProc posts. Back-Tab may come as VK_BACKTAB or as VK_TAB
        // with KC_SHIFT, and either means backwards.
        if ((SHORT1FROMMP(mp1) & KC_KEYUP) && IsFocusKey(mp1, mp2)) {
            MoveFocus(hwnd, SHORT2FROMMP(mp2) == VK_BACKTAB
                                || (SHORT1FROMMP(mp1) & KC_SHIFT) != 0);
            return (MRESULT)TRUE;
        }
        return (MRESULT)FALSE;

    case WM_SETFOCUS:
        // Passed on by a posted message, so that WinSetFocus runs after the current focus change
        // is complete.
        if (SHORT1FROMMP(mp2))
            WinPostMsg(hwnd, SM_SETFOCUS, NULL, NULL);
        return 0;

    case SM_SETFOCUS:
        // The text control is hidden during the area choice and must not take the focus then.
        if (!EditAreaChoice())
            WinSetFocus(HWND_DESKTOP, hwndMLEEdit);
        return 0;

    case SM_SHOWCLIENT:
        // ChooseArea posts this message to the window that loses the area container; here it
        // brings the text control back.
        WinShowWindow(hwndMLEEdit, TRUE);
        return 0;

    case WM_PRESPARAMCHANGED:
        SavePresParam(hwnd, 0, LONGFROMMP(mp1), hiniWin);
        WinInvalidateRect(hwnd, NULL, FALSE);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);

    case WM_CLOSE:
        return CloseEditor(hwnd);

    case WM_SAVEAPPLICATION:
        SaveEditor(hwnd);
        return 0;

    case WM_DESTROY:
        DestroyEditor(hwnd);
        return 0;

    case HM_QUERY_KEYS_HELP:
        return (MRESULT)PANEL_KEYS;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}
