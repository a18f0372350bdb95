/* The process-wide state of the program: created on the main thread during start-up and
 * released by the exit routine; other threads read it without locks (each field of
 * Settings is written by one thread only, in single stores of at most 32 bits). */
#ifndef APP_GLOBALS_H
#define APP_GLOBALS_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "bbscfg/tvcfg.h"

#define CCHMAXPATH_SYSTEM 260   /* SystemPath: the BBS directory, ending in a backslash */
#define CCHSTRING_GLOBAL  60    /* each string loaded from the resource library         */

/* The reader window's three window pointers, which connect the windows. */
#define QWP_READERAREA    0     /* the current area record (USERRECORD)                 */
#define QWP_READERMSG     4     /* the current message record (MSGRECORD)               */
#define QWP_READERTEXT    8     /* the text buffer of the shown message                 */
#define CB_READERWORDS    12

/* The user settings record. It is stored whole, as 24 bytes, in "TVREDSYS.INI"
 * "Settings"/"Settings", so its layout is a file format; bytes 2-3 and 15 carry no field and
 * are written as they stand in memory. */
#pragma pack(push, 1)
typedef struct _SETTINGS {
    USHORT Area;            /*  0  area last selected in the area list                  */
    USHORT reserved1;       /*  2  no field                                            */
    ULONG  Message;         /*  4  message last shown in the current area               */
    BYTE   MsgSort;         /*  8  sort order of the message list                       */
    BYTE   MsgView;         /*  9  kept, no behaviour                                   */
    BYTE   MsgShow;         /* 10  filter bits of the message list                      */
    BYTE   AreaSort;        /* 11  sort order of the area list                          */
    BYTE   AreaShow;        /* 12  kept, no behaviour                                   */
    BYTE   AreaView;        /* 13  kept, no behaviour                                   */
    BYTE   CtrlA   : 1;     /* 14  bit 0: show kludge lines                             */
    BYTE   SeenBy  : 1;     /*     bit 1: show SEEN-BY lines                            */
    BYTE   Wrap    : 1;     /*     bit 2: kept, no behaviour                            */
    BYTE   QuoteID : 1;     /*     bit 3: quoted lines carry the author's initials      */
    BYTE   bits4_7 : 4;     /*     no field                                             */
    BYTE   reserved2;       /* 15  no field                                             */
    LONG   QuoteMargin;     /* 16  width quoted text is wrapped to                      */
    LONG   UserOffset;      /* 20  shown and edited in the settings dialog              */
} SETTINGS, *PSETTINGS;
#pragma pack(pop)

static_assert(sizeof(SETTINGS) == 24, "SETTINGS is stored as 24 bytes");
static_assert(offsetof(SETTINGS, Message) == 4, "SETTINGS layout");
static_assert(offsetof(SETTINGS, MsgSort) == 8, "SETTINGS layout");
static_assert(offsetof(SETTINGS, AreaView) == 13, "SETTINGS layout");
static_assert(offsetof(SETTINGS, QuoteMargin) == 16, "SETTINGS layout");
static_assert(offsetof(SETTINGS, UserOffset) == 20, "SETTINGS layout");

extern HAB      hab;            /* the main thread's anchor block                       */
extern HMODULE  hmodString;     /* the resource library "TVREDIT"; null when not loaded */
extern HMODULE  hmodControl;    /* pointers and bitmaps: always the program file itself */
extern HINI     hiniSys;        /* "TVREDSYS.INI"                                       */
extern HINI     hiniUser;       /* "TVREDIT.INI"                                        */
extern HINI     hiniWin;        /* "TVREDWIN.INI"                                       */
extern CHAR     SystemPath[CCHMAXPATH_SYSTEM];
extern SETTINGS Settings;
extern TVCFG    tvcfg;
/* The texts start-up loads from the resource library (string ids in resources/ids.h). */
extern CHAR     szAppName[CCHSTRING_GLOBAL];         /* reader class name and title     */
extern CHAR     szRefreshList[CCHSTRING_GLOBAL];     /* list title while filling        */
extern CHAR     szRefreshedList[CCHSTRING_GLOBAL];   /* list title once filled          */
extern CHAR     szSortList[CCHSTRING_GLOBAL];        /* list title while sorting        */
extern CHAR     szFilterList[CCHSTRING_GLOBAL];      /* list title while filtering      */
extern CHAR     szRenumberList[CCHSTRING_GLOBAL];    /* list title while renumbering    */
extern CHAR     szEditName[CCHSTRING_GLOBAL];        /* editor class name and title     */
extern CHAR     szAreaListName[CCHSTRING_GLOBAL];    /* area list class name and title  */
extern CHAR     szMessageListName[CCHSTRING_GLOBAL]; /* message list class name, title  */
extern HWND     hwndMainFrame;  /* the reader window's frame                        */
extern HWND     hwndMain;       /* its client, whose window pointers join the windows */

/* The reader's child controls, as the reader window creates them. */
extern HWND     hwndMLE;        /* 1002: the message text, read-only                   */
extern HWND     hwndENFrom;     /* 1003: sender                                        */
extern HWND     hwndENFromAddr; /* 1004: sender address                                */
extern HWND     hwndENTo;       /* 1005: recipient                                     */
extern HWND     hwndENToAddr;   /* 1006: recipient address                             */
extern HWND     hwndENSubj;     /* 1007: subject                                       */
extern HWND     hwndENDate;     /* 1008: date, read-only                               */

/* The editor's controls, as the editor window creates them; the templates' editor macros
 * and the save of a message read them. The four name and address fields are combination
 * boxes with a list and an entry field. */
extern HWND     hwndMLEEdit;        /* 1012: the message text                          */
extern HWND     hwndENEditFrom;     /* 1013: sender name                               */
extern HWND     hwndENEditFromAddr; /* 1014: sender address                            */
extern HWND     hwndENEditTo;       /* 1015: recipient name                            */
extern HWND     hwndENEditToAddr;   /* 1016: recipient address                         */
extern HWND     hwndENEditSubj;     /* 1017: subject                                   */
extern HWND     hwndENEditDate;     /* 1019: date, read-only and not shown             */

#endif
