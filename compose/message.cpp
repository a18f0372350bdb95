/* Showing a message and starting a new one: the reader's filter, addresses, dates and the
 * templates of new messages. */
#include <stdio.h>
#include <stdlib.h>
#include <stdint.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "msgbase/readwrite.h"

/* ---- the reader's text -------------------------------------------------------------- */

/* A test of one line of a text: pszLine is the line's first character, fFirst tells
 * whether it is the first line of the text. */
typedef BOOL (*PFNDROPLINE)(PCSZ pszLine, BOOL fFirst);

static BOOL IsKludgeLine(PCSZ pszLine, BOOL fFirst)
{
    (void)fFirst;
    return *pszLine == CHAR_KLUDGE;
}

/* A SEEN-BY line is only known as one behind a line end: the first line of a text may be
 * the user's own words that happen to start so. */
static BOOL IsSeenByLine(PCSZ pszLine, BOOL fFirst)
{
    return !fFirst && strncmp(pszLine, SEENBY_LINE, sizeof SEENBY_LINE - 1) == 0;
}

/* Moves every line that pfnDrop keeps down over the ones it drops, each with its line end,
 * in one pass, so that a text of many short runs costs no more than one copy of it. A line
 * that is kept starts where the dropped lines began, which is again the start of a line,
 * so the lines keep their places as lines. */
static LONG DropLines(char *buf, PFNDROPLINE pfnDrop)
{
    char *src = buf;
    char *dst = buf;
    BOOL fFirst = TRUE;

    while (*src) {
        char *end = strchr(src, '\n');
        size_t cb = end ? (size_t)(end - src) + 1 : strlen(src);
        if (!pfnDrop(src, fFirst)) {
            if (dst != src)
                memmove(dst, src, cb);
            dst += cb;
        }
        src += cb;
        fFirst = FALSE;
    }
    *dst = '\0';
    return (LONG)(dst - buf);
}

LONG Filter(char *buf)
{
    if (buf == NULL)
        return 0;
    if (!Settings.CtrlA)
        DropLines(buf, IsKludgeLine);
    if (!Settings.SeenBy)
        DropLines(buf, IsSeenByLine);
    return (LONG)strlen(buf);
}

PCHAR FilterCopy(PCSZ pszRaw, PLONG pcb)
{
    size_t cb;
    PCHAR pch;

    *pcb = 0;
    if (pszRaw == NULL)
        return NULL;
    cb = strlen(pszRaw);
    pch = (PCHAR)malloc(cb + 1);
    if (pch == NULL) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("malloc Error size=%lu\n", (ULONG)(cb + 1));
        return NULL;
    }
    memcpy(pch, pszRaw, cb + 1);
    *pcb = Filter(pch);
    return pch;
}

/* ---- addresses ---------------------------------------------------------------------- */

#define ADDR_ZONE   0
#define ADDR_NET    1
#define ADDR_NODE   2
#define ADDR_POINT  3
#define ADDR_PARTS  4

/* What follows each part of zone:net/node.point. */
static const char szAddrSeparators[ADDR_PARTS - 1] = {':', '/', '.'};

