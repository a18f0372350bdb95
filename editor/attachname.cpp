/* The BBS's name of a file to attach or request. */
#include <string.h>

#include "editor/attachname.h"

#include "diag/err.h"
#include "pm/os2.h"
#include "resources/ids.h"

#include "diag/printf.h"

// Maps the native file name through DosQueryDriveName into a local buffer and copies it back only
// after every check has passed; the kind of failure picks the message box.
BOOL AttachFileName(HWND hwndOwner, PSZ pszFile, ULONG cbSubj)
{
    CHAR szName[CCHMAXPATH];
    APIRET rc;

    rc = DosQueryDriveName(pszFile, szName, sizeof szName);
    // With cbSubj 70 a name of 69 characters passes, and one of 70 is refused like an overflow.
    if (rc == NO_ERROR && strlen(szName) + 1 > cbSubj)
        rc = ERROR_BUFFER_OVERFLOW;
    printf(TRACE_PREFIX, __func__, __LINE__);
    printf("%s -> %s rc=%lu\n", pszFile, rc == NO_ERROR ? szName : "", rc);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        MessageBox(hwndOwner, IDMSG_ATTACHTOOLONG, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        return FALSE;
    }
    if (rc != NO_ERROR) {
        MessageBox(hwndOwner, IDMSG_ATTACHNODRIVE, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        return FALSE;
    }
    strcpy(pszFile, szName);
    return TRUE;
}
