/* Every read and write on an area's message base files.
 *
 * The files belong to the BBS, which works on them while we do. Everything here opens
 * deny-none, takes exclusive byte-range locks for every region it writes (waiting at most
 * MSG_LOCK_TIMEOUT ms) and closes the files again within the same call, which releases
 * the locks.
 *
 * Adding a message (a new one, or a copy) locks all three regions first and then writes
 * text, header, index, in that order. A writer killed at any point therefore leaves only
 * bytes nobody refers to (a text without header), or a header whose text is complete but
 * whose index record is missing: a reader that takes no lock treats such a header as not
 * there, and the next writer repairs it (below).
 *
 * Regions appended to a file are taken under the lock: the end of the file is read again
 * once the lock is granted and the region taken anew when another writer got there first,
 * so no region is ever handed out twice. Header records are placed on whole records and an
 * index record always at the place of its header record, so a torn record left by a writer
 * that died part-way cannot shift the messages written after it. The text region starts
 * behind the text file's end and behind every text that the last header, or a header
 * without index record, claims: a writer that wrote its header before its text (another
 * program, or an older version of this one) and died leaves a claim the text file does not
 * show, and that region must not be handed out a second time.
 *
 * The repair rule: under its locks, before it appends, a writer fills every index record
 * missing below its own (the index file shorter than the header file) from its header,
 * with the record that header's writer would have written: the checksums of the names, the
 * serial of the MSGID kludge at the top of its text and the serial of its REPLY kludge
 * (with the checksum of each in lower-case hexadecimal); 0 where the text has no such
 * kludge or cannot be read. So a killed writer never leaves a zero record in the middle of
 * the index, and every index record matches its header.
 *
 * Every change to an existing header is one read-modify-write under the lock of that
 * record: the identity of the message is checked (CheckIDX) while the header is locked,
 * only the bits asked for change, and the caller gets the header back as it is on disk.
 *
 * The functions that need the window system (the reader's text slot, the editor's
 * controls, the list icon) are thin wrappers around the plain cores declared here; where
 * each of them goes is noted beside its core.
 */
#ifndef MSGBASE_READWRITE_H
#define MSGBASE_READWRITE_H

#include "pm/os2def.h"
#include "msgbase/msgbase.h"
#include "arealist/arealist.h"
#include "msglist/msglist.h"

/* ---- limits --------------------------------------------------------------------- */

#define MSG_LOCK_TIMEOUT    10000   /* ms a lock on a message base file is waited for  */
#define MSG_APPEND_RETRIES  1000    /* times an append region is taken anew            */
#define MSG_CCHFILE         (MSG_CCHMAXPATH + 8)  /* stem and ending: the layer, not a
                                       cut, must refuse a name that is too long        */
#define MSG_TEXT_SPARE      1024    /* zero bytes behind a text read for display       */
#define MSG_CCHBLOCK        256     /* kludge block and trailer: 255 characters each   */
#define MSG_CCHADDR         80      /* an address as the editor hands it over          */
#define MSG_CCHREPLYSCAN    1024    /* the answered text is searched in its first 1023
                                       bytes for its MSGID                             */
#define MSG_CCHSERIAL       12      /* a serial in hexadecimal, terminated             */
#define MSG_CCHVERSION      32      /* the program identification text                 */
#define MSGID_CCHSERIAL     8       /* hexadecimal digits of the serial in a MSGID     */

/* The program identification of the PID kludge and the tear line: TavraED/v0.60/. */
#define MSG_PRODUCT         "Tavra"
#define MSG_PRODUCT_EDITION "ED"
#define MSG_VERSION_TAG     "/v"
#define MSG_VERSION_MAJOR   0
#define MSG_VERSION_MINOR   60      /* hundredths */

/* Results of WriteMessage (and of WriteMessageToDisk). */
#define WMD_OK              0
#define WMD_OPEN            1       /* a file could not be opened                      */
#define WMD_SEEK            2       /* a file could not be positioned                  */
#define WMD_LOCK            3       /* a lock was not granted in time                  */
#define WMD_WRITE           4       /* a write failed; header and index are not written
                                       after a text that did not get written whole     */
