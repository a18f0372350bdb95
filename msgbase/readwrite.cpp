/* Paths, area statistics, the last-read pointer, reading texts and whole record files,
 * building, appending, changing, deleting, copying and moving messages, and the file
 * helpers they share.
 *
 * Every message added (a new one, or a copy) is written text, header, index, into regions
 * locked before the first byte is written; before it, the writer repairs the index records
 * a killed writer left out and places its text behind every text the tail of the header
 * file claims (readwrite.h has the rules). Every header change is one read-modify-write
 * under the record's lock, with the identity check inside it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/syspath.h"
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

/* The largest offset a region may reach: the headers keep text offsets as LONG, and locks
 * take LONG offsets and lengths. */
#define MSG_OFFSET_LIMIT    0x7FFFFFFFu

/* The place of a record-sized append: the end rounded down to a whole record, so that the
 * torn record of a writer that died part-way is overwritten instead of shifting every
 * record after it. Texts (cbRecord 0) go to the exact end, or behind ulFloor when a header
 * already claims the bytes there. */
static ULONG AppendPlace(ULONG ulEnd, ULONG cbRecord, ULONG ulFloor)
{
    ULONG ulPlace = cbRecord ? ulEnd - ulEnd % cbRecord : ulEnd;
    return ulPlace < ulFloor ? ulFloor : ulPlace;
}

/* Locks cb bytes at the end of the file (see AppendPlace), re-reading the end once the lock
 * is granted. ERROR_LOCK_VIOLATION with *pfLockFailed when no lock was granted. */
static APIRET LockAppendRegion(PMSGFILE pmf, ULONG cbRecord, ULONG cb, ULONG ulFloor,
                               PULONG pulPlace, PBOOL pfLockFailed)
{
    ULONG ulEnd = 0;
    ULONG ulPlace;
    ULONG i;
    APIRET rc;

    *pfLockFailed = FALSE;
    rc = SeekMsgFileEnd(pmf, &ulEnd);
    if (rc != NO_ERROR)
        return rc;
    ulPlace = AppendPlace(ulEnd, cbRecord, ulFloor);
    for (i = 0; i < MSG_APPEND_RETRIES; i++) {
        FILELOCK flLock = {(LONG)ulPlace, (LONG)cb};
        if (ulPlace > MSG_OFFSET_LIMIT || cb > MSG_OFFSET_LIMIT - ulPlace)
            return ERROR_SEEK;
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
        if (AppendPlace(ulEnd, cbRecord, ulFloor) == ulPlace) {
            *pulPlace = ulPlace;
            return NO_ERROR;
        }
        DosProtectSetFileLocks(pmf->hf, &flLock, NULL, 0, LOCK_EXCLUSIVE, pmf->fhl);
        ulPlace = AppendPlace(ulEnd, cbRecord, ulFloor);
    }
    *pfLockFailed = TRUE;
    return ERROR_LOCK_VIOLATION;
}

/* The places of record num (from 1) in the header and index files; FALSE when the record
 * lies beyond what the files can address, where the offset would wrap onto another
 * record. */
static BOOL RecordPlaces(ULONG num, PULONG pulHeader, PULONG pulIndex)
{
    if (num == 0 || num - 1 > (MSG_OFFSET_LIMIT - XMSG_SIZE) / XMSG_SIZE)
        return FALSE;
    *pulHeader = (num - 1) * XMSG_SIZE;
    *pulIndex = (num - 1) * XIDX_SIZE;
    return TRUE;
}

/* ---- paths -------------------------------------------------------------------------- */

PSZ MakeFullPath(char *sz, PSZ path, PSZ file)
{
    CHAR szSystem[CCHMAXPATH_SYSTEM];
    size_t cch;

    if (sz == NULL)
        return NULL;
    if (path != NULL)
        cch = (size_t)snprintf(sz, MSG_CCHMAXPATH, "%s", path);
    else {
        QuerySystemPath(szSystem, sizeof szSystem);
        cch = (size_t)snprintf(sz, MSG_CCHMAXPATH, "%s%s", szSystem, MSG_DEFAULT_DIR);
    }
    if (cch > 0 && cch < MSG_CCHMAXPATH && sz[cch - 1] != '\\')
        cch += (size_t)snprintf(sz + cch, MSG_CCHMAXPATH - cch, "\\");
    if (cch < MSG_CCHMAXPATH)
        cch += (size_t)snprintf(sz + cch, MSG_CCHMAXPATH - cch, "%s", file ? file : "");
    if (cch >= MSG_CCHMAXPATH) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Pfad zu lang: %s\n", path ? path : szSystem);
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
        /* The user's Origin line runs to the next cut behind it, which ended the string.
         * Its line end is added with it, so that a line cut at the limit, or one that
         * fills the trailer exactly, still ends with one. */
        snprintf(szLine, sizeof szLine, "%s\r", pszOrigin);
        AddToBlock(pNew->szTrailer, szLine);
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
    ULONG ulIndexEnd;   /* whole index records there once the index region was locked */
} APPEND, *PAPPEND;

