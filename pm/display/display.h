/* The display thread: the one thread that owns the display toolkit's application object and
 * widgets. It runs the toolkit's event loop and nothing else; the layer hands it work through
 * queued calls. Started by the first WinInitialize, stopped by the last WinTerminate or at
 * process end. No toolkit type appears here. */
#ifndef PM_DISPLAY_DISPLAY_H
#define PM_DISPLAY_DISPLAY_H

#include "pm/os2def.h"

#include <functional>

namespace pm {

/* Starts the display thread unless it runs; returns once it can take work. False when it
 * could not be started. */
bool StartDisplay();

/* Ends the event loop, destroys the display thread's windows and the application object on
 * that thread, and waits for the thread to end. Nothing when it does not run; ignored on the
 * display thread itself. */
void StopDisplay();

/* True on the display thread. */
bool IsDisplayThread();

/* The display thread's id, 0 when it does not run. */
TID DisplayTid();

/* Queues fn to run on the display thread's event loop; false (fn dropped) when the loop does
 * not run. */
bool PostToDisplay(std::function<void()> fn);

} // namespace pm

#endif
