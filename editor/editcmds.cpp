/* The editor's commands, its menu rules, its status icons and its area choice. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "editor/MainEdit.h"

#include "app/globals.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "app/Thrd.h"
#include "compose/winfunc.h"
#include "dialogs/dlg.h"
#include "dialogs/help.h"
#include "editor/attachname.h"
#include "editor/file.h"
#include "editor/newmsg.h"
#include "pm/win/pmvs.h"
#include "msglist/msgstatus.h"
#include "resources/ids.h"

#include "diag/printf.h"

// Carries out the editor's commands on the edit record attached to hwndEdit. EditCommand first
// asks EditAreaChoice: while the area container is the editor's child, commands go to
// AreaChoiceCommand, otherwise to the ordinary cases and, last, to the flag commands found by
// QueryFlagCommand. Flag changes end by posting IDM_MESSAGE, which makes ShowEditStatus set the
// icons anew. ChooseArea borrows the container, and ReturnArea, called directly or through
// TakeArea, gives it back; recEditArea links its pop-up menu with the command chosen there.
PUSERRECORD recEditArea;

/* The status icons, loaded once per editor thread. */
static const ULONG aidIcons[] = {101, 102, 110, 111, 121, 122, 123, 131};
// The order follows aidIcons, since each value indexes both that table and ahptr: ICON_KEYLOW is 2
// and stands for resource 110. A new icon needs the same place in both, before CICONS.
enum { ICON_BIN, ICON_BINCROSSED, ICON_KEYLOW, ICON_KEYRAISED, ICON_P121, ICON_P122,
       ICON_P123, ICON_UNSENT, CICONS };
static HPOINTER ahptr[CICONS];


static PMSGRECORD EditRecordOf(VOID)
{
    PMSGRECORD pMsg = (PMSGRECORD)WinQueryWindowPtr(hwndEdit, QWP_EDITRECORD);

    return CheckPtr(pMsg, sizeof(MSGRECORD)) ? pMsg : NULL;
}

BOOL EditAreaChoice(VOID)
{
    // Read once, so that both tests see the same window. The state comes from the container's
    // parent and not from a flag, so WinSetParent alone switches it on and off.
    HWND hwndArea = hwndMainArea;

    return hwndArea != NULLHANDLE && hwndEdit != NULLHANDLE
        && WinQueryWindow(hwndArea, QW_PARENT) == hwndEdit;
}

/* ---- status icons ----------------------------------------------------------------------- */

static VOID SetStatusItem(HWND hw, USHORT col, HPOINTER hptr, BOOL fDrop)
{
    WinSendMsg(hw, VM_SETITEM, MPFROM2SHORT(1, col), MPFROMLONG((ULONG)(uintptr_t)hptr));
    if (fDrop)
        WinSendMsg(hw, VM_SETITEMATTR, MPFROM2SHORT(1, col),
                   MPFROM2SHORT(VIA_DROPONABLE, TRUE));
}

VOID ShowEditStatus(HWND hwnd)
{
    HWND hw = WinWindowFromID(hwnd, ID_EDITSTATUS);
    PMSGRECORD pMsg = EditRecordOf();
    USHORT ff, xf;
    BOOL fLocal;
    HPOINTER hptr;

    if (pMsg == NULL || hw == NULLHANDLE)
        return;
    // Only empty slots are loaded, so an icon that failed to load is tried again at the next call.
    for (size_t i = 0; i < CICONS; i++)
        if (ahptr[i] == NULLHANDLE)
            ahptr[i] = WinLoadPointer(HWND_DESKTOP, NULLHANDLE, aidIcons[i]);
    ff = pMsg->xmsg.fflags;
    xf = pMsg->xmsg.xflags;
    fLocal = (ff & MSGF_LOCAL) != 0;

    hptr = NULLHANDLE;
    // The deleted mark wins when both bits are set.
    if (xf & XF_DELETED)
        hptr = ahptr[ICON_BIN];
    else if (xf & XF_NODELETE)
        hptr = ahptr[ICON_BINCROSSED];
    SetStatusItem(hw, 1, hptr, FALSE);

    SetStatusItem(hw, 2, (ff & MSGF_PRIVATE) ? ahptr[ICON_KEYRAISED] : ahptr[ICON_KEYLOW], FALSE);

    hptr = NULLHANDLE;
    if (fLocal && (xf & XF_SENTMASK) == 0)
        hptr = ahptr[ICON_UNSENT];
    SetStatusItem(hw, 3, hptr, FALSE);

    // The same pictures change roles with the message's origin: ICON_P123 shows an attached file
    // on a local message but a file request on the others. An attached file wins over a request in
    // both branches.
    hptr = NULLHANDLE;
    if (fLocal) {
        if ((xf & XF_FILE) || (ff & MSGF_FILEATTACHED))
            hptr = ahptr[ICON_P123];
        else if (ff & MSGF_FILEREQUEST)
            hptr = (ff & MSGF_FILEUPDREQ) ? ahptr[ICON_P122] : ahptr[ICON_P121];
    } else {
        if ((xf & XF_FILE) || (ff & MSGF_FILEATTACHED))
            hptr = ahptr[ICON_P121];
        else if (ff & MSGF_FILEREQUEST)
            hptr = ahptr[ICON_P123];
    }
    SetStatusItem(hw, 4, hptr, TRUE);
}

