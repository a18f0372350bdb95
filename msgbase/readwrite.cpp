/* Paths, area statistics, the last-read pointer, reading texts and whole record files,
 * and the file helpers every operation on the message base shares. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "diag/err.h"
#include "msgbase/crc.h"
#include "msgbase/crlf.h"
#include "msgbase/readwrite.h"
#include "resources/ids.h"

/* ---- the shared file helpers -------------------------------------------------------- */

/* Open modes of the sharing contract with the BBS: everything deny-none. */
#define MODE_RO_PLAIN       (OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY)
#define MODE_RW_PLAIN       (OPEN_SHARE_DENYNONE | OPEN_ACCESS_READWRITE)
#define MODE_RO_PROTECTED   (OPEN_FLAGS_PROTECTED_HANDLE | OPEN_FLAGS_FAIL_ON_ERROR | \
                             OPEN_FLAGS_SEQUENTIAL | MODE_RO_PLAIN)
#define MODE_RW_PROTECTED   (OPEN_FLAGS_PROTECTED_HANDLE | OPEN_FLAGS_FAIL_ON_ERROR | \
                             OPEN_FLAGS_SEQUENTIAL | MODE_RW_PLAIN)
#define MODE_RO_NOCACHE     (MODE_RO_PROTECTED | OPEN_FLAGS_NO_CACHE)
#define MODE_RW_NOCACHE     (MODE_RW_PROTECTED | OPEN_FLAGS_NO_CACHE)

#define ACTION_OPEN_ONLY      (OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW)
#define ACTION_OPEN_OR_CREATE (OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW)

/* One open message base file: its handle, lock id, the action of its open and its name
 * for the reports. */
typedef struct _MSGFILE {
    HFILE hf;
    FHLOCK fhl;
    ULONG ulAction;
    CHAR szName[MSG_CCHFILE];
} MSGFILE, *PMSGFILE;

static APIRET OpenMsgFileSized(PMSGFILE pmf, PSZ szStem, PCSZ szExt, ULONG cbFile,
                               ULONG fsAction, ULONG fsMode)
{
    memset(pmf, 0, sizeof *pmf);
    if (snprintf(pmf->szName, sizeof pmf->szName, "%s%s", szStem, szExt)
        >= (int)sizeof pmf->szName)
        return ERROR_FILENAME_EXCED_RANGE;
    APIRET rc = DosProtectOpen(pmf->szName, &pmf->hf, &pmf->ulAction, cbFile, FILE_NORMAL,
                               fsAction, fsMode, NULL, &pmf->fhl);
    if (rc == NO_ERROR && pmf->hf == NULLHANDLE)
        rc = ERROR_INVALID_HANDLE;
    if (rc != NO_ERROR)
        pmf->hf = NULLHANDLE;
    return rc;
}

/* Files that are appended to are created empty: a file created with a size would hand its
 * first region to its creator while another writer already sees that region as taken. */
static APIRET OpenMsgFile(PMSGFILE pmf, PSZ szStem, PCSZ szExt, ULONG fsAction, ULONG fsMode)
{
    return OpenMsgFileSized(pmf, szStem, szExt, 0, fsAction, fsMode);
}

static VOID CloseMsgFile(PMSGFILE pmf)
{
    if (pmf->hf != NULLHANDLE)
        DosProtectClose(pmf->hf, pmf->fhl);
    pmf->hf = NULLHANDLE;
}

/* Positions to ulPos from the start and verifies the position reached. */
static APIRET SeekMsgFile(PMSGFILE pmf, ULONG ulPos)
{
    ULONG ulNew = 0;
    APIRET rc = DosProtectSetFilePtr(pmf->hf, (LONG)ulPos, FILE_BEGIN, &ulNew, pmf->fhl);
    if (rc == NO_ERROR && ulNew != ulPos)
        rc = ERROR_SEEK;
    return rc;
}

static APIRET SeekMsgFileEnd(PMSGFILE pmf, PULONG pulEnd)
{
    *pulEnd = 0;
    return DosProtectSetFilePtr(pmf->hf, 0, FILE_END, pulEnd, pmf->fhl);
}

static APIRET LockMsgFile(PMSGFILE pmf, ULONG ulPos, ULONG cb)
{
    FILELOCK flUnlock = {0, 0};
    FILELOCK flLock = {(LONG)ulPos, (LONG)cb};
    return DosProtectSetFileLocks(pmf->hf, &flUnlock, &flLock, MSG_LOCK_TIMEOUT,
                                  LOCK_EXCLUSIVE, pmf->fhl);
}

/* Reads exactly cb bytes; a short read is an error of its own. */
static APIRET ReadMsgFile(PMSGFILE pmf, PVOID pv, ULONG cb)
{
    ULONG cbRead = 0;
    APIRET rc = DosProtectRead(pmf->hf, pv, cb, &cbRead, pmf->fhl);
    if (rc == NO_ERROR && cbRead != cb)
        rc = ERROR_HANDLE_EOF;
    return rc;
}

/* Writes exactly cb bytes; a short write is never taken for success. */
static APIRET WriteMsgFile(PMSGFILE pmf, const VOID *pv, ULONG cb)
{
    ULONG cbWritten = 0;
    if (cb == 0)
        return NO_ERROR;
    APIRET rc = DosProtectWrite(pmf->hf, pv, cb, &cbWritten, pmf->fhl);
    if (rc == NO_ERROR && cbWritten != cb)
        rc = ERROR_WRITE_FAULT;
    return rc;
}

/* The place of a record-sized append: the end rounded down to a whole record, so that the
 * torn record of a writer that died part-way is overwritten instead of shifting every
 * record after it. Texts (cbRecord 0) go to the exact end. */
static ULONG AppendPlace(ULONG ulEnd, ULONG cbRecord)
{
    return cbRecord ? ulEnd - ulEnd % cbRecord : ulEnd;
}