static BOOL IsSpace(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

/* The value of digit ch in base, or -1. */
static int DigitValue(char ch, int base)
{
    int v = -1;
    if (ch >= '0' && ch <= '9')
        v = ch - '0';
    else if (ch >= 'a' && ch <= 'f')
        v = ch - 'a' + 10;
    else if (ch >= 'A' && ch <= 'F')
        v = ch - 'A' + 10;
    return v < base ? v : -1;
}

/* Reads one number the way %i does: blanks, a sign, then octal after a 0, hexadecimal after
 * 0x, decimal otherwise. The C library leaves a number out of range undefined; here it
 * stands at the nearest end of a LONG, as the 32-bit library the addresses were written for
 * gives it. Returns the character after the number, or null when there is none. */
static PCSZ ScanNumber(PCSZ s, LONG *plValue)
{
    const unsigned long long ullLimit = 0x80000000ULL;
    unsigned long long ull = 0;
    BOOL fNegative = FALSE;
    int base = 10;
    PCSZ start;

    while (IsSpace(*s))
        s++;
    if (*s == '+' || *s == '-')
        fNegative = *s++ == '-';
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && DigitValue(s[2], 16) >= 0) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    start = s;
    for (; DigitValue(*s, base) >= 0; s++)
        if (ull <= ullLimit)
            ull = ull * base + DigitValue(*s, base);
    if (s == start)
        return NULL;
    if (fNegative)
        *plValue = ull >= ullLimit ? (LONG)(-0x7FFFFFFF - 1) : -(LONG)ull;
    else
        *plValue = ull >= ullLimit ? (LONG)0x7FFFFFFF : (LONG)ull;
    return s;
}

/* Reads the parts of an address from part first on, as "%i:%i/%i.%i" (first 0), "%i/%i.%i"
 * (first 1) or "%i.%i" (first 2) would: each part read replaces its value, reading stops
 * at the first character that does not fit. */
static VOID ScanAddress(PCSZ s, LONG *alParts, int first)
{
    for (int i = first; s != NULL && i < ADDR_PARTS; i++) {
        s = ScanNumber(s, &alParts[i]);
        if (s == NULL || i == ADDR_PARTS - 1 || *s != szAddrSeparators[i])
            break;
        s++;
    }
}

int Make4D(char *buf, char *adr)
{
    LONG alDefault[ADDR_PARTS] = {0, 0, 0, 0};
    LONG alParts[ADDR_PARTS] = {0, 0, 0, 0};
    int first = ADDR_NODE;

    if (buf == NULL)
        return 0;
    /* Read the default first: buf and adr may be the same text. Its point is never used. */
    if (adr != NULL)
        ScanAddress(adr, alDefault, ADDR_ZONE);
    alParts[ADDR_ZONE] = alDefault[ADDR_ZONE];
    alParts[ADDR_NET] = alDefault[ADDR_NET];
    alParts[ADDR_NODE] = alDefault[ADDR_NODE];

    if (strchr(buf, ':') != NULL)
        first = ADDR_ZONE;
    else if (strchr(buf, '/') != NULL)
        first = ADDR_NET;
    ScanAddress(buf, alParts, first);

    return snprintf(buf, MSG_CCHADDRESS, "%i:%i/%i.%i", (int)alParts[ADDR_ZONE],
                    (int)alParts[ADDR_NET], (int)alParts[ADDR_NODE], (int)alParts[ADDR_POINT]);
}

PSZ DefaultAddress(PAREADEF pArea)
{
    static CHAR szNone[1] = "";

    if (pArea != NULL && pArea->Address != NULL && pArea->Address[0] != '\0')
        return pArea->Address;
    if (tvcfg.aka[0] != NULL)
        return tvcfg.aka[0];
    return szNone;
}

static BOOL IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

VOID ReplyKludgeAddress(PCSZ text, char *buf)
{
    PCSZ p;
    size_t cch;

    buf[0] = '\0';
    if (text == NULL || (p = strstr(text, REPLY_KLUDGE)) == NULL)
        return;
    p += sizeof REPLY_KLUDGE - 1;
    /* The blank behind the name; a kludge cut off right there ends the text. */
    if (*p != '\0')
        p++;
    while (*p != '\0' && !IsDigit(*p))
        p++;
    cch = strspn(p, "0123456789:/.");
    if (cch > MSG_CCHADDRESS - 1)
        cch = MSG_CCHADDRESS - 1;
    memcpy(buf, p, cch);
    buf[cch] = '\0';
}

/* A text field of a header, which need not end inside its field. */
static VOID CopyField(char *dst, const char *src, size_t cchField)
{
    size_t cch = strnlen(src, cchField);
    memcpy(dst, src, cch);
    dst[cch] = '\0';
}

