/* Counting an area's messages without changing anything.
 *
 * GetAreaStat creates the last-read and header files of an area that has none, as the
 * area list wants it; a listing run from a script or from cron must never do that (files
 * created by root belong to root, and the BBS can no longer write them). This count opens
 * the files it finds read-only and creates nothing, and it tells an area whose files
 * cannot be read from an empty one.
 *
 * The count is that of the message list: a header counts only together with its index
 * record, since a header whose index record is missing (its writer died, or is still at
 * work) gives no entry. The whole header records are counted as well, so that the
 * difference can be shown.
 */
#ifndef MSGBASE_AREACOUNT_H
#define MSGBASE_AREACOUNT_H

#include "pm/os2def.h"
#include "msgbase/msgbase.h"

#define AREACOUNT_CCHFILE   (MSG_CCHMAXPATH + 8)    /* a stem and its ending             */

typedef struct _AREACOUNT {
    ULONG  cHeaders;        /* whole header records: .DATA size / 295                  */
    ULONG  cIndex;          /* whole index records: .INDEX size / 22                   */
    ULONG  cMessages;       /* headers with their index record, the smaller of the two */
    ULONG  ulLastRead;      /* the last-read record number, never above cMessages      */
    APIRET rc;              /* NO_ERROR, or the failure that ended the count           */
    CHAR   szFailed[AREACOUNT_CCHFILE];  /* the file of that failure; empty without one */
} AREACOUNT, *PAREACOUNT;

/* Counts the area with the given Path (may be null) and Name into *pac. A file that does
 * not exist counts as empty; every other failure (the area's directory missing, a file
 * that cannot be opened, positioned or read) ends the count with FALSE, pac->rc and
 * pac->szFailed telling which, and the counts of what was read so far. Nothing is created,
 * locked or written. */
BOOL CountAreaMessages(PSZ path, PSZ name, PAREACOUNT pac);

#endif /* MSGBASE_AREACOUNT_H */
