/* The BBS's message area definitions, "System\Message_Areas".
 *
 * One block of keyword lines per area, closed by AREAEND:
 *
 *     NAME LOCAL.TEST
 *     NUMBER 12
 *     DESC Test area for local messages
 *     PATH D:\BBS\MSG\LOCAL
 *     FLAGS 1
 *     AREAEND
 *
 * A line is a keyword, a first value word and the rest of the line. Keywords are compared
 * case-sensitively; lines with another keyword (the BBS knows more than we do) are
 * skipped, and so are empty lines wherever they stand. The file belongs to the BBS and is
 * only read. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pm/os2.h"
#include "diag/printf.h"
#include "bbscfg/mem.h"
#include "bbscfg/cfg.h"

/* How the value of a keyword is stored. */
typedef enum _AREAVALUE {
    AV_USHORT,      /* first word, unsigned decimal, 16 bits                         */
    AV_ULONG,       /* first word, unsigned decimal, 32 bits                         */
    AV_TEXT,        /* first word and the rest of the line: blanks inside stay       */
    AV_WORD,        /* first word only                                               */
    AV_ADDRESS,     /* first word, cut at the domain                                 */
    AV_AREAEND      /* closes the block                                              */
} AREAVALUE;

typedef struct _AREAKEYWORD {
    PCSZ      pszKeyword;
    AREAVALUE type;
    size_t    offField;     /* of the field in AREADEF                               */
} AREAKEYWORD;

static const AREAKEYWORD aAreaKeywords[] = {
    { "NUMBER",  AV_USHORT,  offsetof(AREADEF, Number) },
    { "FLAGS",   AV_ULONG,   offsetof(AREADEF, Flags) },
    { "SFLAGS1", AV_ULONG,   offsetof(AREADEF, SFlags1) },
    { "SFLAGS2", AV_ULONG,   offsetof(AREADEF, SFlags2) },
    { "WFLAGS1", AV_ULONG,   offsetof(AREADEF, WFlags1) },
    { "WFLAGS2", AV_ULONG,   offsetof(AREADEF, WFlags2) },
    { "RFLAGS1", AV_ULONG,   offsetof(AREADEF, RFlags1) },
    { "RFLAGS2", AV_ULONG,   offsetof(AREADEF, RFlags2) },
    { "SSEC1",   AV_ULONG,   offsetof(AREADEF, SSec1) },
    { "SSEC2",   AV_ULONG,   offsetof(AREADEF, SSec2) },
    { "WSEC1",   AV_ULONG,   offsetof(AREADEF, WSec1) },
    { "WSEC2",   AV_ULONG,   offsetof(AREADEF, WSec2) },
    { "RSEC1",   AV_ULONG,   offsetof(AREADEF, RSec1) },
    { "RSEC2",   AV_ULONG,   offsetof(AREADEF, RSec2) },
    { "PATH",    AV_TEXT,    offsetof(AREADEF, Path) },
    { "ADDRESS", AV_ADDRESS, offsetof(AREADEF, Address) },
    { "FORCETO", AV_TEXT,    offsetof(AREADEF, ForceTo) },
    { "NAME",    AV_WORD,    offsetof(AREADEF, Name) },
    { "DESC",    AV_TEXT,    offsetof(AREADEF, Description) },
    { "ORIGIN",  AV_TEXT,    offsetof(AREADEF, Origin) },
    { "AREAEND", AV_AREAEND, 0 },
};

#define CAREAKEYWORDS (sizeof(aAreaKeywords) / sizeof(aAreaKeywords[0]))

/* One line taken apart; the pointers point into the line buffer, lengths exclude the
 * line end. */
typedef struct _AREALINE {
    const CHAR *pKeyword;
    ULONG       cchKeyword;
    const CHAR *pValue;     /* first value word, then the rest of the line            */
    ULONG       cchWord;    /* the first value word alone                             */
    ULONG       cchValue;   /* the first value word and the rest of the line          */
} AREALINE;

static BOOL IsLineEnd(CHAR c)
{
    return c == '\r' || c == '\n';
}

