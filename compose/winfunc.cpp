/* Control functions of the windows. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pm/os2.h"

#include "app/globals.h"
#include "compose/winfunc.h"
#include "diag/printf.h"

/* A record pointer comes from a window word, a window message, a container or a global, and
 * may have been freed by the refill of its list meanwhile: ask the memory manager about it
 * instead of trusting it. A null pointer is the ordinary "nothing chosen yet" of those
 * places; it fails without a trace line, so that the trace keeps to what went wrong.
 * The trace shows the low 32 bits of the address, which is what its format has room for. */
BOOL CheckPtr(PVOID ptr, ULONG Size)
{
    ULONG cb = Size;
    ULONG fl = 0;
    APIRET rc;

    if (ptr == NULL)
        return FALSE;
    rc = DosQueryMem(ptr, &cb, &fl);
    if (rc) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("DosQueryMem Error! ptr=%08x rc=%lu\n", (ULONG)(uintptr_t)ptr, rc);
        return FALSE;
    }
    if (!(fl & PAG_COMMIT) || (fl & PAG_FREE) || cb < Size) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("DosQueryMem NOT commited! ptr=%08x size=%lu\n", (ULONG)(uintptr_t)ptr, cb);
        return FALSE;
    }
    return TRUE;
}

/* ---- multi-line edit controls ------------------------------------------------------- */

/* The control takes text only through a transfer buffer of at most 64 KB, so a longer text
 * goes in piece by piece; the control moves *plOffset on behind each piece, where the next
 * one belongs. A piece the control takes nothing of ends the transfer: asking again would
 * get the same answer for ever. */
ULONG ImportMle(HWND hwndMle, PVOID pImportBuf, ULONG cbBufSize, PLONG plOffset)
{
    PCHAR pch = (PCHAR)pImportBuf;
    ULONG cbTotal = 0;

    if (pImportBuf == NULL || cbBufSize == 0)
        return 0;
    while (cbTotal < cbBufSize) {
        ULONG cbPiece = cbBufSize - cbTotal;
        ULONG cbTaken;
        if (cbPiece > MLE_CBPIECE)
            cbPiece = MLE_CBPIECE;
        if (!WinSendMsg(hwndMle, MLM_SETIMPORTEXPORT, MPFROMP(pch + cbTotal),
                        MPFROMLONG(cbPiece))) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("MLM_SETIMPORTEXPORT Error! size=%lu\n", cbPiece);
            break;
        }
        cbTaken = LONGFROMMR(WinSendMsg(hwndMle, MLM_IMPORT, MPFROMP(plOffset),
                                        MPFROMLONG(cbPiece)));
        if (cbTaken == 0)
            break;
        cbTotal += cbTaken;
    }
    return cbTotal;
}

/* The range ExportMle copies: the selection, or the whole text (length -1). */
static VOID ExportRange(HWND hwndMle, BOOL Selection, PLONG plStart, PLONG plLength)
{
    LONG lMin;
    LONG lMax;

    *plStart = 0;
    *plLength = -1;
    if (!Selection)
        return;
    lMin = (LONG)LONGFROMMR(WinSendMsg(hwndMle, MLM_QUERYSEL, MPFROMLONG(MLFQS_MINSEL), 0));
    lMax = (LONG)LONGFROMMR(WinSendMsg(hwndMle, MLM_QUERYSEL, MPFROMLONG(MLFQS_MAXSEL), 0));
    if (lMax > lMin) {
        *plStart = lMin;
        *plLength = lMax - lMin;
    }
}

/* The text comes out the way ImportMle puts it in: through the transfer buffer, at most
 * 64 KB at a time, each piece at the next free place of the one buffer. The control keeps
 * a two-byte line end in one piece, so a piece may come back a byte short; the next piece
 * starts where this one really ended. The control moves a working copy of the start on,
 * so that *plOffset still tells the caller where the copied text began. */
ULONG ExportMle(HWND hwndMle, PPVOID ppExportBuf, PULONG pcbBufSize, PLONG plOffset,
                BOOL Selection)
{
    LONG lStart;
    LONG lLength;
    LONG ipt;
    ULONG cbSize;
    ULONG cbTotal = 0;
    PCHAR pch;

    *ppExportBuf = NULL;
    *pcbBufSize = 0;
    ExportRange(hwndMle, Selection, &lStart, &lLength);
    *plOffset = lStart;
    cbSize = LONGFROMMR(WinSendMsg(hwndMle, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(lStart),
                                   MPFROMLONG(lLength)));
    if (cbSize == 0)
        return 0;
    pch = (PCHAR)malloc((size_t)cbSize + 1);
    if (pch == NULL) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("malloc Error size=%lu\n", cbSize + 1);
        return 0;
    }
    *pcbBufSize = cbSize;
    ipt = lStart;
    while (cbTotal < cbSize) {
        ULONG cbPiece = cbSize - cbTotal;
        ULONG cbCopied;
        if (cbPiece > MLE_CBPIECE)
            cbPiece = MLE_CBPIECE;
        if (!WinSendMsg(hwndMle, MLM_SETIMPORTEXPORT, MPFROMP(pch + cbTotal),
                        MPFROMLONG(cbPiece))) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("MLM_SETIMPORTEXPORT Error! size=%lu\n", cbPiece);
            break;
        }
        cbCopied = LONGFROMMR(WinSendMsg(hwndMle, MLM_EXPORT, MPFROMP(&ipt),
                                         MPFROMP(&cbPiece)));
        if (cbCopied == 0)
            break;
        cbTotal += cbCopied;
    }
    pch[cbTotal] = '\0';
    *ppExportBuf = pch;
    return cbTotal;
}

