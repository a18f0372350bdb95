/* The reader's commands and the rules of its menus. */
#include <atomic>

#include <stdint.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/init.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "app/user.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "dialogs/dlg.h"
#include "dialogs/help.h"
#include "dialogs/settings.h"
#include "diag/err.h"
#include "editor/file.h"
#include "editor/newmsg.h"
#include "msglist/MainMessageList.h"
#include "msglist/bulk.h"
#include "msglist/msgstatus.h"
#include "resources/ids.h"


#define CMD_MUTEX_WAIT      1000    /* ms a command waits for the current record         */

/* A message as the user chose it: its record and what tells it apart from a new record that
 * a refill may put at the same address. */
typedef struct _CHOSENMSG {
    PMSGRECORD pMsg;
    MSGRECORD ident;            /* area, record number and index copy when chosen        */
} CHOSENMSG, *PCHOSENMSG;

/* The message a copy or move was chosen for, while the user picks the target area. */
static CHOSENMSG cmSelected;

/* Kept between calls: the message list may still look at it while it enters. */
static NOTIFYRECORDENTER nre;


/* ---- the current message ------------------------------------------------------------------ */

static BOOL LockRecords(VOID)
{
    // A missing mutex, a failed wait and a wait that runs out are all treated alike: the caller
    // gets FALSE and must neither touch the record nor release the mutex. After TRUE the caller
    // owes one DosReleaseMutexSem.
    if (hmtxpMsg == NULLHANDLE || WinRequestMutexSem(hmtxpMsg, CMD_MUTEX_WAIT) != NO_ERROR) {
        printf(TRACE_PREFIX "ERROR WinRequestMutexSem pMsg\n", __func__, __LINE__);
        return FALSE;
    }
    return TRUE;
}

/* The current message as it is now; FALSE when there is none. */
static BOOL ChooseCurrent(PCHOSENMSG pcm)
{
    BOOL fOk;

    // Cleared before the lock is tried, so a failed choice leaves pMsg null, which StillChosen
    // rejects.
    memset(pcm, 0, sizeof *pcm);
    if (!LockRecords())
        return FALSE;
    pcm->pMsg = pMsgRecord;
    // The record is copied under the same lock that gave its pointer, so pMsg and ident belong to
    // one message.
    fOk = pcm->pMsg != NULL && CheckPtr(pcm->pMsg, sizeof(MSGRECORD));
    if (fOk)
        memcpy(&pcm->ident, pcm->pMsg, sizeof pcm->ident);
    else
        pcm->pMsg = NULL;
    // From here on the record may change or be replaced. Whoever uses the pointer later compares
    // it with ident through StillChosen first.
    DosReleaseMutexSem(hmtxpMsg);
    return fOk;
}

/* TRUE when the chosen record is still the message it was when chosen. The caller holds the
 * record mutex. */
static BOOL StillChosen(PCHOSENMSG pcm)
{
    // The order matters: the null and memory tests must pass before SameMessage reads the record.
    return pcm->pMsg != NULL && CheckPtr(pcm->pMsg, sizeof(MSGRECORD))
        && SameMessage(pcm->pMsg, &pcm->ident);
}

/* After a change of the chosen message: the list shows it as it is now and, when the change
 * hides it under the list's filter, goes on to the next message it shows. A record a refill
 * took away meanwhile is left to that refill. */
static VOID StatusRefresh(PCHOSENMSG pcm)
{
    HWND hwndCnr = hwndMessageListCnr;
    PFNCNRFILTER pfn = pfnMsgListFilter;
    BOOL fStill;

    // The lock is tried last, so returning because a window is missing never leaves the mutex
    // held.
    if (hwndCnr == NULLHANDLE || hwndMessageList == NULLHANDLE || !LockRecords())
        return;
    fStill = StillChosen(pcm);
    // The mutex is given back before the sends below, since each of them runs another window's
    // procedure to its end before it returns.
    DosReleaseMutexSem(hmtxpMsg);
    if (!fStill)
        return;
    /* The container runs its filter on this thread under its own lock, so the record's
     * filtered state is current before the list enters it. */
    if (pfn != NULL)
        WinSendMsg(hwndCnr, CM_FILTER, MPFROMP((PVOID)pfn), NULL);
    // The message takes an array of record pointers; the address of pMsg serves as an array of
    // one, matching the count 1 in mp2.
    WinSendMsg(hwndCnr, CM_INVALIDATERECORD, MPFROMP(&pcm->pMsg),
               MPFROM2SHORT(1, CMA_TEXTCHANGED));
    nre.hwndCnr = hwndCnr;
    nre.fKey = 0;
    nre.pRecord = (PRECORDCORE)pcm->pMsg;
    // The list gets the same notification as when the user presses Enter on the record, so moving
    // on from a filtered record stays its own decision.
    WinSendMsg(hwndMessageList, WM_CONTROL, MPFROM2SHORT(ID_MESSAGELISTCNR, CN_ENTER),
               MPFROMP(&nre));
}

