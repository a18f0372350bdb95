/* Layer-internal hook of process end, for the display thread.
 *
 * Every end of the process goes the same way: the exit list runs, then the display is
 * stopped, then the standard streams are flushed and the process leaves at once, without
 * destroying static objects. The display toolkit keeps objects of its own that it builds
 * lazily while it runs (and so destroys before anything registered earlier) and per-thread
 * data of the display thread that goes with that thread: tearing it down in the order of
 * static destruction crashes inside the toolkit. */
#ifndef PM_DOS_EXIT_INTERNAL_H
#define PM_DOS_EXIT_INTERNAL_H

namespace pm {

/* Registers stop (the display's stop) to run at process end after the exit list. Called on
 * the initial thread, it also arms the layer's process end for a return from main or an
 * exit() there (static initialisation arms it as well, but may come later than a start of
 * the display from another translation unit's static initialisation). */
void SetProcessEndStop(void (*stop)());

} // namespace pm

#endif
