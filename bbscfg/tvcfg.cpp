/* The BBS's facts about itself: operator name and default Origin from the BBS's own
 * fixed-layout configuration file, the system's addresses from System\Addresses.
 *
 * Read once at start-up; both files belong to the BBS and are only read, deny-none. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pm/os2.h"
#include "diag/printf.h"
#include "diag/err.h"
#include "app/globals.h"
#include "app/syspath.h"
#include "bbscfg/tvcfg.h"

/* Room for SystemPath and the longer of the two file names behind it. */
#define TVCFG_CCHFILE (CCHMAXPATH_SYSTEM + 32)

static VOID MakeCfgFileName(PCHAR szFile, PCSZ pszName)
{
    CHAR szSystem[CCHMAXPATH_SYSTEM];

    QuerySystemPath(szSystem, sizeof szSystem);
    snprintf(szFile, TVCFG_CCHFILE, "%s%s", szSystem, pszName);
}

static APIRET OpenCfgFile(PCSZ pszFile, PHFILE phf)
{
    ULONG ulAction = 0;

    return DosOpen(pszFile, phf, &ulAction, 0, FILE_NORMAL,
                   OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW,
                   OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY, NULL);
}

/* The BBS pads the two texts with zeros, but a field filled to its last byte carries no
 * terminator: the string must still end inside the field, so its last byte is given up. */
static APIRET ReadCfgField(HFILE hf, PCSZ pszFile, ULONG ulOffset, PCHAR pField, ULONG cbField)
{
    ULONG  ulPos = 0;
    ULONG  cbRead = 0;
    APIRET rc;

    rc = DosSetFilePtr(hf, (LONG)ulOffset, FILE_BEGIN, &ulPos);
    if (rc != NO_ERROR) {
        ErrMsg(rc, "ERROR: SetFilePtr file %s, rc=%lu\n", pszFile, rc);
        return rc;
    }
    /* A short file leaves the rest of the field as it was. */
    rc = DosRead(hf, pField, cbField, &cbRead);
    pField[cbField - 1] = '\0';
    if (rc != NO_ERROR) {
        ErrMsg(rc, "ERROR: Read file %s, rc=%lu\n", pszFile, rc);
        return rc;
    }
    return NO_ERROR;
}

/* The origin is read before the name, as the BBS lays them out. */
static BOOL ReadBbsConfiguration(PTVCFG ptvcfg)
{
    CHAR   szFile[TVCFG_CCHFILE];
    HFILE  hf = NULLHANDLE;
    APIRET rc;

    MakeCfgFileName(szFile, TVCFG_FILE);
    rc = OpenCfgFile(szFile, &hf);
    if (rc != NO_ERROR) {
        ErrMsg(rc, "ERROR: Open file %s, rc= %lu\n", szFile, rc);
        return FALSE;
    }
    rc = ReadCfgField(hf, szFile, TVCFG_ORIGIN_OFFSET, ptvcfg->origin, TVCFG_CCHORIGIN);
    if (rc == NO_ERROR)
        rc = ReadCfgField(hf, szFile, TVCFG_NAME_OFFSET, ptvcfg->name, TVCFG_CCHNAME);
    DosClose(hf);
    return rc == NO_ERROR;
}

/* The whole address file into a committed buffer with a terminating zero behind the
 * data; *pcbBuf receives the bytes read. An empty file is an error: a BBS without an
 * address cannot write a single message. */
static PCHAR LoadAddressFile(PCSZ pszFile, HFILE hf, PULONG pcbBuf)
{
    ULONG  cbFile = 0;
    ULONG  ulPos = 0;
    ULONG  cbRead = 0;
    PVOID  pBuf = NULL;
    APIRET rc;

    rc = DosSetFilePtr(hf, 0, FILE_END, &cbFile);
    if (rc == NO_ERROR)
        rc = DosSetFilePtr(hf, 0, FILE_BEGIN, &ulPos);
    if (rc != NO_ERROR || cbFile == 0) {
        ErrMsg(rc, "ERROR: SetFilePtr file %s, rc=%lu\n", pszFile, rc);
        return NULL;
    }
    rc = DosAllocMem(&pBuf, cbFile + 1, PAG_COMMIT | PAG_WRITE);
    if (rc != NO_ERROR) {
        ErrMsg(rc, "ERROR: AllocMem ,rc=%lu\n", rc);
        return NULL;
    }
    rc = DosRead(hf, pBuf, cbFile, &cbRead);
    if (rc != NO_ERROR) {
        ErrMsg(rc, "ERROR: Read file %s, rc=%lu\n", pszFile, rc);
        DosFreeMem(pBuf);
        return NULL;
    }
    ((PCHAR)pBuf)[cbRead] = '\0';
    *pcbBuf = cbRead;
    return (PCHAR)pBuf;
}