#define WMD_READ            5       /* the headers in front of the new one could not be
                                       read to repair their index records              */

/* ---- paths ------------------------------------------------------------------------ */

/* MakeFullPath is declared in msgbase/msgbase.h. A path and name that do not fit into
 * MSG_CCHMAXPATH bytes give an empty sz and null: a stem cut short would name another
 * file. */

/* ---- area statistics and the last-read pointer ------------------------------------ */

/* Message count (header file size / 295) and last-read record number, never above the
 * count, of the area with the given Path (may be null) and Name. Creates a missing
 * last-read file (8 zero bytes) and a missing, empty header file. TRUE when both files
 * were opened and read; both outputs are valid in either case. */
BOOL GetAreaStat(PSZ path, PSZ name, PULONG max, PULONG lmr);

/* Stores lmr into bytes 4..7 of the area's last-read file, under a lock of those bytes.
 * Reports every failure with ErrMsg and always returns 1. */
ULONG SetLastReadPointer(PUSERRECORD pRec, ULONG lmr);

/* ---- reading ----------------------------------------------------------------------- */

/* The reader's text read: frees pBuf (the previous text, may be null) and returns the
 * text of pMsg from pArea's text file, line ends turned into line feeds, followed by at
 * least MSG_TEXT_SPARE zero bytes; null when there is no text or it cannot be read. A
 * text running past the end of the file is read as far as the file goes (and traced).
 * Free the result with FreeMessageText.
 * ReadMessageFromDisk wraps this with the reader window. */
PBYTE ReadMessageText(PUSERRECORD pArea, PMSGRECORD pMsg, PBYTE pBuf);

/* The reader's read: releases pBuf, the text shown so far, and clears the reader window's
 * text slot, reads the text of pMsg and keeps it in that slot. Null when there is no text;
 * with a null area or message nothing is released. */
PBYTE ReadMessageFromDisk(PUSERRECORD pArea, PMSGRECORD pMsg, PBYTE pBuf);

VOID FreeMessageText(PBYTE pBuf);

/* Reads the header and index files of the area with stem szStem whole, as the message
 * list is filled: no lock, one read each. *ppData and *ppIdx receive DosAllocMem blocks
 * (free them with DosFreeMem) holding the records; the result is the number of complete
 * header records that have a complete index record, the only ones an entry may be built
 * from. Returns 0 with both pointers null when either file cannot be opened or read or
 * holds no complete pair. */
ULONG ReadAreaRecords(PSZ szStem, PXMSG *ppData, PXIDX *ppIdx);

/* ---- writing ----------------------------------------------------------------------- */

/* What the editor's controls hold when a message is saved. */
typedef struct _MSGFIELDS {
    PSZ pszBody;        /* the message text as exported, lines ended by line feeds;
                           null or empty: a text of kludges only                       */
    PSZ pszFrom;        /* header texts; cut to the width of their fields              */
    PSZ pszTo;
    PSZ pszDate;
    PSZ pszSubj;
    PSZ pszFromAddr;    /* addresses in the four-part form Make4D gives: zone:net/node.point */
    PSZ pszToAddr;
} MSGFIELDS, *PMSGFIELDS;

/* A new message ready to be appended: header, index and its text in three parts. */
typedef struct _NEWMSG {
    XMSG xmsg;
    XIDX xidx;
    CHAR szKludges[MSG_CCHBLOCK];   /* kludge lines, each ended by a carriage return   */
    PSZ pszBody;                    /* body, carriage returns, cut at old trailers     */
    CHAR szTrailer[MSG_CCHBLOCK];   /* tear line and Origin line; empty without body   */
    PSZ pszWork;                    /* the heap copy pszBody points into               */
} NEWMSG, *PNEWMSG;

/* Builds the text, header and index of a new message of pMsg->pArea from the fields, the
 * flag words of pMsg->xmsg, the reply reference in pMsg->xidx and the answered text pBuf
 * (line feeds, or null when the message answers none). FALSE when the body cannot be
 * copied. Release it with FreeNewMessage. */
