/* Start-up and the end of the program. */
#include <atomic>

#include <stdint.h>
#include <string.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/init.h"
#include "app/listthrd.h"
#include "app/Thrd.h"
#include "app/user.h"
#include "arealist/MainAreaList.h"
#include "bbscfg/tvcfg.h"
#include "diag/err.h"
#include "dialogs/help.h"
#include "dialogs/settings.h"
#include "editor/file.h"
#include "msglist/MainMessageList.h"
#include "resources/ids.h"


// Brings the program up in a fixed order and takes it down again. Init registers the exit routine,
// loads the module and its texts, starts the worker, opens the profiles and reads the settings
// before the configuration; a FALSE on the way leaves the global handles as they are.
// ShowMainWindow then builds the reader frame or brings back the one that exists. ExitProc works
// from those same handles, testing each for null, so it can follow a start-up that stopped
// halfway.
#define CCHFAILNAME     256     /* room for the name of a module that failed to load    */

HMQ hmq = NULLHANDLE;

// Set by the first run of ExitProc and not cleared again here; the atomic exchange lets exactly
// one run do the teardown, even if two threads arrive together.
static std::atomic<BOOL> fExitProcRunning{FALSE};

/* ---- the settings record ------------------------------------------------------------- */

VOID DefaultSettings(PSETTINGS ps)
{
    // Clears the bytes and bits without a field as well, since the record is stored whole and they
    // would otherwise carry stray memory into the profile.
    memset(ps, 0, sizeof *ps);
    ps->Area = 1;
    ps->Message = 1;
    ps->Wrap = 1;
    ps->QuoteID = 1;
    ps->QuoteMargin = QUOTEMARGIN_DEFAULT;
    ps->UserOffset = 1;
}

// The byte comes from the profile and may hold any value from 0 to 255; only the six named codes
// pass.
static BOOL KnownMsgSort(BYTE b)
{
    return b == MSGSORT_NUM || b == MSGSORT_TO || b == MSGSORT_FROM || b == MSGSORT_SUBJECT
        || b == MSGSORT_VNUM || b == MSGSORT_DATE;
}

static BOOL KnownAreaSort(BYTE b)
{
    return b == AREASORT_DEFINED || b == AREASORT_NAME || b == AREASORT_DESCRIPTION
        || b == AREASORT_NEW || b == AREASORT_NUMBER;
}

VOID ClampSettings(PSETTINGS ps)
{
    // Both limits are themselves allowed: 50 and 120 stay, while 49 and 121 both become 70 rather
    // than the nearer limit.
    if (ps->QuoteMargin < QUOTEMARGIN_MIN || ps->QuoteMargin > QUOTEMARGIN_MAX)
        ps->QuoteMargin = QUOTEMARGIN_DEFAULT;
    if (!KnownMsgSort(ps->MsgSort))
        ps->MsgSort = MSGSORT_NUM;
    if (!KnownAreaSort(ps->AreaSort))
        ps->AreaSort = AREASORT_DEFINED;
}

VOID ReadSettings(VOID)
{
    // Goes in as the room in the buffer and comes back as the length of the stored data, which is
    // why it is compared with the record size after the call.
    ULONG cb = sizeof Settings;

    memset(&Settings, 0, sizeof Settings);
    /* Only a whole record is the user's: a part of one, or a longer value, is not. */
    if (!PrfQueryProfileData(hiniSys, PRF_APP_SETTINGS, PRF_KEY_SETTINGS, &Settings, &cb)
        || cb != sizeof Settings)
        DefaultSettings(&Settings);
    else
        ClampSettings(&Settings);
    // Set after either branch, so a stored record with other values in these two fields does not
    // keep them.
    Settings.QuoteID = 1;
    Settings.UserOffset = 1;
}

VOID ReadSystemPath(VOID)
{
    size_t cch;

    // The zeros matter beyond an absent entry: the backslash added below overwrites the
    // terminator, and the next byte must already be zero.
    memset(SystemPath, 0, sizeof SystemPath);
    PrfQueryProfileString(hiniSys, PRF_APP_SETTINGS, PRF_KEY_SYSTEMPATH, NULL, SystemPath,
                          sizeof SystemPath);
    cch = strlen(SystemPath);
    // A stored "C:\BBS" has length 6, so the backslash goes to index 6 and index 7 ends the text.
    // The bound keeps the last byte as terminator: at length 258 the backslash takes index 258 and
    // index 259 stays zero.
    if (cch == 0)
        strcpy(SystemPath, SYSTEMPATH_DEFAULT);
    else if (SystemPath[cch - 1] != '\\' && cch + 1 < sizeof SystemPath)
        SystemPath[cch] = '\\';
}

/* ---- start-up --------------------------------------------------------------------------- */