static BOOL ReadAddresses(PTVCFG ptvcfg)
{
    CHAR   szFile[TVCFG_CCHFILE];
    HFILE  hf = NULLHANDLE;
    PCHAR  pBuf;
    ULONG  cbBuf = 0;
    APIRET rc;

    MakeCfgFileName(szFile, TVCFG_AKAFILE);
    rc = OpenCfgFile(szFile, &hf);
    if (rc != NO_ERROR) {
        ErrMsg(rc, "ERROR: Open file %s, rc=%lu\n", szFile, rc);
        return FALSE;
    }
    pBuf = LoadAddressFile(szFile, hf, &cbBuf);
    DosClose(hf);
    if (pBuf == NULL)
        return FALSE;
    ScanAddresses(ptvcfg, pBuf, cbBuf);
    DosFreeMem(pBuf);
    return TRUE;
}

PTVCFG ReadTavraCfg(PTVCFG ptvcfg)
{
    if (ptvcfg == NULL)
        return NULL;
    if (!ReadBbsConfiguration(ptvcfg))
        return NULL;
    if (!ReadAddresses(ptvcfg))
        return NULL;
    printf(TRACE_PREFIX, __func__, __LINE__);
    printf("%s, %u AKAs\n", ptvcfg->name, (unsigned)ptvcfg->akacount);
    return ptvcfg;
}

static BOOL IsAkaSpace(CHAR c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/* A domain is cut off (1:11/22.0@othernet is 1:11/22.0); a token that starts with the
 * at sign has nothing in front of it to keep and is stored as it stands. */
static BOOL StoreAka(PTVCFG ptvcfg, const CHAR *pToken, ULONG cchToken)
{
    ULONG cchAka = cchToken;
    PSZ   pszAka;
    const CHAR *pAt = (const CHAR *)memchr(pToken, TVCFG_AKADOMAIN, cchToken);

    if (pAt != NULL && pAt != pToken)
        cchAka = (ULONG)(pAt - pToken);
    pszAka = (PSZ)malloc(cchAka + 1);
    if (pszAka == NULL) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("malloc failed, AKA %lu dropped\n", (ULONG)ptvcfg->akacount);
        return FALSE;
    }
    memcpy(pszAka, pToken, cchAka);
    pszAka[cchAka] = '\0';
    ptvcfg->aka[ptvcfg->akacount++] = pszAka;
    return TRUE;
}

ULONG ScanAddresses(PTVCFG ptvcfg, const CHAR *pBuf, ULONG cbBuf)
{
    ULONG ulPos = 0;
    ULONG ulStart;
    ULONG cAdded = 0;
    const CHAR *pEnd = (const CHAR *)memchr(pBuf, '\0', cbBuf);

    /* The address file is text: a zero byte is where its text ends. */
    if (pEnd != NULL)
        cbBuf = (ULONG)(pEnd - pBuf);
    while (ulPos < cbBuf && ptvcfg->akacount < TVCFG_MAXAKA) {
        while (ulPos < cbBuf && IsAkaSpace(pBuf[ulPos]))
            ulPos++;
        if (ulPos >= cbBuf)
            break;
        ulStart = ulPos;
        while (ulPos < cbBuf && !IsAkaSpace(pBuf[ulPos]))
            ulPos++;
        if (!StoreAka(ptvcfg, pBuf + ulStart, ulPos - ulStart))
            break;
        cAdded++;
    }
    return cAdded;
}

VOID ClearTavraCfg(PTVCFG ptvcfg)
{
    ULONG i;

    for (i = 0; i < TVCFG_MAXAKA; i++)
        free(ptvcfg->aka[i]);
    memset(ptvcfg, 0, sizeof(*ptvcfg));
}