static APIRET LockAppendRegion(PMSGFILE pmf, ULONG cbRecord, ULONG cb, PULONG pulPlace,
                        PBOOL pfLockFailed)
{
    ULONG ulEnd = 0;
    ULONG ulPlace;
    ULONG i;
    APIRET rc;

    *pfLockFailed = FALSE;
    rc = SeekMsgFileEnd(pmf, &ulEnd);
    if (rc != NO_ERROR)
        return rc;
    ulPlace = AppendPlace(ulEnd, cbRecord);
    for (i = 0; i < MSG_APPEND_RETRIES; i++) {
        FILELOCK flLock = {(LONG)ulPlace, (LONG)cb};
        rc = DosProtectSetFileLocks(pmf->hf, NULL, &flLock, MSG_LOCK_TIMEOUT,
                                    LOCK_EXCLUSIVE, pmf->fhl);
        if (rc != NO_ERROR) {
            *pfLockFailed = TRUE;
            return rc;
        }
        /* The end seen before the lock may be stale: another writer may have taken and
         * filled the region while we waited for it. */
        rc = SeekMsgFileEnd(pmf, &ulEnd);
        if (rc != NO_ERROR)
            return rc;
        if (AppendPlace(ulEnd, cbRecord) == ulPlace) {
            *pulPlace = ulPlace;
            return NO_ERROR;
        }
        DosProtectSetFileLocks(pmf->hf, &flLock, NULL, 0, LOCK_EXCLUSIVE, pmf->fhl);
        ulPlace = AppendPlace(ulEnd, cbRecord);
    }
    *pfLockFailed = TRUE;
    return ERROR_LOCK_VIOLATION;
}

/* ---- paths -------------------------------------------------------------------------- */

PSZ MakeFullPath(char *sz, PSZ path, PSZ file)
{
    size_t cch;

    if (sz == NULL)
        return NULL;
    if (path != NULL)
        cch = (size_t)snprintf(sz, MSG_CCHMAXPATH, "%s", path);
    else
        cch = (size_t)snprintf(sz, MSG_CCHMAXPATH, "%s%s", SystemPath, MSG_DEFAULT_DIR);
    if (cch > 0 && cch < MSG_CCHMAXPATH && sz[cch - 1] != '\\')
        cch += (size_t)snprintf(sz + cch, MSG_CCHMAXPATH - cch, "\\");
    if (cch < MSG_CCHMAXPATH)
        cch += (size_t)snprintf(sz + cch, MSG_CCHMAXPATH - cch, "%s", file ? file : "");
    if (cch >= MSG_CCHMAXPATH) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Pfad zu lang: %s\n", path ? path : SystemPath);
        sz[0] = '\0';
        return NULL;
    }
    return sz;
}

/* ---- area statistics and the last-read pointer ------------------------------------- */

/* The last-read record number, 0 when the file is new, short or unreadable. FALSE when a
 * call on the file returned an error code. */
static BOOL ReadLastRead(PSZ szStem, PULONG lmr)
{
    MSGFILE mf;
    ULONG ulValue = 0;
    ULONG cbRead = 0;
    APIRET rc = OpenMsgFileSized(&mf, szStem, MSG_EXT_LMR, LMR_SIZE, ACTION_OPEN_OR_CREATE,
                                 MODE_RO_PROTECTED);

    if (rc == NO_ERROR && mf.ulAction == FILE_EXISTED) {
        rc = SeekMsgFile(&mf, LMR_OFFSET);
        if (rc == NO_ERROR)
            rc = DosProtectRead(mf.hf, &ulValue, sizeof ulValue, &cbRead, mf.fhl);
        if (rc == NO_ERROR && cbRead == sizeof ulValue)
            *lmr = ulValue;
    } else if (rc != NO_ERROR && rc != ERROR_FILE_NOT_FOUND) {
        ErrMsg(rc, "ERROR: Open file %s, rc=%lu\n", mf.szName, rc);
    }
    CloseMsgFile(&mf);
    return rc == NO_ERROR;
}

static BOOL CountHeaders(PSZ szStem, PULONG max)
{
    MSGFILE mf;
    ULONG ulEnd = 0;
    APIRET rc = OpenMsgFile(&mf, szStem, MSG_EXT_DATA, ACTION_OPEN_OR_CREATE, MODE_RO_PROTECTED);

    if (rc == NO_ERROR && mf.ulAction == FILE_EXISTED) {
        rc = SeekMsgFileEnd(&mf, &ulEnd);
        if (rc != NO_ERROR)
            ErrMsg(rc, "ERROR: SetFilePtr file %s, rc=%lu\n", mf.szName, rc);
        else
            *max = ulEnd / XMSG_SIZE;
    } else if (rc != NO_ERROR && rc != ERROR_FILE_NOT_FOUND) {
        ErrMsg(rc, "ERROR: Open file %s, rc=%lu\n", mf.szName, rc);
    }
    CloseMsgFile(&mf);
    return rc == NO_ERROR;
}

BOOL GetAreaStat(PSZ path, PSZ name, PULONG max, PULONG lmr)
{
    CHAR szStem[MSG_CCHMAXPATH];
    BOOL fOk;

    *lmr = 0;
    *max = 0;
    if (MakeFullPath(szStem, path, name) == NULL)
        return FALSE;
    if (!ReadLastRead(szStem, lmr))
        return FALSE;
    fOk = CountHeaders(szStem, max);
    if (*lmr > *max)
        *lmr = *max;
    return fOk;
}

ULONG SetLastReadPointer(PUSERRECORD pRec, ULONG lmr)
{
    CHAR szStem[MSG_CCHMAXPATH];
    MSGFILE mf;
    APIRET rc;

    if (pRec == NULL || MakeFullPath(szStem, pRec->areadef.Path, pRec->areadef.Name) == NULL)
        return 1;
    rc = OpenMsgFileSized(&mf, szStem, MSG_EXT_LMR, LMR_SIZE, ACTION_OPEN_OR_CREATE,
                          MODE_RW_PROTECTED);
    if (rc != NO_ERROR) {
        ErrMsg(rc, "ERROR: Open file %s, rc=%lu\n", mf.szName, rc);
        return 1;
    }
    rc = SeekMsgFile(&mf, LMR_OFFSET);
    if (rc != NO_ERROR) {
        ErrMsg(rc, "ERROR: SetFilePtr file %s, rc=%lu\n", mf.szName, rc);
    } else if ((rc = LockMsgFile(&mf, LMR_OFFSET, sizeof lmr)) != NO_ERROR) {
        ErrMsg(rc, "ERROR: Lock file %s, rc=%lu\n", mf.szName, rc);
    } else if ((rc = WriteMsgFile(&mf, &lmr, sizeof lmr)) != NO_ERROR) {
        ErrMsg(rc, "ERROR: Write file %s, rc=%lu\n", mf.szName, rc);
    }
    CloseMsgFile(&mf);
    return 1;
}

/* ---- reading a text ----------------------------------------------------------------- */

VOID FreeMessageText(PBYTE pBuf)
{
    if (pBuf != NULL)
        DosFreeMem(pBuf);
}

/* How many of the cbWanted bytes at ulStart the text file holds. A header may say
 * anything, so the buffer is sized by what can really be read, never by the header. */
