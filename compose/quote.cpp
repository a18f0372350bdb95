/* Quoting and forwarding. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "compose/quote.h"
#include "compose/winfunc.h"

/* ---- defusing control lines --------------------------------------------------------- */

/* Changes the character at offset ich of every occurrence of pszFind into chNew. */
static VOID ReplaceInEvery(PCHAR buf, PCSZ pszFind, size_t ich, char chNew)
{
    size_t cchFind = strlen(pszFind);
    PCHAR p = buf;

    while ((p = strstr(p, pszFind)) != NULL) {
        p[ich] = chNew;
        p += cchFind;
    }
}

VOID InvalidateKludgelines(PCHAR inbuf)
{
    if (inbuf == NULL)
        return;
    for (PCHAR p = inbuf; (p = strchr(p, '\x01')) != NULL; p++)
        *p = '@';
    ReplaceInEvery(inbuf, "\n--- ", 2, '+');
    ReplaceInEvery(inbuf, "\n * Origin: ", 2, '+');
    ReplaceInEvery(inbuf, "\nSEEN-BY:", 5, '+');
}

/* ---- prefixes ----------------------------------------------------------------------- */

char *UId(char *id, USHORT max, PSZ name)
{
    PCSZ p = name;
    size_t cch;
    USHORT n = 0;

    memset(id, 0, (size_t)max + 1);
    if (p == NULL)
        return id;
    while (*p == ' ')
        p++;
    /* Only the name itself: not a domain, a network address or a mailer's suffix. */
    cch = strcspn(p, "%@:");
    for (size_t i = 0; i < cch && n < max; i++) {
        if (p[i] != ' ' && (i == 0 || p[i - 1] == ' '))
            id[n++] = p[i];
    }
    return id;
}

static BOOL IsQuoteLead(char ch)
{
    return ch == '>' || ch == ' ';
}

static BOOL IsAsciiLetter(char ch)
{
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
}

/* Walks over a run of '>' and blanks and adds its '>' to *pcQuotes. */
static PCHAR SkipQuoteLead(PCHAR p, size_t *pcQuotes)
{
    for (; IsQuoteLead(*p); p++)
        if (*p == '>')
            (*pcQuotes)++;
    return p;
}

char *QId(char *qid, char *uid, PSZ *string, BOOL id)
{
    size_t cQuotes = 0;
    size_t cchInitials = 0;
    PCHAR pInitials;
    PCHAR pText;
    PCHAR p;

    (void)id;
    if (string == NULL || *string == NULL) {
        snprintf(qid, QUOTE_CCHID, "%s", uid);
        return qid;
    }
    p = SkipQuoteLead(*string, &cQuotes);
    pInitials = p;
    while (IsAsciiLetter(*p))
        p++;
    if (*p == '>') {
        cchInitials = (size_t)(p - pInitials);
        pText = SkipQuoteLead(p, &cQuotes);
    } else {
        pText = pInitials;
    }
    if (cQuotes == 0) {
        snprintf(qid, QUOTE_CCHID, "%s", uid);
        return qid;
    }

    /* The quote depth is what a reader needs most: the '>' stay, the initials give way. */
    if (cQuotes > QUOTE_CCHID - 1)
        cQuotes = QUOTE_CCHID - 1;
    if (cchInitials > QUOTE_CCHID - 1 - cQuotes)
        cchInitials = QUOTE_CCHID - 1 - cQuotes;
    memcpy(qid, pInitials, cchInitials);
    memset(qid + cchInitials, '>', cQuotes);
    qid[cchInitials + cQuotes] = '\0';

    pText[-1] = '\0';
    *string = pText;
    return qid;
}

/* ---- the quote ---------------------------------------------------------------------- */

/* The quote as it is assembled; it grows as the quote needs. */
typedef struct _QUOTEBUF {
    PCHAR pch;
    size_t cb;
    size_t cbAlloc;
    BOOL fFailed;
} QUOTEBUF, *PQUOTEBUF;