BOOL BuildMessage(PMSGRECORD pMsg, PMSGFIELDS pf, PBYTE pBuf, PNEWMSG pNew);

VOID FreeNewMessage(PNEWMSG pNew);

/* Appends the message to the area with stem szStem: text, header, index, all three
 * regions locked before anything is written, the index records missing in front of the
 * new one repaired first (see the top of this file). Sets xmsg.start and xmsg.length.
 * *pnum (may be null) receives the record number of the new header. A WMD_* result;
 * failures are reported with ErrMsg. */
ULONG AppendMessage(PSZ szStem, PNEWMSG pNew, PULONG pnum);

/* Builds and appends a new message of pMsg->pArea. On success the header and index
 * written are copied into pMsg->xmsg and pMsg->xidx and pMsg->num is the message's record
 * number, so the entry can be used for status changes before the next fill of the list.
 * A WMD_* result.
 * WriteMessageToDisk(hwnd, pArea, pMsg, pBuf) reads the editor's controls into the
 * fields (addresses through Make4D) and calls this; it goes with the editor window. */
ULONG WriteMessage(PMSGRECORD pMsg, PMSGFIELDS pf, PBYTE pBuf);

/* Index checksums of *pxmsg into *pxidx: to, from, subj and msgidcrc from
 * pxidx->msgidserialno, which must be set before. replycrc and replyserialno are kept.
 * The header's texts are read within their fields. */
VOID MakeXIDX(PXMSG pxmsg, PXIDX pxidx);

/* A MSGID serial from the clock: hours + minutes*0x100 + seconds*0x10000 +
 * hundredths*0x1000000. No serial is handed out twice, by this process or any other of
 * the user's (the program, tvmsg): a call that finds the last serial at or less than half
 * a day ahead of the clock takes the hundredth after it, across midnight too.
 * The shared state and what happens without it: msgbase/msgid.h, msgbase/msgid.cpp. */
LONG MakeMSGID(VOID);

/* The value (address and serial) of the first MSGID kludge of text, cut in place at the
 * next line end; null when there is none. */
PSZ MakeReplyStr(PSZ text);

/* The serial at the end of the value of the kludge pszMarker (MSGID, REPLY), looked for
 * among the kludge lines at the top of pszText, as a rebuilt index record takes it. FALSE
 * when there is no such line or its serial is not up to eight hexadecimal digits. */
BOOL KludgeSerial(PCSZ pszText, PCSZ pszMarker, PLONG plSerial);

/* ---- status, deletion, copying ----------------------------------------------------- */

/* TRUE when index record num of the area with stem szPath equals vxidx byte for byte;
 * otherwise shows message 3 (no index file), 21 (lock, position or read failed) or 33
 * (the record differs) and returns FALSE. Record 0 or no stem: FALSE without a box. */
BOOL CheckIDX(PSZ szPath, ULONG num, XIDX vxidx);

/* What a header rewrite changes. Bits of fflags and xflags are cleared, then set (a bit in
 * both masks ends up set); the read marker Extra3 becomes ulExtra3 when fSetExtra3.
 * Everything else stays as it is on disk. */
typedef struct _HDRCHANGE {
    USHORT fsFflagsSet;
    USHORT fsFflagsClear;
    USHORT fsXflagsSet;
    USHORT fsXflagsClear;
    BOOL   fSetExtra3;
    ULONG  ulExtra3;
} HDRCHANGE, *PHDRCHANGE;

/* The change that turns the list's copy *pxmsgOld into *pxmsgWanted: the fflags and xflags
 * bits that differ, and Extra3 when it differs. Other fields are not changed this way. */
VOID MakeHeaderChange(PXMSG pxmsgOld, PXMSG pxmsgWanted, PHDRCHANGE pChange);

