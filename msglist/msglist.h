/* The message list: one container record per message of the current area. */
#ifndef MSGLIST_MSGLIST_H
#define MSGLIST_MSGLIST_H

#include "pm/os2def.h"
#include "pm/win/pmcnr.h"
#include "arealist/arealist.h"
#include "msgbase/msgbase.h"

/* One entry of the message list. xmsg and xidx are copies of the records on disk; the
 * index copy is the message's identity when a change is checked against the file. */
typedef struct _MSGRECORD {
    MINIRECORDCORE recordCore;  /* pszIcon is the subject copy                         */
    XMSG xmsg;                  /* header record                                       */
    XIDX xidx;                  /* index record at the same position                   */
    CDATE cdate;                /* date parsed from xmsg.date                          */
    CTIME ctime;                /* time parsed from xmsg.date                          */
    ULONG vnum;                 /* position among the entries the filter shows, from 1 */
    ULONG num;                  /* record number in the header file, from 1            */
    PUSERRECORD pArea;          /* area the message belongs to                         */
    PSZ subj;                   /* zero-terminated copies of the header's texts        */
    PSZ from;
    PSZ to;
} MSGRECORD, *PMSGRECORD;

#endif /* MSGLIST_MSGLIST_H */
