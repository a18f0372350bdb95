/* The display toolkit's key codes and the system's virtual keys (VK_*), both ways: how a key
 * the user pressed is told to a window, and how a key a thread sends or posts is handed to
 * the widget. Layer-internal; no toolkit type appears here. */
#ifndef PM_DISPLAY_KEYS_H
#define PM_DISPLAY_KEYS_H

#include "pm/os2def.h"

namespace pm {

/* The virtual key of a toolkit key code; 0 for a key that has none (a character key). */
USHORT VirtualKeyOf(int toolkitKey);

/* The toolkit key code of a virtual key; 0 for one the toolkit has no key for. */
int ToolkitKeyOf(USHORT vk);

} // namespace pm

#endif