VOID GetMessageView(PAREADEF pArea, PXMSG pxmsg, PCSZ pszRaw, PMSGVIEW pv)
{
    PSZ pszDefault = DefaultAddress(pArea);

    memset(pv, 0, sizeof *pv);
    CopyField(pv->szFrom, pxmsg->from, XMSG_CCHFROM);
    CopyField(pv->szTo, pxmsg->to, XMSG_CCHTO);
    CopyField(pv->szSubj, pxmsg->subj, XMSG_CCHSUBJ);
    CopyField(pv->szDate, pxmsg->date, XMSG_CCHDATE);

    snprintf(pv->szFromAddr, sizeof pv->szFromAddr, "%u:%u/%u.%u", (unsigned)pxmsg->o_zone,
             (unsigned)pxmsg->o_net, (unsigned)pxmsg->o_node, (unsigned)pxmsg->o_point);
    Make4D(pv->szFromAddr, pszDefault);

    /* Only addressed areas fill in the destination; elsewhere the answered message's
     * REPLY kludge is the best knowledge of where the text went. */
    if (pArea != NULL && (pArea->Flags & AREAF_NETMAIL))
        snprintf(pv->szToAddr, sizeof pv->szToAddr, "%u:%u/%u.%u", (unsigned)pxmsg->d_zone,
                 (unsigned)pxmsg->d_net, (unsigned)pxmsg->d_node, (unsigned)pxmsg->d_point);
    else
        ReplyKludgeAddress(pszRaw, pv->szToAddr);
    Make4D(pv->szToAddr, pszDefault);
}

/* ---- the reader's message ----------------------------------------------------------- */

#define GETMSG_MUTEX_WAIT   2000    /* ms the reader waits for the current record         */

PHMTX phmtxReaderMsg = NULL;

/* The message whose text the reader read last, by identity: a refill may put a new record
 * at the address of a freed one, so the address alone never tells. Touched by GetMessage
 * alone, on the reader's thread. */
static struct {
    BOOL fSet;
    PUSERRECORD pArea;
    ULONG num;
    LONG  serial;
} lastRead;

/* A copy of the reader's current record, taken where no refill can free it meanwhile;
 * FALSE when there is none or it is not readable. */
static BOOL CopyCurrentRecord(PMSGRECORD pCopy)
{
    HMTX hmtx = phmtxReaderMsg != NULL ? *phmtxReaderMsg : NULLHANDLE;
    PMSGRECORD pMsg;
    BOOL fOk;

    if (hmtx != NULLHANDLE && WinRequestMutexSem(hmtx, GETMSG_MUTEX_WAIT) != NO_ERROR) {
        printf(TRACE_PREFIX "ERROR WinRequestMutexSem pMsg\n", __func__, __LINE__);
        return FALSE;
    }
    pMsg = (PMSGRECORD)WinQueryWindowPtr(hwndMain, QWP_READERMSG);
    printf(TRACE_PREFIX "check pMsg %08x\n", __func__, __LINE__, (ULONG)(uintptr_t)pMsg);
    fOk = CheckPtr(pMsg, sizeof(MSGRECORD));
    if (fOk)
        memcpy(pCopy, pMsg, sizeof *pCopy);
    if (hmtx != NULLHANDLE)
        DosReleaseMutexSem(hmtx);
    /* Area records live until the program ends; the test is the one every Part makes. */
    return fOk && CheckPtr(pCopy->pArea, sizeof(USERRECORD));
}