static BOOL LoadGlobalStrings(VOID)
{
    static const struct {
        ULONG id;
        PSZ psz;
    } aStrings[] = {
        {IDS_APPNAME, szAppName},           {IDS_REFRESHLIST, szRefreshList},
        {IDS_REFRESHEDLIST, szRefreshedList}, {IDS_SORTLIST, szSortList},
        {IDS_FILTERLIST, szFilterList},     {IDS_RENUMBERLIST, szRenumberList},
        {IDS_EDITNAME, szEditName},         {IDS_AREALISTNAME, szAreaListName},
        {IDS_MESSAGELISTNAME, szMessageListName},
    };

    for (size_t i = 0; i < sizeof aStrings / sizeof aStrings[0]; i++) {
        // The result is the length of the text, so an empty string counts as a failure too and
        // ends start-up.
        if (WinLoadString(hab, hmodString, aStrings[i].id, CCHSTRING_GLOBAL, aStrings[i].psz)
            == 0) {
            printf(TRACE_PREFIX "ERROR: WinLoadString %lu\n", __func__, __LINE__,
                   aStrings[i].id);
            return FALSE;
        }
    }
    return TRUE;
}

// Stops at the first profile that does not open; those opened before it stay open in their
// globals, where ExitProc finds and closes them.
static BOOL OpenProfiles(VOID)
{
    hiniSys = PrfOpenProfile(hab, PROFILE_SYS);
    if (hiniSys == NULLHANDLE)
        return FALSE;
    hiniUser = PrfOpenProfile(hab, PROFILE_USER);
    if (hiniUser == NULLHANDLE)
        return FALSE;
    hiniWin = PrfOpenProfile(hab, PROFILE_WIN);
    return hiniWin != NULLHANDLE;
}

