/* The message flags dialog and the system menu of the program's dialogs (see dlg.h). */
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "compose/winfunc.h"
#include "dialogs/dlg.h"
#include "msgbase/msgbase.h"
#include "msglist/msglist.h"
#include "msglist/msgstatus.h"
#include "resources/ids.h"

/* One check box per bit the user may change. */
typedef struct _FLAGBOX {
    USHORT id;
    BOOL fXflags;               /* a bit of xflags, else of fflags */
    USHORT bit;
} FLAGBOX;

static const FLAGBOX FlagBoxes[] = {
    { IDC_XFLAG0001, TRUE, 0x0001 },  { IDC_XFLAG0002, TRUE, 0x0002 },
    { IDC_XFLAG0004, TRUE, 0x0004 },  { IDC_XFLAG0008, TRUE, 0x0008 },
    { IDC_XFLAG0010, TRUE, 0x0010 },  { IDC_XFLAG0020, TRUE, 0x0020 },
    { IDC_XFLAG0040, TRUE, 0x0040 },  { IDC_XFLAG0080, TRUE, 0x0080 },
    { IDC_XFLAG0100, TRUE, 0x0100 },  { IDC_XFLAG0200, TRUE, 0x0200 },
    { IDC_XFLAG0400, TRUE, 0x0400 },  { IDC_XFLAG0800, TRUE, 0x0800 },
    { IDC_XFLAG4000, TRUE, 0x4000 },  { IDC_XFLAG8000, TRUE, 0x8000 },
    { IDC_FFLAG0001, FALSE, 0x0001 }, { IDC_FFLAG0002, FALSE, 0x0002 },
    { IDC_FFLAG0004, FALSE, 0x0004 }, { IDC_FFLAG0008, FALSE, 0x0008 },
    { IDC_FFLAG0010, FALSE, 0x0010 }, { IDC_FFLAG0020, FALSE, 0x0020 },
    { IDC_FFLAG0040, FALSE, 0x0040 }, { IDC_FFLAG0080, FALSE, 0x0080 },
    { IDC_FFLAG0100, FALSE, 0x0100 }, { IDC_FFLAG0800, FALSE, 0x0800 },
    { IDC_FFLAG1000, FALSE, 0x1000 }, { IDC_FFLAG2000, FALSE, 0x2000 },
    { IDC_FFLAG4000, FALSE, 0x4000 }, { IDC_FFLAG8000, FALSE, 0x8000 },
};

#define CFLAGBOXES  (sizeof FlagBoxes / sizeof FlagBoxes[0])

/* The dialog's own state, in its window word QWL_USER. */
typedef struct _FLAGSDLGDATA {
    PMSGRECORD pMsg;
    ULONG fl;
    XMSG xmsgShown;             /* the header the boxes were filled from */
} FLAGSDLGDATA, *PFLAGSDLGDATA;

/* The record mutex guards the list's entries against a refill and a bulk run; it exists
 * once the reader window does. */
static BOOL LockRecord(VOID)
{
    return hmtxpMsg == NULLHANDLE || WinRequestMutexSem(hmtxpMsg, MSG_MUTEX_WAIT) == NO_ERROR;
}

static VOID UnlockRecord(VOID)
{
    if (hmtxpMsg != NULLHANDLE)
        DosReleaseMutexSem(hmtxpMsg);
}

/* The record's header, read while nobody frees or changes it; FALSE for a stale record. */
static BOOL QueryRecordHeader(PMSGRECORD pMsg, PXMSG pxmsg)
{
    BOOL fOk;

    if (!LockRecord())
        return FALSE;
    fOk = CheckPtr(pMsg, sizeof(MSGRECORD));
    if (fOk)
        *pxmsg = pMsg->xmsg;
    UnlockRecord();
    return fOk;
}

static VOID FillBoxes(HWND hwnd, PXMSG pxmsg)
{
    ULONG x;

    for (x = 0; x < CFLAGBOXES; x++) {
        USHORT fs = FlagBoxes[x].fXflags ? pxmsg->xflags : pxmsg->fflags;
        WinSendDlgItemMsg(hwnd, FlagBoxes[x].id, BM_SETCHECK,
                          MPFROMSHORT((fs & FlagBoxes[x].bit) ? 1 : 0), NULL);
    }
}

/* The shown header with every marked box's bit set and every unmarked box's bit cleared;
 * an indeterminate box leaves its bit as shown. */
static VOID ReadBoxes(HWND hwnd, PXMSG pxmsgShown, PXMSG pxmsgWanted)
{
    ULONG x;

    *pxmsgWanted = *pxmsgShown;
    for (x = 0; x < CFLAGBOXES; x++) {
        USHORT state = SHORT1FROMMR(WinSendDlgItemMsg(hwnd, FlagBoxes[x].id, BM_QUERYCHECK,
                                                      NULL, NULL));
        /* The header is packed: its flag words are read and written by value. */
        USHORT fs = FlagBoxes[x].fXflags ? pxmsgWanted->xflags : pxmsgWanted->fflags;
        if (state == 0)
            fs = (USHORT)(fs & ~FlagBoxes[x].bit);
        else if (state == 1)
            fs = (USHORT)(fs | FlagBoxes[x].bit);
        if (FlagBoxes[x].fXflags)
            pxmsgWanted->xflags = fs;
        else
            pxmsgWanted->fflags = fs;
    }
}