BOOL GetMessage(VOID)
{
    MSGRECORD msg;
    MSGVIEW view;
    PBYTE pBuf;
    PCHAR pFiltered;
    LONG cbFiltered = 0, lOffset = 0;

    /* The six fields get their new texts below; they are emptied only when there is no
     * message to show, so each is set once, not emptied and set. */
    ClearMLE(hwndMLE);
    if (!CopyCurrentRecord(&msg)) {
        ClearWindow();
        return FALSE;
    }

    pBuf = (PBYTE)WinQueryWindowPtr(hwndMain, QWP_READERTEXT);
    if (!lastRead.fSet || lastRead.pArea != msg.pArea || lastRead.num != msg.num
        || lastRead.serial != msg.xidx.msgidserialno) {
        pBuf = ReadMessageFromDisk(msg.pArea, &msg, pBuf);
        lastRead.fSet = TRUE;
        lastRead.pArea = msg.pArea;
        lastRead.num = msg.num;
        lastRead.serial = msg.xidx.msgidserialno;
    }
    printf(TRACE_PREFIX "check pBuf %08x\n", __func__, __LINE__, (ULONG)(uintptr_t)pBuf);
    if (pBuf != NULL && !CheckPtr(pBuf, 1)) {
        ClearWindow();
        return FALSE;
    }

    GetMessageView(&msg.pArea->areadef, &msg.xmsg, (PCSZ)pBuf, &view);
    SetWindowText(hwndENFrom, view.szFrom);
    SetWindowText(hwndENTo, view.szTo);
    SetWindowText(hwndENSubj, view.szSubj);
    SetWindowText(hwndENDate, view.szDate);
    SetWindowText(hwndENFromAddr, view.szFromAddr);
    SetWindowText(hwndENToAddr, view.szToAddr);

    /* The raw text stays as read, so that another setting can filter it again. */
    if (pBuf != NULL) {
        pFiltered = FilterCopy((PCSZ)pBuf, &cbFiltered);
        if (pFiltered != NULL) {
            ImportMle(hwndMLE, pFiltered, (ULONG)cbFiltered, &lOffset);
            free(pFiltered);
        }
    }
    return TRUE;
}

/* ---- dates -------------------------------------------------------------------------- */

#define MONTHS          12
#define CCHMONTH        3

static const char szMonthNames[] = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
static const char *const apszMonths[MONTHS] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

PSZ GetCurrentDate(PSZ buf)
{
    DATETIME dt;
    const char *pszMonth = "???";

    memset(&dt, 0, sizeof dt);
    DosGetDateTime(&dt);
    if (dt.month >= 1 && dt.month <= MONTHS)
        pszMonth = apszMonths[dt.month - 1];
    /* Every part has two digits; the remainders only tell the compiler so. */
    snprintf(buf, MSG_CCHDATETEXT, "%02d %3s %02d  %02d:%02d:%02d", dt.day % 100, pszMonth,
             dt.year % 100, dt.hours % 100, dt.minutes % 100, dt.seconds % 100);
    return buf;
}

/* The parts of a date text, in the order they are read. */
#define DATE_DAY        1
#define DATE_MONTH      2
#define DATE_YEAR       3
#define DATE_HOURS      4
#define DATE_MINUTES    5
#define DATE_SECONDS    6

VOID CdateCtime(char *str, CDATE *cd, CTIME *ct)
{
    unsigned day = 0, year = 0, hours = 0, minutes = 0, seconds = 0;
    char szMonth[CCHMONTH + 1];
    const char *pFound;
    int n = 0;

    memset(szMonth, 0, sizeof szMonth);
    if (str != NULL)
        n = sscanf(str, "%2u %3s %2u %2u:%2u:%2u", &day, szMonth, &year, &hours, &minutes,
                   &seconds);
    cd->month = 0;
    ct->ucReserved = 0;
    if (n >= DATE_DAY)
        cd->day = (UCHAR)day;
    if (n >= DATE_YEAR)
        cd->year = (USHORT)year;
    if (n >= DATE_HOURS)
        ct->hours = (UCHAR)hours;
    if (n >= DATE_MINUTES)
        ct->minutes = (UCHAR)minutes;
    if (n >= DATE_SECONDS)
        ct->seconds = (UCHAR)seconds;

    /* A month text that was never read would be found at the start of every text. */
    if (n < DATE_MONTH)
        return;
    for (char *p = szMonth; *p; p++)
        if (*p >= 'a' && *p <= 'z')
            *p = (char)(*p - 'a' + 'A');
    pFound = strstr(szMonthNames, szMonth);
    if (pFound != NULL)
        cd->month = (UCHAR)((pFound - szMonthNames) / CCHMONTH + 1);
}

