/* Starting, saving and giving up a message in the editor window.
 *
 * A message started from the reader is built from what the reader showed at the moment the
 * user chose the command: the reader copies its current record, its raw text, the text to
 * quote (its selection, or the whole text) and its six header fields into a source of its own
 * for the editor (ComposeFromReader), so the editor thread never reads the reader's buffers,
 * which the reader replaces with the next message.
 *
 * EditFlag is set from the start of a message until it is saved or given up. The reader's
 * close and the editor's save command may ask for a save at the same moment (two threads);
 * the save is made once, and the other asker learns that nothing is left unsaved. */
#ifndef EDITOR_NEWMSG_H
#define EDITOR_NEWMSG_H

#include "pm/os2def.h"
#include "pm/win/pmwin.h"
#include "compose/message.h"
#include "msglist/msglist.h"

#include <atomic>

/* The editor client's window words: the edit record and the answered message's text. */
#define QWP_EDITRECORD      4
#define QWP_EDITTEXT        8

/* A message is being composed. */
extern std::atomic<BOOL> EditFlag;

/* What the reader showed when a message was started from it. */
typedef struct _EDITSOURCE {
    USHORT      idCmd;          /* the composing command it was made for               */
    USHORT      usSerial;       /* matches the command's hand-over (high word of mp2)  */
    PUSERRECORD pArea;          /* the reader's current area, or null                  */
    BOOL        fMsg;           /* msg holds the shown message                         */
    MSGRECORD   msg;            /* its record; the text pointers are null              */
    PCHAR       pszText;        /* its raw text (malloc), or null                      */
    PCHAR       pszQuote;       /* what a quote takes: the reader's selection or whole
                                   text as shown (malloc), or null                      */
    MSGVIEW     view;           /* the reader's header fields as shown                 */
    struct _EDITSOURCE *pNext;
} EDITSOURCE, *PEDITSOURCE;

/* The source of the commands the reader hands over: SHORT1FROMMP(mp2) of their WM_COMMAND. */
#define CMDSRC_READER       0x7E00

/* On the reader's thread: starts the composing command idCmd (IDM_NEWMESSAGE ...
 * IDM_FOLLOWUPQUOTE) in the editor from the reader's current message, opening the editor
 * first. FALSE when the editor could not be opened or told. */
BOOL ComposeFromReader(USHORT idCmd);

/* The source handed over with a command's mp2, taken out of the hand-over; null when the
 * command brought none. Free it with FreeEditSource. */
PEDITSOURCE TakeEditSource(USHORT idCmd, MPARAM mp2);
VOID FreeEditSource(PEDITSOURCE pSrc);

/* Starts a message of the kind given by the flags from pSrc (null: the reader's current area
 * only, as a message started in the editor). TRUE when the editor is ready, or a message was
 * being composed already (then nothing changes); FALSE on failure. Editor thread. */
BOOL NewMessageFrom(PEDITSOURCE pSrc, BOOL reply, BOOL quote, BOOL followup, BOOL forward);
BOOL NewMessage(BOOL reply, BOOL quote, BOOL followup, BOOL forward);

/* The header flag bits a new message of pArea (null: none) starts with (fflags, xflags), and
 * the bits of the words that only an area gives, so that taking another area can replace
 * them. */
VOID AreaFlags(PUSERRECORD pArea, PUSHORT pfflags, PUSHORT pxflags);
#define AREA_FFLAGS_MASK    0x0001u
#define AREA_XFLAGS_MASK    0x000Cu

/* Fills the sender address list from pArea (its own address first, then the system's
 * addresses) and selects the first; the list is emptied first. */
VOID FillSenderAddresses(PUSERRECORD pArea);

/* Writes the editor's message into the message base and into the message list that shows its
 * area. TRUE when it is on disk now: by this call, or by a save on another thread that ran
 * first (nothing is then written again); FALSE when it failed (the user was told) or there
 * is no edit record. Any thread. */
BOOL SaveMessage(VOID);

/* Asks whether to save the message being composed: MBID_YES (saved), MBID_NO (given up;
 * nothing is being composed any more) or MBID_CANCEL (go on composing; also when the save
 * failed). Any thread: the reader's close asks on the main thread. */
ULONG QuerySaveMessage(HWND hwnd);

/* Ends composing, asking first; on Cancel nothing changes. Otherwise the editor thread
 * ends. */
VOID AbortMessage(VOID);

#endif /* EDITOR_NEWMSG_H */