/* ---- commands ------------------------------------------------------------------------------ */

static BOOL FromAccelerator(MPARAM mp2)
{
    // The low word of a WM_COMMAND's mp2 names the source of the command: menu, push button or
    // accelerator.
    return SHORT1FROMMP(mp2) == CMDSRC_ACCELERATOR;
}

/* A command from a held-down key runs once: the next runs after the key was released. */
static BOOL KeyHeld(MPARAM mp2)
{
    // Menu and button commands pass freely and leave the guard as it is.
    if (!FromAccelerator(mp2))
        return FALSE;
    if (rs.fKeyFlag)
        return TRUE;
    // One flag serves all guarded commands: until a key is released, a different guarded
    // accelerator is held back too.
    rs.fKeyFlag = TRUE;
    return FALSE;
}

// Works out the new flag words from the copy taken when the message was chosen and hands over both
// the status seen and the status wanted.
static VOID FlagCommand(const FLAGCMD *pfc)
{
    CHOSENMSG cm;
    XMSG xmsgSeen, xmsgWanted;

    if (!ChooseCurrent(&cm)) {
        printf(TRACE_PREFIX "no current message\n", __func__, __LINE__);
        return;
    }
    xmsgSeen = cm.ident.xmsg;
    xmsgWanted = xmsgSeen;
    // Clearing comes before setting, so a bit in both masks ends up set. Flags 0x0005 with fClear
    // 0x0004 and fSet 0x0002 give 0x0001, then 0x0003.
    xmsgWanted.fflags = (USHORT)((xmsgWanted.fflags & ~pfc->fClear) | pfc->fSet);
    xmsgWanted.xflags = (USHORT)((xmsgWanted.xflags & ~pfc->xClear) | pfc->xSet);
    if (SetMessageStatusSeen(cm.pMsg, &xmsgSeen, &xmsgWanted))
        StatusRefresh(&cm);
    else
        printf(TRACE_PREFIX " Fehler beim Setzen des Status\n", __func__, __LINE__);
}

// The message is chosen before the dialog opens, so the refresh afterwards concerns that message
// even if another has become current meanwhile.
static VOID FlagsDialog(VOID)
{
    CHOSENMSG cm;
    MSGFLAGSDLG mfd;

    if (!ChooseCurrent(&cm))
        return;
    mfd.pMsg = cm.pMsg;
    mfd.fl = MFD_WRITE;
    switch (WinDlgBox(HWND_DESKTOP, hwndMainFrame, MsgFlagsDlgProc, hmodString, IDD_MSGFLAGS,
                      &mfd)) {
    case MFD_CHANGED:
        StatusRefresh(&cm);
        break;
    case MFD_NOTWRITTEN:
        printf(TRACE_PREFIX " Fehler beim Setzen des Status\n", __func__, __LINE__);
        break;
    }
}

/* The progress dialog for the one message the user chose. */
static VOID ProcessChosen(PCHOSENMSG pcm, ULONG id, PUSERRECORD pArea)
{
    PMSGRECORD apSet[1];
    PROCESSMSG pm;

    // For a copy or move, much may have happened while the user picked the area, so the record is
    // compared again right before use.
    if (!LockRecords())
        return;
    if (!StillChosen(pcm)) {
        DosReleaseMutexSem(hmtxpMsg);
        printf(TRACE_PREFIX "the chosen message is gone\n", __func__, __LINE__);
        return;
    }
    // The dialog runs until the user or its work ends it; holding the mutex that long would make
    // other users of the current record wait or give up.
    DosReleaseMutexSem(hmtxpMsg);
    apSet[0] = pcm->pMsg;
    // Clearing also sets cProcessed to 0, so the test after the dialog sees only what the dialog
    // counted. apSet and pm live on this stack frame, which lasts as long as WinDlgBox runs.
    memset(&pm, 0, sizeof pm);
    pm.id = id;
    pm.count = 1;
    pm.Set = apSet;
    pm.pArea = pArea;
    // A dialog that ends with result 0 still leads to a refresh when it counted the message as
    // processed.
    if (WinDlgBox(HWND_DESKTOP, hwndMainFrame, MsgProcessDlgProc, hmodString, IDD_PROCESS, &pm)
        || pm.cProcessed != 0)
        StatusRefresh(pcm);
}

