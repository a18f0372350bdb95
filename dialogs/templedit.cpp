/* The template editors of the settings notebook (see templedit.h). */
#include <stdlib.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "compose/message.h"
#include "compose/winfunc.h"
#include "dialogs/templedit.h"

// Creates the multi-line editors and moves their text between each control and the user profile.
// LoadTemplate reads the stored bytes into a heap buffer and imports them; SaveTemplate exports
// the control's text into a buffer and writes it as a string. An editor is created at zero size,
// so the caller has to place it.
HWND CreateTemplateEditor(HWND hwndParent, HWND hwndOwner, ULONG id)
{
    HWND hwnd;

    hwnd = WinCreateWindow(hwndParent, WC_MLE, "", WS_VISIBLE | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL,
                           0, 0, 0, 0, hwndOwner, HWND_TOP, id, NULL, NULL);
    if (hwnd == NULLHANDLE) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("MLE %lu nicht erzeugt\n", id);
        return NULLHANDLE;
    }
    WinSendMsg(hwnd, MLM_FORMAT, MPFROMSHORT(MLFIE_NOTRANS), NULL);
    WinSendMsg(hwnd, MLM_RESETUNDO, NULL, NULL);
    return hwnd;
}

BOOL LoadTemplate(HWND hwndEditor, PCSZ pszKey)
{
    ULONG cb = 0, cch;
    LONG lOffset = 0;
    PCHAR pBuf;
    BOOL fOk;

    // A missing key and a stored length of 0 both end here as success, with the editor untouched.
    if (!PrfQueryProfileSize(hiniUser, TEMPLATE_APP, pszKey, &cb) || cb == 0)
        return TRUE;
    pBuf = (PCHAR)calloc(1, cb);
    if (pBuf == NULL)
        return FALSE;
    fOk = PrfQueryProfileData(hiniUser, TEMPLATE_APP, pszKey, pBuf, &cb);
    if (fOk) {
        /* The value is stored with its zero byte; whatever follows a zero is not text. */
        cch = (ULONG)strnlen(pBuf, cb);
        // A short import counts as failure: for 500 bytes of text the import has to report 500,
        // and 499 takes the error path.
        fOk = ImportMle(hwndEditor, pBuf, cch, &lOffset) == cch;
    }
    free(pBuf);
    if (!fOk) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Schablone %s nicht geladen\n", pszKey);
        return FALSE;
    }
    WinSendMsg(hwndEditor, MLM_SETCHANGED, MPFROMLONG(FALSE), NULL);
    WinSendMsg(hwndEditor, MLM_RESETUNDO, NULL, NULL);
    return TRUE;
}

BOOL SaveTemplate(HWND hwndEditor, PCSZ pszKey)
{
    PVOID pBuf = NULL;
    ULONG cbBuf = 0, cb;
    LONG lOffset = 0;
    BOOL fOk;

    if (LONGFROMMR(WinSendMsg(hwndEditor, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0),
                              MPFROMLONG(-1))) == 0)
        return TRUE;
    cb = ExportMle(hwndEditor, &pBuf, &cbBuf, &lOffset, FALSE);
    // A partly copied text must not reach the profile, where it would replace the complete
    // template; a null buffer would delete the key.
    if (pBuf == NULL || cb != cbBuf) {
        free(pBuf);
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Schablone %s nicht gelesen\n", pszKey);
        return FALSE;
    }
    fOk = PrfWriteProfileString(hiniUser, TEMPLATE_APP, pszKey, (PCSZ)pBuf);
    free(pBuf);
    if (!fOk) {
        printf(TRACE_PREFIX, __func__, __LINE__);
        printf("Schablone %s nicht geschrieben\n", pszKey);
    }
    return fOk;
}
