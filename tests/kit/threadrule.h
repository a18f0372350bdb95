/* The layer's rule that no toolkit object is touched off the display thread, held for every
 * test program: the toolkit notices some breaches itself (an event filter, a child, a timer
 * or a socket notifier of an object that lives on another thread) and only warns; here such
 * a warning fails the test that was running, and the run. */
#ifndef TESTS_KIT_THREADRULE_H
#define TESTS_KIT_THREADRULE_H

namespace pm::testkit {

/* Turns the toolkit's warnings about objects of another thread into test failures from now
 * on. Call once, before the display starts (the test programs' main does). */
void HoldToolkitThreadRule();

/* How many such warnings came since (those outside any test fail the run through this). */
int ToolkitThreadBreaches();

/* True for a toolkit message that says an object was used from a thread it does not live on. */
bool IsToolkitThreadBreach(const char *message);

} // namespace pm::testkit

#endif