static ULONG ReadableLength(PMSGFILE pmf, ULONG ulStart, ULONG cbWanted)
{
    ULONG ulEnd = 0;
    ULONG cbThere;

    if (SeekMsgFileEnd(pmf, &ulEnd) != NO_ERROR)
        return cbWanted;
    cbThere = ulEnd > ulStart ? ulEnd - ulStart : 0;
    if (cbThere < cbWanted) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Text hinter Dateiende! start=%lu, laenge=%lu, dateiende=%lu\n",
               ulStart, cbWanted, ulEnd);
        return cbThere;
    }
    return cbWanted;
}

PBYTE ReadMessageText(PUSERRECORD pArea, PMSGRECORD pMsg, PBYTE pBuf)
{
    CHAR szStem[MSG_CCHMAXPATH];
    MSGFILE mf;
    PVOID pv = NULL;
    ULONG ulStart, cbLength, cbRead = 0, ulPos = 0;
    APIRET rc;

    if (pArea == NULL || pMsg == NULL)
        return NULL;
    FreeMessageText(pBuf);
    cbLength = pMsg->xmsg.length;
    ulStart = (ULONG)pMsg->xmsg.start;
    if (cbLength == 0)
        return NULL;
    if (MakeFullPath(szStem, pArea->areadef.Path, pArea->areadef.Name) == NULL)
        return NULL;

    rc = OpenMsgFile(&mf, szStem, MSG_EXT_TEXT, ACTION_OPEN_ONLY, MODE_RO_PLAIN);
    if (rc != NO_ERROR) {
        if (rc != ERROR_FILE_NOT_FOUND)
            ErrMsg(rc, "ERROR: Open file %s, rc=%lu\n", mf.szName, rc);
        return NULL;
    }
    cbLength = ReadableLength(&mf, ulStart, cbLength);
    rc = DosAllocMem(&pv, cbLength + MSG_TEXT_SPARE, PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (rc != NO_ERROR) {
        ErrMsg(rc, "ERROR: AllocMem ,rc=%lu\n", rc);
        pv = NULL;
    } else {
        rc = DosProtectSetFilePtr(mf.hf, pMsg->xmsg.start, FILE_BEGIN, &ulPos, mf.fhl);
        if (rc != NO_ERROR || ulPos != ulStart) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("SetFilePtr=%lu, erwartet=%lu\n", ulPos, ulStart);
        } else {
            rc = DosProtectRead(mf.hf, pv, cbLength, &cbRead, mf.fhl);
            if (cbRead < pMsg->xmsg.length) {
                printf(TRACE_PREFIX, __func__, __LINE__);
                printf("Gelesen=%lu, erwartet=%lu\n", cbRead, pMsg->xmsg.length);
            }
        }
    }
    CloseMsgFile(&mf);
    if (rc != NO_ERROR) {
        if (pv != NULL)
            DosFreeMem(pv);
        return NULL;
    }
    CR2LF((PCHAR)pv);
    return (PBYTE)pv;
}

/* ---- reading the record files whole ------------------------------------------------- */

/* One file whole into a fresh block; *pcb is its size. */
static APIRET ReadWholeFile(PSZ szStem, PCSZ szExt, PVOID *ppv, PULONG pcb)
{
    MSGFILE mf;
    ULONG ulEnd = 0;
    APIRET rc = OpenMsgFile(&mf, szStem, szExt, ACTION_OPEN_ONLY, MODE_RO_PROTECTED);

    *ppv = NULL;
    *pcb = 0;
    if (rc != NO_ERROR)
        return rc;
    rc = SeekMsgFileEnd(&mf, &ulEnd);
    if (rc == NO_ERROR && ulEnd > 0) {
        rc = DosAllocMem(ppv, ulEnd, PAG_COMMIT | PAG_READ | PAG_WRITE);
        if (rc == NO_ERROR)
            rc = SeekMsgFile(&mf, 0);
        if (rc == NO_ERROR)
            rc = DosProtectRead(mf.hf, *ppv, ulEnd, pcb, mf.fhl);
    }
    CloseMsgFile(&mf);
    if (rc != NO_ERROR && *ppv != NULL) {
        DosFreeMem(*ppv);
        *ppv = NULL;
        *pcb = 0;
    }
    return rc;
}

ULONG ReadAreaRecords(PSZ szStem, PXMSG *ppData, PXIDX *ppIdx)
{
    PVOID pvData = NULL, pvIdx = NULL;
    ULONG cbData = 0, cbIdx = 0;
    ULONG cMessages;

    *ppData = NULL;
    *ppIdx = NULL;
    if (szStem == NULL || *szStem == '\0')
        return 0;
    if (ReadWholeFile(szStem, MSG_EXT_INDEX, &pvIdx, &cbIdx) == NO_ERROR)
        ReadWholeFile(szStem, MSG_EXT_DATA, &pvData, &cbData);
    /* A header whose index record is missing or torn (its writer died, or is still at
     * work) gives no entry: the entry would carry an identity the file does not have. */
    cMessages = cbData / XMSG_SIZE;
    if (cbIdx / XIDX_SIZE < cMessages)
        cMessages = cbIdx / XIDX_SIZE;
    if (cMessages == 0) {
        if (pvData != NULL)
            DosFreeMem(pvData);
        if (pvIdx != NULL)
            DosFreeMem(pvIdx);
        return 0;
    }
    *ppData = (PXMSG)pvData;
    *ppIdx = (PXIDX)pvIdx;
    return cMessages;
}

/* ---- building a new message --------------------------------------------------------- */

#define KLUDGE              "\x01"
#define MSGID_MARKER        KLUDGE "MSGID: "
#define CCH_MSGID_MARKER    8
#define TEAR_SEARCH         "\r--- "
#define TEAR_SEARCH_BARE    "\r---\r"
#define ORIGIN_SEARCH       "\r * Origin:"

/* Adds a line to a kludge block or trailer of MSG_CCHBLOCK bytes. A line that does not
 * fit whole is cut at the limit and keeps a carriage return as its last byte, so that
 * nothing after the block runs into it. */
static VOID AddToBlock(PSZ pszBlock, PCSZ pszLine)
{
    size_t cch = strlen(pszBlock);
    size_t cchRoom = MSG_CCHBLOCK - 1 - cch;
    size_t cchLine = strlen(pszLine);

    if (cchRoom == 0 || cchLine == 0)
        return;
    if (cchLine <= cchRoom) {
        memcpy(pszBlock + cch, pszLine, cchLine + 1);
        return;
    }
    memcpy(pszBlock + cch, pszLine, cchRoom);
    pszBlock[MSG_CCHBLOCK - 2] = CHAR_CR;
    pszBlock[MSG_CCHBLOCK - 1] = '\0';
    printf(TRACE_PREFIX, __func__, __LINE__);
    printf("Zeile gekuerzt auf %lu Zeichen\n", (ULONG)(MSG_CCHBLOCK - 1));
}

