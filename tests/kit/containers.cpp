/*
 * Creates a 400 by 300 container under HWND_OBJECT, recording a failure without ending the test if
 * that gives no window.
 */
#include "tests/kit/containers.h"

#include <gtest/gtest.h>

namespace testkit {

HWND ObjectContainer(ULONG id, ULONG style)
{
    const HWND h = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr, style, 0, 0, 400, 300,
                                   NULLHANDLE, HWND_TOP, id, nullptr, nullptr);
    EXPECT_NE(h, NULLHANDLE) << "container " << id;
    return h;
}

} // namespace testkit
