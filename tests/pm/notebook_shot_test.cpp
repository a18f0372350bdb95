/* A picture of the settings dialog with its notebook: two major pages and four minor ones,
 * tab and status texts, the general page dialog as page window, built as the settings
 * dialog builds it. The dialog is always built; the picture is taken only when
 * TVREDIT_SCREENSHOT names the file to save it to (scripts/screenshot-notebook runs this
 * under a virtual X server). */
#include "tests/kit/grab.h"
#include "pm/os2.h"
#include "pm/win/pmbook.h"
#include "resources/ids.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>

namespace pm {
void RegisterNotebookClass();
} // namespace pm

using namespace std::chrono_literals;

namespace {

constexpr USHORT kNotebookId = IDC_NOTEBOOK;

ULONG Send(HWND h, ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr)
{
    return LONGFROMMR(WinSendMsg(h, msg, mp1, mp2));
}

TEST(NotebookShot, SettingsDialogWithPages)
{
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    HMODULE hmod = NULLHANDLE;
    CHAR fail[32];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "TVREDIT", &hmod), NO_ERROR);
    pm::RegisterNotebookClass();

    const HWND dlg = WinLoadDlg(HWND_DESKTOP, NULLHANDLE, WinDefDlgProc, hmod, IDD_SETTINGS,
                                nullptr);
    ASSERT_NE(dlg, NULLHANDLE);
    const HWND book = WinWindowFromID(dlg, kNotebookId);
    ASSERT_NE(book, NULLHANDLE);

    Send(book, BKM_SETDIMENSIONS, MPFROM2SHORT(80, 20), MPFROMSHORT(BKA_MAJORTAB));
    Send(book, BKM_SETDIMENSIONS, MPFROM2SHORT(80, 20), MPFROMSHORT(BKA_MINORTAB));
    const USHORT style = BKA_AUTOPAGESIZE | BKA_STATUSTEXTON;
    const std::pair<const char *, const char *> texts[] = {
        {"~Allgemein", "Defaults"},         {"~Schablonen", "dummy"},
        {"~Neu", "Schablone f\x81r neue Nachrichten"}, {"~Antwort", "Antwort Schablone"},
        {"~Zitat", "Zitat Schablone"},      {"~Weiterleiten", "Weiterleiten Schablone"},
    };
    ULONG first = 0, last = 0;
    for (int i = 0; i < 6; ++i) {
        const ULONG page =
            i < 2 ? Send(book, BKM_INSERTPAGE, MPFROMLONG(0),
                         MPFROM2SHORT(style | BKA_MAJOR, BKA_LAST))
                  : Send(book, BKM_INSERTPAGE, MPFROMLONG(last),
                         MPFROM2SHORT(style | BKA_MINOR, BKA_NEXT));
        ASSERT_NE(page, 0u);
        if (i == 0)
            first = page;
        last = page;
        EXPECT_TRUE(Send(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(page), MPFROMP(texts[i].second)));
        EXPECT_TRUE(Send(book, BKM_SETTABTEXT, MPFROMLONG(page), MPFROMP(texts[i].first)));
        if (i == 1)
            continue; /* the "Schablonen" tab only leads to its minor pages */
        const HWND w = WinLoadDlg(book, book, nullptr, hmod, IDD_SETTINGSPAGE, nullptr);
        ASSERT_NE(w, NULLHANDLE);
        EXPECT_TRUE(Send(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(page), MPFROMHWND(w)));
    }
    EXPECT_TRUE(Send(book, BKM_TURNTOPAGE, MPFROMLONG(first)));

    const char *out = std::getenv("TVREDIT_SCREENSHOT");
    if (out == nullptr || *out == '\0') {
        WinDestroyWindow(dlg);
        DosFreeModule(hmod);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        GTEST_SKIP() << "TVREDIT_SCREENSHOT names no file: the dialog was built, no picture taken";
    }

    WinShowWindow(dlg, TRUE);
    const auto until = std::chrono::steady_clock::now() + 1s;
    testkit::WaitUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
    EXPECT_TRUE(pm::testkit::GrabScreen(out)) << out;

    WinDestroyWindow(dlg);
    DosFreeModule(hmod);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

} // namespace