/* Copies a text of at most cchField - 1 characters into a header field, zero-padded. */
static VOID SetHeaderText(PCHAR pchField, size_t cchField, PCSZ psz)
{
    memset(pchField, 0, cchField);
    if (psz != NULL)
        strncpy(pchField, psz, cchField - 1);
}

/* A header text field as a terminated string: the field may be filled to its last byte. */
static VOID GetHeaderText(PSZ pszOut, const CHAR *pchField, size_t cchField)
{
    memcpy(pszOut, pchField, cchField);
    pszOut[cchField] = '\0';
}

static VOID MakeVersion(PSZ pszVersion)
{
    /* Digits rather than a floating-point format: a decimal comma of the user's locale
     * must not get into the program identification. */
    snprintf(pszVersion, MSG_CCHVERSION, "%s%s%s%u.%02u%c", MSG_PRODUCT, MSG_PRODUCT_EDITION,
             MSG_VERSION_TAG, (unsigned)MSG_VERSION_MAJOR, (unsigned)MSG_VERSION_MINOR, '/');
}

/* An address of the four-part form into its numbers (zone, net, node, point); parts that
 * do not scan stay 0. The header's fields are misaligned: they are assigned by value. */
#define ADDR_PARTS 4

static VOID ParseAddress(PCSZ pszAddr, USHORT ausAddr[ADDR_PARTS])
{
    unsigned short zone = 0, net = 0, node = 0, point = 0;

    if (pszAddr != NULL)
        sscanf(pszAddr, "%hu:%hu/%hu.%hu", &zone, &net, &node, &point);
    ausAddr[0] = zone;
    ausAddr[1] = net;
    ausAddr[2] = node;
    ausAddr[3] = point;
}

static VOID CopyAddress(PSZ pszOut, PCSZ pszAddr)
{
    snprintf(pszOut, MSG_CCHADDR, "%s", pszAddr ? pszAddr : "");
}

static PCSZ AreaOrigin(PAREADEF pad)
{
    static CHAR szOrigin[TVCFG_CCHORIGIN + 1];

    if (pad->Origin != NULL)
        return pad->Origin;
    /* tvcfg's origin is copied from the BBS's file as stored; read it within its field. */
    GetHeaderText(szOrigin, tvcfg.origin, TVCFG_CCHORIGIN);
    return szOrigin;
}

/* Cuts the body at an old tear line and builds the trailer, with the Origin line the user
 * wrote or the area's. */
static VOID MakeTrailer(PNEWMSG pNew, PAREADEF pad, PCSZ pszFromAddr, PCSZ pszVersion)
{
    CHAR szLine[MSG_CCHBLOCK];
    PSZ pszOrigin = strstr(pNew->pszBody, ORIGIN_SEARCH);
    PSZ psz;

    if ((psz = strstr(pNew->pszBody, TEAR_SEARCH)) != NULL)
        *psz = '\0';
    if ((psz = strstr(pNew->pszBody, TEAR_SEARCH_BARE)) != NULL)
        *psz = '\0';

    snprintf(szLine, sizeof szLine, "\r--- %s", pszVersion);
    AddToBlock(pNew->szTrailer, szLine);
    if (pad->Flags & AREAF_NOORIGIN) {
        AddToBlock(pNew->szTrailer, "\r");
    } else if (pszOrigin != NULL) {
        /* The user's Origin line runs to the next cut behind it, which ended the string. */
        AddToBlock(pNew->szTrailer, pszOrigin);
        AddToBlock(pNew->szTrailer, "\r");
        *pszOrigin = '\0';
    } else {
        snprintf(szLine, sizeof szLine, "\r * Origin: %s (%s)\r", AreaOrigin(pad), pszFromAddr);
        AddToBlock(pNew->szTrailer, szLine);
    }
}

/* The REPLY kludge from the MSGID of the answered text, searched in its first bytes. */
static VOID AddReplyLine(PNEWMSG pNew, PBYTE pBuf)
{
    CHAR szScan[MSG_CCHREPLYSCAN];
    CHAR szLine[MSG_CCHBLOCK];
    PSZ pszValue;

    snprintf(szScan, sizeof szScan, "%s", (PCSZ)pBuf);
    pszValue = MakeReplyStr(szScan);
    if (pszValue != NULL && *pszValue != '\0') {
        snprintf(szLine, sizeof szLine, KLUDGE "REPLY: %s\r", pszValue);
        AddToBlock(pNew->szKludges, szLine);
    }
}

BOOL BuildMessage(PMSGRECORD pMsg, PMSGFIELDS pf, PBYTE pBuf, PNEWMSG pNew)
{
    static CHAR szEmpty[1];
    CHAR szFromAddr[MSG_CCHADDR], szToAddr[MSG_CCHADDR];
    CHAR szVersion[MSG_CCHVERSION];
    CHAR szLine[MSG_CCHBLOCK];
    USHORT ausAddr[ADDR_PARTS];
    PAREADEF pad = &pMsg->pArea->areadef;
    XMSG *px = &pNew->xmsg;

    memset(pNew, 0, sizeof *pNew);
    pNew->pszBody = szEmpty;
    if (pf->pszBody != NULL && pf->pszBody[0] != '\0') {
        size_t cb = strlen(pf->pszBody) + 1;
        pNew->pszWork = (PSZ)malloc(cb);
        if (pNew->pszWork == NULL) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("Kein Speicher fuer %lu Bytes Text\n", (ULONG)cb);
            return FALSE;
        }
        memcpy(pNew->pszWork, pf->pszBody, cb);
        LF2CR(pNew->pszWork);
        pNew->pszBody = pNew->pszWork;
    }
    MakeVersion(szVersion);

    SetHeaderText(px->from, XMSG_CCHFROM, pf->pszFrom);
    SetHeaderText(px->to, XMSG_CCHTO, pf->pszTo);
    SetHeaderText(px->date, XMSG_CCHDATE, pf->pszDate);
    SetHeaderText(px->subj, XMSG_CCHSUBJ, pf->pszSubj);
    px->fflags = pMsg->xmsg.fflags;
    px->xflags = pMsg->xmsg.xflags;

    CopyAddress(szFromAddr, pf->pszFromAddr);
    ParseAddress(szFromAddr, ausAddr);
    px->o_zone = ausAddr[0];
    px->o_net = ausAddr[1];
    px->o_node = ausAddr[2];
    px->o_point = ausAddr[3];
    pNew->xidx.msgidserialno = MakeMSGID();
    snprintf(szLine, sizeof szLine, KLUDGE "MSGID: %s %08x\r", szFromAddr,
             (unsigned)pNew->xidx.msgidserialno);
    AddToBlock(pNew->szKludges, szLine);

    if (pNew->pszBody[0] != '\0')
        MakeTrailer(pNew, pad, szFromAddr, szVersion);

    CopyAddress(szToAddr, pf->pszToAddr);
    ParseAddress(szToAddr, ausAddr);
    px->d_zone = ausAddr[0];
    px->d_net = ausAddr[1];
    px->d_node = ausAddr[2];
    px->d_point = ausAddr[3];
    if (pad->Flags & AREAF_NETMAIL) {
        snprintf(szLine, sizeof szLine, KLUDGE "MSGTO: %s\r", szToAddr);
        AddToBlock(pNew->szKludges, szLine);
        if (px->o_point != 0) {
            snprintf(szLine, sizeof szLine, KLUDGE "FMPT %u\r", (unsigned)px->o_point);
            AddToBlock(pNew->szKludges, szLine);
        }
        if (px->d_point != 0) {
            snprintf(szLine, sizeof szLine, KLUDGE "TOPT %u\r", (unsigned)px->d_point);
            AddToBlock(pNew->szKludges, szLine);
        }
    }

    if (pBuf != NULL) {
        pNew->xidx.replycrc = pMsg->xidx.msgidcrc;
        pNew->xidx.replyserialno = pMsg->xidx.msgidserialno;
        AddReplyLine(pNew, pBuf);
    }
    snprintf(szLine, sizeof szLine, KLUDGE "PID: %s\r", szVersion);
    AddToBlock(pNew->szKludges, szLine);

    px->timesread = 0;
    px->msgnum = 0;
    px->cost = 0;
    px->iflags = 0;
    px->oflags = 0;
    px->Extra3 = XMSG_READ;
    MakeXIDX(px, &pNew->xidx);
    px->length = (ULONG)(strlen(pNew->szKludges) + strlen(pNew->pszBody)
                         + strlen(pNew->szTrailer) + 1);
    return TRUE;
}

