/* The message list: one container record per message of the current area. */
#ifndef MSGLIST_MSGLIST_H
#define MSGLIST_MSGLIST_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "pm/win/pmcnr.h"
#include "arealist/arealist.h"
#include "msgbase/msgbase.h"

/* One entry of the message list. xmsg and xidx are copies of the records on disk; the
 * index copy is the message's identity when a change is checked against the file.
 *
 * subj, from and to point into the record's own memory, behind the fields (MSGRECORD_CB
 * bytes per record are asked of the container), so no text outlives its record and nothing
 * that still shows a record can read a freed copy. */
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

/* The texts behind the fields: each copy is its header field and a terminating zero. */
#define MSGRECORD_CBTEXTS   (XMSG_CCHSUBJ + 1 + XMSG_CCHFROM + 1 + XMSG_CCHTO + 1)
#define MSGRECORD_CBEXTRA   (sizeof(MSGRECORD) - sizeof(MINIRECORDCORE) + MSGRECORD_CBTEXTS)

/* The four list icons (pointer resources). */
#define MSG_ICON_ID         5
#define MSG_ICONREAD_ID     6
#define MSG_ICONDEL_ID      9
#define MSG_ICONDELREAD_ID  10

#define MSG_CFIELDS         8       /* details columns of the message list             */
#define MSG_CXICONCOLUMN    15
#define MSG_XSPLITBAR       25      /* where the split bar starts                      */
#define MSG_MUTEX_WAIT      10000   /* ms a fill waits for the record mutex            */

extern HPOINTER hIcon, hIconRead, hIconDel, hIconDelRead;

/* Entries that pass the display filter now; the filter counts it. */
extern ULONG AngezeigteNachrichten;
/* Messages of the area at the last fill. */
extern ULONG MaxMessage;

/* The display filter and the sort order the message list window installs; the filter also
 * numbers the shown entries (vnum) and counts AngezeigteNachrichten. Without a filter every
 * entry shows, numbered in item order. */
extern PFNCNRFILTER pfnMsgListFilter;

/* Shared with the reader and the message list window: the record mutex guards the selected
 * message record and its neighbours; the message list's frame and anchor block. */
extern HMTX hmtxpMsg;
extern HWND hwndMessageListFrame;
extern HAB  habMessageList;

/* Fills the list container hWnd with the messages of the reader's current area (reader
 * window pointer 0) and returns the entry to select, or null. Only the background worker
 * calls it. The old entries are freed with the record mutex held; when the mutex is not
 * granted in time, nothing changes and the result is null (see QueryMsgListFillRefused). */
PMSGRECORD PopulateMessageList(HWND hWnd);

/* TRUE when the last PopulateMessageList left the list alone because the record mutex was
 * busy (a bulk run worked on the records). */
BOOL QueryMsgListFillRefused(VOID);

/* Replaces the container's records by cMessages new ones built from the two arrays, selects
 * the entry at zero-based position lmr (the last one when lmr is beyond the end) and
 * returns it. The caller holds the record mutex. */
PMSGRECORD InsertMessageItems(HWND hWnd, PUSERRECORD pArea, PXMSG pDataBuf, PXIDX pIdxBuf,
                              ULONG cMessages, ULONG lmr);

/* Appends the records of a message just written, when hWnd is the list that shows pArea:
 * the entry built from pDataBuf[0]/pIdxBuf[0] is record number num, the next num + 1 and so
 * on (the record numbers of the area's header file). Returns the number of records in the
 * container after the insertion, 0 when nothing was added (another area is shown, or the
 * container refused). */
ULONG AddMsgRecords(HWND hWnd, PUSERRECORD pArea, PXMSG pDataBuf, PXIDX pIdxBuf,
                    ULONG cMessages, ULONG num);

/* Sets the entry's icon from its header copy (deleted, read) and returns it. */
HPOINTER SetMsgRecordIcon(PMSGRECORD pMsg);

/* The message list frame's title: the list's name, the separator and the area's name. */
VOID UpdateMsgListTitleText(PSZ area);

/* TRUE when both designate the same message: the same area, record number and MSGID serial.
 * A record freed by a refill may have its address reused by a new one, so pointers alone
 * never tell whether the message changed. */
BOOL SameMessage(PMSGRECORD p1, PMSGRECORD p2);

/* Scrolls the list container hwnd vertically so that record prec comes into view: a record
 * above the viewport comes with its top edge, one below with its bottom edge, to the middle;
 * a record in view is not scrolled. *prectl receives the record's rectangle. The answer is
 * that of the last container call; FALSE without scrolling when the record shows nowhere
 * (filtered out, or not in the container). The area list uses it too. */
BOOL QueryRecordRectl(HWND hwnd, PRECORDCORE prec, PRECTL prectl);

/* Moves the split bar of the details view of hwnd to the width of the rows of its left
 * window. FALSE, with a trace line, when the container shows no record or refuses. */
BOOL SetSplitBar(HWND hwnd);

#endif /* MSGLIST_MSGLIST_H */