#define QUOTE_CBMIN     256     /* first allocation of a quote of a short text */

static BOOL QuoteAlloc(PQUOTEBUF pq, size_t cbText)
{
    memset(pq, 0, sizeof *pq);
    pq->cbAlloc = cbText < QUOTE_CBMIN / 2 ? QUOTE_CBMIN : 2 * cbText + 1;
    pq->pch = (PCHAR)malloc(pq->cbAlloc);
    if (pq->pch == NULL) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("malloc Error size=%lu\n", (ULONG)pq->cbAlloc);
        return FALSE;
    }
    pq->pch[0] = '\0';
    return TRUE;
}

static VOID QuotePut(PQUOTEBUF pq, PCSZ pch, size_t cch)
{
    if (pq->fFailed)
        return;
    if (pq->cb + cch + 1 > pq->cbAlloc) {
        size_t cbNew = pq->cbAlloc;
        while (pq->cb + cch + 1 > cbNew)
            cbNew *= 2;
        PCHAR pchNew = (PCHAR)realloc(pq->pch, cbNew);
        if (pchNew == NULL) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("realloc Error size=%lu\n", (ULONG)cbNew);
            pq->fFailed = TRUE;
            return;
        }
        pq->pch = pchNew;
        pq->cbAlloc = cbNew;
    }
    memcpy(pq->pch + pq->cb, pch, cch);
    pq->cb += cch;
    pq->pch[pq->cb] = '\0';
}

/* The start of a quoted output line: " qid> ". */
static VOID QuoteHead(PQUOTEBUF pq, PCSZ qid)
{
    QuotePut(pq, " ", 1);
    QuotePut(pq, qid, strlen(qid));
    QuotePut(pq, "> ", 2);
}

/* The state of the output line that is still open. */
typedef struct _QUOTELINE {
    LONG column;            /* text characters on the open line; 0: none open         */
    BOOL umgebrochen;       /* the paragraph has been wrapped: fitting lines flow on  */
} QUOTELINE, *PQUOTELINE;

/* Writes the text from t to end (one line of the source, its prefix cut off) at width
 * characters per line, going on from the open line of pl. */
static VOID QuoteLine(PQUOTEBUF pq, PCSZ qid, PCHAR t, PCHAR end, LONG width, PQUOTELINE pl)
{
    BOOL fWritten = FALSE;

    while (t < end) {
        while (*t == ' ')
            t++;
        if (t == end && fWritten)
            return;
        LONG len = (LONG)(end - t);
        LONG room = width - pl->column;
        if (len <= room) {
            if (pl->column != 0) {
                QuotePut(pq, " ", 1);
                QuotePut(pq, t, (size_t)len);
                pl->column += len + 1;
            } else {
                QuoteHead(pq, qid);
                QuotePut(pq, t, (size_t)len);
                pl->column = len;
            }
            if (!pl->umgebrochen) {
                QuotePut(pq, "\n", 1);
                pl->column = 0;
            }
            return;
        }

        pl->umgebrochen = TRUE;
        LONG iBlank = room;
        while (iBlank > 0 && t[iBlank] != ' ')
            iBlank--;
        if (iBlank <= 0) {
            /* One word wider than the room: it goes whole on a line of its own. */
            if (pl->column != 0)
                QuotePut(pq, "\n", 1);
            QuoteHead(pq, qid);
            QuotePut(pq, t, (size_t)len);
            QuotePut(pq, "\n", 1);
            pl->column = 0;
            return;
        }
        LONG cchPiece = iBlank;
        while (t[cchPiece - 1] == ' ')
            cchPiece--;
        if (pl->column != 0)
            QuotePut(pq, " ", 1);
        else
            QuoteHead(pq, qid);
        QuotePut(pq, t, (size_t)cchPiece);
        QuotePut(pq, "\n", 1);
        pl->column = 0;
        t += cchPiece + 1;
        fWritten = TRUE;
    }
}