VOID FreeNewMessage(PNEWMSG pNew)
{
    free(pNew->pszWork);
    pNew->pszWork = NULL;
    pNew->pszBody = NULL;
}

VOID MakeXIDX(PXMSG pxmsg, PXIDX pxidx)
{
    CHAR szText[XMSG_CCHSUBJ + 1];
    CHAR szSerial[MSG_CCHSERIAL];

    GetHeaderText(szText, pxmsg->to, XMSG_CCHTO);
    pxidx->to = csum16str(szText);
    GetHeaderText(szText, pxmsg->from, XMSG_CCHFROM);
    pxidx->from = csum16str(szText);
    GetHeaderText(szText, pxmsg->subj, XMSG_CCHSUBJ);
    pxidx->subj = csum16str(szText);
    snprintf(szSerial, sizeof szSerial, "%x", (unsigned)pxidx->msgidserialno);
    pxidx->msgidcrc = crc32str(szSerial, TRUE);
}

/* The clock as hundredths of the day, and back into the serial's byte layout. */
#define HUNDREDTHS_PER_DAY  8640000u
#define SERIAL_BURST_WINDOW 6000u   /* a minute: the clock going back further is a new day */

static ULONG SerialToHundredths(ULONG ulSerial)
{
    ULONG h = ulSerial & 0xFF, m = (ulSerial >> 8) & 0xFF;
    ULONG s = (ulSerial >> 16) & 0xFF, hs = ulSerial >> 24;
    return ((h * 60 + m) * 60 + s) * 100 + hs;
}

static ULONG HundredthsToSerial(ULONG ul)
{
    ULONG hs = ul % 100, s = ul / 100 % 60, m = ul / 6000 % 60, h = ul / 360000;
    return h | m << 8 | s << 16 | hs << 24;
}

static ULONG ulLastSerial;

LONG MakeMSGID(VOID)
{
    DATETIME dt;
    ULONG ulClock, ulLast, ulNow, ulSerial;

    memset(&dt, 0, sizeof dt);
    DosGetDateTime(&dt);
    memcpy(&ulClock, &dt, sizeof ulClock);
    /* Two messages saved, copied or moved within one hundredth of a second would carry
     * the same MSGID, and the network's duplicate checks would drop one of them: a later
     * call in the same hundredth takes the next one. */
    ulLast = __atomic_load_n(&ulLastSerial, __ATOMIC_ACQUIRE);
    do {
        ulNow = SerialToHundredths(ulClock);
        if (ulLast != 0) {
            ULONG ulPrev = SerialToHundredths(ulLast);
            if (ulNow <= ulPrev && ulPrev - ulNow < SERIAL_BURST_WINDOW)
                ulNow = (ulPrev + 1) % HUNDREDTHS_PER_DAY;
        }
        ulSerial = HundredthsToSerial(ulNow);
    } while (!__atomic_compare_exchange_n(&ulLastSerial, &ulLast, ulSerial, FALSE,
                                          __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE));
    return (LONG)ulSerial;
}

PSZ MakeReplyStr(PSZ text)
{
    PSZ psz;
    PSZ pszEnd;

    if (text == NULL || (psz = strstr(text, MSGID_MARKER)) == NULL)
        return NULL;
    psz += CCH_MSGID_MARKER;
    while (*psz == ' ')
        psz++;
    if ((pszEnd = strpbrk(psz, "\r\n")) != NULL)
        *pszEnd = '\0';
    return psz;
}

/* ---- appending ---------------------------------------------------------------------- */

/* The three files of an append and the places taken in them. */
typedef struct _APPEND {
    MSGFILE mfData, mfText, mfIndex;
    ULONG ulHeader, ulText, ulIndex;
} APPEND, *PAPPEND;

static VOID CloseAppend(PAPPEND pa)
{
    CloseMsgFile(&pa->mfData);
    CloseMsgFile(&pa->mfText);
    CloseMsgFile(&pa->mfIndex);
}

/* Opens the three files and takes, under their locks and in the order header, text,
 * index, a whole header record at the end of the header file, cbText bytes at the end of
 * the text file and the index record at the place of the new header record, whatever the
 * index file's own length. A WMD_* result; *pmfFailed is the file that failed. */