static VOID CloseAppend(PAPPEND pa)
{
    CloseMsgFile(&pa->mfData);
    CloseMsgFile(&pa->mfText);
    CloseMsgFile(&pa->mfIndex);
}

/* Header records read at a time while the tail of the header file is looked at. */
#define MSG_TAIL_CHUNK      64

/* The end of the text region a header claims, 0 when the claim cannot be one a writer
 * made: writers take their text at the end of the text file, so a text that starts behind
 * that end, or runs past what offsets can address, is damage and is not honoured. */
static ULONG ClaimedTextEnd(PXMSG pxmsg, ULONG ulTextEnd)
{
    ULONG ulStart = (ULONG)pxmsg->start;

    if (pxmsg->start < 0 || ulStart > ulTextEnd || pxmsg->length > MSG_OFFSET_LIMIT - ulStart)
        return 0;
    return ulStart + pxmsg->length;
}

BOOL KludgeSerial(PCSZ pszText, PCSZ pszMarker, PLONG plSerial)
{
    size_t cchMarker = strlen(pszMarker);
    PCSZ psz = pszText;

    while (*psz == KLUDGE[0]) {
        size_t cchLine = strcspn(psz, "\r\n");
        if (cchLine > cchMarker && strncmp(psz, pszMarker, cchMarker) == 0) {
            PCSZ pszEnd = psz + cchLine, pszDigits = pszEnd;
            ULONG ulSerial = 0;
            while (pszDigits > psz + cchMarker && pszDigits[-1] != ' ')
                pszDigits--;
            if (pszEnd == pszDigits || pszEnd - pszDigits > MSGID_CCHSERIAL)
                return FALSE;
            for (; pszDigits < pszEnd; pszDigits++) {
                CHAR c = *pszDigits;
                ULONG ulDigit;
                if (c >= '0' && c <= '9')
                    ulDigit = (ULONG)(c - '0');
                else if (c >= 'a' && c <= 'f')
                    ulDigit = (ULONG)(c - 'a' + 10);
                else if (c >= 'A' && c <= 'F')
                    ulDigit = (ULONG)(c - 'A' + 10);
                else
                    return FALSE;
                ulSerial = ulSerial << 4 | ulDigit;
            }
            *plSerial = (LONG)ulSerial;
            return TRUE;
        }
        psz += cchLine;
        if (*psz != '\0')
            psz++;
    }
    return FALSE;
}

/* The index record the writer of *pxmsg would have written: the name checksums, and the
 * serials of the MSGID and REPLY kludges at the top of its text. A text that is missing or
 * has no such kludge gives 0 for it. */
static VOID RebuildIndexRecord(PMSGFILE pmfText, ULONG ulTextEnd, PXMSG pxmsg, PXIDX pxidx)
{
    CHAR szTop[MSG_CCHREPLYSCAN];
    CHAR szSerial[MSG_CCHSERIAL];
    ULONG cbRead = 0;
    LONG lSerial = 0;

    memset(pxidx, 0, sizeof *pxidx);
    if (ClaimedTextEnd(pxmsg, ulTextEnd) != 0) {
        ULONG cbTop = pxmsg->length;
        if (cbTop > sizeof szTop - 1)
            cbTop = sizeof szTop - 1;
        if (SeekMsgFile(pmfText, (ULONG)pxmsg->start) != NO_ERROR
            || DosProtectRead(pmfText->hf, szTop, cbTop, &cbRead, pmfText->fhl) != NO_ERROR)
            cbRead = 0;
    }
    szTop[cbRead] = '\0';
    if (KludgeSerial(szTop, MSGID_MARKER, &lSerial))
        pxidx->msgidserialno = lSerial;
    if (KludgeSerial(szTop, KLUDGE "REPLY: ", &lSerial)) {
        snprintf(szSerial, sizeof szSerial, "%x", (unsigned)lSerial);
        pxidx->replyserialno = lSerial;
        pxidx->replycrc = crc32str(szSerial, TRUE);
    }
    MakeXIDX(pxmsg, pxidx);
}

/* Reads the headers in front of the new one that a killed writer may have left: the last
 * one, and every one from the first without index record. The text they claim raises
 * *pulFloor, the start of the new text; the missing index records are written from their
 * headers. Both happen under the locks of the new header and of the index records from
 * the first missing one on, so no live writer is still at work on them. */
