/* Showing a message and starting a new one: what the reader hides, which addresses the
 * header fields show, the date of a new message and the expansion of the user's templates.
 *
 * Everything here works on plain CP850 texts and header records, so that it needs no window.
 * The functions that work on the controls are thin wrappers around these cores and go with
 * the controls; where each goes is noted beside its core.
 */
#ifndef COMPOSE_MESSAGE_H
#define COMPOSE_MESSAGE_H

#include "pm/os2def.h"
#include "pm/win/pmcnr.h"
#include "arealist/arealist.h"
#include "msglist/msglist.h"
#include "pm/os2.h"
#include "msgbase/msgbase.h"

/* ---- limits ------------------------------------------------------------------------ */

#define MSG_CCHADDRESS      80      /* an address text with its zero byte; Make4D needs no
                                       more than 48 of it                               */
#define MSG_CCHFIELDTEXT    80      /* a header field as shown, read with 79 characters  */
#define MSG_CCHDATETEXT     20      /* "05 Jan 03  09:07:03" and its zero byte           */
#define TEMPLATE_CCHMAX     4096    /* a template as stored, and its expansion, each with
                                       the zero byte                                    */

#define CHAR_KLUDGE         '\x01'  /* first character of a kludge line                  */
#define REPLY_KLUDGE        "\x01REPLY:"
#define SEENBY_LINE         "SEEN-BY:"

/* The application and keys of the templates in "TVREDIT.INI". */
#define TEMPLATE_APP        "Templates"
#define TEMPLATE_NEW        "New"
#define TEMPLATE_REPLY      "Reply"
#define TEMPLATE_QUOTE      "Quote"
#define TEMPLATE_FORWARD    "Forward"

/* ---- the reader's text -------------------------------------------------------------- */

/* Removes, in place, the kludge lines (unless Settings.CtrlA) and the SEEN-BY lines after
 * the first line (unless Settings.SeenBy) of the zero-terminated text buf, each with its
 * line end; returns the length of what remains. */
LONG Filter(char *buf);

/* A filtered copy of the raw text pszRaw, allocated with malloc (free it with free), and in
 * *pcb its length; null when the copy cannot be made. The raw text itself is never changed,
 * so a toggled display setting can filter it again.
 * GetMessage inserts the copy into hwndMLE at offset 0 with ImportMle and frees it; it goes
 * with the reader window. */
PCHAR FilterCopy(PCSZ pszRaw, PLONG pcb);

/* ---- addresses ---------------------------------------------------------------------- */

/* Completes the partial address in buf ("5", "241/7", "3:100/200.4", "") against zone, net
 * and node of the default address adr and writes zone:net/node.point back into buf, which
 * must hold MSG_CCHADDRESS bytes; returns the length written. buf and adr may be the same
 * text, so that a typed address is completed against its own leading number. Numbers are
 * read as the C library's %i reads them (0 octal, 0x hexadecimal); a number beyond the
 * range of a LONG stands at the nearest end of it. */
int Make4D(char *buf, char *adr);

/* The address messages of pArea are sent from when nothing else says: the area's own
 * Address, or the system's main address; an empty text when neither exists. */
PSZ DefaultAddress(PAREADEF pArea);

/* The address of a REPLY kludge anywhere in text (null: none) into buf (MSG_CCHADDRESS
 * bytes): past the kludge's name and the character after it, the next digit and the run of
 * digits, ':', '/' and '.' it starts, cut to what buf holds. Empty when there is none. */
VOID ReplyKludgeAddress(PCSZ text, char *buf);

/* The six header fields as the reader shows them. */
typedef struct _MSGVIEW {
    CHAR szFrom[XMSG_CCHFROM + 1];
    CHAR szTo[XMSG_CCHTO + 1];
    CHAR szSubj[XMSG_CCHSUBJ + 1];
    CHAR szDate[XMSG_CCHDATE + 1];
    CHAR szFromAddr[MSG_CCHADDRESS];
    CHAR szToAddr[MSG_CCHADDRESS];
} MSGVIEW, *PMSGVIEW;

