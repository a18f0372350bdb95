/* The value set control (WC_VALUESET): a grid of items, each an icon, a bitmap, a text or a
 * colour, of which one is selected.
 *
 * Rows and columns count from 1, row 1 at the top and column 1 at the left. The grid's size
 * comes from the VSCDATA given as control data at creation (1 x 1 without one). An item is
 * addressed by MPFROM2SHORT(row, column); VM_QUERYSELECTEDITEM answers the same pair.
 *
 * Disabled items (VIA_DISABLED) cannot be selected or entered by the user; the program's
 * VM_SELECTITEM still selects them, which is how a value set is left without a visible
 * selection (select an item that shows nothing and disable it).
 *
 * Notifications (WM_CONTROL, mp1 MPFROM2SHORT(id, VN_*), mp2 MPFROM2SHORT(row, column) of the
 * item): VN_SELECT when the selection changed, VN_ENTER on a double click or Enter on an
 * enabled item, VN_SETFOCUS / VN_KILLFOCUS (mp2 the control). Posted when the user's input
 * caused them, sent before the message returns when a message from a thread did.
 *
 * The control's procedure runs on the display thread next to its widget.
 */
#ifndef PM_WIN_PMVS_H
#define PM_WIN_PMVS_H

#include "pm/win/pmwin.h"
#include "pm/win/pmdlg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Styles (the values the resource scripts use). The first five say what the items are. */
#define VS_BITMAP       0x0001u
#define VS_ICON         0x0002u
#define VS_TEXT         0x0004u
#define VS_RGB          0x0008u
#define VS_COLORINDEX   0x0010u
#define VS_BORDER       0x0020u
#define VS_ITEMBORDER   0x0040u
#define VS_SCALEBITMAPS 0x0080u
#define VS_RIGHTTOLEFT  0x0100u
#define VS_OWNERDRAW    0x0200u

/* Item attributes (VM_SETITEMATTR, VM_QUERYITEMATTR). The first ones say what the item is
 * and replace each other; the others are flags. */
#define VIA_BITMAP     0x0001u
#define VIA_ICON       0x0002u
#define VIA_TEXT       0x0004u
#define VIA_RGB        0x0008u
#define VIA_COLORINDEX 0x0010u
#define VIA_OWNERDRAW  0x0020u
#define VIA_DISABLED   0x0040u
#define VIA_DRAGGABLE  0x0080u
#define VIA_DROPONABLE 0x0100u

/* mp1 MPFROM2SHORT(row, column) throughout.
 *   VM_SETITEM      mp2 the item: an HPOINTER (icon), a PSZ (text, copied), an RGB or a
 *                   colour index; 0 clears it. TRUE, FALSE outside the grid.
 *   VM_QUERYITEM    the item (a text item answers a pointer valid until it changes).
 *   VM_SETITEMATTR  mp2 MPFROM2SHORT(attributes, fSet). TRUE, FALSE outside the grid.
 *   VM_QUERYITEMATTR the attributes.
 *   VM_SELECTITEM   TRUE, FALSE outside the grid.
 *   VM_QUERYSELECTEDITEM (mp1 0) MRFROM2SHORT(row, column) of the selection, 0 without one.
 *   VM_SETMETRICS   mp1 VMA_ITEMSIZE / VMA_ITEMSPACING, mp2 MPFROM2SHORT(cx, cy).
 *   VM_QUERYMETRICS mp1 VMA_*: MRFROM2SHORT(cx, cy). */
#define VM_QUERYITEM         0x0375
#define VM_QUERYITEMATTR     0x0376
#define VM_QUERYMETRICS      0x0377
#define VM_QUERYSELECTEDITEM 0x0378
#define VM_SELECTITEM        0x0379
#define VM_SETITEM           0x037A
#define VM_SETITEMATTR       0x037B
#define VM_SETMETRICS        0x037C

#define VMA_ITEMSIZE    0x0001
#define VMA_ITEMSPACING 0x0002

/* Notifications. */
#define VN_SELECT    120
#define VN_ENTER     121
#define VN_DRAGLEAVE 122
#define VN_DRAGOVER  123
#define VN_DROP      124
#define VN_DROPHELP  125
#define VN_INITDRAG  126
#define VN_SETFOCUS  127
#define VN_KILLFOCUS 128
#define VN_HELP      129

/* Control data of WinCreateWindow. */
typedef struct _VSCDATA {
    ULONG cbSize;
    USHORT usRowCount;
    USHORT usColumnCount;
} VSCDATA, *PVSCDATA;

#ifdef __cplusplus
}
#endif

#endif /* PM_WIN_PMVS_H */