static APIRET ScanTail(PAPPEND pa, ULONG ulTextEnd, PULONG pulFloor, PMSGFILE *pmfFailed)
{
    XMSG axmsg[MSG_TAIL_CHUNK];
    XIDX axidx[MSG_TAIL_CHUNK];
    ULONG nOwn = pa->ulHeader / XMSG_SIZE;
    ULONG nMissing = pa->ulIndexEnd / XIDX_SIZE;
    ULONG n, c, k, nRepair;
    APIRET rc;

    *pulFloor = 0;
    if (nOwn == 0)
        return NO_ERROR;
    n = nMissing < nOwn - 1 ? nMissing : nOwn - 1;
    for (; n < nOwn; n += c) {
        c = nOwn - n < MSG_TAIL_CHUNK ? nOwn - n : MSG_TAIL_CHUNK;
        *pmfFailed = &pa->mfData;
        if ((rc = SeekMsgFile(&pa->mfData, n * XMSG_SIZE)) != NO_ERROR
            || (rc = ReadMsgFile(&pa->mfData, axmsg, c * XMSG_SIZE)) != NO_ERROR)
            return rc;
        for (k = 0; k < c; k++) {
            ULONG ulClaim = ClaimedTextEnd(&axmsg[k], ulTextEnd);
            if (ulClaim > *pulFloor)
                *pulFloor = ulClaim;
        }
        if (n + c <= nMissing)
            continue;
        nRepair = nMissing > n ? nMissing : n;
        for (k = nRepair; k < n + c; k++)
            RebuildIndexRecord(&pa->mfText, ulTextEnd, &axmsg[k - n], &axidx[k - n]);
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Indexsaetze %lu bis %lu aus den Kopfsaetzen ergaenzt\n", nRepair + 1, n + c);
        *pmfFailed = &pa->mfIndex;
        if ((rc = SeekMsgFile(&pa->mfIndex, nRepair * XIDX_SIZE)) != NO_ERROR
            || (rc = WriteMsgFile(&pa->mfIndex, &axidx[nRepair - n],
                                  (n + c - nRepair) * XIDX_SIZE)) != NO_ERROR)
            return rc;
    }
    return NO_ERROR;
}

/* Locks the new index record at the place of the new header together with every record
 * missing in front of it, then reads the index end again: a writer that is still between
 * its header and its index record holds its record's lock, so once the lock is granted
 * the records still missing are those of writers that died. */
static APIRET LockIndexRegion(PAPPEND pa, PBOOL pfLockFailed)
{
    ULONG ulEnd = 0, ulFrom;
    FILELOCK flLock;
    APIRET rc;

    *pfLockFailed = FALSE;
    pa->ulIndex = pa->ulHeader / XMSG_SIZE * XIDX_SIZE;
    if ((rc = SeekMsgFileEnd(&pa->mfIndex, &ulEnd)) != NO_ERROR)
        return rc;
    ulFrom = ulEnd - ulEnd % XIDX_SIZE;
    if (ulFrom > pa->ulIndex)
        ulFrom = pa->ulIndex;
    flLock.lOffset = (LONG)ulFrom;
    flLock.lRange = (LONG)(pa->ulIndex + XIDX_SIZE - ulFrom);
    rc = DosProtectSetFileLocks(pa->mfIndex.hf, NULL, &flLock, MSG_LOCK_TIMEOUT,
                                LOCK_EXCLUSIVE, pa->mfIndex.fhl);
    if (rc != NO_ERROR) {
        *pfLockFailed = TRUE;
        return rc;
    }
    if ((rc = SeekMsgFileEnd(&pa->mfIndex, &ulEnd)) != NO_ERROR)
        return rc;
    pa->ulIndexEnd = ulEnd - ulEnd % XIDX_SIZE;
    return NO_ERROR;
}

/* Opens the three files and takes, under their locks and in the order header, index,
 * text: a whole header record at the end of the header file; the index record at the
 * place of the new header record, whatever the index file's own length, with the records
 * missing in front of it, which are repaired; and cbText bytes at the end of the text
 * file, behind every text the tail of the header file claims. A WMD_* result; *pmfFailed
 * is the file that failed. */
