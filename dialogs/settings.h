/* The settings and templates dialog (1010): a notebook with the general settings on its
 * first page (dialog 1011: quote margin, user offset, BBS directory, initials in quotes) and
 * one editor for each of the four message templates.
 *
 * It runs modally on its owner's thread: at start-up owned by the desktop, as long as the
 * BBS configuration cannot be read, and from the reader window's settings command. OK
 * takes the values over: the quote settings go into Settings (stored with it when the reader
 * closes), the BBS directory and the templates into their profiles at once. Cancel changes
 * nothing. */
#ifndef DIALOGS_SETTINGS_H
#define DIALOGS_SETTINGS_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"

#define SETTINGS_DEFAULTPATH  "\\Tavra\\"   /* the BBS directory when none is given      */
#define SETTINGS_CCHPATHFIELD 258           /* characters the directory field takes: room
                                               for the closing backslash and the zero byte
                                               in SystemPath's 260 bytes                 */

/* Dialog procedure of 1010; the dialog ends with TRUE after OK and FALSE after Cancel. */
MRESULT EXPENTRY SettingsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Runs dialog 1010 from hmodString modally, owned by hwndOwner (HWND_DESKTOP at start-up,
 * the reader frame from its settings command). TRUE after OK, FALSE after Cancel or when
 * the dialog could not be shown. When OK changed the BBS directory and the area list
 * window exists, the area list is told with SM_SYSTEMPATHCHANGED (app/smmsg.h). */
BOOL ShowSettingsDlg(HWND hwndOwner);

/* The stored form of a directory typed by the user: "\Tavra\" for an empty text, else the
 * text with a backslash behind it unless it ends in one. FALSE, with pszOut empty, when the
 * result would not fit into cbOut bytes. The text is only ever used as a path. */
BOOL MakeSystemPath(PCSZ pszTyped, PSZ pszOut, ULONG cbOut);

#endif /* DIALOGS_SETTINGS_H */