static ULONG TakeAppendRegions(PAPPEND pa, PSZ szStem, ULONG fsMode, ULONG cbText,
                               PMSGFILE *pmfFailed, APIRET *prc)
{
    BOOL fLockFailed = FALSE;

    memset(pa, 0, sizeof *pa);
    *pmfFailed = &pa->mfData;
    if ((*prc = OpenMsgFile(&pa->mfData, szStem, MSG_EXT_DATA, ACTION_OPEN_OR_CREATE, fsMode)))
        return WMD_OPEN;
    *pmfFailed = &pa->mfText;
    if ((*prc = OpenMsgFile(&pa->mfText, szStem, MSG_EXT_TEXT, ACTION_OPEN_OR_CREATE, fsMode)))
        return WMD_OPEN;
    *pmfFailed = &pa->mfIndex;
    if ((*prc = OpenMsgFile(&pa->mfIndex, szStem, MSG_EXT_INDEX, ACTION_OPEN_OR_CREATE, fsMode)))
        return WMD_OPEN;

    *pmfFailed = &pa->mfData;
    *prc = LockAppendRegion(&pa->mfData, XMSG_SIZE, XMSG_SIZE, &pa->ulHeader, &fLockFailed);
    if (*prc != NO_ERROR)
        return fLockFailed ? WMD_LOCK : WMD_SEEK;
    *pmfFailed = &pa->mfText;
    *prc = LockAppendRegion(&pa->mfText, 0, cbText, &pa->ulText, &fLockFailed);
    if (*prc != NO_ERROR)
        return fLockFailed ? WMD_LOCK : WMD_SEEK;
    *pmfFailed = &pa->mfIndex;
    pa->ulIndex = pa->ulHeader / XMSG_SIZE * XIDX_SIZE;
    if ((*prc = LockMsgFile(&pa->mfIndex, pa->ulIndex, XIDX_SIZE)) != NO_ERROR)
        return WMD_LOCK;
    return WMD_OK;
}

static VOID ReportAppend(ULONG ulResult, PMSGFILE pmf, APIRET rc)
{
    switch (ulResult) {
    case WMD_OPEN:
        ErrMsg(rc, "ERROR: Open file %s, rc=%lu\n", pmf->szName, rc);
        break;
    case WMD_SEEK:
        ErrMsg(rc, "ERROR: Seek file %s, rc=%lu\n", pmf->szName, rc);
        break;
    case WMD_LOCK:
        ErrMsg(rc, "ERROR: Lock file %s, rc=%lu\n", pmf->szName, rc);
        break;
    case WMD_WRITE:
        ErrMsg(rc, "ERROR: Write file %s, rc=%lu\n", pmf->szName, rc);
        break;
    }
}

static APIRET WriteText(PMSGFILE pmf, PNEWMSG pNew)
{
    APIRET rc = SeekMsgFile(pmf, (ULONG)pNew->xmsg.start);
    if (rc == NO_ERROR)
        rc = WriteMsgFile(pmf, pNew->szKludges, (ULONG)strlen(pNew->szKludges));
    if (rc == NO_ERROR)
        rc = WriteMsgFile(pmf, pNew->pszBody, (ULONG)strlen(pNew->pszBody));
    if (rc == NO_ERROR)
        rc = WriteMsgFile(pmf, pNew->szTrailer, (ULONG)strlen(pNew->szTrailer) + 1);
    return rc;
}

ULONG AppendMessage(PSZ szStem, PNEWMSG pNew, PULONG pnum)
{
    APPEND ap;
    PMSGFILE pmfFailed = NULL;
    APIRET rc = NO_ERROR;
    ULONG cbText = (ULONG)(strlen(pNew->szKludges) + strlen(pNew->pszBody)
                           + strlen(pNew->szTrailer) + 1);
    ULONG ulResult = TakeAppendRegions(&ap, szStem, MODE_RW_PLAIN, cbText, &pmfFailed, &rc);

    if (ulResult == WMD_OK) {
        pNew->xmsg.start = (LONG)ap.ulText;
        pNew->xmsg.length = cbText;
        /* Text first, index last: a header is never without its text, and a reader that
         * takes no lock never pairs an index record with a header that is not there. A
         * text that did not get written whole is not made a message. */
        pmfFailed = &ap.mfText;
        rc = WriteText(&ap.mfText, pNew);
        if (rc == NO_ERROR) {
            pmfFailed = &ap.mfData;
            rc = SeekMsgFile(&ap.mfData, ap.ulHeader);
            if (rc == NO_ERROR)
                rc = WriteMsgFile(&ap.mfData, &pNew->xmsg, XMSG_SIZE);
        }
        if (rc == NO_ERROR) {
            pmfFailed = &ap.mfIndex;
            rc = SeekMsgFile(&ap.mfIndex, ap.ulIndex);
            if (rc == NO_ERROR)
                rc = WriteMsgFile(&ap.mfIndex, &pNew->xidx, XIDX_SIZE);
        }
        if (rc != NO_ERROR)
            ulResult = WMD_WRITE;
    }
    CloseAppend(&ap);
    ReportAppend(ulResult, pmfFailed, rc);
    if (ulResult == WMD_OK && pnum != NULL)
        *pnum = ap.ulHeader / XMSG_SIZE + 1;
    return ulResult;
}

ULONG WriteMessage(PMSGRECORD pMsg, PMSGFIELDS pf, PBYTE pBuf)
{
    CHAR szStem[MSG_CCHMAXPATH];
    NEWMSG nm;
    ULONG num = 0;
    ULONG ulResult;

    if (pMsg == NULL || pMsg->pArea == NULL || pf == NULL)
        return WMD_OPEN;
    if (MakeFullPath(szStem, pMsg->pArea->areadef.Path, pMsg->pArea->areadef.Name) == NULL)
        return WMD_OPEN;
    if (!BuildMessage(pMsg, pf, pBuf, &nm))
        return WMD_WRITE;
    ulResult = AppendMessage(szStem, &nm, &num);
    if (ulResult == WMD_OK) {
        memcpy(&pMsg->xmsg, &nm.xmsg, sizeof pMsg->xmsg);
        memcpy(&pMsg->xidx, &nm.xidx, sizeof pMsg->xidx);
        pMsg->num = num;
    }
    FreeNewMessage(&nm);
    return ulResult;
}

/* ---- checking a list entry against the file ----------------------------------------- */

static VOID ShowIdxBox(ULONG idMsg)
{
    MessageBox(HWND_DESKTOP, idMsg, MB_ERROR, FALSE);
}