/* ---- commands --------------------------------------------------------------------------- */

static VOID ChangeFlags(PMSGRECORD pMsg, const FLAGCMD *pfc)
{
    // The clear mask is applied before the set mask, so a bit in both ends up set. With flags 5,
    // clear 1 and set 2, 5 becomes 4 and then 6.
    pMsg->xmsg.fflags = (USHORT)((pMsg->xmsg.fflags & ~pfc->fClear) | pfc->fSet);
    pMsg->xmsg.xflags = (USHORT)((pMsg->xmsg.xflags & ~pfc->xClear) | pfc->xSet);
}

/* Attach or update request: the file comes from the dialog, opened on the subject's name,
 * and goes into the subject in the form the BBS's mailer finds it. */
static BOOL ChooseFile(USHORT idCmd)
{
    CHAR szFile[CCHFILENAME];
    BOOL fChosen;

    szFile[0] = '\0';
    WinQueryWindowText(hwndENEditSubj, sizeof szFile, szFile);
    // The size passed is 70, the subject's 69 characters and the zero byte. If no file is chosen
    // or its name is refused, the subject keeps its text and FlagCommand leaves the flags alone.
    fChosen = GetFileName(hwndEdit, szFile, idCmd)
        && AttachFileName(hwndEdit, szFile, EDIT_CCHSUBJ + 1);
    if (fChosen)
        WinSetWindowText(hwndENEditSubj, szFile);
    /* A dropped name waits in the field beyond the subject's limit until it is taken. */
    if (WinQueryWindowTextLength(hwndENEditSubj) <= EDIT_CCHSUBJ)
        WinSendMsg(hwndENEditSubj, EM_SETTEXTLIMIT, MPFROMSHORT(EDIT_CCHSUBJ), NULL);
    return fChosen;
}

static VOID FlagCommand(HWND hwnd, PMSGRECORD pMsg, const FLAGCMD *pfc)
{
    if ((pfc->id == IDM_FILEATTACH || pfc->id == IDM_FILEUPDATEREQ) && !ChooseFile(pfc->id))
        return;
    ChangeFlags(pMsg, pfc);
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_MESSAGE), NULL);
}

static VOID FlagsDialog(HWND hwnd, PMSGRECORD pMsg)
{
    MSGFLAGSDLG mfd;

    memset(&mfd, 0, sizeof mfd);
    mfd.pMsg = pMsg;
    mfd.fl = 0;
    // WinDlgBox returns only when the dialog has ended, so mfd may live on the stack.
    if (WinDlgBox(HWND_DESKTOP, hwnd, MsgFlagsDlgProc, hmodString, IDD_MSGFLAGS, &mfd)
        == MFD_CHANGED)
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_MESSAGE), NULL);
}

static VOID StartMessage(HWND hwnd, USHORT idCmd, MPARAM mp2)
{
    // Taken before the question about the current message, and freed on both ways out.
    PEDITSOURCE pSrc = TakeEditSource(idCmd, mp2);
    // IDM_FOLLOWUPQUOTE sets reply, quote and followup together, IDM_REPLY only reply, and
    // IDM_NEWMESSAGE none of the four.
    const BOOL reply = idCmd == IDM_REPLY || idCmd == IDM_REPLYQUOTE || idCmd == IDM_FOLLOWUP
        || idCmd == IDM_FOLLOWUPQUOTE;
    const BOOL quote = idCmd == IDM_REPLYQUOTE || idCmd == IDM_FOLLOWUPQUOTE;
    const BOOL followup = idCmd == IDM_FOLLOWUP || idCmd == IDM_FOLLOWUPQUOTE;
    const BOOL forward = idCmd == IDM_FORWARD;

    if (EditFlag.load()) {
        if (QuerySaveMessage(hwnd) == MBID_CANCEL) {
            FreeEditSource(pSrc);
            return;
        }
        EditFlag.store(FALSE);
    }
    NewMessageFrom(pSrc, reply, quote, followup, forward);
    FreeEditSource(pSrc);
    WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_MESSAGE), NULL);
    WinSetFocus(HWND_DESKTOP, hwndENEditTo);
}

