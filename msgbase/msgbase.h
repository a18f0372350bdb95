/* The records of the BBS message base and the names of their bits.
 *
 * Every area keeps four files with a common stem (see MakeFullPath):
 *   stem.DATA   header records, XMSG, 295 bytes each; record n (from 1) at (n-1)*295
 *   stem.INDEX  index records, XIDX, 22 bytes each; index n belongs to header n
 *   stem.TEXT   the message texts back to back, lines ended by a carriage return
 *   stem.LMR    8 bytes; bytes 4..7 hold the record number of the last message read
 *
 * The BBS owns these files and works on them while we do, so the structures below are
 * the file layout byte for byte: packed, little-endian, no gaps. The BBS declared some
 * fields as long or time_t; on disk they are 32 bits and are LONG here.
 *
 * The text fields of XMSG are zero-terminated when this program writes them, but a record
 * written by someone else may fill a field to its last byte. Never hand a field straight
 * to a string function: copy at most its width into a buffer one byte larger first.
 *
 * Packed means most integer fields are misaligned: read and assign them by value, or
 * hand the whole record to a read or write; never keep a PULONG or a reference to one.
 */
#ifndef MSGBASE_MSGBASE_H
#define MSGBASE_MSGBASE_H

#include "pm/os2def.h"

/* ---- limits --------------------------------------------------------------------- */

#define MSG_CCHMAXPATH      260     /* size of a stem buffer for MakeFullPath        */

#define XMSG_CCHFROM        60      /* widths of the text fields of XMSG             */
#define XMSG_CCHTO          60
#define XMSG_CCHSUBJ        70
#define XMSG_CCHDATE        35
#define XMSG_CCHINDATE      4

#define XMSG_SIZE           295     /* bytes per header record                       */
#define XIDX_SIZE           22      /* bytes per index record                        */

#define LMR_SIZE            8       /* size of a last-read file                      */
#define LMR_OFFSET          4       /* position of the last-read record number in it */

/* File name endings behind the stem. */
#define MSG_EXT_DATA        ".DATA"
#define MSG_EXT_INDEX       ".INDEX"
#define MSG_EXT_TEXT        ".TEXT"
#define MSG_EXT_LMR         ".LMR"

/* Default home of message bases below the BBS directory. */
#define MSG_DEFAULT_DIR     "Message_Bases\\"

/* ---- fflags: message attributes, FidoNet layout ------------------------------- */

#define MSGF_PRIVATE        0x0001
#define MSGF_CRASH          0x0002
#define MSGF_RECEIVED       0x0004
#define MSGF_SENT           0x0008
#define MSGF_FILEATTACHED   0x0010
#define MSGF_INTRANSIT      0x0020
#define MSGF_ORPHAN         0x0040
#define MSGF_KILLSENT       0x0080
#define MSGF_LOCAL          0x0100  /* set on every message this program creates     */
#define MSGF_HOLD           0x0200
#define MSGF_RESERVED       0x0400
#define MSGF_FILEREQUEST    0x0800
#define MSGF_RETRECREQ      0x1000
#define MSGF_ISRETRECEIPT   0x2000
#define MSGF_AUDITREQ       0x4000
#define MSGF_FILEUPDREQ     0x8000

/* The bits the user may change in the flags dialog; Hold and the reserved bit are the
 * mailer's business and are kept as they are. */
#define MSGF_EDITABLE       0xF9FF

/* ---- xflags: the BBS's extended flags ----------------------------------------- */

#define XF_DELETED          0x0001  /* the record stays in the file, marked          */
#define XF_NEWMARK          0x0004  /* new messages of areas with AREAF_NEWMARK      */
#define XF_NETMAIL          0x0008  /* new messages of areas with AREAF_NETMAIL      */
#define XF_WASDELETED       0x0040  /* set with XF_DELETED, kept on undelete         */

/* The extended bits the user may change in the flags dialog. */
#define XF_EDITABLE         0xCFFF

/* Extra3 of a header is the read marker: 0 unread, anything else read. */
#define XMSG_READ           1

#pragma pack(push, 1)

typedef struct _TavraBBS_Message_Header {
    CHAR   MajorVersion;                /*   0  written 0                              */
    CHAR   MinorVersion;                /*   1  written 0                              */
    USHORT StructLen;                   /*   2  written 0                              */
    CHAR   from[XMSG_CCHFROM];          /*   4  sender name                            */
    CHAR   to[XMSG_CCHTO];              /*  64  recipient name                         */
    CHAR   subj[XMSG_CCHSUBJ];          /* 124  subject                                */
    CHAR   date[XMSG_CCHDATE];          /* 194  date and time as text                  */
    CHAR   indate[XMSG_CCHINDATE];      /* 229  the BBS's; kept as found               */
    ULONG  msgnum;                      /* 233  not the record number; kept as found   */
    ULONG  timesread;                   /* 237  kept as found                          */
    LONG   timerecv;                    /* 241  time_t of the BBS, 32 bits on disk     */
    ULONG  length;                      /* 245  bytes of the text in .TEXT             */
    LONG   start;                       /* 249  offset of the text in .TEXT            */
    ULONG  Extra1;                      /* 253  kept as found                          */
    ULONG  Extra2;                      /* 257  kept as found                          */
    ULONG  Extra3;                      /* 261  read marker, 0 = unread                */
    USHORT o_zone;                      /* 265  sender address                         */
    USHORT o_net;                       /* 267                                         */
    USHORT o_node;                      /* 269                                         */
    USHORT o_point;                     /* 271                                         */
    USHORT d_zone;                      /* 273  recipient address                      */
    USHORT d_net;                       /* 275                                         */
    USHORT d_node;                      /* 277                                         */
    USHORT d_point;                     /* 279                                         */
    USHORT cost;                        /* 281  kept as found                          */
    USHORT fflags;                      /* 283  MSGF_* attributes                      */
    USHORT xflags;                      /* 285  XF_* extended flags                    */
    ULONG  iflags;                      /* 287  kept as found                          */
    ULONG  oflags;                      /* 291  kept as found                          */
} XMSG, *PXMSG;