static BOOL IsBlank(CHAR c)
{
    return c == ' ' || c == '\t';
}

/* Splits the cch characters at pLine; FALSE when the line holds no keyword. */
static BOOL SplitAreaLine(const CHAR *pLine, ULONG cch, AREALINE *pal)
{
    ULONG i = 0;

    while (i < cch && IsBlank(pLine[i]))
        i++;
    if (i == cch)
        return FALSE;
    pal->pKeyword = pLine + i;
    while (i < cch && !IsBlank(pLine[i]))
        i++;
    pal->cchKeyword = (ULONG)(pLine + i - pal->pKeyword);
    while (i < cch && IsBlank(pLine[i]))
        i++;
    pal->pValue = pLine + i;
    pal->cchValue = cch - i;
    while (i < cch && !IsBlank(pLine[i]))
        i++;
    pal->cchWord = (ULONG)(pLine + i - pal->pValue);
    return TRUE;
}

static const AREAKEYWORD *FindAreaKeyword(const AREALINE *pal)
{
    ULONG i;

    for (i = 0; i < CAREAKEYWORDS; i++) {
        if (strlen(aAreaKeywords[i].pszKeyword) == pal->cchKeyword &&
            memcmp(aAreaKeywords[i].pszKeyword, pal->pKeyword, pal->cchKeyword) == 0)
            return &aAreaKeywords[i];
    }
    return NULL;
}

/* Unsigned decimal digits from the start of the word, as far as they go; FALSE when the
 * word does not start with a digit or the number exceeds ulMax. */
static BOOL ParseAreaNumber(const CHAR *pWord, ULONG cchWord, ULONG ulMax, PULONG pul)
{
    ULONG ul = 0;
    ULONG i;

    if (cchWord == 0 || pWord[0] < '0' || pWord[0] > '9')
        return FALSE;
    for (i = 0; i < cchWord && pWord[i] >= '0' && pWord[i] <= '9'; i++) {
        ULONG digit = (ULONG)(pWord[i] - '0');
        if (ul > (ulMax - digit) / 10)
            return FALSE;
        ul = ul * 10 + digit;
    }
    *pul = ul;
    return TRUE;
}

/* A keyword seen twice in one block: the later value wins, the earlier string is freed. */
static VOID StoreAreaString(PSZ *ppsz, const CHAR *pText, ULONG cchText)
{
    PSZ psz = (PSZ)malloc(cchText + 1);

    if (psz == NULL) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("malloc failed, value dropped\n");
        return;
    }
    memcpy(psz, pText, cchText);
    psz[cchText] = '\0';
    free(*ppsz);
    *ppsz = psz;
}

static VOID StoreAreaValue(PAREADEF pArea, const AREAKEYWORD *pkw, const AREALINE *pal)
{
    PBYTE       pField = (PBYTE)pArea + pkw->offField;
    const CHAR *pAt;
    ULONG       ul = 0;
    USHORT      us;

    switch (pkw->type) {
    case AV_USHORT:
        if (ParseAreaNumber(pal->pValue, pal->cchWord, 0xFFFF, &ul)) {
            us = (USHORT)ul;
            memcpy(pField, &us, sizeof(us));
        }
        break;
    case AV_ULONG:
        if (ParseAreaNumber(pal->pValue, pal->cchWord, 0xFFFFFFFFu, &ul))
            memcpy(pField, &ul, sizeof(ul));
        break;
    case AV_TEXT:
        StoreAreaString((PSZ *)pField, pal->pValue, pal->cchValue);
        break;
    case AV_WORD:
        StoreAreaString((PSZ *)pField, pal->pValue, pal->cchWord);
        break;
    case AV_ADDRESS:
        pAt = (const CHAR *)memchr(pal->pValue, CFG_ADDRDOMAIN, pal->cchWord);
        StoreAreaString((PSZ *)pField, pal->pValue,
                        pAt ? (ULONG)(pAt - pal->pValue) : pal->cchWord);
        break;
    case AV_AREAEND:
        break;
    }
}