// Ends the area selection on screen: the text comes back and the container is parked under the
// object window, where it is not displayed. The parent test leaves a container alone that another
// window holds. The remembered area is the callers' to clear.
static VOID ReturnMainArea(VOID)
{
    WinShowWindow(hwndMLE, TRUE);
    if (hwndMainArea != NULLHANDLE && WinQueryWindow(hwndMainArea, QW_PARENT) == hwndMain) {
        WinSetOwner(hwndMainArea, HWND_OBJECT);
        WinSetParent(hwndMainArea, HWND_OBJECT, FALSE);
    }
}

// Starts a copy or move. The message is fixed in cmSelected first; without one, nothing on screen
// changes. The container then takes the text's place, and the work itself waits for IDM_TAKEAREA.
static VOID PickTargetArea(ULONG idCmd)
{
    HWND hwndParent;
    SWP swp;

    if (hwndMainArea == NULLHANDLE || !ChooseCurrent(&cmSelected))
        return;
    hwndParent = WinQueryWindow(hwndMainArea, QW_PARENT);
    if (hwndParent != hwndMain) {
        // The window that held the container is told by a post, so this thread does not wait for
        // it.
        if (hwndParent != NULLHANDLE)
            WinPostMsg(hwndParent, SM_SHOWCLIENT, NULL, NULL);
        // The container gets exactly the rectangle of the text control, which is hidden but keeps
        // its position for ReturnMainArea.
        WinQueryWindowPos(hwndMLE, &swp);
        WinSetParent(hwndMainArea, hwndMain, TRUE);
        /* Its notifications (the area entered, its context menu) come to the client. */
        WinSetOwner(hwndMainArea, hwndMain);
        WinSetWindowPos(hwndMainArea, HWND_TOP, swp.x, swp.y, swp.cx, swp.cy,
                        SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW);
        WinShowWindow(hwndMLE, FALSE);
    }
    // TakeArea passes this value on unchanged as the id of the progress dialog, which tells a copy
    // from a move.
    rs.SelectedCommand = idCmd;
}

// The command arrives in two forms: from a menu, with the usual source word in mp2, or with mp2
// holding the pointer of the area record itself.
static VOID TakeArea(MPARAM mp2)
{
    PUSERRECORD pArea;

    // A value above 32 bits must be a pointer, whatever its low word. With CMDSRC_MENU as 2,
    // 0x00010002 means the menu and takes recMainArea, while 0x7F0012340002 is taken as a record.
    if ((uintptr_t)mp2 <= 0xFFFFFFFFu && SHORT1FROMMP(mp2) == CMDSRC_MENU)
        pArea = rs.recMainArea;
    else
        pArea = (PUSERRECORD)PVOIDFROMMP(mp2);
    ReturnMainArea();
    // Cleared only after pArea was read from it. InitMenu then disables IDM_TAKEAREA until a menu
    // sets an area again. The selection is over even if the record fails the test below.
    rs.recMainArea = NULL;
    if (!CheckPtr(pArea, sizeof(USERRECORD)))
        return;
    ProcessChosen(&cmSelected, rs.SelectedCommand, pArea);
}

static VOID ShowCurrentMessage(MPARAM mp2)
{
    PMSGRECORD pMsg;

    UpdateTitleText(hwndMainFrame);
    // The reader's own window pointer decides here, not pMsgRecord.
    pMsg = (PMSGRECORD)WinQueryWindowPtr(hwndMain, QWP_READERMSG);
    /* GetMessage empties the window itself before it fills it. */
    if (!CheckPtr(pMsg, sizeof(MSGRECORD))) {
        ClearWindow();
        return;
    }
    if (!GetMessage())
        WinPostMsg(hwndMain, WM_COMMAND, MPFROMSHORT(IDM_SHOWAREALIST), mp2);
}