static ULONG TakeAppendRegions(PAPPEND pa, PSZ szStem, ULONG fsMode, ULONG cbText,
                               PMSGFILE *pmfFailed, APIRET *prc)
{
    BOOL fLockFailed = FALSE;
    ULONG ulTextEnd = 0, ulFloor = 0;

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
    *prc = LockAppendRegion(&pa->mfData, XMSG_SIZE, XMSG_SIZE, 0, &pa->ulHeader, &fLockFailed);
    if (*prc != NO_ERROR)
        return fLockFailed ? WMD_LOCK : WMD_SEEK;
    *pmfFailed = &pa->mfIndex;
    if ((*prc = LockIndexRegion(pa, &fLockFailed)) != NO_ERROR)
        return fLockFailed ? WMD_LOCK : WMD_SEEK;
    *pmfFailed = &pa->mfText;
    if ((*prc = SeekMsgFileEnd(&pa->mfText, &ulTextEnd)) != NO_ERROR)
        return WMD_SEEK;
    if ((*prc = ScanTail(pa, ulTextEnd, &ulFloor, pmfFailed)) != NO_ERROR)
        return *pmfFailed == &pa->mfIndex ? WMD_WRITE : WMD_READ;
    *pmfFailed = &pa->mfText;
    *prc = LockAppendRegion(&pa->mfText, 0, cbText, ulFloor, &pa->ulText, &fLockFailed);
    if (*prc != NO_ERROR)
        return fLockFailed ? WMD_LOCK : WMD_SEEK;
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
    case WMD_READ:
        ErrMsg(rc, "ERROR: Read file %s, rc=%lu\n", pmf->szName, rc);
        break;
    }
}

/* One part of a text that is written as one region. */
typedef struct _TEXTPART {
    const VOID *pv;
    ULONG cb;
} TEXTPART;

/* Writes a message into the regions taken: text first, header next, index last, so that
 * a writer killed anywhere leaves a text nobody refers to, or a header with its whole text
 * whose index record the next writer repairs. A text that did not get written whole is
 * not made a message. */
static APIRET WriteAppend(PAPPEND pa, const TEXTPART *ptp, ULONG cParts, PXMSG pxmsg,
                          PXIDX pxidx, PMSGFILE *pmfFailed)
{
    APIRET rc;
    ULONG i;

    *pmfFailed = &pa->mfText;
    if ((rc = SeekMsgFile(&pa->mfText, pa->ulText)) != NO_ERROR)
        return rc;
    for (i = 0; i < cParts; i++)
        if ((rc = WriteMsgFile(&pa->mfText, ptp[i].pv, ptp[i].cb)) != NO_ERROR)
            return rc;
    *pmfFailed = &pa->mfData;
    if ((rc = SeekMsgFile(&pa->mfData, pa->ulHeader)) != NO_ERROR
        || (rc = WriteMsgFile(&pa->mfData, pxmsg, XMSG_SIZE)) != NO_ERROR)
        return rc;
    *pmfFailed = &pa->mfIndex;
    if ((rc = SeekMsgFile(&pa->mfIndex, pa->ulIndex)) != NO_ERROR
        || (rc = WriteMsgFile(&pa->mfIndex, pxidx, XIDX_SIZE)) != NO_ERROR)
        return rc;
    return NO_ERROR;
}

