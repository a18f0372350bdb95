/* The read-only message count of an area, for listings that must not create files. */
#include <stdio.h>
#include <string.h>

#include "pm/os2.h"
#include "msgbase/areacount.h"

#define COUNT_MODE      (OPEN_SHARE_DENYNONE | OPEN_ACCESS_READONLY)
#define COUNT_ACTION    (OPEN_ACTION_OPEN_IF_EXISTS | OPEN_ACTION_FAIL_IF_NEW)

/* Opens stem + ending if it is there. *phf stays null for a file that does not exist,
 * which is no failure: an area without files holds no messages. A missing directory is a
 * failure, since the BBS keeps its areas' directories and a wrong or unmounted path must
 * not pass for an empty area. */
static APIRET OpenIfThere(PAREACOUNT pac, PSZ szStem, PCSZ szExt, PHFILE phf)
{
    CHAR szFile[AREACOUNT_CCHFILE];
    ULONG ulAction = 0;
    APIRET rc;

    *phf = NULLHANDLE;
    if (snprintf(szFile, sizeof szFile, "%s%s", szStem, szExt) >= (int)sizeof szFile)
        rc = ERROR_FILENAME_EXCED_RANGE;
    else
        rc = DosOpen(szFile, phf, &ulAction, 0, FILE_NORMAL, COUNT_ACTION, COUNT_MODE, NULL);
    if (rc == ERROR_FILE_NOT_FOUND) {
        *phf = NULLHANDLE;
        return NO_ERROR;
    }
    if (rc != NO_ERROR) {
        *phf = NULLHANDLE;
        pac->rc = rc;
        snprintf(pac->szFailed, sizeof pac->szFailed, "%s", szFile);
    }
    return rc;
}

static VOID Failed(PAREACOUNT pac, PSZ szStem, PCSZ szExt, APIRET rc)
{
    pac->rc = rc;
    snprintf(pac->szFailed, sizeof pac->szFailed, "%s%s", szStem, szExt);
}

/* The number of whole records of cbRecord bytes in the file, 0 when it is not there. */
static APIRET CountRecords(PAREACOUNT pac, PSZ szStem, PCSZ szExt, ULONG cbRecord, PULONG pc)
{
    HFILE hf;
    ULONG ulEnd = 0;
    APIRET rc = OpenIfThere(pac, szStem, szExt, &hf);

    *pc = 0;
    if (rc != NO_ERROR || hf == NULLHANDLE)
        return rc;
    rc = DosSetFilePtr(hf, 0, FILE_END, &ulEnd);
    DosClose(hf);
    if (rc != NO_ERROR) {
        Failed(pac, szStem, szExt, rc);
        return rc;
    }
    *pc = ulEnd / cbRecord;
    return NO_ERROR;
}

/* Bytes 4..7 of the last-read file; a missing or short file says 0, as for the area list. */
static APIRET ReadLastRead(PAREACOUNT pac, PSZ szStem, PULONG pulLastRead)
{
    HFILE hf;
    ULONG ulPos = 0, ulValue = 0, cbRead = 0;
    APIRET rc = OpenIfThere(pac, szStem, MSG_EXT_LMR, &hf);

    *pulLastRead = 0;
    if (rc != NO_ERROR || hf == NULLHANDLE)
        return rc;
    rc = DosSetFilePtr(hf, LMR_OFFSET, FILE_BEGIN, &ulPos);
    if (rc == NO_ERROR && ulPos == LMR_OFFSET)
        rc = DosRead(hf, &ulValue, sizeof ulValue, &cbRead);
    DosClose(hf);
    if (rc != NO_ERROR) {
        Failed(pac, szStem, MSG_EXT_LMR, rc);
        return rc;
    }
    if (cbRead == sizeof ulValue)
        *pulLastRead = ulValue;
    return NO_ERROR;
}

BOOL CountAreaMessages(PSZ path, PSZ name, PAREACOUNT pac)
{
    CHAR szStem[MSG_CCHMAXPATH];

    memset(pac, 0, sizeof *pac);
    if (MakeFullPath(szStem, path, name) == NULL) {
        pac->rc = ERROR_FILENAME_EXCED_RANGE;
        snprintf(pac->szFailed, sizeof pac->szFailed, "%s", name ? name : "");
        return FALSE;
    }
    if (CountRecords(pac, szStem, MSG_EXT_DATA, XMSG_SIZE, &pac->cHeaders) != NO_ERROR
        || CountRecords(pac, szStem, MSG_EXT_INDEX, XIDX_SIZE, &pac->cIndex) != NO_ERROR)
        return FALSE;
    pac->cMessages = pac->cHeaders < pac->cIndex ? pac->cHeaders : pac->cIndex;
    if (ReadLastRead(pac, szStem, &pac->ulLastRead) != NO_ERROR)
        return FALSE;
    if (pac->ulLastRead > pac->cMessages)
        pac->ulLastRead = pac->cMessages;
    return TRUE;
}
