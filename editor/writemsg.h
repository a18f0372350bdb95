/* The save of a composed message: what the editor's controls hold becomes a new message of
 * the area, appended under the locks of the message base (msgbase/readwrite.h). */
#ifndef EDITOR_WRITEMSG_H
#define EDITOR_WRITEMSG_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "arealist/arealist.h"
#include "msglist/msglist.h"

/* Beyond the results of WriteMessage: the editor's text could not be read whole (no
 * memory), so nothing was written rather than a message without its text. */
#define WMD_NOTEXT          6

/* Writes the message of the editor's controls (hwndMLEEdit, hwndENEditFrom, hwndENEditTo,
 * hwndENEditDate, hwndENEditSubj, hwndENEditFromAddr, hwndENEditToAddr) into its area
 * pMsg->pArea (pArea is the same area, as the caller knows it): the flag words of
 * pMsg->xmsg, for a reply (pBuf the answered text, line feeds, or null) the reference in
 * pMsg->xidx. A typed address that is only partly given ("240/5", "7") is completed against
 * the area's own address, and the completed address is put into its field before anything
 * is written, so that the user sees where the message went; an empty address stays empty.
 * A WMD_* result: 0 when the message is on disk, with its header, index and record number
 * in pMsg->xmsg, pMsg->xidx and pMsg->num; every failure has been reported to the user. */
ULONG WriteMessageToDisk(HWND hwnd, PUSERRECORD pArea, PMSGRECORD pMsg, PBYTE pBuf);

#endif /* EDITOR_WRITEMSG_H */