ULONG AppendMessage(PSZ szStem, PNEWMSG pNew, PULONG pnum)
{
    APPEND ap;
    PMSGFILE pmfFailed = NULL;
    APIRET rc = NO_ERROR;
    TEXTPART atp[3];
    ULONG cbText, ulResult, cParts = 3;
    PCHAR pchText;

    atp[0].pv = pNew->szKludges;
    atp[0].cb = (ULONG)strlen(pNew->szKludges);
    atp[1].pv = pNew->pszBody;
    atp[1].cb = (ULONG)strlen(pNew->pszBody);
    atp[2].pv = pNew->szTrailer;
    atp[2].cb = (ULONG)strlen(pNew->szTrailer) + 1;
    cbText = atp[0].cb + atp[1].cb + atp[2].cb;
    /* One write for the whole text where memory allows: the three parts are written as one
     * region either way. */
    pchText = (PCHAR)malloc(cbText);
    if (pchText != NULL) {
        memcpy(pchText, atp[0].pv, atp[0].cb);
        memcpy(pchText + atp[0].cb, atp[1].pv, atp[1].cb);
        memcpy(pchText + atp[0].cb + atp[1].cb, atp[2].pv, atp[2].cb);
        atp[0].pv = pchText;
        atp[0].cb = cbText;
        cParts = 1;
    }
    ulResult = TakeAppendRegions(&ap, szStem, MODE_RW_PLAIN, cbText, &pmfFailed, &rc);
    if (ulResult == WMD_OK) {
        pNew->xmsg.start = (LONG)ap.ulText;
        pNew->xmsg.length = cbText;
        if ((rc = WriteAppend(&ap, atp, cParts, &pNew->xmsg, &pNew->xidx, &pmfFailed)) != NO_ERROR)
            ulResult = WMD_WRITE;
    }
    CloseAppend(&ap);
    free(pchText);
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

/* CheckIDX without its box: 0 when index record num equals vxidx, else the message that
 * tells why not. Callers that hold a lock show the box once they let it go. */
static ULONG CompareIdx(PSZ szPath, ULONG num, XIDX vxidx)
{
    MSGFILE mf;
    XIDX xidx;
    ULONG ulHeader, ulIndex;
    APIRET rc;

    if (OpenMsgFile(&mf, szPath, MSG_EXT_INDEX, ACTION_OPEN_ONLY, MODE_RW_NOCACHE) != NO_ERROR)
        return IDMSG_INDEXNOTOPEN;
    memset(&xidx, 0, sizeof xidx);
    rc = RecordPlaces(num, &ulHeader, &ulIndex) ? NO_ERROR : ERROR_SEEK;
    if (rc == NO_ERROR)
        rc = LockMsgFile(&mf, ulIndex, XIDX_SIZE);
    if (rc == NO_ERROR)
        rc = SeekMsgFile(&mf, ulIndex);
    if (rc == NO_ERROR)
        rc = ReadMsgFile(&mf, &xidx, XIDX_SIZE);
    CloseMsgFile(&mf);
    if (rc != NO_ERROR)
        return IDMSG_INDEXNOTREAD;
    if (memcmp(&xidx, &vxidx, XIDX_SIZE) != 0)
        return IDMSG_INDEXCHANGED;
    return 0;
}

BOOL CheckIDX(PSZ szPath, ULONG num, XIDX vxidx)
{
    ULONG idMsg;

    if (num == 0 || szPath == NULL || *szPath == '\0')
        return FALSE;
    if ((idMsg = CompareIdx(szPath, num, vxidx)) != 0) {
        ShowIdxBox(idMsg);
        return FALSE;
    }
    return TRUE;
}

/* ---- rewriting a header, the deleted marker ----------------------------------------- */

/* How a rewrite decides its change: as the caller gave it, or from the deleted marker it
 * finds on disk. */
#define HDR_AS_GIVEN        0
#define HDR_TOGGLE_DELETED  1
#define HDR_SET_DELETED     2
#define HDR_CLEAR_DELETED   3

static VOID DecideChange(ULONG ulMode, PXMSG pxmsg, PHDRCHANGE pGiven, PHDRCHANGE pChange)
{
    BOOL fDeleted = (pxmsg->xflags & XF_DELETED) != 0;

    memset(pChange, 0, sizeof *pChange);
    if (ulMode == HDR_AS_GIVEN) {
        if (pGiven != NULL)
            *pChange = *pGiven;
    } else if (fDeleted && ulMode != HDR_SET_DELETED) {
        pChange->fsXflagsClear = XF_DELETED;
    } else if (!fDeleted && ulMode != HDR_CLEAR_DELETED) {
        pChange->fsXflagsSet = XF_DELETED | XF_WASDELETED;
    }
}

static VOID ApplyChange(PXMSG pxmsg, PHDRCHANGE pChange)
{
    pxmsg->fflags = (USHORT)((pxmsg->fflags & ~pChange->fsFflagsClear) | pChange->fsFflagsSet);
    pxmsg->xflags = (USHORT)((pxmsg->xflags & ~pChange->fsXflagsClear) | pChange->fsXflagsSet);
    if (pChange->fSetExtra3)
        pxmsg->Extra3 = pChange->ulExtra3;
}

/* The one way a header is changed: lock record num, check the message's identity under
 * that lock, read the record, change it as ulMode says, write it when that changed
 * anything, read it back. *pxmsgWas receives the record as found, *pxmsgNow as on disk
 * afterwards; *pfNow tells whether *pxmsgNow could be read. */
static BOOL RewriteHeader(PSZ szStem, ULONG num, XIDX vxidx, ULONG ulMode, PHDRCHANGE pGiven,
                          PXMSG pxmsgWas, PXMSG pxmsgNow, PBOOL pfNow)
{
    MSGFILE mf;
    XMSG xmsg, xmsgNew;
    HDRCHANGE hc;
    ULONG ulHeader, ulIndex, idMsg = 0;
    APIRET rc, rcWrite = NO_ERROR;

    *pfNow = FALSE;
    if (num == 0 || szStem == NULL || *szStem == '\0')
        return FALSE;
    if (!RecordPlaces(num, &ulHeader, &ulIndex)) {
        ShowIdxBox(IDMSG_INDEXNOTREAD);
        return FALSE;
    }
    rc = OpenMsgFile(&mf, szStem, MSG_EXT_DATA, ACTION_OPEN_ONLY, MODE_RW_NOCACHE);
    if (rc != NO_ERROR) {
        if (rc == ERROR_FILE_NOT_FOUND)
            ShowIdxBox(IDMSG_INDEXNOTOPEN);
        else
            ErrMsg(rc, "ERROR: Open file %s, rc=%lu\n", mf.szName, rc);
        return FALSE;
    }
    if ((rc = LockMsgFile(&mf, ulHeader, XMSG_SIZE)) != NO_ERROR) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("ERROR: Lock file %s, rc=%lu\n", mf.szName, rc);
    } else if ((idMsg = CompareIdx(szStem, num, vxidx)) != 0) {
        rc = ERROR_INVALID_DATA;
    } else if ((rc = SeekMsgFile(&mf, ulHeader)) == NO_ERROR
               && (rc = ReadMsgFile(&mf, &xmsg, XMSG_SIZE)) == NO_ERROR) {
        if (pxmsgWas != NULL)
            *pxmsgWas = xmsg;
        *pxmsgNow = xmsg;
        *pfNow = TRUE;
        DecideChange(ulMode, &xmsg, pGiven, &hc);
        xmsgNew = xmsg;
        ApplyChange(&xmsgNew, &hc);
        if (memcmp(&xmsgNew, &xmsg, XMSG_SIZE) != 0) {
            /* Read back even after a failed write, so that the caller sees what is on
             * disk; the call still fails then. */
            *pfNow = FALSE;
            if ((rc = SeekMsgFile(&mf, ulHeader)) == NO_ERROR) {
                rcWrite = WriteMsgFile(&mf, &xmsgNew, XMSG_SIZE);
                if ((rc = SeekMsgFile(&mf, ulHeader)) == NO_ERROR
                    && (rc = ReadMsgFile(&mf, pxmsgNow, XMSG_SIZE)) == NO_ERROR)
                    *pfNow = TRUE;
            }
        }
    }
    CloseMsgFile(&mf);
    if (idMsg != 0)
        ShowIdxBox(idMsg);
    if (rcWrite != NO_ERROR) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("ERROR: Write file %s, rc=%lu\n", mf.szName, rcWrite);
    }
    return rc == NO_ERROR && rcWrite == NO_ERROR;
}