BOOL CheckIDX(PSZ szPath, ULONG num, XIDX vxidx)
{
    MSGFILE mf;
    XIDX xidx;
    ULONG ulPos;
    APIRET rc;

    if (num == 0 || szPath == NULL || *szPath == '\0')
        return FALSE;
    ulPos = (num - 1) * XIDX_SIZE;
    if (OpenMsgFile(&mf, szPath, MSG_EXT_INDEX, ACTION_OPEN_ONLY, MODE_RW_NOCACHE) != NO_ERROR) {
        ShowIdxBox(IDMSG_INDEXNOTOPEN);
        return FALSE;
    }
    memset(&xidx, 0, sizeof xidx);
    rc = LockMsgFile(&mf, ulPos, XIDX_SIZE);
    if (rc == NO_ERROR)
        rc = SeekMsgFile(&mf, ulPos);
    if (rc == NO_ERROR)
        rc = ReadMsgFile(&mf, &xidx, XIDX_SIZE);
    CloseMsgFile(&mf);
    if (rc != NO_ERROR) {
        ShowIdxBox(IDMSG_INDEXNOTREAD);
        return FALSE;
    }
    if (memcmp(&xidx, &vxidx, XIDX_SIZE) != 0) {
        ShowIdxBox(IDMSG_INDEXCHANGED);
        return FALSE;
    }
    return TRUE;
}

/* ---- rewriting a header, the deleted marker ----------------------------------------- */

BOOL WriteMessageStatus(PMSGRECORD pMsg)
{
    CHAR szStem[MSG_CCHMAXPATH];
    MSGFILE mf;
    ULONG ulPos;
    APIRET rc, rcWrite;

    if (pMsg == NULL || pMsg->pArea == NULL || pMsg->num == 0)
        return FALSE;
    if (MakeFullPath(szStem, pMsg->pArea->areadef.Path, pMsg->pArea->areadef.Name) == NULL)
        return FALSE;
    if (!CheckIDX(szStem, pMsg->num, pMsg->xidx))
        return FALSE;
    rc = OpenMsgFile(&mf, szStem, MSG_EXT_DATA, ACTION_OPEN_ONLY, MODE_RW_PLAIN);
    if (rc != NO_ERROR) {
        if (rc != ERROR_FILE_NOT_FOUND)
            ErrMsg(rc, "ERROR: Open file %s, rc=%lu\n", mf.szName, rc);
        return FALSE;
    }
    ulPos = (pMsg->num - 1) * XMSG_SIZE;
    rcWrite = NO_ERROR;
    rc = SeekMsgFile(&mf, ulPos);
    if (rc == NO_ERROR)
        rc = LockMsgFile(&mf, ulPos, XMSG_SIZE);
    if (rc == NO_ERROR) {
        rcWrite = WriteMsgFile(&mf, &pMsg->xmsg, XMSG_SIZE);
        /* Read back even after a failed write, so that the entry shows what is on disk;
         * the call still fails then. */
        rc = SeekMsgFile(&mf, ulPos);
        if (rc == NO_ERROR)
            rc = ReadMsgFile(&mf, &pMsg->xmsg, XMSG_SIZE);
    }
    CloseMsgFile(&mf);
    if (rcWrite != NO_ERROR) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("ERROR: Write file %s, rc=%lu\n", mf.szName, rcWrite);
    }
    return rc == NO_ERROR && rcWrite == NO_ERROR;
}

USHORT DeleteMessage(PSZ szPath, ULONG num, XIDX vxidx)
{
    MSGFILE mf;
    XMSG xmsg;
    ULONG ulPos;
    BOOL fWasDeleted = FALSE;
    APIRET rc;

    if (num == 0 || szPath == NULL || *szPath == '\0')
        return 0;
    if (!CheckIDX(szPath, num, vxidx))
        return 0;
    if (OpenMsgFile(&mf, szPath, MSG_EXT_DATA, ACTION_OPEN_ONLY, MODE_RW_NOCACHE) != NO_ERROR)
        return 0;
    ulPos = (num - 1) * XMSG_SIZE;
    rc = LockMsgFile(&mf, ulPos, XMSG_SIZE);
    if (rc == NO_ERROR)
        rc = SeekMsgFile(&mf, ulPos);
    if (rc == NO_ERROR)
        rc = ReadMsgFile(&mf, &xmsg, XMSG_SIZE);
    if (rc == NO_ERROR) {
        fWasDeleted = (xmsg.xflags & XF_DELETED) != 0;
        xmsg.xflags ^= XF_DELETED;
        if (!fWasDeleted)
            xmsg.xflags |= XF_WASDELETED;
        rc = SeekMsgFile(&mf, ulPos);
    }
    if (rc == NO_ERROR && WriteMsgFile(&mf, &xmsg, XMSG_SIZE) != NO_ERROR) {
        /* The caller sets the marker in its list copy on success: a marker that did not
         * reach the file must not be reported as set. */
        rc = ERROR_WRITE_FAULT;
    }
    CloseMsgFile(&mf);
    if (rc != NO_ERROR)
        return 0;
    return fWasDeleted ? 2 : 1;
}

/* ---- copying ------------------------------------------------------------------------ */

/* A message read from its source area: header, index and text (terminated one byte past
 * its length, so the MSGID can be searched in it). */
typedef struct _MSGCOPY {
    XMSG xmsg;
    XIDX xidx;
    PCHAR pchText;
} MSGCOPY, *PMSGCOPY;

static VOID TraceOpen(PMSGFILE pmf, APIRET rc)
{
    printf(TRACE_PREFIX, __func__, __LINE__);
    printf("Open %s, action=%lu, rc=%lu\n", pmf->szName, pmf->ulAction, rc);
}

/* Lock, position and read the text region of the header read. */
static APIRET ReadSourceText(PMSGFILE pmfText, PMSGCOPY pmc)
{
    ULONG cbText = pmc->xmsg.length;
    ULONG ulStart = (ULONG)pmc->xmsg.start;
    ULONG ulEnd = 0;
    APIRET rc;

    if (pmc->xmsg.start < 0)
        return ERROR_NEGATIVE_SEEK;
    /* The header's region must lie inside the text file before anything is allocated for
     * it: a damaged length must not make us ask for gigabytes. */
    if ((rc = SeekMsgFileEnd(pmfText, &ulEnd)) != NO_ERROR)
        return rc;
    if (ulStart > ulEnd || cbText > ulEnd - ulStart)
        return ERROR_HANDLE_EOF;
    pmc->pchText = (PCHAR)calloc(1, (size_t)cbText + 1);
    if (pmc->pchText == NULL)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (cbText == 0)
        return NO_ERROR;    /* a message without text is copied without one */
    if ((rc = LockMsgFile(pmfText, ulStart, cbText)) != NO_ERROR)
        return rc;
    if ((rc = SeekMsgFile(pmfText, ulStart)) != NO_ERROR)
        return rc;
    return ReadMsgFile(pmfText, pmc->pchText, cbText);
}