/* The editor's record: the bits the user changed go into its flag words. */
static BOOL TakeOverFlags(PMSGRECORD pMsg, PXMSG pxmsgShown, PXMSG pxmsgWanted)
{
    USHORT fsF = (USHORT)(pxmsgShown->fflags ^ pxmsgWanted->fflags);
    USHORT fsX = (USHORT)(pxmsgShown->xflags ^ pxmsgWanted->xflags);
    BOOL fOk;

    if (!LockRecord())
        return FALSE;
    fOk = CheckPtr(pMsg, sizeof(MSGRECORD));
    if (fOk) {
        pMsg->xmsg.fflags = (USHORT)((pMsg->xmsg.fflags & ~fsF) | (pxmsgWanted->fflags & fsF));
        pMsg->xmsg.xflags = (USHORT)((pMsg->xmsg.xflags & ~fsX) | (pxmsgWanted->xflags & fsX));
    }
    UnlockRecord();
    return fOk;
}

static ULONG ApplyFlags(HWND hwnd, PFLAGSDLGDATA pData)
{
    XMSG xmsgWanted;

    ReadBoxes(hwnd, &pData->xmsgShown, &xmsgWanted);
    if (xmsgWanted.fflags == pData->xmsgShown.fflags
        && xmsgWanted.xflags == pData->xmsgShown.xflags)
        return MFD_UNCHANGED;
    if (!(pData->fl & MFD_WRITE))
        return TakeOverFlags(pData->pMsg, &pData->xmsgShown, &xmsgWanted) ? MFD_CHANGED
                                                                         : MFD_UNCHANGED;
    if (SetMessageStatusSeen(pData->pMsg, &pData->xmsgShown, &xmsgWanted))
        return MFD_CHANGED;
    printf(TRACE_PREFIX, __func__, __LINE__);
    printf("Fehler beim Setzen des Status\n");
    return MFD_NOTWRITTEN;
}

MRESULT EXPENTRY MsgFlagsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFLAGSDLGDATA pData;
    PMSGFLAGSDLG pParam;

    switch (msg) {
    case WM_INITDLG:
        SetSysMenu(hwnd);
        pParam = (PMSGFLAGSDLG)PVOIDFROMMP(mp2);
        pData = (PFLAGSDLGDATA)calloc(1, sizeof(FLAGSDLGDATA));
        if (pData == NULL || !CheckPtr(pParam, sizeof(MSGFLAGSDLG))
            || !QueryRecordHeader(pParam->pMsg, &pData->xmsgShown)) {
            free(pData);
            WinDismissDlg(hwnd, MFD_UNCHANGED);
            return MRFROMLONG(TRUE);
        }
        pData->pMsg = pParam->pMsg;
        pData->fl = pParam->fl;
        WinSetWindowPtr(hwnd, QWL_USER, pData);
        FillBoxes(hwnd, &pData->xmsgShown);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, DID_OK));
        return MRFROMLONG(TRUE);

    case WM_COMMAND:
        pData = (PFLAGSDLGDATA)WinQueryWindowPtr(hwnd, QWL_USER);
        switch (SHORT1FROMMP(mp1)) {
        case IDC_APPLYFLAGS:
            WinDismissDlg(hwnd, pData != NULL ? ApplyFlags(hwnd, pData) : MFD_UNCHANGED);
            return NULL;
        case DID_OK:
        case DID_CANCEL:
            WinDismissDlg(hwnd, MFD_UNCHANGED);
            return NULL;
        }
        break;

    case WM_DESTROY:
        pData = (PFLAGSDLGDATA)WinQueryWindowPtr(hwnd, QWL_USER);
        WinSetWindowPtr(hwnd, QWL_USER, NULL);
        free(pData);
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

/* The submenu that holds the system menu's items; null without a system menu. */
static HWND QuerySysSubMenu(HWND hwnd)
{
    MENUITEM mi;
    HWND hwndSys = WinWindowFromID(hwnd, FID_SYSMENU);

    if (hwndSys == NULLHANDLE)
        return NULLHANDLE;
    memset(&mi, 0, sizeof mi);
    if (!WinSendMsg(hwndSys, MM_QUERYITEM, MPFROM2SHORT(SC_SYSMENU, FALSE), MPFROMP(&mi)))
        return NULLHANDLE;
    return mi.hwndSubMenu;
}

VOID SetSysMenu(HWND hwnd)
{
    HWND hwndSub = QuerySysSubMenu(hwnd);
    SHORT pos = 0;

    if (hwndSub == NULLHANDLE)
        return;
    for (;;) {
        SHORT cBefore = SHORT1FROMMR(WinSendMsg(hwndSub, MM_QUERYITEMCOUNT, NULL, NULL));
        USHORT id = SHORT1FROMMR(WinSendMsg(hwndSub, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos),
                                            NULL));
        if (pos >= cBefore || id == (USHORT)MIT_ERROR)
            break;
        if (id == SC_MOVE || id == SC_CLOSE)
            pos++;
        else if (SHORT1FROMMR(WinSendMsg(hwndSub, MM_DELETEITEM, MPFROM2SHORT(id, FALSE), NULL))
                 >= cBefore)
            pos++;      /* an item that cannot go stays where it is */
    }
}

VOID SetSysMenuClose(HWND hwnd, BOOL enable)
{
    HWND hwndSys = WinWindowFromID(hwnd, FID_SYSMENU);

    if (hwndSys != NULLHANDLE)
        WinSendMsg(hwndSys, MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, TRUE),
                   MPFROM2SHORT(MIA_DISABLED, enable ? 0 : MIA_DISABLED));
}
