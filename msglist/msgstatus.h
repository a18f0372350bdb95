/* Header changes of a message in the list: the user's flag changes and the read marker go
 * to the message base as the bits that changed, and the list's entry then shows the header
 * as it is on disk, whatever the BBS or its mailer changed in it since the list was filled.
 *
 * The entry's copy is read and replaced under the record mutex, which a refill takes to
 * free the entries; the files are worked on without it, so a message box about a stale
 * entry never holds up a refill or a bulk run. */
#ifndef MSGLIST_MSGSTATUS_H
#define MSGLIST_MSGSTATUS_H

#include "pm/os2def.h"
#include "msglist/msglist.h"

/* Writes what differs between the entry's copy pMsg->xmsg and *pxmsgWanted (the flag words
 * and the read marker Extra3) into header record pMsg->num of pMsg->pArea, and nothing
 * else. Afterwards the entry holds the header as on disk and its icon fits it. TRUE when
 * the change is on disk; a stale entry has been reported with its message box then, other
 * failures with ErrMsg or the trace, and the caller traces its own line. */
BOOL SetMessageStatus(PMSGRECORD pMsg, PXMSG pxmsgWanted);

/* The same with the header the user was shown: only what differs between *pxmsgSeen and
 * *pxmsgWanted is written, so a change that reached the entry's copy while the user looked
 * (another window's, or the disk's after a rewrite) is never undone. */
BOOL SetMessageStatusSeen(PMSGRECORD pMsg, PXMSG pxmsgSeen, PXMSG pxmsgWanted);

/* The extended flag bits the status icons and the flag commands know besides those of the
 * message base. */
#define XF_NODELETE         0x0080  /* protected from deletion                          */
#define XF_SENTMASK         0x0C40  /* the BBS's marks of a message sent on             */
#define XF_FILE             0x0010  /* a file travels with the message                  */

/* The change of one flag command of the status icons' menu, the same in the reader and in
 * the editor: bits cleared, then set, in each word. */
typedef struct _FLAGCMD {
    USHORT id;
    USHORT fClear, fSet;        /* fflags                                               */
    USHORT xClear, xSet;        /* xflags                                               */
} FLAGCMD;

extern const FLAGCMD aFlagCmds[];
extern const ULONG   cFlagCmds;

/* The flag command with id idCmd, or null. */
const FLAGCMD *QueryFlagCommand(USHORT idCmd);

#endif /* MSGLIST_MSGSTATUS_H */