// Steps through the message list and handles its two ends differently: going back from the first
// message does nothing, going forward from the last opens the area list. IDM_MESSAGELAST counts as
// forward.
static VOID Navigate(USHORT idCmd, MPARAM mp2)
{
    BOOL fBack = idCmd == IDM_MESSAGEPREV || idCmd == IDM_MESSAGEFIRST;

    if (fBack && pMsgParent == NULL)
        return;
    if (!fBack && pMsgChild == NULL) {
        WinPostMsg(hwndMain, WM_COMMAND, MPFROMSHORT(IDM_SHOWAREALIST), mp2);
        return;
    }
    // Tested after the ends, so a command that stops there does not set the guard.
    if (KeyHeld(mp2))
        return;
    // mp2 goes along, so the list can still tell a key from a menu.
    WinPostMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(idCmd), mp2);
}

// One key reads through an area: page down while text remains, then the next message, and the area
// list after the last one.
static VOID ReadOn(MPARAM mp2)
{
    // The guard is tested but not set, so a held key goes on paging, while a key still down from a
    // guarded command is ignored.
    if (FromAccelerator(mp2) && rs.fKeyFlag)
        return;
    // The control gets a Page Down key press with repeat count 1 and scrolls by its own rules.
    if (CheckScrollBar(hwndMLE, FID_VERTSCROLL))
        WinSendMsg(hwndMLE, WM_CHAR, MPFROMSH2CH(KC_VIRTUALKEY, 1, 0),
                   MPFROM2SHORT(0, VK_PAGEDOWN));
    else if (pMsgChild == NULL)
        WinSendMsg(hwndMain, WM_COMMAND, MPFROMSHORT(IDM_SHOWAREALIST), mp2);
    else
        WinSendMsg(hwndMessageList, WM_COMMAND, MPFROMSHORT(IDM_MESSAGENEXT), mp2);
}

static VOID ToggleSelection(VOID)
{
    CHOSENMSG cm;
    ULONG fl;

    if (hwndMessageListCnr == NULLHANDLE || !ChooseCurrent(&cm))
        return;
    // Only the selection bit is turned round: when it is set, the negation below gives 0 and takes
    // the emphasis off; when it is clear, it gives 1 and sets it.
    fl = std::atomic_ref<ULONG>(cm.pMsg->recordCore.flRecordAttr).load();
    WinSendMsg(hwndMessageListCnr, CM_SETRECORDEMPHASIS, MPFROMP(cm.pMsg),
               MPFROM2SHORT(!(fl & CRA_SELECTED), CRA_SELECTED));
}

static VOID Compose(USHORT idCmd)
{
    /* The editor gets its own copy of what the reader shows, made here on the reader's
     * thread. */
    if (!ComposeFromReader(idCmd))
        printf(TRACE_PREFIX "ERROR: creating edit window\n", __func__, __LINE__);
}

/* The commands that act in the area selection; FALSE for the others, which are ignored. */
static BOOL AreaSelectionCommand(USHORT idCmd, MPARAM mp2)
{
    switch (idCmd) {
    case IDM_TAKEAREA:
        TakeArea(mp2);
        return TRUE;
    // During a selection this command only cancels the picking; it must be caught here before
    // UserCommand's own case closes the window. The chosen message may stay in cmSelected, as the
    // next PickTargetArea overwrites it.
    case IDM_EXIT:
        ReturnMainArea();
        rs.recMainArea = NULL;
        return TRUE;
    }
    return FALSE;
}