VOID MakeHeaderChange(PXMSG pxmsgOld, PXMSG pxmsgWanted, PHDRCHANGE pChange)
{
    USHORT fsF = (USHORT)(pxmsgOld->fflags ^ pxmsgWanted->fflags);
    USHORT fsX = (USHORT)(pxmsgOld->xflags ^ pxmsgWanted->xflags);

    memset(pChange, 0, sizeof *pChange);
    pChange->fsFflagsSet = (USHORT)(fsF & pxmsgWanted->fflags);
    pChange->fsFflagsClear = (USHORT)(fsF & ~pxmsgWanted->fflags);
    pChange->fsXflagsSet = (USHORT)(fsX & pxmsgWanted->xflags);
    pChange->fsXflagsClear = (USHORT)(fsX & ~pxmsgWanted->xflags);
    if (pxmsgOld->Extra3 != pxmsgWanted->Extra3) {
        pChange->fSetExtra3 = TRUE;
        pChange->ulExtra3 = pxmsgWanted->Extra3;
    }
}

BOOL RewriteMessageHeader(PSZ szStem, ULONG num, XIDX vxidx, PHDRCHANGE pChange,
                          PXMSG pxmsgNow)
{
    XMSG xmsgNow;
    BOOL fNow = FALSE;
    BOOL fOk = RewriteHeader(szStem, num, vxidx, HDR_AS_GIVEN, pChange, NULL, &xmsgNow, &fNow);

    if (fNow && pxmsgNow != NULL)
        *pxmsgNow = xmsgNow;
    return fOk;
}

BOOL WriteMessageStatus(PMSGRECORD pMsg, PXMSG pxmsgWanted)
{
    CHAR szStem[MSG_CCHMAXPATH];
    HDRCHANGE hc;
    XMSG xmsgNow;
    BOOL fNow = FALSE, fOk;

    if (pMsg == NULL || pMsg->pArea == NULL || pMsg->num == 0)
        return FALSE;
    if (MakeFullPath(szStem, pMsg->pArea->areadef.Path, pMsg->pArea->areadef.Name) == NULL)
        return FALSE;
    memset(&hc, 0, sizeof hc);
    if (pxmsgWanted != NULL)
        MakeHeaderChange(&pMsg->xmsg, pxmsgWanted, &hc);
    fOk = RewriteHeader(szStem, pMsg->num, pMsg->xidx, HDR_AS_GIVEN, &hc, NULL, &xmsgNow, &fNow);
    if (fNow)
        pMsg->xmsg = xmsgNow;
    return fOk;
}

