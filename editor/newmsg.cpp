/* Starting, saving and giving up a message in the editor window. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "editor/newmsg.h"

#include "app/globals.h"
#include "app/listthrd.h"
#include "compose/quote.h"
#include "compose/winfunc.h"
#include "diag/err.h"
#include "editor/file.h"
#include "editor/writemsg.h"
#include "msgbase/readwrite.h"
#include "msglist/MainMessageList.h"
#include "pm/win/pmmle.h"
#include "resources/ids.h"

#include "diag/printf.h"

std::atomic<BOOL> EditFlag{FALSE};

#define SOURCE_MUTEX_WAIT   5000    /* ms the hand-over waits for its list              */
#define RECORD_MUTEX_WAIT   1000    /* ms the reader waits for its current record        */

/* ---- the hand-over from the reader --------------------------------------------------- */

/* Sources waiting for their command, oldest first. A command that never reached the editor
 * (its thread ended before) leaves its source behind; the next command's take drops it. */
static PEDITSOURCE pSources;
static USHORT usLastSerial;

static HMTX SourceMutex(VOID)
{
    static HMTX hmtx = [] {
        HMTX h = NULLHANDLE;
        DosCreateMutexSem(NULL, &h, 0, FALSE);
        return h;
    }();
    return hmtx;
}

VOID FreeEditSource(PEDITSOURCE pSrc)
{
    if (pSrc == NULL)
        return;
    free(pSrc->pszText);
    free(pSrc->pszQuote);
    free(pSrc);
}

static VOID ReaderField(HWND hwnd, PSZ psz, LONG cb)
{
    psz[0] = '\0';
    if (hwnd != NULLHANDLE)
        WinQueryWindowText(hwnd, cb, psz);
}

/* The reader's current message and what it shows of it, taken on the reader's thread, which
 * owns the text buffer and the fields. */
static VOID CopyReader(PEDITSOURCE pSrc)
{
    PUSERRECORD pArea = (PUSERRECORD)WinQueryWindowPtr(hwndMain, QWP_READERAREA);
    PMSGRECORD pMsg;
    PCSZ pszRaw;
    PVOID pQuote = NULL;
    ULONG cbQuote = 0;
    LONG lOffset = 0;

    if (CheckPtr(pArea, sizeof(USERRECORD)))
        pSrc->pArea = pArea;
    if (hmtxpMsg != NULLHANDLE && WinRequestMutexSem(hmtxpMsg, RECORD_MUTEX_WAIT) == NO_ERROR) {
        pMsg = (PMSGRECORD)WinQueryWindowPtr(hwndMain, QWP_READERMSG);
        if (CheckPtr(pMsg, sizeof(MSGRECORD))) {
            memcpy(&pSrc->msg, pMsg, sizeof pSrc->msg);
            pSrc->fMsg = TRUE;
        }
        DosReleaseMutexSem(hmtxpMsg);
    }
    /* The copy's texts and links would name the list's memory. */
    memset(&pSrc->msg.recordCore, 0, sizeof pSrc->msg.recordCore);
    pSrc->msg.subj = pSrc->msg.from = pSrc->msg.to = NULL;
    if (pSrc->fMsg && !CheckPtr(pSrc->msg.pArea, sizeof(USERRECORD)))
        pSrc->msg.pArea = NULL;

    pszRaw = (PCSZ)WinQueryWindowPtr(hwndMain, QWP_READERTEXT);
    if (pSrc->fMsg && pszRaw != NULL && CheckPtr((PVOID)pszRaw, 1))
        pSrc->pszText = strdup(pszRaw);
    if (hwndMLE != NULLHANDLE
        && ExportMle(hwndMLE, &pQuote, &cbQuote, &lOffset, TRUE) > 0)
        pSrc->pszQuote = (PCHAR)pQuote;
    else
        free(pQuote);

    ReaderField(hwndENFrom, pSrc->view.szFrom, sizeof pSrc->view.szFrom);
    ReaderField(hwndENFromAddr, pSrc->view.szFromAddr, sizeof pSrc->view.szFromAddr);
    ReaderField(hwndENTo, pSrc->view.szTo, sizeof pSrc->view.szTo);
    ReaderField(hwndENToAddr, pSrc->view.szToAddr, sizeof pSrc->view.szToAddr);
    ReaderField(hwndENSubj, pSrc->view.szSubj, sizeof pSrc->view.szSubj);
    ReaderField(hwndENDate, pSrc->view.szDate, sizeof pSrc->view.szDate);
}

