/* The help manager: help instances, their association with frame windows, and the help
 * window that shows the panels of a help library.
 *
 * A help library is a directory of HTML panels per language (help/<lang>/<panel id>.html,
 * index.html, using.html). It is looked for in the directories of $TVREDIT_HELP_PATH
 * (colon-separated) when that is set, otherwise in "help" beside the executable and then in
 * the installed data directory; the language is the user's locale as for the resource
 * library, with English as the fallback. The library name of HELPINIT names the library;
 * it must be a plain file name.
 *
 * A help instance is an object window of the thread that created it: the HM_* requests are
 * messages to it and run on that thread. The help window itself is a top-level window of the
 * display; it opens at the first panel shown and stays open, non-modal, until the instance
 * is destroyed or the user closes it.
 */
#ifndef PM_WIN_PMHELP_H
#define PM_WIN_PMHELP_H
#include "pm/win/pmwin.h"
#ifdef __cplusplus
extern "C" {
#endif

/* The help table of HELPINIT: a resource id of the help table module, given as
 * (PHELPTABLE)MAKEHELPTABLEID(id); in-memory tables are not supported here. */
typedef struct _HELPTABLE *PHELPTABLE;
#define MAKEHELPTABLEID(id) ((PHELPTABLE)(uintptr_t)(0xFFFF0000u | (USHORT)(id)))

typedef struct _HELPINIT {
    ULONG cb;                         /* sizeof(HELPINIT) */
    ULONG ulReturnCode;               /* set by WinCreateHelpInstance: 0 or an HMERR_* */
    PSZ pszTutorialName;              /* kept; there are no tutorials here */
    PHELPTABLE phtHelpTable;          /* MAKEHELPTABLEID(id) */
    HMODULE hmodHelpTableModule;      /* resource library holding the help table */
    HMODULE hmodAccelActionBarModule; /* kept */
    ULONG idAccelTable;               /* kept */
    ULONG idActionBar;                /* kept */
    PSZ pszHelpWindowTitle;           /* code page 850 */
    ULONG fShowPanelId;               /* CMIC_* */
    PSZ pszHelpLibraryName;
} HELPINIT, *PHELPINIT;

/* HELPINIT.fShowPanelId: whether the help window shows the panel ids beside the titles. */
#define CMIC_HIDE_PANEL_ID   0x0000
#define CMIC_SHOW_PANEL_ID   0x0001
#define CMIC_TOGGLE_PANEL_ID 0x0002

/* Messages to a help instance. Each answers 0 when it was served, otherwise an HMERR_*. */
#define HM_MSG_BASE            0x0220
#define HM_DISMISS_WINDOW      0x0221 /* closes the help window */
#define HM_DISPLAY_HELP        0x0222 /* mp1 panel id (0: help on using help), mp2 HM_RESOURCEID */
#define HM_EXT_HELP            0x0223 /* the extended panel of the active window */
#define HM_GENERAL_HELP        HM_EXT_HELP
#define HM_SET_ACTIVE_WINDOW   0x0224 /* mp1 the window whose help table entry counts, 0: the active one */
#define HM_SET_HELP_WINDOW_TITLE 0x0227 /* mp1 the title (code page 850) */
#define HM_SET_SHOW_PANEL_ID   0x0228 /* mp1 CMIC_* */
#define HM_HELP_INDEX          0x022A
#define HM_HELP_CONTENTS       0x022B /* the index here as well */
#define HM_KEYS_HELP           0x022C /* the panel the active window answers to HM_QUERY_KEYS_HELP */
/* Sent by the help manager to the active window's client (then to the frame): the answer is
 * the panel id of its keys help, 0 for none. */
#define HM_QUERY_KEYS_HELP     0x0230

/* HM_DISPLAY_HELP mp2. */
#define HM_RESOURCEID 0
#define HM_PANELNAME  1

/* Errors. */
#define HMERR_NO_FRAME_WND_IN_CHAIN      0x00001001u
#define HMERR_INVALID_ASSOC_APP_WND      0x00001002u
#define HMERR_INVALID_ASSOC_HELP_INST    0x00001003u
#define HMERR_INVALID_DESTROY_HELP_INST  0x00001004u
#define HMERR_NO_HELP_INST_IN_CHAIN      0x00001005u
#define HMERR_INVALID_HELP_INSTANCE_HDL  0x00001006u
#define HMERR_HELPTABLE_UNDEFINE         0x00001009u
#define HMERR_HELPITEM_NOT_FOUND         0x0000100Bu
#define HMERR_HELPSUBITEM_NOT_FOUND      0x0000100Du
#define HMERR_INDEX_NOT_FOUND            0x00002001u
#define HMERR_OPEN_LIB_FILE              0x00002003u
#define HMERR_INVALID_LIB_FILE           0x00002006u
#define HMERR_PANEL_NOT_FOUND            0x00002010u
#define HMERR_INVALID_PARAMETER          0x00002014u
#define HMERR_NO_QUEUE                   0x00002015u

/* Creates a help instance on the calling thread (which needs a message queue). 0 on failure,
 * with phinit->ulReturnCode telling why: HMERR_OPEN_LIB_FILE when the library cannot be
 * found, HMERR_HELPTABLE_UNDEFINE when the module has no such help table. */
HWND APIENTRY WinCreateHelpInstance(HAB hab, PHELPINIT phinit);
/* Closes its help window and drops its associations. */
BOOL APIENTRY WinDestroyHelpInstance(HWND hwndHelpInstance);
/* Associates the instance with a frame window (hwndHelpInstance 0: drops the frame's
 * association). Requests for help from that frame, its children and the windows it owns are
 * served by the instance. */
BOOL APIENTRY WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp);
/* The instance associated with hwnd or the nearest window above it (parents, then owners). */
HWND APIENTRY WinQueryHelpInstance(HWND hwndApp);

#ifdef __cplusplus
}
#endif
#endif