USHORT DeleteMessage(PSZ szPath, ULONG num, XIDX vxidx)
{
    XMSG xmsgWas, xmsgNow;
    BOOL fNow = FALSE;

    if (!RewriteHeader(szPath, num, vxidx, HDR_TOGGLE_DELETED, NULL, &xmsgWas, &xmsgNow, &fNow))
        return DLM_FAILED;
    return (xmsgWas.xflags & XF_DELETED) ? DLM_UNDELETED : DLM_DELETED;
}

USHORT SetMessageDeleted(PSZ szPath, ULONG num, XIDX vxidx, BOOL fDeleted, PXMSG pxmsgNow)
{
    XMSG xmsgWas, xmsgNow;
    BOOL fNow = FALSE, fWasDeleted;

    if (!RewriteHeader(szPath, num, vxidx, fDeleted ? HDR_SET_DELETED : HDR_CLEAR_DELETED,
                       NULL, &xmsgWas, &xmsgNow, &fNow)) {
        if (fNow && pxmsgNow != NULL)
            *pxmsgNow = xmsgNow;
        return DLM_FAILED;
    }
    if (pxmsgNow != NULL)
        *pxmsgNow = xmsgNow;
    fWasDeleted = (xmsgWas.xflags & XF_DELETED) != 0;
    if (fDeleted)
        return fWasDeleted ? DLM_WASDELETED : DLM_DELETED;
    return fWasDeleted ? DLM_UNDELETED : DLM_WASUNDELETED;
}

/* ---- copying and moving ------------------------------------------------------------- */

/* A message read from its source area: header, index and text (terminated one byte past
 * its length, so the MSGID can be searched in it). */
typedef struct _MSGCOPY {
    XMSG xmsg;
    XIDX xidx;
    PCHAR pchText;
} MSGCOPY, *PMSGCOPY;

/* Results of the source side. */
#define SRC_FAILED          0
#define SRC_OK              1
#define SRC_DELETED         2   /* a move found the source deleted */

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

/* The source side: header, index and text of message num, checked against vxidx. A move
 * passes pmfKeep: the header file is opened for writing, a deleted source is refused with
 * SRC_DELETED, and on SRC_OK the header file stays open in *pmfKeep with the record's lock
 * held, so that the source can be marked under the lock it was checked with. */
static ULONG ReadSourceMessage(PSZ szSourcePath, ULONG num, XIDX vxidx, PMSGCOPY pmc,
                               PMSGFILE pmfKeep)
{
    MSGFILE mf[3];
    static PCSZ apszExt[3] = {MSG_EXT_DATA, MSG_EXT_TEXT, MSG_EXT_INDEX};
    ULONG ulHeader, ulIndex;
    ULONG ulResult = SRC_FAILED;
    APIRET rc = NO_ERROR;
    int i, cOpen;

    memset(mf, 0, sizeof mf);
    if (pmfKeep != NULL)
        memset(pmfKeep, 0, sizeof *pmfKeep);
    if (!RecordPlaces(num, &ulHeader, &ulIndex))
        return SRC_FAILED;
    for (cOpen = 0; cOpen < 3; cOpen++) {
        ULONG fsMode = cOpen == 0 && pmfKeep != NULL ? MODE_RW_NOCACHE : MODE_RO_NOCACHE;
        rc = OpenMsgFile(&mf[cOpen], szSourcePath, apszExt[cOpen], ACTION_OPEN_ONLY, fsMode);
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
        } else if (pmfKeep != NULL && (pmc->xmsg.xflags & XF_DELETED)) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("Nachricht %lu ist schon geloescht oder verschoben\n", num);
            ulResult = SRC_DELETED;
        } else if ((rc = ReadSourceText(&mf[1], pmc)) != NO_ERROR) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("Fehler beim Lesen der Nachricht! action=%lu, rc=%lu\n", mf[1].ulAction, rc);
        } else {
            ulResult = SRC_OK;
        }
    }
    for (i = 0; i < cOpen && i < 3; i++) {
        if (i == 0 && pmfKeep != NULL && ulResult == SRC_OK)
            *pmfKeep = mf[0];
        else
            CloseMsgFile(&mf[i]);
    }
    return ulResult;
}

/* The target side: a new identity, then text, header and index into regions taken under
 * the locks. TRUE when all three were written; *pnumNew is the copy's record number. */
