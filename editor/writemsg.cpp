/* The save of a composed message from the editor's controls. */
#include <stdlib.h>
#include <string.h>

#include "editor/writemsg.h"

#include "app/globals.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "diag/err.h"
#include "msgbase/readwrite.h"
#include "pm/win/pmmle.h"

#include "diag/printf.h"

/* A field's text, cut to the width of the header field it goes into. */
static VOID QueryField(HWND hwnd, PSZ psz, LONG cb)
{
    psz[0] = '\0';
    WinQueryWindowText(hwnd, cb, psz);
}

static BOOL IsBlank(PCSZ psz)
{
    while (*psz == ' ')
        psz++;
    return *psz == '\0';
}

/* An address as typed, in the four-part form: a partial one completed against the address
 * the area sends from, and shown so in its field. */
static VOID QueryAddress(HWND hwnd, PAREADEF pad, PSZ psz)
{
    QueryField(hwnd, psz, MSG_CCHADDR);
    if (IsBlank(psz)) {
        Make4D(psz, psz);
        return;
    }
    CHAR szTyped[MSG_CCHADDR];
    strcpy(szTyped, psz);
    Make4D(psz, DefaultAddress(pad));
    /* The field shows the completed address; one that was whole already stays as it is. */
    if (strcmp(szTyped, psz) != 0)
        SetWindowText(hwnd, psz);
}

ULONG WriteMessageToDisk(HWND hwnd, PUSERRECORD pArea, PMSGRECORD pMsg, PBYTE pBuf)
{
    CHAR szFrom[XMSG_CCHFROM + 1], szTo[XMSG_CCHTO + 1];
    CHAR szDate[XMSG_CCHDATE + 1], szSubj[XMSG_CCHSUBJ + 1];
    CHAR szFromAddr[MSG_CCHADDR], szToAddr[MSG_CCHADDR];
    MSGFIELDS mf;
    PVOID pBody = NULL;
    ULONG cbBody = 0, cbCopied;
    LONG lOffset = 0, cchText;
    ULONG ulResult;

    (void)hwnd;
    (void)pArea;
    if (pMsg == NULL || pMsg->pArea == NULL)
        return WMD_OPEN;

    /* A text that is there but does not come out whole is never saved as less. */
    cchText = (LONG)LONGFROMMR(WinSendMsg(hwndMLEEdit, MLM_QUERYTEXTLENGTH, NULL, NULL));
    cbCopied = ExportMle(hwndMLEEdit, &pBody, &cbBody, &lOffset, FALSE);
    if (cchText > 0 && (pBody == NULL || cbCopied < cbBody)) {
        free(pBody);
        ErrMsg(ERROR_NOT_ENOUGH_MEMORY, "ERROR: Export text %lu bytes, rc=%lu\n",
               (ULONG)cchText, (ULONG)ERROR_NOT_ENOUGH_MEMORY);
        return WMD_NOTEXT;
    }

    QueryField(hwndENEditFrom, szFrom, sizeof szFrom);
    QueryField(hwndENEditTo, szTo, sizeof szTo);
    QueryField(hwndENEditDate, szDate, sizeof szDate);
    QueryField(hwndENEditSubj, szSubj, sizeof szSubj);
    QueryAddress(hwndENEditFromAddr, &pMsg->pArea->areadef, szFromAddr);
    QueryAddress(hwndENEditToAddr, &pMsg->pArea->areadef, szToAddr);

    memset(&mf, 0, sizeof mf);
    mf.pszBody = (PSZ)pBody;
    mf.pszFrom = szFrom;
    mf.pszTo = szTo;
    mf.pszDate = szDate;
    mf.pszSubj = szSubj;
    mf.pszFromAddr = szFromAddr;
    mf.pszToAddr = szToAddr;
    ulResult = WriteMessage(pMsg, &mf, pBuf);
    free(pBody);

    printf(TRACE_PREFIX, __func__, __LINE__);
    printf("WriteMessage rc=%lu num=%lu\n", ulResult, pMsg->num);
    return ulResult;
}
