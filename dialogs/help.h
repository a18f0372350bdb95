/* Online help: one help instance for the whole program, created by main once the reader
 * window exists and associated with every frame of the program, the help menu's commands,
 * and the product information dialog (1001).
 *
 * InitHelp, AssociateHelp and DestroyHelpInstance run on the main thread or, for
 * AssociateHelp, on a window thread after the main thread set help up; the help commands
 * run on the thread of the window that issued them. */
#ifndef DIALOGS_HELP_H
#define DIALOGS_HELP_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

#define PRODUCT_REVISION       2   /* of the version the PID kludge names (msgbase) */

extern HWND hwndHelpInstance;   /* the help instance; null when none was created         */
extern BOOL fHelpEnabled;       /* TRUE once the instance exists and is associated with the
                                   reader frame; the menus enable their help items by it  */

/* Creates the help instance (help table 1000 of hmodString, library and title from the
 * string table) and associates it with the reader frame (hwndMainFrame). A missing text
 * shows message 11, an instance that cannot be made or associated message 10; help then
 * stays disabled and the program goes on. */
VOID InitHelp(VOID);

/* Associates the help instance with another frame of the program (area list, message
 * list, editor), so that F1 there finds the help table's entry for it. Call it after the
 * frame was created; nothing happens while help is disabled. */
VOID AssociateHelp(HWND hwndFrame);

/* Destroys the help instance, if there is one; help is disabled afterwards. */
VOID DestroyHelpInstance(VOID);

/* The help menu (commands 9100 to 9600). The four help requests do nothing while help is
 * disabled and show message 13 when the help manager reports an error. */
VOID HelpUsingHelp(VOID);       /* 9100: help on using help                              */
VOID HelpGeneral(VOID);         /* 9200: the general help of the active window           */
VOID HelpKeys(VOID);            /* 9300: the keys help                                   */
VOID HelpIndex(VOID);           /* 9400: the index                                       */
VOID HelpTutorial(VOID);        /* 9500: message 25 in a box, also without help          */
VOID HelpProductInfo(VOID);     /* 9600: dialog 1001, modal, owned by the reader window  */

/* Shows help panel id; nothing while help is disabled, message 13 on an error. */
VOID DisplayHelpPanel(ULONG id);

/* Dialog procedure of the product information (1001). */
MRESULT EXPENTRY ProductInfoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* The version text the product information shows: "v0.60 rev 2". Formatted from whole
 * numbers, so the desktop's decimal separator cannot change it. */
VOID QueryProductVersion(PSZ pszBuf, ULONG cbBuf);

#endif /* DIALOGS_HELP_H */
