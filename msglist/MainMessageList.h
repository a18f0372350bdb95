/* The message list window: the messages of the current area in a container, the user's way
 * to choose the message the reader shows, to move through the area, to filter and sort the
 * list, and to change, delete, copy or move one message or a set of them.
 *
 * It runs on the message list thread (app/listthrd). Choosing an entry makes it the reader's
 * current message (reader window pointer 1, then IDM_MESSAGE with the entry's record
 * number); once the user has moved the cursor since the list was filled, each entry the
 * cursor reaches is marked read and the area's last-read pointer follows it. A fill never
 * does that by itself. */
#ifndef MSGLIST_MAINMESSAGELIST_H
#define MSGLIST_MAINMESSAGELIST_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "pm/win/pmcnr.h"
#include "msglist/msglist.h"

#define ID_MESSAGELISTCNR   1020    /* the list container                                */
#define ID_CHECKRECORDTIMER 32766   /* the neighbours' timer ...                         */
#define MSGLIST_TIMERMS     500     /* ... and its period                                */
#define MSGLIST_MUTEXWAIT   1000    /* ms entering and refreshing wait for the records   */

/* Filter bits of Settings.MsgShow; no bit shows every entry. */
#define MSGSHOW_DELETED     0x01
#define MSGSHOW_READ        0x02
#define MSGSHOW_UNREAD      0x04
#define MSGSHOW_ALL         (MSGSHOW_DELETED | MSGSHOW_READ | MSGSHOW_UNREAD)

/* Sort codes of Settings.MsgSort. */
#define MSGSORT_NUM         0
#define MSGSORT_TO          1
#define MSGSORT_FROM        2
#define MSGSORT_SUBJECT     3
#define MSGSORT_VNUM        7
#define MSGSORT_DATE        8

/* The message entered last (the reader's current message) and its nearest shown neighbours
 * before and after it in item order; null when there is none. Written with hmtxpMsg held;
 * the reader reads them under it. */
extern PMSGRECORD pMsgRecord, pMsgParent, pMsgChild;

/* TRUE once the cursor has left an entry since the list was filled: from then on each
 * entry the cursor reaches is marked read and the last-read pointer moves to it. The area
 * list resets it whenever its own cursor moves. */
extern BOOL UpdateLastReadPointer;

extern HWND hwndMessageListCnr;

MRESULT EXPENTRY MessageListWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* The list's display filter (Settings.MsgShow); it also numbers the shown entries (vnum)
 * and counts AngezeigteNachrichten. pp is not read. */
BOOL EXPENTRY pfnFilter(PRECORDCORE p, PVOID pp);

/* The list's order (Settings.MsgSort): negative when p1 comes first. Texts compare without
 * regard to case by the ASCII rule, so the order is the same in every locale. pp is not
 * read. */
SHORT EXPENTRY pfnCompare(PRECORDCORE p1, PRECORDCORE p2, PVOID pp);

/* WM_MENUSELECT of the list's menus: the filter items toggle inside the open menu. */
BOOL CheckMenuSelect(HWND hwnd, MPARAM mp1, MPARAM mp2);

#endif /* MSGLIST_MAINMESSAGELIST_H */
