/* Presentation parameters given at a window's creation: there before its WM_CREATE, for the
 * program's own windows and for controls (made on the display thread), and a block whose
 * last entry does not fit ends with the entries before it. */
#include "pm/os2.h"
#include "pm/win/pmdlg.h"
#include "tests/kit/testkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

/* A PRESPARAMS block: its cb, then id, cb and value of each entry. */
class PresParams {
public:
    PresParams &Add(ULONG id, const void *value, ULONG cb)
    {
        Put(id);
        Put(cb);
        const auto *b = static_cast<const unsigned char *>(value);
        body_.insert(body_.end(), b, b + cb);
        return *this;
    }
    PresParams &Add(ULONG id, const char *text)
    {
        return Add(id, text, static_cast<ULONG>(std::strlen(text) + 1));
    }
    PresParams &Add(ULONG id, ULONG rgb) { return Add(id, &rgb, sizeof rgb); }
    /* The block claims cbExtra bytes more than it has entries for. */
    std::vector<unsigned char> Block(LONG cbExtra = 0) const
    {
        const ULONG cb = static_cast<ULONG>(body_.size() + cbExtra);
        std::vector<unsigned char> v(sizeof cb);
        std::memcpy(v.data(), &cb, sizeof cb);
        v.insert(v.end(), body_.begin(), body_.end());
        v.resize(v.size() + 16, 0);
        return v;
    }

private:
    void Put(ULONG u)
    {
        const auto *b = reinterpret_cast<const unsigned char *>(&u);
        body_.insert(body_.end(), b, b + sizeof u);
    }
    std::vector<unsigned char> body_;
};

std::string g_fontAtCreate;

MRESULT EXPENTRY CreatingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        char font[64] = "";
        WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, nullptr, sizeof font, font, QPF_NOINHERIT);
        g_fontAtCreate = font;
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::string Font(HWND hwnd)
{
    char font[64] = "";
    return WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, nullptr, sizeof font, font,
                             QPF_NOINHERIT) != 0
               ? font
               : "";
}

ULONG Colour(HWND hwnd, ULONG id)
{
    ULONG rgb = 0xFFFFFFFF;
    WinQueryPresParam(hwnd, id, 0, nullptr, sizeof rgb, &rgb, QPF_NOINHERIT);
    return rgb;
}

class CreationPresParams : public testing::Test {
protected:
    void SetUp() override
    {
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(WinRegisterClass(hab_, "PresParamCreating", CreatingProc, 0, 0));
    }
    void TearDown() override
    {
        WinDestroyMsgQueue(hmq_);
        WinTerminate(hab_);
    }
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
};

TEST_F(CreationPresParams, AWindowHasThemBeforeItsCreateMessage)
{
    auto block = PresParams().Add(PP_FONTNAMESIZE, "8.Helv").Add(PP_BACKGROUNDCOLOR, 0xC0C0C0u).Block();
    g_fontAtCreate.clear();
    HWND hwnd = WinCreateWindow(HWND_OBJECT, "PresParamCreating", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                HWND_TOP, 1, nullptr, block.data());
    ASSERT_NE(hwnd, NULLHANDLE);
    EXPECT_EQ(g_fontAtCreate, "8.Helv");
    EXPECT_EQ(Colour(hwnd, PP_BACKGROUNDCOLOR), 0xC0C0C0u);
    WinDestroyWindow(hwnd);
}

TEST_F(CreationPresParams, AControlMadeOnTheDisplayThreadHasThemToo)
{
    auto block = PresParams().Add(PP_FONTNAMESIZE, "10.Courier").Block();
    HWND cnr = WinCreateWindow(HWND_OBJECT, WC_CONTAINER, nullptr, CCS_MINIRECORDCORE, 0, 0,
                               200, 100, NULLHANDLE, HWND_TOP, 1009, nullptr, block.data());
    ASSERT_NE(cnr, NULLHANDLE);
    EXPECT_EQ(Font(cnr), "10.Courier");
    WinDestroyWindow(cnr);
}

TEST_F(CreationPresParams, AnEntryThatDoesNotFitEndsTheBlock)
{
    /* The colour's value reaches beyond the block's cb: only the font is taken. */
    auto block = PresParams().Add(PP_FONTNAMESIZE, "8.Helv").Add(PP_FOREGROUNDCOLOR, 0x123456u).Block(-2);
    HWND hwnd = WinCreateWindow(HWND_OBJECT, "PresParamCreating", "", 0, 0, 0, 0, 0, NULLHANDLE,
                                HWND_TOP, 1, nullptr, block.data());
    ASSERT_NE(hwnd, NULLHANDLE);
    EXPECT_EQ(Font(hwnd), "8.Helv");
    EXPECT_EQ(Colour(hwnd, PP_FOREGROUNDCOLOR), 0xFFFFFFFFu);
    WinDestroyWindow(hwnd);

    /* No block at all: nothing of its own. */
    hwnd = WinCreateWindow(HWND_OBJECT, "PresParamCreating", "", 0, 0, 0, 0, 0, NULLHANDLE,
                           HWND_TOP, 1, nullptr, nullptr);
    EXPECT_EQ(Font(hwnd), "");
    WinDestroyWindow(hwnd);
}

} // namespace