static VOID ChooseArea(HWND hwnd)
{
    HWND hwndParent;
    SWP swp;

    if (hwndMainArea == NULLHANDLE)
        return;
    hwndParent = WinQueryWindow(hwndMainArea, QW_PARENT);
    if (hwndParent == hwnd)
        return;
    // The window that had the container until now is asked to show its own client again;
    // HWND_OBJECT is only a parking place.
    if (hwndParent != NULLHANDLE && hwndParent != HWND_OBJECT)
        WinPostMsg(hwndParent, SM_SHOWCLIENT, NULL, NULL);
    // The container takes over the text control's place. From WinSetParent on, EditAreaChoice is
    // true, and EditCommand accepts only the commands of the area choice.
    WinQueryWindowPos(hwndMLEEdit, &swp);
    WinSetParent(hwndMainArea, hwnd, TRUE);
    /* Its notifications (the area entered, its context menu) come to the client. */
    WinSetOwner(hwndMainArea, hwndEditFrame);
    WinSetWindowPos(hwndMainArea, HWND_TOP, swp.x, swp.y, swp.cx, swp.cy,
                    SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW);
    WinShowWindow(hwndMLEEdit, FALSE);
    WinSetFocus(HWND_DESKTOP, hwndMainArea);
}

// Ends the area choice. The text control is shown and focused in any case, but the container is
// parked only while it is still the editor's child.
static VOID ReturnArea(VOID)
{
    WinShowWindow(hwndMLEEdit, TRUE);
    if (EditAreaChoice()) {
        WinSetOwner(hwndMainArea, HWND_OBJECT);
        WinSetParent(hwndMainArea, HWND_OBJECT, FALSE);
    }
    WinSetFocus(HWND_DESKTOP, hwndMLEEdit);
}

/* A message moved to another area takes the flags and the sender address that come from
 * the area: an echo message moved to netmail must not keep echo flags. */
static VOID TakeArea(MPARAM mp2)
{
    PMSGRECORD pMsg = EditRecordOf();
    PUSERRECORD pArea;
    USHORT ffOld, xfOld, ff, xf;

    // mp2 is either a command source or a record pointer sent by Control. A value above 32 bits
    // can only be a pointer, so its low word is not taken for a source.
    if ((uintptr_t)mp2 <= 0xFFFFFFFFu && SHORT1FROMMP(mp2) == CMDSRC_MENU)
        pArea = recEditArea;
    else
        pArea = (PUSERRECORD)PVOIDFROMMP(mp2);
    ReturnArea();
    // Cleared only now that pArea has been fetched from it.
    recEditArea = NULL;
    if (pMsg == NULL || !CheckPtr(pArea, sizeof(USERRECORD)))
        return;
    /* What the old area gave goes, what the new one gives comes; what the user set in
     * between stays. */
    AreaFlags(CheckPtr(pMsg->pArea, sizeof(USERRECORD)) ? pMsg->pArea : NULL, &ffOld, &xfOld);
    AreaFlags(pArea, &ff, &xf);
    pMsg->pArea = pArea;
    // Say the old area gave 1, which is in the mask, the user added 4 and the new area gives 2: 5
    // becomes 4 and then 6.
    pMsg->xmsg.fflags = (USHORT)((pMsg->xmsg.fflags & ~(ffOld & AREA_FFLAGS_MASK)) | ff);
    pMsg->xmsg.xflags = (USHORT)((pMsg->xmsg.xflags & ~(xfOld & AREA_XFLAGS_MASK)) | xf);
    FillSenderAddresses(pArea);
    UpdateEditTitleText(hwndEditFrame, pArea->areadef.Name, FALSE);
    WinPostMsg(hwndEdit, WM_COMMAND, MPFROMSHORT(IDM_MESSAGE), NULL);
}

// Commands without a case, such as saving, are swallowed until the choice ends. IDM_EXIT only
// cancels the choice here and does not close the editor.
static BOOL AreaChoiceCommand(USHORT idCmd, MPARAM mp2)
{
    switch (idCmd) {
    case IDM_TAKEAREA:
        TakeArea(mp2);
        return TRUE;
    case IDM_EXIT:
        ReturnArea();
        recEditArea = NULL;
        return TRUE;
    case IDM_SHOWAREALIST:
        ShowAreaList();
        return TRUE;
    case IDM_SHOWMESSAGELIST:
        ShowMessageList();
        return TRUE;
    case IDM_SHOWREADER:
        ShowWindow(hwndMainFrame);
        return TRUE;
    case IDM_SHOWEDITOR:
        ShowEditWindow();
        return TRUE;
    }
    return TRUE;
}