// Works in stages: the selection's own commands, the window switches that are open at any time,
// then everything that needs the reader in its normal state.
VOID UserCommand(MPARAM mp1, MPARAM mp2)
{
    USHORT idCmd = SHORT1FROMMP(mp1);
    // No flag records a running selection; the container being a child of the client is the state
    // itself.
    BOOL fSelecting = hwndMainArea != NULLHANDLE
        && WinQueryWindow(hwndMainArea, QW_PARENT) == hwndMain;

    if (fSelecting && AreaSelectionCommand(idCmd, mp2))
        return;
    switch (idCmd) {
    case IDM_SHOWAREALIST:
        ShowAreaList();
        return;
    case IDM_SHOWMESSAGELIST:
        ShowMessageList();
        return;
    case IDM_SHOWREADER:
        ShowMainWindow();
        return;
    case IDM_SHOWEDITOR:
        if (EditFlag.load())
            ShowEditWindow();
        return;
    }
    // Without this stop a second copy or move could replace the chosen message while its target is
    // still being picked.
    if (fSelecting)
        return;

    // The table is asked before the switch below, so an id listed there never reaches a case.
    if (const FLAGCMD *pfc = QueryFlagCommand(idCmd)) {
        FlagCommand(pfc);
        return;
    }
    switch (idCmd) {
    case IDM_SETTINGS:
        ShowSettingsDlg(hwndMainFrame);
        break;
    case IDM_EXIT:
        printf(TRACE_PREFIX "EXIT\n", __func__, __LINE__);
        WinSendMsg(hwndMain, WM_CLOSE, NULL, NULL);
        break;
    case IDM_MESSAGE:
        ShowCurrentMessage(mp2);
        break;
    case IDM_MESSAGENEXT:
    case IDM_MESSAGEPREV:
    case IDM_MESSAGEFIRST:
    case IDM_MESSAGELAST:
        Navigate(idCmd, mp2);
        break;
    case IDM_READON:
        ReadOn(mp2);
        break;
    case IDM_NEWMESSAGE:
    case IDM_REPLY:
    case IDM_REPLYQUOTE:
    case IDM_FORWARD:
    case IDM_FOLLOWUP:
    case IDM_FOLLOWUPQUOTE:
        Compose(idCmd);
        break;
    case IDM_DELETE: {
        CHOSENMSG cm;
        // After a delete, StatusRefresh may bring up the next message; without the guard a held
        // key would delete that one too.
        if (KeyHeld(mp2))
            break;
        if (ChooseCurrent(&cm))
            ProcessChosen(&cm, PMSG_DELETE, NULL);
        break;
    }
    case IDM_COPY:
    case IDM_MOVE:
        PickTargetArea(idCmd);
        break;
    case IDM_MSGFLAGS:
        FlagsDialog();
        break;
    case IDM_TOGGLESELECT:
        ToggleSelection();
        break;
    case IDM_WORDWRAP:
        WinSendMsg(hwndMLE, MLM_SETWRAP,
                   MPFROMLONG(!LONGFROMMR(WinSendMsg(hwndMLE, MLM_QUERYWRAP, NULL, NULL))), NULL);
        break;
    case IDM_SHOWKLUDGES:
        // The setting is turned round first, then GetMessage fills the window again under the new
        // value.
        Settings.CtrlA = !Settings.CtrlA;
        GetMessage();
        break;
    case IDM_SHOWSEENBY:
        Settings.SeenBy = !Settings.SeenBy;
        GetMessage();
        break;
    case IDM_HELPUSING:
        HelpUsingHelp();
        break;
    case IDM_HELPGENERAL:
        HelpGeneral();
        break;
    case IDM_HELPKEYS:
        HelpKeys();
        break;
    case IDM_HELPINDEX:
        HelpIndex();
        break;
    case IDM_HELPTUTORIAL:
        HelpTutorial();
        break;
    case IDM_PRODUCTINFO:
        HelpProductInfo();
        break;
    }
}

/* ---- menus ------------------------------------------------------------------------------- */

static VOID Check(HWND hwndMenu, USHORT id, BOOL f)
{
    WinCheckMenuItem(hwndMenu, id, f);
}