/* The source side: header, index and text of message num, checked against vxidx. */
static BOOL ReadSourceMessage(PSZ szSourcePath, ULONG num, XIDX vxidx, PMSGCOPY pmc)
{
    MSGFILE mf[3];
    static PCSZ apszExt[3] = {MSG_EXT_DATA, MSG_EXT_TEXT, MSG_EXT_INDEX};
    ULONG ulHeader = (num - 1) * XMSG_SIZE, ulIndex = (num - 1) * XIDX_SIZE;
    BOOL fOk = FALSE;
    APIRET rc = NO_ERROR;
    int i, cOpen;

    memset(mf, 0, sizeof mf);
    for (cOpen = 0; cOpen < 3; cOpen++) {
        rc = OpenMsgFile(&mf[cOpen], szSourcePath, apszExt[cOpen], ACTION_OPEN_ONLY,
                         MODE_RO_NOCACHE);
        if (rc != NO_ERROR) {
            TraceOpen(&mf[cOpen], rc);
            break;
        }
    }
    if (cOpen == 3) {
        if ((rc = LockMsgFile(&mf[0], ulHeader, XMSG_SIZE)) != NO_ERROR
            || (rc = LockMsgFile(&mf[2], ulIndex, XIDX_SIZE)) != NO_ERROR) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("Fehler beim Locken der Area! action=%lu, rc=%lu\n", mf[0].ulAction, rc);
        } else if ((rc = SeekMsgFile(&mf[0], ulHeader)) != NO_ERROR
                   || (rc = SeekMsgFile(&mf[2], ulIndex)) != NO_ERROR
                   || (rc = ReadMsgFile(&mf[0], &pmc->xmsg, XMSG_SIZE)) != NO_ERROR
                   || (rc = ReadMsgFile(&mf[2], &pmc->xidx, XIDX_SIZE)) != NO_ERROR
                   || memcmp(&pmc->xidx, &vxidx, XIDX_SIZE) != 0) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("Fehler beim Lesen der Area! action=%lu, rc=%lu\n", mf[0].ulAction, rc);
        } else if ((rc = ReadSourceText(&mf[1], pmc)) != NO_ERROR) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("Fehler beim Lesen der Nachricht! action=%lu, rc=%lu\n", mf[1].ulAction, rc);
        } else {
            fOk = TRUE;
        }
    }
    for (i = 0; i < cOpen && i < 3; i++)
        CloseMsgFile(&mf[i]);
    return fOk;
}

/* The target side: a new identity, then header, text and index into regions taken under
 * the locks. */
static ULONG WriteTargetMessage(PSZ szTargetPath, PMSGCOPY pmc)
{
    APPEND ap;
    PMSGFILE pmfFailed = NULL;
    APIRET rc = NO_ERROR;
    ULONG ulResult;

    ulResult = TakeAppendRegions(&ap, szTargetPath, MODE_RW_NOCACHE, pmc->xmsg.length,
                                 &pmfFailed, &rc);
    if (ulResult == WMD_OPEN) {
        TraceOpen(pmfFailed, rc);
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Fehler beim \x99" "ffnen der Area! action=%lu, rc=%lu\n", pmfFailed->ulAction, rc);
    } else if (ulResult != WMD_OK) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Fehler beim Locken der Area! action=%lu, rc=%lu\n", pmfFailed->ulAction, rc);
    } else {
        pmc->xmsg.start = (LONG)ap.ulText;
        pmc->xidx.msgidserialno = MakeMSGID();
        MakeXIDX(&pmc->xmsg, &pmc->xidx);
        ChangeMSGID(pmc->pchText, pmc->xidx);
        if ((rc = SeekMsgFile(&ap.mfData, ap.ulHeader)) != NO_ERROR
            || (rc = WriteMsgFile(&ap.mfData, &pmc->xmsg, XMSG_SIZE)) != NO_ERROR
            || (rc = SeekMsgFile(&ap.mfText, ap.ulText)) != NO_ERROR
            || (rc = WriteMsgFile(&ap.mfText, pmc->pchText, pmc->xmsg.length)) != NO_ERROR
            || (rc = SeekMsgFile(&ap.mfIndex, ap.ulIndex)) != NO_ERROR
            || (rc = WriteMsgFile(&ap.mfIndex, &pmc->xidx, XIDX_SIZE)) != NO_ERROR) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("Fehler beim Schreiben der Nachricht! action=%lu, rc=%lu\n",
                   ap.mfData.ulAction, rc);
            ulResult = WMD_WRITE;
        } else {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("Nachricht ordnungsgemaess geschrieben\n");
        }
    }
    CloseAppend(&ap);
    return ulResult == WMD_OK ? 1 : 0;
}

ULONG CopyMessage(PSZ szSourcePath, PSZ szTargetPath, ULONG num, XIDX vxidx)
{
    MSGCOPY mc;
    ULONG ulResult = 0;

    if (num == 0 || szSourcePath == NULL || szTargetPath == NULL)
        return 0;
    memset(&mc, 0, sizeof mc);
    /* The source's locks are gone before the target's are taken: a copy never holds
     * locks in two areas at once. */
    if (ReadSourceMessage(szSourcePath, num, vxidx, &mc))
        ulResult = WriteTargetMessage(szTargetPath, &mc);
    free(mc.pchText);
    return ulResult;
}

VOID ChangeMSGID(PCHAR pBuf, XIDX xidx)
{
    CHAR szSerial[MSG_CCHSERIAL];
    PCHAR pchValue, pchEnd;
    size_t cchValue;

    if (pBuf == NULL || (pchValue = strstr(pBuf, MSGID_MARKER)) == NULL)
        return;
    pchValue += CCH_MSGID_MARKER;
    pchEnd = pchValue + strcspn(pchValue, "\r\n");
    cchValue = (size_t)(pchEnd - pchValue);
    if (cchValue <= MSGID_CCHSERIAL)
        return;
    snprintf(szSerial, sizeof szSerial, " %08x", (unsigned)xidx.msgidserialno);
    memcpy(pchEnd - (MSGID_CCHSERIAL + 1), szSerial, MSGID_CCHSERIAL + 1);
    if (*pchEnd != '\0')
        *pchEnd = CHAR_CR;
}

/* The text slot of the reader window (its third window pointer) always names the buffer
 * shown, so the slot is cleared before the old buffer goes and set only to a new one. */
PBYTE ReadMessageFromDisk(PUSERRECORD pArea, PMSGRECORD pMsg, PBYTE pBuf)
{
    PBYTE pText;

    if (pArea == NULL || pMsg == NULL)
        return NULL;
    if (pBuf != NULL)
        WinSetWindowPtr(hwndMain, QWP_READERTEXT, NULL);
    pText = ReadMessageText(pArea, pMsg, pBuf);
    if (pText != NULL)
        WinSetWindowPtr(hwndMain, QWP_READERTEXT, pText);
    return pText;
}
