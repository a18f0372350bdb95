/* Every read and write on an area's message base files.
 *
 * The files belong to the BBS, which works on them while we do. Everything here opens
 * deny-none, takes exclusive byte-range locks for every region it writes (waiting at most
 * MSG_LOCK_TIMEOUT ms) and closes the files again within the same call, which releases
 * the locks. A message is added in the order text, header, index, so a reader that takes
 * no lock may see a header whose index record is not there yet, never the other way round.
 *
 * Regions appended to a file are taken under the lock: the end of the file is read again
 * once the lock is granted and the region taken anew when another writer got there first,
 * so no region is ever handed out twice. Header records are placed on whole records and an
 * index record always at the place of its header record, so a torn record left by a writer
 * that died part-way cannot shift the messages written after it.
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
 * regions locked before anything is written. Sets xmsg.start and xmsg.length. *pnum
 * (may be null) receives the record number of the new header. A WMD_* result; failures
 * are reported with ErrMsg. */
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
 * hundredths*0x1000000. Within the process no serial is handed out twice in a row of
 * calls made in the same hundredth: the later call takes the next hundredth. */
LONG MakeMSGID(VOID);

/* The value (address and serial) of the first MSGID kludge of text, cut in place at the
 * next line end; null when there is none. */
PSZ MakeReplyStr(PSZ text);

/* ---- status, deletion, copying ----------------------------------------------------- */

/* TRUE when index record num of the area with stem szPath equals vxidx byte for byte;
 * otherwise shows message 3 (no index file), 21 (lock, position or read failed) or 33
 * (the record differs) and returns FALSE. Record 0 or no stem: FALSE without a box. */
BOOL CheckIDX(PSZ szPath, ULONG num, XIDX vxidx);

/* The file side of SetMessageStatus: writes pMsg->xmsg over header record pMsg->num of
 * pMsg->pArea once CheckIDX passed, and reads the record back into pMsg->xmsg. TRUE when
 * the record was written whole and read back.
 * SetMessageStatus(pMsg), which then sets the entry's icon (SetMsgRecordIcon), goes with
 * the message list. */
BOOL WriteMessageStatus(PMSGRECORD pMsg);

/* Toggles the deleted marker of header record num (setting XF_WASDELETED with it): 1 when
 * the message is now deleted, 2 when it is now undeleted, 0 on failure. */
USHORT DeleteMessage(PSZ szPath, ULONG num, XIDX vxidx);

/* Appends a copy of message num of the source area to the target area with a new serial:
 * 1 when header, text and index were written, 0 otherwise (the cause is traced). */
ULONG CopyMessage(PSZ szSourcePath, PSZ szTargetPath, ULONG num, XIDX vxidx);

/* Replaces the serial of the first MSGID kludge of the zero-terminated text pBuf by
 * xidx.msgidserialno; a value of 8 characters or fewer is left alone. Never changes the
 * text's length. */
VOID ChangeMSGID(PCHAR pBuf, XIDX xidx);

#endif /* MSGBASE_READWRITE_H */
