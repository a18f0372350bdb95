/* The editor window: the client of the editor thread's frame, where a message is composed.
 * Four combination boxes (sender name and address, recipient name and address), the
 * subject, four status icons of the message's flags, the text, and a hidden date field.
 * While the area selection container is borrowed (its parent is the editor client), the
 * window is in its area choice: only taking an area, cancelling and the window commands act.
 *
 * Everything here runs on the editor thread, except the subclass procedures of the fields
 * (ENWndProc, ENDropWndProc), which run on the display thread beside their controls and so
 * only post to the editor. */
#ifndef EDITOR_MAINEDIT_H
#define EDITOR_MAINEDIT_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "arealist/arealist.h"

/* The client's controls. */
#define ID_EDITMLE          1012
#define ID_EDITFROM         1013
#define ID_EDITFROMADDR     1014
#define ID_EDITTO           1015
#define ID_EDITTOADDR       1016
#define ID_EDITSUBJ         1017
#define ID_EDITSTATUS       1018
#define ID_EDITDATE         1019

/* Text limits that fit the header fields with their zero bytes. */
#define EDIT_CCHNAME        59
#define EDIT_CCHADDRESS     79
#define EDIT_CCHSUBJ        69
#define EDIT_CCHDATE        19

MRESULT EXPENTRY EditWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* WM_CREATE: the controls, their limits, subclasses and presentation parameters. TRUE
 * refuses the creation (the user was told). */
MRESULT InitEditWindow(HWND hwnd, MPARAM mp1, MPARAM mp2);

/* The commands of the editor (WM_COMMAND with its mp1 and mp2). */
VOID EditCommand(MPARAM mp1, MPARAM mp2);

/* WM_INITMENU: the menu rules. */
VOID InitEditMenu(MPARAM mp1, MPARAM mp2);

/* Places the controls for a client of dx by dy; h is the em height of the sender name box's
 * font. */
VOID LayoutEditor(HWND hwnd, LONG dx, LONG dy, LONG h);

/* The status icons from the edit record's flag words. */
VOID ShowEditStatus(HWND hwnd);

/* The icons go with the window. */
VOID ReleaseEditIcons(VOID);

/* Run as the editor thread ends: nothing is composed any more. */
VOID EditThreadEnd(VOID);

/* TRUE while the area selection container is shown in the editor. */
BOOL EditAreaChoice(VOID);

/* The area record under the pointer when the area selection's menu opened, or null. */
extern PUSERRECORD recEditArea;

/* Subclasses of the name, address and subject fields: a changed presentation parameter is
 * stored, the context menu goes to the editor; the subject takes dropped files. */
MRESULT EXPENTRY ENWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT EXPENTRY ENDropWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#endif /* EDITOR_MAINEDIT_H */