/* Steps over the blanks at the start of the line at p and, when that leaves an empty line,
 * over it and every empty or blank line after it, writing one line feed for each: empty
 * lines stay empty lines. *pfOldqid is cleared when there were any, so that the paragraph
 * after them starts on a line of its own. Returns the start of the next line's text. */
static PCHAR QuoteEmptyLines(PQUOTEBUF pq, PCHAR p, PBOOL pfOldqid)
{
    for (;;) {
        while (*p == ' ')
            p++;
        if (*p != '\n')
            return p;
        QuotePut(pq, "\n", 1);
        *pfOldqid = FALSE;
        p++;
    }
}

PCHAR QuoteText(PCHAR text, ULONG margin, PSZ id, PULONG pcb)
{
    CHAR uid[QUOTE_CCHID];
    CHAR qid[QUOTE_CCHID];
    CHAR oldqid[QUOTE_CCHID];
    BOOL fOldqid = FALSE;
    QUOTELINE line = {0, FALSE};
    LONG rightmargin = (LONG)margin;
    QUOTEBUF q;
    PCHAR p;

    *pcb = 0;
    if (text == NULL || *text == '\0')
        return NULL;
    memset(uid, 0, sizeof uid);
    memset(oldqid, 0, sizeof oldqid);
    if (id != NULL)
        UId(uid, QUOTE_CCHUID, id);
    InvalidateKludgelines(text);
    snprintf(qid, sizeof qid, "%s", uid);
    if (!QuoteAlloc(&q, strlen(text)))
        return NULL;

    p = QuoteEmptyLines(&q, text, &fOldqid);
    while (*p != '\0') {
        PCHAR end = strchr(p, '\n');
        PCHAR next;
        if (end != NULL) {
            *end = '\0';
            next = end + 1;
        } else {
            end = p + strlen(p);
            next = end;
        }
        PSZ pszLine = p;
        QId(qid, uid, &pszLine, FALSE);
        if (line.column != 0 && (!fOldqid || strcmp(qid, oldqid) != 0)) {
            QuotePut(&q, "\n", 1);
            line.column = 0;
            line.umgebrochen = FALSE;
        }
        memcpy(oldqid, qid, sizeof oldqid);
        fOldqid = TRUE;
        QuoteLine(&q, qid, pszLine, end, rightmargin - (LONG)strlen(qid) - 3, &line);
        snprintf(qid, sizeof qid, "%s", uid);
        p = QuoteEmptyLines(&q, next, &fOldqid);
    }

    if (q.fFailed) {
        free(q.pch);
        return NULL;
    }
    *pcb = (ULONG)q.cb;
    return q.pch;
}

/* ---- on the controls ---------------------------------------------------------------- */

VOID QuoteMessage(HWND hwndIn, HWND hwndOut, ULONG margin, PSZ id)
{
    PVOID pExport = NULL;
    ULONG cbExport = 0;
    LONG lOffset = 0;
    PCHAR pQuote;
    ULONG cbQuote = 0;

    if (ExportMle(hwndIn, &pExport, &cbExport, &lOffset, TRUE) == 0) {
        free(pExport);
        return;
    }
    pQuote = QuoteText((PCHAR)pExport, margin, id, &cbQuote);
    if (pQuote != NULL) {
        lOffset = -1;
        ImportMle(hwndOut, pQuote, cbQuote, &lOffset);
    }
    free(pQuote);
    free(pExport);
    WinInvalidateRect(hwndOut, NULL, TRUE);
}

/* A long forward goes in as many pieces: the editor shows it once, when all are in. */
VOID ForwardMessage(PCHAR outbuf, HWND hwndOut)
{
    LONG lOffset = -1;

    if (outbuf == NULL)
        return;
    InvalidateKludgelines(outbuf);
    WinSendMsg(hwndOut, MLM_DISABLEREFRESH, 0, 0);
    ImportMle(hwndOut, outbuf, (ULONG)strlen(outbuf), &lOffset);
    WinSendMsg(hwndOut, MLM_ENABLEREFRESH, 0, 0);
}