// Called for each menu about to open, with its id in mp1 and its handle in mp2; only the items of
// that menu are brought up to date.
VOID InitMenu(MPARAM mp1, MPARAM mp2)
{
    HWND hwndMenu = HWNDFROMMP(mp2);
    USHORT idMenu = SHORT1FROMMP(mp1);
    CHOSENMSG cm;
    BOOL fMsg = FALSE;
    USHORT ff = 0, xf = 0;

    EnableMenuItem(hwndMenu, IDM_TAKEAREA, rs.recMainArea != NULL);
    // Without a message, or when the lock is not got in time, both flag words stay 0. That is why
    // the flag checks below start with fMsg: otherwise the entries for cleared flags would show a
    // check mark.
    if (ChooseCurrent(&cm)) {
        fMsg = TRUE;
        ff = cm.ident.xmsg.fflags;
        xf = cm.ident.xmsg.xflags;
    }
    switch (idMenu) {
    case FID_MENU:
    case IDM_MESSAGEMENU:
        EnableMenuItem(hwndMenu, IDM_MESSAGENEXT, pMsgChild != NULL);
        EnableMenuItem(hwndMenu, IDM_MESSAGEPREV, pMsgParent != NULL);
        EnableMenuItem(hwndMenu, IDM_MESSAGEORIGINAL, FALSE);
        EnableMenuItem(hwndMenu, IDM_MESSAGEREPLIES, FALSE);
        if (idMenu == IDM_MESSAGEMENU) {
            EnableMenuItem(hwndMenu, IDM_REPLY, fMsg);
            EnableMenuItem(hwndMenu, IDM_REPLYQUOTE, fMsg);
            EnableMenuItem(hwndMenu, IDM_FORWARD, fMsg);
            EnableMenuItem(hwndMenu, IDM_TOGGLESELECT, fMsg);
            EnableMenuItem(hwndMenu, IDM_MSGFLAGS, fMsg);
        }
        break;
    case IDM_WINDOWMENU:
        EnableMenuItem(hwndMenu, IDM_SHOWEDITOR, EditFlag.load());
        break;
    case IDM_FILEMENU:
        EnableMenuItem(hwndMenu, IDM_DELETE, fMsg);
        EnableMenuItem(hwndMenu, IDM_COPY, fMsg);
        EnableMenuItem(hwndMenu, IDM_MOVE, fMsg);
        break;
    case IDM_VIEWMENU:
        // The wrap state is asked of the control, which alone keeps it; the other two are in
        // Settings.
        Check(hwndMenu, IDM_WORDWRAP,
              LONGFROMMR(WinSendMsg(hwndMLE, MLM_QUERYWRAP, NULL, NULL)) != 0);
        Check(hwndMenu, IDM_SHOWKLUDGES, Settings.CtrlA);
        Check(hwndMenu, IDM_SHOWSEENBY, Settings.SeenBy);
        break;
    case IDM_DELETEDSUBMENU:
        Check(hwndMenu, IDM_CLEARXFLAGS0081, fMsg && !(xf & (XF_DELETED | XF_NODELETE)));
        Check(hwndMenu, IDM_SETXFLAG0080, fMsg && (xf & XF_NODELETE));
        Check(hwndMenu, IDM_DELETE, fMsg && (xf & XF_DELETED));
        break;
    case IDM_SENTSUBMENU:
        // One bit of XF_SENTMASK is enough to count as sent.
        Check(hwndMenu, IDM_CLEARXFLAGS0C40, fMsg && !(xf & XF_SENTMASK));
        Check(hwndMenu, IDM_SETXFLAGS0C40, fMsg && (xf & XF_SENTMASK));
        break;
    case IDM_FILESUBMENU:
        Check(hwndMenu, IDM_NOFILE,
              fMsg && !(ff & (MSGF_FILEATTACHED | MSGF_FILEREQUEST | MSGF_FILEUPDREQ))
                  && !(xf & XF_FILE));
        Check(hwndMenu, IDM_FILEATTACH, fMsg && ((ff & MSGF_FILEATTACHED) || (xf & XF_FILE)));
        // An update request is a request with a second bit: MSGF_FILEREQUEST alone checks this
        // item, both bits check the next one, and MSGF_FILEUPDREQ alone checks neither.
        Check(hwndMenu, IDM_FILEREQUEST,
              fMsg && (ff & MSGF_FILEREQUEST) && !(ff & MSGF_FILEUPDREQ));
        Check(hwndMenu, IDM_FILEUPDATEREQ,
              fMsg && (ff & MSGF_FILEREQUEST) && (ff & MSGF_FILEUPDREQ));
        break;
    case IDM_PRIVATESUBMENU:
        Check(hwndMenu, IDM_PRIVATEOFF, fMsg && !(ff & MSGF_PRIVATE));
        Check(hwndMenu, IDM_PRIVATEON, fMsg && (ff & MSGF_PRIVATE));
        break;
    case IDM_HELPMENU:
        EnableMenuItem(hwndMenu, IDM_HELPUSING, fHelpEnabled);
        EnableMenuItem(hwndMenu, IDM_HELPGENERAL, fHelpEnabled);
        EnableMenuItem(hwndMenu, IDM_HELPKEYS, fHelpEnabled);
        EnableMenuItem(hwndMenu, IDM_HELPINDEX, fHelpEnabled);
        break;
    }
    /* The status pop-up's flag items act on the current message only. */
    if (idMenu >= IDM_DELETEDSUBMENU && idMenu <= IDM_PRIVATESUBMENU) {
        for (size_t i = 0; i < cFlagCmds; i++)
            EnableMenuItem(hwndMenu, aFlagCmds[i].id, fMsg);
    }
}