/* Fills pv from the header pxmsg of a message of pArea and its raw text pszRaw (null: a
 * message without text): the texts as stored, the sender address from the header, the
 * recipient address from the header in addressed areas and from the text's REPLY kludge
 * elsewhere, both completed against the area's default address.
 * GetMessage (the text emptied, the pointer checks, the read through ReadMessageFromDisk,
 * the six SetWindowText and the filtered copy into hwndMLE; ClearWindow when there is no
 * message to show) wraps this with the reader window. */
VOID GetMessageView(PAREADEF pArea, PXMSG pxmsg, PCSZ pszRaw, PMSGVIEW pv);

/* The record mutex of the reader's current message (the message list's hmtxpMsg): a refill
 * frees the records only while it holds it, so GetMessage takes its copy of the record under
 * it. Null while no reader window exists; the reader sets it when it creates the mutex. */
extern PHMTX phmtxReaderMsg;

/* Shows the reader's current message (reader window pointer 1) in the reader's six header
 * fields and its text control: the text is read from the message base only when another
 * message than the one read last is current; otherwise the kept raw text (pointer 2) is
 * filtered again, which is how a toggled display setting shows. FALSE, with the reader left
 * empty, when there is no readable current record or its text buffer is not readable. */
BOOL GetMessage(VOID);

/* ---- dates -------------------------------------------------------------------------- */

/* The local date and time as "05 Jan 03  09:07:03" into buf (MSG_CCHDATETEXT bytes). */
PSZ GetCurrentDate(PSZ buf);

/* Reads a header's date text "05 Jan 03  09:07:03" into *cd and *ct: the numbers read
 * replace the old values, the rest keep them; month is 1..12 from the month text, 0 when
 * the text names none or is missing; ucReserved is 0. */
VOID CdateCtime(char *str, CDATE *cd, CTIME *ct);

/* ---- templates ---------------------------------------------------------------------- */

/* The texts a template's macros are replaced by. Any of them may be null (empty). */
typedef struct _TEMPLATEFIELDS {
    PSZ pszFrom;            /* shown sender                %n %v */
    PSZ pszFromAddr;        /* shown sender address        %a    */
    PSZ pszTo;              /* shown recipient             %N %V */
    PSZ pszToAddr;          /* shown recipient address     %A    */
    PSZ pszSubj;            /* shown subject               %S    */
    PSZ pszDate;            /* shown date                  %D    */
    PSZ pszEditFrom;        /* editor sender               %U %u */
    PSZ pszEditTo;          /* editor recipient            %T %t */
    PSZ pszArea;            /* name of the message's area  %F    */
} TEMPLATEFIELDS, *PTEMPLATEFIELDS;

/* The template key of a kind of message. */
PSZ TemplateKey(BOOL reply, BOOL quote, BOOL forward);

/* Reads template pszKey from "TVREDIT.INI" (hiniUser) into buf (TEMPLATE_CCHMAX bytes);
 * returns its length, 0 when there is none. */
ULONG ReadTemplate(PSZ pszKey, char *buf);

/* Expands pszTemplate with the fields of pf into out (TEMPLATE_CCHMAX bytes) and returns
 * the length of the expansion. *pipInsert and *pipCursor (either may be null) receive the
 * offsets of the last insertion mark (%>) and the last cursor mark (%%), 0 without one.
 * An expansion that does not fit is cut after TEMPLATE_CCHMAX - 1 characters; a mark beyond
 * the cut stands at the end of the text kept. */
ULONG ExpandTemplate(PCSZ pszTemplate, PTEMPLATEFIELDS pf, char *out, PULONG pipInsert,
                     PULONG pipCursor);

/* Expands the user's template for the kind of message, with the reader's fields as they show
 * and the editor's name fields as they were prefilled, into the empty text control
 * hwndMLEEdit, and leaves the cursor at the insertion mark. Returns the offset of the cursor
 * mark, 0 when there is none or no template. pMsg is the edit record: its area names %F. */
IPT InsertMessageTemplate(HWND hwndMLEEdit, BOOL reply, BOOL quote, BOOL followup, BOOL forward,
                          PMSGRECORD pMsg);

#endif /* COMPOSE_MESSAGE_H */