static VOID FreeAreaStrings(PAREADEF pArea)
{
    free(pArea->Path);
    free(pArea->Address);
    free(pArea->ForceTo);
    free(pArea->Name);
    free(pArea->Description);
    free(pArea->Origin);
    memset(pArea, 0, sizeof(*pArea));
}

/* AREAEND. An area without NAME has no message base files and no list entry: it is
 * dropped and its entry is filled again by the next block. */
static VOID CloseArea(PAREADEF pa, PULONG cAreas)
{
    PAREADEF pArea = &pa[*cAreas];

    if (pArea->Name == NULL) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Area %lu ohne NAME ignoriert\n", *cAreas + 1);
        FreeAreaStrings(pArea);
        return;
    }
    (*cAreas)++;
}

/* A line without a value changes nothing: there is no value to store. */
static VOID ParseAreaLine(const CHAR *pLine, ULONG cch, PAREADEF pa, PULONG cAreas)
{
    AREALINE           al;
    const AREAKEYWORD *pkw;

    if (!SplitAreaLine(pLine, cch, &al))
        return;
    pkw = FindAreaKeyword(&al);
    if (pkw == NULL)
        return;
    if (pkw->type == AV_AREAEND)
        CloseArea(pa, cAreas);
    else if (al.cchWord > 0)
        StoreAreaValue(&pa[*cAreas], pkw, &al);
}

VOID ParseAreaNames(const CHAR *pBuf, ULONG cbBuf, PAREADEF pa, PULONG cAreas)
{
    ULONG ulPos = 0;
    ULONG ulStart;
    const CHAR *pEnd = (const CHAR *)memchr(pBuf, '\0', cbBuf);

    /* The definitions are text: a zero byte is where the text ends. */
    if (pEnd != NULL)
        cbBuf = (ULONG)(pEnd - pBuf);
    while (ulPos < cbBuf && *cAreas < CFG_MAXAREAS) {
        while (ulPos < cbBuf && IsLineEnd(pBuf[ulPos]))
            ulPos++;
        ulStart = ulPos;
        while (ulPos < cbBuf && !IsLineEnd(pBuf[ulPos]))
            ulPos++;
        if (ulPos > ulStart)
            ParseAreaLine(pBuf + ulStart,
                          ulPos - ulStart > CFG_CCHMAXLINE ? CFG_CCHMAXLINE : ulPos - ulStart,
                          pa, cAreas);
    }
    /* An unfinished block after the last AREAEND is no area; leave its entry as zero as
     * the caller gave it. */
    if (*cAreas < CFG_MAXAREAS)
        FreeAreaStrings(&pa[*cAreas]);
}

ULONG ReadAreaNames(HFILE hf, PAREADEF pa, PULONG cAreas)
{
    FILESTATUS3 fs;
    PVOID       pBuf = NULL;
    ULONG       cbRead = 0;
    APIRET      rc;

    memset(&fs, 0, sizeof(fs));
    rc = DosQueryFileInfo(hf, FIL_STANDARD, &fs, sizeof(fs));
    if (rc != NO_ERROR) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("DosQueryFileInfo rc=%lu\n", rc);
        return 0;
    }
    /* Without a buffer the file counts as empty; GetMem has said why. */
    if (GetMem(&pBuf, fs.cbFile + 1) != NO_ERROR)
        return 0;
    rc = DosRead(hf, pBuf, fs.cbFile, &cbRead);
    if (rc != NO_ERROR) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("DosRead rc=%lu\n", rc);
        cbRead = 0;
    }
    ((PCHAR)pBuf)[cbRead] = '\0';
    ParseAreaNames((const CHAR *)pBuf, cbRead, pa, cAreas);
    FreeMem(pBuf);
    printf(TRACE_PREFIX, __func__, __LINE__);
    printf("%lu Areas\n", *cAreas);
    return 0;
}

VOID FreeAreaNames(PAREADEF pa, ULONG cAreas)
{
    ULONG i;

    for (i = 0; i < cAreas; i++)
        FreeAreaStrings(&pa[i]);
}