static BOOL WriteTargetMessage(PSZ szTargetPath, PMSGCOPY pmc, PULONG pnumNew)
{
    APPEND ap;
    PMSGFILE pmfFailed = NULL;
    APIRET rc = NO_ERROR;
    TEXTPART tp;
    ULONG ulResult;

    ulResult = TakeAppendRegions(&ap, szTargetPath, MODE_RW_NOCACHE, pmc->xmsg.length,
                                 &pmfFailed, &rc);
    if (ulResult == WMD_OPEN) {
        TraceOpen(pmfFailed, rc);
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Fehler beim \x99" "ffnen der Area! action=%lu, rc=%lu\n", pmfFailed->ulAction, rc);
    } else if (ulResult == WMD_LOCK || ulResult == WMD_SEEK) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Fehler beim Locken der Area! action=%lu, rc=%lu\n", pmfFailed->ulAction, rc);
    } else if (ulResult != WMD_OK) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Fehler beim Ergaenzen der Indexsaetze! action=%lu, rc=%lu\n",
               pmfFailed->ulAction, rc);
    } else {
        pmc->xmsg.start = (LONG)ap.ulText;
        pmc->xidx.msgidserialno = MakeMSGID();
        MakeXIDX(&pmc->xmsg, &pmc->xidx);
        ChangeMSGID(pmc->pchText, pmc->xidx);
        tp.pv = pmc->pchText;
        tp.cb = pmc->xmsg.length;
        if ((rc = WriteAppend(&ap, &tp, 1, &pmc->xmsg, &pmc->xidx, &pmfFailed)) != NO_ERROR) {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("Fehler beim Schreiben der Nachricht! action=%lu, rc=%lu\n",
                   pmfFailed->ulAction, rc);
            ulResult = WMD_WRITE;
        } else {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("Nachricht ordnungsgemaess geschrieben\n");
            *pnumNew = ap.ulHeader / XMSG_SIZE + 1;
        }
    }
    CloseAppend(&ap);
    return ulResult == WMD_OK;
}

ULONG CopyMessage(PSZ szSourcePath, PSZ szTargetPath, ULONG num, XIDX vxidx,
                  PULONG pnumNew)
{
    MSGCOPY mc;
    ULONG numNew = 0;
    ULONG ulResult = 0;

    if (pnumNew != NULL)
        *pnumNew = 0;
    if (num == 0 || szSourcePath == NULL || szTargetPath == NULL)
        return 0;
    memset(&mc, 0, sizeof mc);
    /* The source's locks are gone before the target's are taken: a copy never holds
     * locks in two areas at once. */
    if (ReadSourceMessage(szSourcePath, num, vxidx, &mc, NULL) == SRC_OK
        && WriteTargetMessage(szTargetPath, &mc, &numNew)) {
        ulResult = 1;
        if (pnumNew != NULL)
            *pnumNew = numNew;
    }
    free(mc.pchText);
    return ulResult;
}

ULONG MoveMessage(PSZ szSourcePath, PSZ szTargetPath, ULONG num, XIDX vxidx,
                  PULONG pnumNew)
{
    MSGCOPY mc;
    MSGFILE mfSource;
    XMSG xmsgSource;
    ULONG ulHeader, ulIndex, numNew = 0;
    ULONG ulResult = MVM_FAILED;
    APIRET rc;

    if (pnumNew != NULL)
        *pnumNew = 0;
    if (szSourcePath == NULL || szTargetPath == NULL || !RecordPlaces(num, &ulHeader, &ulIndex))
        return MVM_FAILED;
    memset(&mc, 0, sizeof mc);
    /* The source header record stays locked from its check to its deleted marker, so two
     * moves of one message cannot both copy it. Meanwhile the only locks waited for are
     * those of the regions appended behind the target's ends, which nobody holds while
     * waiting for a record that already exists: two moves in opposite directions never
     * wait for each other. */
    switch (ReadSourceMessage(szSourcePath, num, vxidx, &mc, &mfSource)) {
    case SRC_DELETED:
        ulResult = MVM_WASDELETED;
        break;
    case SRC_OK:
        xmsgSource = mc.xmsg;
        if (!WriteTargetMessage(szTargetPath, &mc, &numNew))
            break;
        if (pnumNew != NULL)
            *pnumNew = numNew;
        xmsgSource.xflags |= XF_DELETED | XF_WASDELETED;
        if ((rc = SeekMsgFile(&mfSource, ulHeader)) == NO_ERROR)
            rc = WriteMsgFile(&mfSource, &xmsgSource, XMSG_SIZE);
        if (rc == NO_ERROR) {
            ulResult = MVM_MOVED;
        } else {
            printf(TRACE_PREFIX, __func__, __LINE__);
            printf("ERROR: Write file %s, rc=%lu\n", mfSource.szName, rc);
            ulResult = MVM_NOTMARKED;
        }
        break;
    }
    CloseMsgFile(&mfSource);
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