BOOL Init(VOID)
{
    CHAR szFail[CCHFAILNAME];
    APIRET rc;

    // Comes before anything is acquired, so that each later failure can simply return and leave
    // the release to ExitProc.
    rc = DosExitList(EXLST_ADD, ExitProc);
    if (rc != NO_ERROR) {
        printf(TRACE_PREFIX "ERROR: DosExitList rc=%lu\n", __func__, __LINE__, rc);
        MessageBox(HWND_DESKTOP, IDMSG_NOEXITLIST, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        DosExit(EXIT_PROCESS, 1);
    }

    rc = DosLoadModule(szFail, sizeof szFail, "TVREDIT", &hmodString);
    if (rc != NO_ERROR) {
        printf(TRACE_PREFIX "ERROR: DosLoadModule %s rc=%lu\n", __func__, __LINE__, szFail, rc);
        // Not fatal at this point: the handle is made a definite null, and loading the texts with
        // it decides whether start-up goes on.
        hmodString = NULLHANDLE;
    }
    if (!LoadGlobalStrings())
        return FALSE;

    if (!WinRegisterClass(hab, READER_CLASS, UserWndProc,
                          CS_MOVENOTIFY | CS_SIZEREDRAW | CS_CLIPCHILDREN, CB_READERWORDS)) {
        printf(TRACE_PREFIX "ERROR: WinRegisterClass\n", __func__, __LINE__);
        return FALSE;
    }
    /* The worker names the reader's list position in its title after a renumbering. */
    pfnUpdateTitleText = UpdateTitleText;
    // Needs hmodString settled first, because the worker loads its window class name from it. The
    // call returns TRUE only once the worker's object window exists.
    if (!CreateBackgroundThread()) {
        printf(TRACE_PREFIX "ERROR: CreateBackgroundThread\n", __func__, __LINE__);
        return FALSE;
    }
    if (!OpenProfiles()) {
        printf(TRACE_PREFIX "ERROR: PrfOpenProfile\n", __func__, __LINE__);
        return FALSE;
    }
    // Both reads take their data from hiniSys, so they must follow OpenProfiles; the path must
    // also be there before the configuration is read.
    ReadSystemPath();
    ReadSettings();

    /* The configuration comes from the BBS directory; the user may correct the directory as
     * often as it takes. ReadTavraCfg tells each file error itself. */
    while (ReadTavraCfg(&tvcfg) == NULL) {
        // FALSE from the dialog ends start-up; any other answer leads to a new attempt at reading
        // the configuration.
        if (!ShowSettingsDlg(HWND_DESKTOP))
            return FALSE;
    }
    return TRUE;
}

/* ---- the reader frame --------------------------------------------------------------------- */

HWND ShowMainWindow(VOID)
{
    ULONG flFrame = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINMAX
        | FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;
    SWP swp;

    // The window test covers a handle whose frame has been destroyed since: a new frame is then
    // created instead of a dead one being shown.
    if (hwndMainFrame != NULLHANDLE && WinIsWindow(hab, hwndMainFrame)) {
        ShowWindow(hwndMainFrame);
        return hwndMainFrame;
    }
    hwndMainFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flFrame, READER_CLASS, NULL, 0,
                                       hmodString, ID_READER, &hwndMain);
    if (hwndMainFrame == NULLHANDLE || hwndMain == NULLHANDLE) {
        printf(TRACE_PREFIX "ERROR: WinCreateStdWindow\n", __func__, __LINE__);
        hwndMainFrame = hwndMain = NULLHANDLE;
        MessageBox(HWND_DESKTOP, IDMSG_NOREADERWINDOW, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        return NULLHANDLE;
    }
    WinSetWindowText(hwndMainFrame, szAppName);
    if (!WinSetWindowPtr(hwndMain, QWP_READERAREA, NULL)
        || !WinSetWindowPtr(hwndMain, QWP_READERMSG, NULL)
        || !WinSetWindowPtr(hwndMain, QWP_READERTEXT, NULL)) {
        MessageBox(HWND_DESKTOP, IDMSG_NOREADERWINDOW, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        return NULLHANDLE;
    }
    if (WinQueryTaskSizePos(hab, 0, &swp))
        WinSetWindowPos(hwndMainFrame, NULLHANDLE, swp.x, swp.y, swp.cx, swp.cy,
                        SWP_SIZE | SWP_MOVE | SWP_HIDE);
    else
        WinSetWindowPos(hwndMainFrame, NULLHANDLE, READER_X, READER_Y, READER_CX, READER_CY,
                        SWP_SIZE | SWP_MOVE);
    return hwndMainFrame;
}

/* ---- the end ----------------------------------------------------------------------------- */

BOOL ExitProcRunning(VOID)
{
    return fExitProcRunning.load();
}

VOID APIENTRY ExitProc(ULONG usTermCode)
{
    /* A second run (the routine registered twice by a test, or reached twice) finds
     * everything released and does nothing. */
    if (fExitProcRunning.exchange(TRUE)) {
        DosExitList(EXLST_EXIT, NULL);
        return;
    }
    printf("ExitProc TC=%hu\n", (USHORT)usTermCode);
    printf(TRACE_PREFIX "EXIT TC=%hu\n", __func__, __LINE__, (USHORT)usTermCode);
    printf(TRACE_PREFIX "destroy threads\n", __func__, __LINE__);

    if (usTermCode != TC_EXIT) {
        /* Ended from outside (a signal, the desktop's logout): what a normal close stores
         * is stored all the same, and the window threads end as at a close, each within its
         * bound. The windows themselves are left to the process end. */
        SaveApplicationState();
        StopWorkers();
        DestroyThread(hwndEdit, &tidEdit);
        DestroyThread(hwndAreaList, &tidAreaList);
        DestroyThread(hwndMessageList, &tidMessageList);
    } else {
        // Waits for the worker's end, so this must stay ahead of the steps below: after a
        // renumbering the worker calls the title function with hwndMainFrame, which is destroyed
        // next.
        DestroyBackgroundThread();
        printf(TRACE_PREFIX "destroy windows\n", __func__, __LINE__);
        if (hwndMainFrame != NULLHANDLE && WinIsWindow(hab, hwndMainFrame))
            WinDestroyWindow(hwndMainFrame);
        hwndMainFrame = hwndMain = NULLHANDLE;
        if (hwndEditFrame != NULLHANDLE && WinIsWindow(hab, hwndEditFrame))
            WinDestroyWindow(hwndEditFrame);
        printf(TRACE_PREFIX "freeing modules\n", __func__, __LINE__);
        if (hmodString != NULLHANDLE)
            DosFreeModule(hmodString);
        hmodString = NULLHANDLE;
        if (hmodControl != NULLHANDLE)
            DosFreeModule(hmodControl);
        hmodControl = NULLHANDLE;
        if (hiniSys != NULLHANDLE)
            PrfCloseProfile(hiniSys);
        if (hiniUser != NULLHANDLE)
            PrfCloseProfile(hiniUser);
        if (hiniWin != NULLHANDLE)
            PrfCloseProfile(hiniWin);
        hiniSys = hiniUser = hiniWin = NULLHANDLE;
    }
    printf(TRACE_PREFIX "destroy message queue\n", __func__, __LINE__);
    // The queue belongs to the anchor block, so it goes before WinTerminate gives that up.
    if (hmq != NULLHANDLE)
        WinDestroyMsgQueue(hmq);
    hmq = NULLHANDLE;
    printf(TRACE_PREFIX "terminate app\n", __func__, __LINE__);
    if (hab != NULLHANDLE)
        WinTerminate(hab);
    hab = NULLHANDLE;
    printf(TRACE_PREFIX "exiting\n", __func__, __LINE__);
    // An exit list routine ends with this call rather than a plain return; it hands control to the
    // next routine in the list.
    DosExitList(EXLST_EXIT, NULL);
}