/* Applies pChange to header record num of the area with stem szStem: locks the record,
 * checks the message's identity (CheckIDX, with its message boxes), reads the record,
 * changes only what pChange asks for, writes it when that changed anything, and reads it
 * back. *pxmsgNow (may be null) receives the header as it is on disk now, also after a
 * failed write; it is left alone when the record could not be read (the identity check
 * failed, no lock, no such record). TRUE when the change is on disk. */
BOOL RewriteMessageHeader(PSZ szStem, ULONG num, XIDX vxidx, PHDRCHANGE pChange,
                          PXMSG pxmsgNow);

/* The file side of SetMessageStatus: the list's copy pMsg->xmsg is what the user saw,
 * *pxmsgWanted what is wanted (the flags dialog's result, or the copy with Extra3 set when
 * a message is read); only the bits that differ are changed on disk (RewriteMessageHeader
 * on pMsg->num of pMsg->pArea), so a change made meanwhile by someone else to other bits
 * is kept. Afterwards pMsg->xmsg is the header as on disk whenever it could be read.
 * SetMessageStatus(pMsg), which then sets the entry's icon (SetMsgRecordIcon), goes with
 * the message list. */
BOOL WriteMessageStatus(PMSGRECORD pMsg, PXMSG pxmsgWanted);

/* Results of DeleteMessage and SetMessageDeleted. */
#define DLM_FAILED          0
#define DLM_DELETED         1       /* the message is now deleted                      */
#define DLM_UNDELETED       2       /* the message is now undeleted                    */
#define DLM_WASDELETED      3       /* it was deleted already: nothing written         */
#define DLM_WASUNDELETED    4       /* it was not deleted: nothing written             */

/* Toggles the deleted marker of header record num (setting XF_WASDELETED with it):
 * DLM_DELETED, DLM_UNDELETED or DLM_FAILED. The windows' delete and undelete. */
USHORT DeleteMessage(PSZ szPath, ULONG num, XIDX vxidx);

/* Sets (fDeleted) or clears the deleted marker of header record num; setting it sets
 * XF_WASDELETED too. DLM_DELETED or DLM_UNDELETED when it changed, DLM_WASDELETED or
 * DLM_WASUNDELETED when it already was as wanted, DLM_FAILED when the message could not be
 * checked, read or written. *pxmsgNow (may be null) receives the header as on disk. */
USHORT SetMessageDeleted(PSZ szPath, ULONG num, XIDX vxidx, BOOL fDeleted, PXMSG pxmsgNow);

/* Appends a copy of message num of the source area to the target area with a new serial:
 * 1 when text, header and index were written, 0 otherwise (the cause is traced). *pnumNew
 * (may be null) receives the record number of the copy in the target area. The copy keeps
 * the source's flags, the deleted marker included. */
ULONG CopyMessage(PSZ szSourcePath, PSZ szTargetPath, ULONG num, XIDX vxidx,
                  PULONG pnumNew);

/* Results of MoveMessage. */
#define MVM_FAILED          0       /* nothing copied, nothing marked; the cause is traced */
#define MVM_MOVED           1       /* copied as *pnumNew, the source marked deleted       */
#define MVM_WASDELETED      2       /* the source was deleted already (another move got
                                       there first, or a delete): nothing copied           */
#define MVM_NOTMARKED       3       /* copied as *pnumNew, but the source's deleted marker
                                       could not be written: the message is in both areas */

/* Moves message num of the source area to the target area: under the lock of the source
 * header record, which is held from the check to the marking, the source is checked
 * against vxidx and must not be deleted, the copy is appended as CopyMessage does, and
 * the source is marked deleted. Of two moves of one message, one moves it and the other
 * answers MVM_WASDELETED. *pnumNew (may be null) receives the copy's record number. */
ULONG MoveMessage(PSZ szSourcePath, PSZ szTargetPath, ULONG num, XIDX vxidx,
                  PULONG pnumNew);

/* Replaces the serial of the first MSGID kludge of the zero-terminated text pBuf by
 * xidx.msgidserialno; a value of 8 characters or fewer is left alone. Never changes the
 * text's length. */
VOID ChangeMSGID(PCHAR pBuf, XIDX xidx);

#endif /* MSGBASE_READWRITE_H */