VOID ClearMLE(HWND hwnd)
{
    LONG cch;

    cch = (LONG)LONGFROMMR(WinSendMsg(hwnd, MLM_QUERYTEXTLENGTH, 0, 0));
    /* An empty control has nothing to clear, and turning its refresh back on repaints it. */
    if (cch == 0) {
        WinSendMsg(hwnd, MLM_SETCHANGED, MPFROMLONG(FALSE), 0);
        return;
    }
    WinSendMsg(hwnd, MLM_DISABLEREFRESH, 0, 0);
    WinSendMsg(hwnd, MLM_SETSEL, MPFROMLONG(0), MPFROMLONG(cch));
    WinSendMsg(hwnd, MLM_CLEAR, 0, 0);
    WinSendMsg(hwnd, MLM_SETCHANGED, MPFROMLONG(FALSE), 0);
    WinSendMsg(hwnd, MLM_ENABLEREFRESH, 0, 0);
}

/* ---- entry fields ------------------------------------------------------------------- */

/* Through the window text rather than a selection and EM_CLEAR: the reader's date field is
 * read-only, and a read-only field refuses EM_CLEAR. */
VOID ClearField(HWND hwnd)
{
    WinSetWindowText(hwnd, "");
}

/* The new text replaces the old one whole, so the field is not emptied first: that would
 * only tell its owner of one more change and cost one more trip to the display. */
BOOL SetWindowText(HWND hwnd, PSZ psz)
{
    return WinSetWindowText(hwnd, psz != NULL ? psz : (PSZ)"");
}

/* ---- the reader window --------------------------------------------------------------- */

VOID ClearWindow(VOID)
{
    ClearMLE(hwndMLE);
    SetWindowText(hwndENFrom, (PSZ)"");
    SetWindowText(hwndENFromAddr, (PSZ)"");
    SetWindowText(hwndENTo, (PSZ)"");
    SetWindowText(hwndENToAddr, (PSZ)"");
    SetWindowText(hwndENSubj, (PSZ)"");
    SetWindowText(hwndENDate, (PSZ)"");
}

/* ---- menus --------------------------------------------------------------------------- */

/* The menu rules name items wherever they stand: the search goes into the sub-menus. */
BOOL EnableMenuItem(HWND hwndMenu, USHORT idItem, BOOL fEnable)
{
    return (BOOL)LONGFROMMR(WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(idItem, TRUE),
                                       MPFROM2SHORT(MIA_DISABLED,
                                                    fEnable ? 0 : MIA_DISABLED)));
}

/* ---- containers ----------------------------------------------------------------------- */

VOID InsertCnrColumns(HWND hwndCnr, PCCNRCOLUMN aColumns, ULONG cColumns, ULONG flAdd,
                      ULONG cxFirst, ULONG iLast, LONG xSplitbar)
{
    PFIELDINFO pFirst, pField, pLast = NULL;
    FIELDINFOINSERT fii;
    CNRINFO ci;
    ULONG flInfo = CMA_PFIELDINFOLAST | CMA_PFIELDINFOOBJECT;
    ULONG i;

    pFirst = (PFIELDINFO)WinSendMsg(hwndCnr, CM_ALLOCDETAILFIELDINFO,
                                    MPFROMSHORT((USHORT)cColumns), NULL);
    if (pFirst == NULL)
        return;
    for (i = 0, pField = pFirst; i < cColumns && pField != NULL;
         i++, pField = pField->pNextFieldInfo) {
        pField->flData = aColumns[i].flData | flAdd;
        pField->flTitle = CFA_CENTER;
        pField->pTitleData = (PVOID)aColumns[i].pszTitle;
        pField->offStruct = aColumns[i].offStruct;
        if (i == 0)
            pField->cxWidth = cxFirst;
        if (i == iLast)
            pLast = pField;
    }
    memset(&fii, 0, sizeof fii);
    fii.cb = sizeof fii;
    fii.pFieldInfoOrder = (PFIELDINFO)CMA_FIRST;
    fii.fInvalidateFieldInfo = TRUE;
    fii.cFieldInfoInsert = cColumns;
    WinSendMsg(hwndCnr, CM_INSERTDETAILFIELDINFO, MPFROMP(pFirst), MPFROMP(&fii));

    memset(&ci, 0, sizeof ci);
    ci.cb = sizeof ci;
    ci.pFieldInfoLast = pLast;
    ci.pFieldInfoObject = pFirst;
    if (xSplitbar != CNRCOL_NOSPLITBAR) {
        ci.xVertSplitbar = xSplitbar;
        flInfo |= CMA_XVERTSPLITBAR;
    }
    WinSendMsg(hwndCnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(flInfo));
}