/* ---- templates ---------------------------------------------------------------------- */

#define FIELD_CCHMAX    (MSG_CCHFIELDTEXT - 1)  /* characters of a field a macro takes */

PSZ TemplateKey(BOOL reply, BOOL quote, BOOL forward)
{
    if (forward)
        return (PSZ)TEMPLATE_FORWARD;
    if (reply && quote)
        return (PSZ)TEMPLATE_QUOTE;
    if (reply)
        return (PSZ)TEMPLATE_REPLY;
    return (PSZ)TEMPLATE_NEW;
}

ULONG ReadTemplate(PSZ pszKey, char *buf)
{
    buf[0] = '\0';
    PrfQueryProfileString(hiniUser, TEMPLATE_APP, pszKey, NULL, buf, TEMPLATE_CCHMAX);
    buf[TEMPLATE_CCHMAX - 1] = '\0';
    return (ULONG)strlen(buf);
}

/* Adds cch characters to the expansion, as far as they fit. Every character of a CP850
 * text is one byte, so any place is a character boundary to cut at. */
static VOID PutText(char *out, PULONG pcb, PCSZ pch, size_t cch)
{
    size_t cchRoom = TEMPLATE_CCHMAX - 1 - *pcb;
    if (cch > cchRoom)
        cch = cchRoom;
    memcpy(out + *pcb, pch, cch);
    *pcb += (ULONG)cch;
    out[*pcb] = '\0';
}

/* A field as the controls hand it over, 79 characters at most, or its first word. */
static VOID PutField(char *out, PULONG pcb, PCSZ psz, BOOL fFirstWord)
{
    size_t cch;
    const char *pBlank;

    if (psz == NULL)
        return;
    cch = strnlen(psz, FIELD_CCHMAX);
    if (fFirstWord && (pBlank = (const char *)memchr(psz, ' ', cch)) != NULL)
        cch = (size_t)(pBlank - psz);
    PutText(out, pcb, psz, cch);
}

/* Replaces the macro whose letter is ch; FALSE when ch names none. */
static BOOL PutMacro(char *out, PULONG pcb, char ch, PTEMPLATEFIELDS pf)
{
    switch (ch) {
    case 'n': PutField(out, pcb, pf->pszFrom, FALSE); break;
    case 'v': PutField(out, pcb, pf->pszFrom, TRUE); break;
    case 'a': PutField(out, pcb, pf->pszFromAddr, FALSE); break;
    case 'N': PutField(out, pcb, pf->pszTo, FALSE); break;
    case 'V': PutField(out, pcb, pf->pszTo, TRUE); break;
    case 'A': PutField(out, pcb, pf->pszToAddr, FALSE); break;
    case 'S': PutField(out, pcb, pf->pszSubj, FALSE); break;
    case 'D': PutField(out, pcb, pf->pszDate, FALSE); break;
    case 'U': PutField(out, pcb, pf->pszEditFrom, FALSE); break;
    case 'u': PutField(out, pcb, pf->pszEditFrom, TRUE); break;
    case 'T': PutField(out, pcb, pf->pszEditTo, FALSE); break;
    case 't': PutField(out, pcb, pf->pszEditTo, TRUE); break;
    case 'F': /* the area's name is no window field: it goes in whole */
        if (pf->pszArea != NULL)
            PutText(out, pcb, pf->pszArea, strlen(pf->pszArea));
        break;
    default: return FALSE;
    }
    return TRUE;
}

