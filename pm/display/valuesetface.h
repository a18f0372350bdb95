/* The face of a value set, as the window core's value set (pm/win/ctl/valueset.cpp) sees it:
 * a widget that draws the grid the core describes and hands back the user's clicks, keys
 * and focus. The core keeps the items, the selection and the geometry; the face asks for
 * them whenever it paints. No toolkit type appears here. Display thread only. */
#ifndef PM_DISPLAY_VALUESETFACE_H
#define PM_DISPLAY_VALUESETFACE_H

#include "pm/win/pmptr.h"
#include "pm/win/pmwin.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm {

/* One item as drawn; positions in pixels from the face's top left. */
struct ValueSetCellLook {
    LONG x = 0, y = 0, cx = 0, cy = 0;
    ULONG type = 0;           /* VIA_ICON, VIA_BITMAP, VIA_TEXT, VIA_RGB or VIA_COLORINDEX */
    bool disabled = false;
    HPOINTER icon = NULLHANDLE; /* icon and bitmap items */
    ULONG rgb = 0;            /* colour items, 0xRRGGBB */
    std::string text;         /* text items, code page 850, without the mnemonic mark */
    bool selected = false;
    bool cursor = false;      /* drawn only while the face has the focus */
};

struct ValueSetLook {
    bool border = false;
    bool itemBorder = false;
    LONG itemCx = 0, itemCy = 0; /* the largest picture; 0: as the cell allows */
    std::vector<ValueSetCellLook> cells;
};

/* The grid's own keys, as the face hands them to the core. */
enum class ValueSetKey { Left, Right, Up, Down, Home, End, Space, Enter };

struct ValueSetFaceSource {
    /* What to draw at the face's present size. */
    std::function<void(LONG cx, LONG cy, ValueSetLook &look)> look;
    /* Button 1 pressed (twice: a double click) at (x, y) from the top left. */
    std::function<void(LONG x, LONG y, LONG cx, LONG cy, bool twice)> click;
    std::function<void(ValueSetKey key)> key;
    std::function<void(bool gained)> focus;
};

/* Makes and binds the face of value set hwnd in its WM_CREATE, placed by cs. */
bool CreateValueSetFace(HWND hwnd, const CREATESTRUCT &cs, ValueSetFaceSource source);

/* The core's items changed: the face paints again soon. */
void RepaintValueSetFace(HWND hwnd);

} // namespace pm

#endif
