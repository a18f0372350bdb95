/* What the window core asks of the display about texts: characters folded for comparing
 * without regard to case, as the widgets fold them, so that a control's search and a dialog's
 * mnemonics match what the user sees. No toolkit type appears here. Any thread. */
#ifndef PM_DISPLAY_TEXTFACE_H
#define PM_DISPLAY_TEXTFACE_H

#include <string>
#include <string_view>

namespace pm {

/* The text (code page 850) as characters folded to one case. */
std::u32string FoldedCase(std::string_view cp850);

} // namespace pm

#endif