static VOID Unlink(PEDITSOURCE pSrc)
{
    for (PEDITSOURCE *pp = &pSources; *pp != NULL; pp = &(*pp)->pNext)
        if (*pp == pSrc) {
            *pp = pSrc->pNext;
            break;
        }
    pSrc->pNext = NULL;
}

BOOL ComposeFromReader(USHORT idCmd)
{
    PEDITSOURCE pSrc = (PEDITSOURCE)calloc(1, sizeof *pSrc);
    PEDITSOURCE *pp;
    HWND hwndClient;

    if (pSrc == NULL) {
        MessageBox(hwndMainFrame, IDMSG_NOEDITMEMORY, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        return FALSE;
    }
    pSrc->idCmd = idCmd;
    CopyReader(pSrc);

    if (DosRequestMutexSem(SourceMutex(), SOURCE_MUTEX_WAIT) != NO_ERROR) {
        FreeEditSource(pSrc);
        return FALSE;
    }
    pSrc->usSerial = ++usLastSerial;
    for (pp = &pSources; *pp != NULL; pp = &(*pp)->pNext)
        ;
    *pp = pSrc;
    DosReleaseMutexSem(SourceMutex());

    /* The editor may be starting: its client exists once ShowEditWindow has returned. */
    hwndClient = ShowEditWindow() != NULLHANDLE ? hwndEdit : NULLHANDLE;
    if (hwndClient != NULLHANDLE
        && WinPostMsg(hwndClient, WM_COMMAND, MPFROMSHORT(idCmd),
                      MPFROM2SHORT(CMDSRC_READER, pSrc->usSerial)))
        return TRUE;
    printf(TRACE_PREFIX "Editor nicht erreicht\n", __func__, __LINE__);
    if (DosRequestMutexSem(SourceMutex(), SOURCE_MUTEX_WAIT) == NO_ERROR) {
        Unlink(pSrc);
        DosReleaseMutexSem(SourceMutex());
        FreeEditSource(pSrc);
    }
    return FALSE;
}

PEDITSOURCE TakeEditSource(USHORT idCmd, MPARAM mp2)
{
    PEDITSOURCE pSrc = NULL, pOld;
    const USHORT usSerial = SHORT2FROMMP(mp2);

    if (SHORT1FROMMP(mp2) != CMDSRC_READER)
        return NULL;
    if (DosRequestMutexSem(SourceMutex(), SOURCE_MUTEX_WAIT) != NO_ERROR)
        return NULL;
    /* Sources in front of this command's were left by commands that never came. */
    while (pSources != NULL && pSrc == NULL) {
        pOld = pSources;
        pSources = pOld->pNext;
        pOld->pNext = NULL;
        if (pOld->usSerial == usSerial && pOld->idCmd == idCmd)
            pSrc = pOld;
        else
            FreeEditSource(pOld);
    }
    DosReleaseMutexSem(SourceMutex());
    return pSrc;
}

/* ---- starting a message ---------------------------------------------------------------- */

VOID AreaFlags(PUSERRECORD pArea, PUSHORT pfflags, PUSHORT pxflags)
{
    const ULONG fl = pArea != NULL ? pArea->areadef.Flags : 0;

    *pfflags = MSGF_LOCAL;
    if (fl & AREAF_PRIVATE)
        *pfflags |= MSGF_PRIVATE;
    *pxflags = 0;
    if (fl & AREAF_NETMAIL)
        *pxflags |= XF_NETMAIL;
    else if (fl & AREAF_NEWMARK)
        *pxflags |= XF_NEWMARK;
}

static VOID AddItem(HWND hwndBox, PCSZ psz)
{
    WinSendMsg(hwndBox, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(psz));
}

static VOID SelectItem(HWND hwndBox, SHORT i)
{
    WinSendMsg(hwndBox, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(TRUE));
}

VOID FillSenderAddresses(PUSERRECORD pArea)
{
    WinSendMsg(hwndENEditFromAddr, LM_DELETEALL, NULL, NULL);
    if (pArea != NULL && pArea->areadef.Address != NULL && pArea->areadef.Address[0] != '\0')
        AddItem(hwndENEditFromAddr, pArea->areadef.Address);
    for (ULONG i = 0; i < TVCFG_MAXAKA && tvcfg.aka[i] != NULL && tvcfg.aka[i][0] != '\0'; i++)
        AddItem(hwndENEditFromAddr, tvcfg.aka[i]);
    SelectItem(hwndENEditFromAddr, 0);
}

/* A header text field, which need not end with a zero byte, as a string. */
static VOID HeaderText(PSZ psz, const CHAR *pch, ULONG cch)
{
    memcpy(psz, pch, cch);
    psz[cch] = '\0';
}

/* The edit record for a new message: the window's, or a new one. The record carries its
 * texts behind it as the list's records do, so nothing in it names another's memory. */
static PMSGRECORD EditRecord(VOID)
{
    PMSGRECORD pMsg = (PMSGRECORD)WinQueryWindowPtr(hwndEdit, QWP_EDITRECORD);

    if (pMsg == NULL)
        pMsg = (PMSGRECORD)calloc(1, sizeof(MSGRECORD) + MSGRECORD_CBTEXTS);
    if (pMsg == NULL)
        return NULL;
    memset(pMsg, 0, sizeof(MSGRECORD) + MSGRECORD_CBTEXTS);
    pMsg->subj = (PSZ)(pMsg + 1);
    pMsg->from = pMsg->subj + XMSG_CCHSUBJ + 1;
    pMsg->to = pMsg->from + XMSG_CCHFROM + 1;
    return pMsg;
}

/* Expands the template of the kind of message with the fields as the reader showed them and
 * the editor's prefilled names into the empty text, and leaves the cursor at the insertion
 * mark; answers the cursor mark's offset. */
static IPT InsertTemplate(PEDITSOURCE pSrc, BOOL reply, BOOL quote, BOOL forward,
                          PMSGRECORD pMsg)
{
    static char szTemplate[TEMPLATE_CCHMAX], szOut[TEMPLATE_CCHMAX];
    char szEditFrom[MSG_CCHFIELDTEXT], szEditTo[MSG_CCHFIELDTEXT];
    MSGVIEW none;
    PMSGVIEW pv = pSrc != NULL ? &pSrc->view : &none;
    TEMPLATEFIELDS tf;
    ULONG cb, ipInsert = 0, ipCursor = 0;
    LONG lOffset = 0;

    if (ReadTemplate(TemplateKey(reply, quote, forward), szTemplate) == 0)
        return 0;
    memset(&none, 0, sizeof none);
    ReaderField(hwndENEditFrom, szEditFrom, sizeof szEditFrom);
    ReaderField(hwndENEditTo, szEditTo, sizeof szEditTo);
    memset(&tf, 0, sizeof tf);
    tf.pszFrom = pv->szFrom;
    tf.pszFromAddr = pv->szFromAddr;
    tf.pszTo = pv->szTo;
    tf.pszToAddr = pv->szToAddr;
    tf.pszSubj = pv->szSubj;
    tf.pszDate = pv->szDate;
    tf.pszEditFrom = szEditFrom;
    tf.pszEditTo = szEditTo;
    tf.pszArea = pMsg->pArea->areadef.Name;
    cb = ExpandTemplate(szTemplate, &tf, szOut, &ipInsert, &ipCursor);
    if (cb > 0) {
        ImportMle(hwndMLEEdit, szOut, cb, &lOffset);
        WinSendMsg(hwndMLEEdit, MLM_SETSEL, MPFROMLONG(ipInsert), MPFROMLONG(ipInsert));
    }
    return (IPT)ipCursor;
}

static VOID InsertQuote(PEDITSOURCE pSrc, PMSGRECORD pMsg)
{
    PCHAR pQuote;
    ULONG cb = 0;
    LONG lOffset = -1;

    if (pSrc == NULL || pSrc->pszQuote == NULL)
        return;
    pQuote = QuoteText(pSrc->pszQuote, (ULONG)Settings.QuoteMargin,
                       Settings.QuoteID ? pMsg->from : NULL, &cb);
    if (pQuote != NULL) {
        ImportMle(hwndMLEEdit, pQuote, cb, &lOffset);
        free(pQuote);
    }
}

static BOOL GiveUp(PCSZ pszTrace)
{
    printf(TRACE_PREFIX "%s", __func__, __LINE__, pszTrace);
    EditFlag.store(FALSE);
    return FALSE;
}

BOOL NewMessage(BOOL reply, BOOL quote, BOOL followup, BOOL forward)
{
    return NewMessageFrom(NULL, reply, quote, followup, forward);
}

BOOL NewMessageFrom(PEDITSOURCE pSrc, BOOL reply, BOOL quote, BOOL followup, BOOL forward)
{
    PMSGRECORD pMsg;
    PCHAR pText = NULL;
    PVOID pOldText;
    CHAR szDate[MSG_CCHDATETEXT];
    IPT ipt;
    USHORT ff, xf;
    const BOOL fAnswer = reply || forward;

    if (EditFlag.exchange(TRUE))
        return TRUE;

    pMsg = EditRecord();
    if (pMsg == NULL) {
        MessageBox(hwndMainFrame, IDMSG_NOEDITMEMORY, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        return GiveUp("no memory\n");
    }
    if (pSrc != NULL && pSrc->fMsg) {
        if (fAnswer) {
            pMsg->xmsg = pSrc->msg.xmsg;
            pMsg->xidx = pSrc->msg.xidx;
            pMsg->cdate = pSrc->msg.cdate;
            pMsg->ctime = pSrc->msg.ctime;
            pMsg->vnum = pSrc->msg.vnum;
            pMsg->num = pSrc->msg.num;
            HeaderText(pMsg->subj, pMsg->xmsg.subj, XMSG_CCHSUBJ);
            HeaderText(pMsg->from, pMsg->xmsg.from, XMSG_CCHFROM);
            HeaderText(pMsg->to, pMsg->xmsg.to, XMSG_CCHTO);
        }
        pMsg->pArea = pSrc->msg.pArea;
    } else {
        printf(TRACE_PREFIX "no msgrecord\n", __func__, __LINE__);
    }
    if (!CheckPtr(pMsg->pArea, sizeof(USERRECORD))) {
        printf(TRACE_PREFIX "No area found in Message\n", __func__, __LINE__);
        pMsg->pArea = pSrc != NULL ? pSrc->pArea
                                   : (PUSERRECORD)WinQueryWindowPtr(hwndMain, QWP_READERAREA);
        if (!CheckPtr(pMsg->pArea, sizeof(USERRECORD))) {
            WinSetWindowPtr(hwndEdit, QWP_EDITRECORD, pMsg);
            return GiveUp("No area found in WindowPtr\n");
        }
    }

    pOldText = WinQueryWindowPtr(hwndEdit, QWP_EDITTEXT);
    WinSetWindowPtr(hwndEdit, QWP_EDITTEXT, NULL);
    free(pOldText);
    if (fAnswer && pSrc != NULL && pSrc->fMsg) {
        pText = pSrc->pszText;
        pSrc->pszText = NULL;
    }
    if (!WinSetWindowPtr(hwndEdit, QWP_EDITRECORD, pMsg)
        || !WinSetWindowPtr(hwndEdit, QWP_EDITTEXT, pText)) {
        free(pText);
        return GiveUp("WinSetWindowPtr Error\n");
    }

    UpdateEditTitleText(hwndEditFrame, pMsg->pArea->areadef.Name, reply);
    /* The header is packed: its words are set from values, never through pointers. */
    AreaFlags(pMsg->pArea, &ff, &xf);
    pMsg->xmsg.fflags = ff;
    pMsg->xmsg.xflags = xf;

    /* Every message starts with lists of its own, so a position of the recipient names
     * always belongs to the same position of the addresses. */
    for (HWND h : {hwndENEditFrom, hwndENEditTo, hwndENEditToAddr})
        WinSendMsg(h, LM_DELETEALL, NULL, NULL);
    for (HWND h : {hwndENEditFrom, hwndENEditFromAddr, hwndENEditTo, hwndENEditToAddr,
                   hwndENEditSubj})
        ClearField(h);
    FillSenderAddresses(pMsg->pArea);
    AddItem(hwndENEditFrom, tvcfg.name);
    SelectItem(hwndENEditFrom, 0);
    if (fAnswer && pSrc != NULL && pSrc->fMsg) {
        AddItem(hwndENEditTo, pMsg->from);
        AddItem(hwndENEditTo, pMsg->to);
        AddItem(hwndENEditToAddr, pSrc->view.szFromAddr);
        AddItem(hwndENEditToAddr, pSrc->view.szToAddr);
    }
    SetWindowText(hwndENEditDate, GetCurrentDate(szDate));
    ClearMLE(hwndMLEEdit);

    if (reply && pSrc != NULL && pSrc->fMsg) {
        SetWindowText(hwndENEditSubj, pMsg->subj);
        SelectItem(hwndENEditTo, followup ? 1 : 0);
        SelectItem(hwndENEditToAddr, followup ? 1 : 0);
    }

    ipt = InsertTemplate(pSrc, reply, quote, forward, pMsg);
    if (quote) {
        InsertQuote(pSrc, pMsg);
    } else if (forward) {
        pText = (PCHAR)WinQueryWindowPtr(hwndEdit, QWP_EDITTEXT);
        if (pText != NULL)
            ForwardMessage(pText, hwndMLEEdit);
        WinSetWindowPtr(hwndEdit, QWP_EDITTEXT, NULL);
        free(pText);
    }
    WinSendMsg(hwndMLEEdit, MLM_SETSEL, MPFROMLONG(ipt), MPFROMLONG(ipt));
    return TRUE;
}

/* ---- saving and giving up --------------------------------------------------------------- */

/* Held while a save runs, so that a save asked for on another thread at the same moment
 * waits for it and then finds nothing left to save. */
static HMTX SaveMutex(VOID)
{
    static HMTX hmtx = [] {
        HMTX h = NULLHANDLE;
        DosCreateMutexSem(NULL, &h, 0, FALSE);
        return h;
    }();
    return hmtx;
}

BOOL SaveMessage(VOID)
{
    PMSGRECORD pMsg;
    PBYTE pBuf;
    ULONG rc;
    BOOL fSaved = FALSE;

    if (WinRequestMutexSem(SaveMutex(), SEM_INDEFINITE_WAIT) != NO_ERROR)
        return FALSE;
    if (!EditFlag.load()) {
        printf(TRACE_PREFIX "nothing to save\n", __func__, __LINE__);
        DosReleaseMutexSem(SaveMutex());
        return TRUE;
    }
    pMsg = (PMSGRECORD)WinQueryWindowPtr(hwndEdit, QWP_EDITRECORD);
    pBuf = (PBYTE)WinQueryWindowPtr(hwndEdit, QWP_EDITTEXT);
    if (CheckPtr(pMsg, sizeof(MSGRECORD))) {
        rc = WriteMessageToDisk(hwndEdit, pMsg->pArea, pMsg, pBuf);
        if (rc == WMD_OK) {
            AddMsgRecords(hwndMessageListCnr, pMsg->pArea, &pMsg->xmsg, &pMsg->xidx, 1,
                          pMsg->num);
            EditFlag.store(FALSE);
            fSaved = TRUE;
        }
    }
    DosReleaseMutexSem(SaveMutex());
    return fSaved;
}

ULONG QuerySaveMessage(HWND hwnd)
{
    ULONG ulAnswer;

    (void)hwnd;
    ulAnswer = MessageBox(HWND_DESKTOP, IDMSG_SAVEMESSAGE,
                          MB_YESNOCANCEL | MB_QUERY | MB_MOVEABLE, TRUE);
    if (ulAnswer == MBID_YES && !SaveMessage())
        return MBID_CANCEL;
    if (ulAnswer != MBID_YES && ulAnswer != MBID_NO)
        return MBID_CANCEL;
    /* Given up: nothing asks about it again, whoever closes next. */
    if (ulAnswer == MBID_NO)
        EditFlag.store(FALSE);
    return ulAnswer;
}

VOID AbortMessage(VOID)
{
    if (EditFlag.load() && QuerySaveMessage(hwndEdit) == MBID_CANCEL)
        return;
    EditFlag.store(FALSE);
    WinPostMsg(hwndEdit, WM_QUIT, NULL, NULL);
}
