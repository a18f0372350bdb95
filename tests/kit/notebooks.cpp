/*
 * Answers questions about a notebook by running each as one call on the display thread; false or 0
 * comes back when that call does not run.
 */
#include "tests/kit/notebooks.h"

#include "pm/display/notebookface.h"
#include "pm/win/pmbook.h"
#include "pm/win/win_internal.h"

namespace pm::testkit {

bool NotebookTabRect(HWND book, ULONG page, LONG *x, LONG *y, LONG *cx, LONG *cy)
{
    bool ok = false;
    // The pm:: is needed: the bare name would find this function instead.
    RunOnDisplayThread([&] { ok = pm::NotebookTabRect(book, page, *x, *y, *cx, *cy); });
    return ok;
}

ULONG NotebookTopPage(HWND book)
{
    ULONG top = 0;
    RunOnDisplayThread([&] {
        top = LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, nullptr, MPFROM2SHORT(BKA_TOP, 0)));
    });
    return top;
}

} // namespace pm::testkit
