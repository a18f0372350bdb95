/* The program's entry: the main thread connects to the window system, starts up, shows the
 * reader window and runs its message loop until the reader closes. */
#include <stdint.h>

#include "diag/printf.h"

#include "pm/os2.h"
#include "app/globals.h"
#include "app/init.h"
#include "app/listthrd.h"
#include "app/smmsg.h"
#include "diag/err.h"
#include "dialogs/help.h"
#include "resources/ids.h"

#define BEEP_FREQ       60
#define BEEP_MS         100
#define WORKERS_END_MS  (THREAD_END_CHECKS * THREAD_END_PAUSE)

/* The end of main's own work; the exit routines run behind it. */
static int EndMain(int rc)
{
    /* When the process is being ended from outside, its exit routine has the teardown and
     * ends the process itself; the loop only ended because the queue went. */
    while (ExitProcRunning())
        DosSleep(1000);
    DosExit(EXIT_PROCESS, (ULONG)rc);
    return rc;
}

int main(int argc, char **argv)
{
    QMSG qmsg;

    (void)argc;
    (void)argv;
    printf("---------- START -------------\n");
    hab = WinInitialize(0);
    if (hab == NULLHANDLE) {
        DosBeep(BEEP_FREQ, BEEP_MS);
        return EndMain(1);
    }
    hmq = WinCreateMsgQueue(hab, 0);
    if (hmq == NULLHANDLE) {
        DosBeep(BEEP_FREQ, BEEP_MS);
        WinTerminate(hab);
        hab = NULLHANDLE;
        return EndMain(1);
    }
    if (!Init()) {
        MessageBox(HWND_DESKTOP, IDMSG_STARTUPFAILED, MB_OK | MB_ERROR | MB_MOVEABLE, TRUE);
        return EndMain(1);
    }
    /* Without its reader window the program has nothing to show: the user was told. */
    if (ShowMainWindow() == NULLHANDLE)
        return EndMain(1);
    InitHelp();
    WinPostMsg(hwndMain, SM_STARTUP, NULL, NULL);

    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0))
        WinDispatchMsg(hab, &qmsg);
    if (ExitProcRunning())
        return EndMain(0);

    printf(TRACE_PREFIX "WM_QUIT \n", __func__, __LINE__);
    printf("\thwnd 0x%08x\ttime %lu\n", (ULONG)(uintptr_t)qmsg.hwnd, qmsg.time);
    printf("\tmsg 0x%04x\tmp1 0x%08x\tmp2 0x%08x\n", qmsg.msg, (ULONG)(uintptr_t)qmsg.mp1,
           (ULONG)(uintptr_t)qmsg.mp2);

    /* The window threads were ended, each within its bound, when the reader closed; what
     * may still run are the workers (a statistics pass, a bulk run), which were asked to
     * stop then. None of them keeps the program beyond its bound. */
    WaitWorkers(WORKERS_END_MS);

    if (hwndMainFrame != NULLHANDLE && WinIsWindow(hab, hwndMainFrame))
        WinDestroyWindow(hwndMainFrame);
    hwndMainFrame = hwndMain = NULLHANDLE;
    DestroyHelpInstance();
    printf("---------- END -------------\n");
    return EndMain(0);
}