/* The index record. Its 22 bytes together also identify a message: before a header is
 * changed, the index record on disk must still equal the copy the list holds.
 * The BBS declared the three name checksums as short; they are USHORT here, the type
 * csum16str returns, so that comparing a field with a fresh checksum cannot fail on sign
 * extension for values of 0x8000 and above. The bytes are the same. */
typedef struct _TavraBBS_Index_Structor {
    USHORT to;                          /*   0  csum16str of the header's to           */
    USHORT from;                        /*   2  csum16str of the header's from         */
    USHORT subj;                        /*   4  csum16str of the header's subj         */
    LONG   msgidcrc;                    /*   6  crc32str of the serial in lower hex    */
    LONG   msgidserialno;               /*  10  serial of the MSGID kludge             */
    LONG   replycrc;                    /*  14  msgidcrc of the message answered, or 0 */
    LONG   replyserialno;               /*  18  its msgidserialno, or 0                */
} XIDX, *PXIDX;

#pragma pack(pop)

static_assert(sizeof(XMSG) == XMSG_SIZE, "XMSG is the BBS's 295-byte header record");
static_assert(offsetof(XMSG, MajorVersion) == 0, "XMSG layout");
static_assert(offsetof(XMSG, MinorVersion) == 1, "XMSG layout");
static_assert(offsetof(XMSG, StructLen) == 2, "XMSG layout");
static_assert(offsetof(XMSG, from) == 4, "XMSG layout");
static_assert(offsetof(XMSG, to) == 64, "XMSG layout");
static_assert(offsetof(XMSG, subj) == 124, "XMSG layout");
static_assert(offsetof(XMSG, date) == 194, "XMSG layout");
static_assert(offsetof(XMSG, indate) == 229, "XMSG layout");
static_assert(offsetof(XMSG, msgnum) == 233, "XMSG layout");
static_assert(offsetof(XMSG, timesread) == 237, "XMSG layout");
static_assert(offsetof(XMSG, timerecv) == 241, "XMSG layout");
static_assert(offsetof(XMSG, length) == 245, "XMSG layout");
static_assert(offsetof(XMSG, start) == 249, "XMSG layout");
static_assert(offsetof(XMSG, Extra1) == 253, "XMSG layout");
static_assert(offsetof(XMSG, Extra2) == 257, "XMSG layout");
static_assert(offsetof(XMSG, Extra3) == 261, "XMSG layout");
static_assert(offsetof(XMSG, o_zone) == 265, "XMSG layout");
static_assert(offsetof(XMSG, o_net) == 267, "XMSG layout");
static_assert(offsetof(XMSG, o_node) == 269, "XMSG layout");
static_assert(offsetof(XMSG, o_point) == 271, "XMSG layout");
static_assert(offsetof(XMSG, d_zone) == 273, "XMSG layout");
static_assert(offsetof(XMSG, d_net) == 275, "XMSG layout");
static_assert(offsetof(XMSG, d_node) == 277, "XMSG layout");
static_assert(offsetof(XMSG, d_point) == 279, "XMSG layout");
static_assert(offsetof(XMSG, cost) == 281, "XMSG layout");
static_assert(offsetof(XMSG, fflags) == 283, "XMSG layout");
static_assert(offsetof(XMSG, xflags) == 285, "XMSG layout");
static_assert(offsetof(XMSG, iflags) == 287, "XMSG layout");
static_assert(offsetof(XMSG, oflags) == 291, "XMSG layout");

static_assert(sizeof(XIDX) == XIDX_SIZE, "XIDX is the BBS's 22-byte index record");
static_assert(offsetof(XIDX, to) == 0, "XIDX layout");
static_assert(offsetof(XIDX, from) == 2, "XIDX layout");
static_assert(offsetof(XIDX, subj) == 4, "XIDX layout");
static_assert(offsetof(XIDX, msgidcrc) == 6, "XIDX layout");
static_assert(offsetof(XIDX, msgidserialno) == 10, "XIDX layout");
static_assert(offsetof(XIDX, replycrc) == 14, "XIDX layout");
static_assert(offsetof(XIDX, replyserialno) == 18, "XIDX layout");

/* Builds the stem of an area's files into sz (MSG_CCHMAXPATH bytes): path, or when path
 * is null the BBS directory followed by MSG_DEFAULT_DIR, then a backslash unless the text
 * is empty or already ends with one, then file (the area name). An empty path gives the
 * bare name. Returns sz, or null when sz is null. */
PSZ MakeFullPath(char *sz, PSZ path, PSZ file);

#endif /* MSGBASE_MSGBASE_H */