VOID EditCommand(MPARAM mp1, MPARAM mp2)
{
    const USHORT idCmd = SHORT1FROMMP(mp1);
    const HWND hwnd = hwndEdit;
    PMSGRECORD pMsg = EditRecordOf();

    if (EditAreaChoice()) {
        AreaChoiceCommand(idCmd, mp2);
        return;
    }
    switch (idCmd) {
    case IDM_SHOWAREALIST:
    case IDM_SHOWMESSAGELIST:
    case IDM_SHOWREADER:
    case IDM_SHOWEDITOR:
        WinPostMsg(hwndMain, WM_COMMAND, MPFROMSHORT(idCmd), mp2);
        return;
    case IDM_EXIT:
    case IDM_CLOSEEDITOR:
        printf(TRACE_PREFIX "EXIT\n", __func__, __LINE__);
        WinPostMsg(hwnd, WM_CLOSE, NULL, NULL);
        return;
    case IDM_MESSAGE:
        ShowEditStatus(hwnd);
        return;
    case IDM_NEWMESSAGE:
    case IDM_REPLY:
    case IDM_REPLYQUOTE:
    case IDM_FORWARD:
    case IDM_FOLLOWUP:
    case IDM_FOLLOWUPQUOTE:
        StartMessage(hwnd, idCmd, mp2);
        return;
    case IDM_SAVEMESSAGE:
        // The editor ends only after a successful save; otherwise the window stays open.
        if (SaveMessage())
            WinPostMsg(hwnd, WM_QUIT, NULL, NULL);
        return;
    case IDM_CHOOSEAREA:
        ChooseArea(hwnd);
        return;
    case IDM_MSGFLAGS:
        if (pMsg != NULL)
            FlagsDialog(hwnd, pMsg);
        return;
    case IDM_HELPUSING:
        HelpUsingHelp();
        return;
    case IDM_HELPGENERAL:
        HelpGeneral();
        return;
    case IDM_HELPKEYS:
        HelpKeys();
        return;
    case IDM_HELPINDEX:
        HelpIndex();
        return;
    case IDM_HELPTUTORIAL:
        HelpTutorial();
        return;
    case IDM_PRODUCTINFO:
        HelpProductInfo();
        return;
    }
    // The cases above do without an edit record or test for it themselves; a flag command has
    // nothing to change without one.
    if (pMsg == NULL)
        return;
    if (const FLAGCMD *pfc = QueryFlagCommand(idCmd))
        FlagCommand(hwnd, pMsg, pfc);
}

VOID InitEditMenu(MPARAM mp1, MPARAM mp2)
{
    const HWND hwndMenu = HWNDFROMMP(mp2);
    const BOOL fComposing = EditFlag.load();

    // Stands outside the switch, so it is applied whichever menu opens.
    EnableMenuItem(hwndMenu, IDM_TAKEAREA, recEditArea != NULL);
    switch (SHORT1FROMMP(mp1)) {
    case IDM_MESSAGEMENU:
        EnableMenuItem(hwndMenu, IDM_NEWMESSAGE, !fComposing);
        EnableMenuItem(hwndMenu, IDM_SAVEMESSAGE, fComposing);
        EnableMenuItem(hwndMenu, IDM_CLOSEEDITOR, fComposing);
        break;
    case IDM_HELPMENU:
        EnableMenuItem(hwndMenu, IDM_HELPUSING, fHelpEnabled);
        EnableMenuItem(hwndMenu, IDM_HELPGENERAL, fHelpEnabled);
        EnableMenuItem(hwndMenu, IDM_HELPKEYS, fHelpEnabled);
        EnableMenuItem(hwndMenu, IDM_HELPINDEX, fHelpEnabled);
        break;
    }
}

VOID EditThreadEnd(VOID)
{
    EditFlag.store(FALSE);
}

VOID ReleaseEditIcons(VOID)
{
    for (size_t i = 0; i < CICONS; i++)
        if (ahptr[i] != NULLHANDLE) {
            WinDestroyPointer(ahptr[i]);
            // The emptied slot makes ShowEditStatus load the icon again for the next editor
            // window.
            ahptr[i] = NULLHANDLE;
        }
}