ULONG ExpandTemplate(PCSZ pszTemplate, PTEMPLATEFIELDS pf, char *out, PULONG pipInsert,
                     PULONG pipCursor)
{
    ULONG cb = 0;
    ULONG ipInsert = 0;
    ULONG ipCursor = 0;
    PCSZ p = pszTemplate;

    out[0] = '\0';
    for (; p != NULL && *p != '\0'; p++) {
        if (*p != '%' || p[1] == '\0') {
            /* The text up to the next macro goes over in one piece. */
            size_t cch = strcspn(p + 1, "%") + 1;
            PutText(out, &cb, p, cch);
            p += cch - 1;
            continue;
        }
        p++;
        if (*p == '>')
            ipInsert = cb;
        else if (*p == '%')
            ipCursor = cb;
        else if (!PutMacro(out, &cb, *p, pf))
            PutText(out, &cb, p - 1, 2);
    }
    if (pipInsert != NULL)
        *pipInsert = ipInsert;
    if (pipCursor != NULL)
        *pipCursor = ipCursor;
    return cb;
}

/* ---- the template in the editor ------------------------------------------------------ */

/* The text a control shows, cut to a field's width. */
static VOID QueryField(HWND hwnd, char *buf)
{
    buf[0] = '\0';
    if (hwnd != NULLHANDLE)
        WinQueryWindowText(hwnd, MSG_CCHFIELDTEXT, buf);
}

IPT InsertMessageTemplate(HWND hwndMLEEdit, BOOL reply, BOOL quote, BOOL followup, BOOL forward,
                          PMSGRECORD pMsg)
{
    static char szTemplate[TEMPLATE_CCHMAX], szOut[TEMPLATE_CCHMAX];
    char szFrom[MSG_CCHFIELDTEXT], szFromAddr[MSG_CCHFIELDTEXT], szTo[MSG_CCHFIELDTEXT];
    char szToAddr[MSG_CCHFIELDTEXT], szSubj[MSG_CCHFIELDTEXT], szDate[MSG_CCHFIELDTEXT];
    char szEditFrom[MSG_CCHFIELDTEXT], szEditTo[MSG_CCHFIELDTEXT];
    TEMPLATEFIELDS tf;
    ULONG cb, ipInsert = 0, ipCursor = 0;
    LONG lOffset = 0;

    (VOID)followup; /* a reply to the recipient uses the reply templates */
    printf("%s\t(%s\t[%i])\n", __func__, __FILE__, __LINE__);
    if (ReadTemplate(TemplateKey(reply, quote, forward), szTemplate) == 0)
        return 0;

    QueryField(hwndENFrom, szFrom);
    QueryField(hwndENFromAddr, szFromAddr);
    QueryField(hwndENTo, szTo);
    QueryField(hwndENToAddr, szToAddr);
    QueryField(hwndENSubj, szSubj);
    QueryField(hwndENDate, szDate);
    QueryField(hwndENEditFrom, szEditFrom);
    QueryField(hwndENEditTo, szEditTo);
    memset(&tf, 0, sizeof tf);
    tf.pszFrom = szFrom;
    tf.pszFromAddr = szFromAddr;
    tf.pszTo = szTo;
    tf.pszToAddr = szToAddr;
    tf.pszSubj = szSubj;
    tf.pszDate = szDate;
    tf.pszEditFrom = szEditFrom;
    tf.pszEditTo = szEditTo;
    if (pMsg != NULL && CheckPtr(pMsg->pArea, sizeof(USERRECORD)))
        tf.pszArea = pMsg->pArea->areadef.Name;

    cb = ExpandTemplate(szTemplate, &tf, szOut, &ipInsert, &ipCursor);
    if (cb > 0) {
        ImportMle(hwndMLEEdit, szOut, cb, &lOffset);
        WinSendMsg(hwndMLEEdit, MLM_SETSEL, MPFROMLONG(ipInsert), MPFROMLONG(ipInsert));
    }
    return (IPT)ipCursor;
}
