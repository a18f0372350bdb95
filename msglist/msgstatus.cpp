/* Header changes of a message in the list (see msgstatus.h). */
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "compose/winfunc.h"
#include "msgbase/readwrite.h"
#include "msglist/msglist.h"
#include "msglist/msgstatus.h"
#include "resources/ids.h"

/* The record mutex exists once the reader window is made; before that no other thread
 * holds an entry. */
static BOOL LockRecords(VOID)
{
    APIRET rc;

    if (hmtxpMsg == NULLHANDLE)
        return TRUE;
    rc = WinRequestMutexSem(hmtxpMsg, MSG_MUTEX_WAIT);
    if (rc != NO_ERROR) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("WinRequestMutexSem rc=%lu\n", rc);
        return FALSE;
    }
    return TRUE;
}

static VOID UnlockRecords(VOID)
{
    if (hmtxpMsg != NULLHANDLE)
        DosReleaseMutexSem(hmtxpMsg);
}

BOOL SetMessageStatusSeen(PMSGRECORD pMsg, PXMSG pxmsgSeen, PXMSG pxmsgWanted)
{
    MSGRECORD rec;
    BOOL fOk;

    if (pxmsgWanted == NULL || !LockRecords())
        return FALSE;
    if (!CheckPtr(pMsg, sizeof(MSGRECORD))) {
        UnlockRecords();
        return FALSE;
    }
    memcpy(&rec, pMsg, sizeof rec);
    UnlockRecords();

    /* The change is taken against what the user saw; the rewrite applies it to the header
     * as it is on disk under the record's lock and hands that header back. */
    if (pxmsgSeen != NULL)
        rec.xmsg = *pxmsgSeen;
    fOk = WriteMessageStatus(&rec, pxmsgWanted);
    /* A failure that left the header unread must not put the older picture back. */
    if (!fOk && pxmsgSeen != NULL && memcmp(&rec.xmsg, pxmsgSeen, sizeof(XMSG)) == 0)
        return FALSE;

    /* A refill may have freed the entry meanwhile, and a new one may lie at its address:
     * only the same message takes the header over. */
    if (!LockRecords())
        return fOk;
    if (CheckPtr(pMsg, sizeof(MSGRECORD)) && SameMessage(pMsg, &rec)) {
        pMsg->xmsg = rec.xmsg;
        SetMsgRecordIcon(pMsg);
    }
    UnlockRecords();
    return fOk;
}

BOOL SetMessageStatus(PMSGRECORD pMsg, PXMSG pxmsgWanted)
{
    return SetMessageStatusSeen(pMsg, NULL, pxmsgWanted);
}

/* ---- the flag commands ------------------------------------------------------------------ */

const FLAGCMD aFlagCmds[] = {
    {IDM_SETXFLAG0080, 0, 0, XF_DELETED, XF_NODELETE},
    {IDM_CLEARXFLAGS0081, 0, 0, XF_DELETED | XF_NODELETE, 0},
    {IDM_PRIVATEOFF, MSGF_PRIVATE, 0, 0, 0},
    {IDM_PRIVATEON, 0, MSGF_PRIVATE, 0, 0},
    {IDM_SETXFLAGS0C40, 0, 0, 0, XF_SENTMASK},
    {IDM_CLEARXFLAGS0C40, 0, 0, XF_SENTMASK, 0},
    {IDM_FILEATTACH, MSGF_FILEREQUEST | MSGF_FILEUPDREQ, MSGF_FILEATTACHED, 0, XF_FILE},
    {IDM_FILEREQUEST, MSGF_FILEUPDREQ | MSGF_FILEATTACHED, MSGF_FILEREQUEST, XF_FILE, 0},
    {IDM_FILEUPDATEREQ, MSGF_FILEATTACHED, MSGF_FILEREQUEST | MSGF_FILEUPDREQ, XF_FILE, 0},
    {IDM_NOFILE, MSGF_FILEATTACHED | MSGF_FILEREQUEST | MSGF_FILEUPDREQ, 0, XF_FILE, 0},
};
const ULONG cFlagCmds = sizeof aFlagCmds / sizeof aFlagCmds[0];

const FLAGCMD *QueryFlagCommand(USHORT idCmd)
{
    for (ULONG i = 0; i < cFlagCmds; i++)
        if (aFlagCmds[i].id == idCmd)
            return &aFlagCmds[i];
    return NULL;
}
