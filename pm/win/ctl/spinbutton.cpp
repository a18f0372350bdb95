/* Spin buttons: a number between two limits in an entry field, with arrows (the master kind)
 * that step it and go round from one limit to the other.
 *
 * The field may hold what the user typed, in range or not; the value is the last valid
 * number. SPBM_QUERYVALUE tells them apart: TRUE and the number when the field holds a number
 * within the limits, FALSE and the last valid value otherwise. */
#include "pm/win/ctl/ctl_internal.h"

#include "pm/display/spinface.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace pm::ctl {
namespace {

struct Spin {
    ULONG style = 0;
    LONG lower = 0;
    LONG upper = 0;
    LONG value = 0;
    bool quiet = false; /* the text shown is the window's own, not a change to tell */
};

/* Display thread only, where the controls' procedures run. */
std::map<HWND, Spin> &Spins()
{
    static Immortal<std::map<HWND, Spin>> spins;
    return spins.get();
}

Spin *Find(HWND hwnd)
{
    auto it = Spins().find(hwnd);
    return it == Spins().end() ? nullptr : &it->second;
}

LONG Lowest(const Spin &s)
{
    return std::min(s.lower, s.upper);
}

LONG Highest(const Spin &s)
{
    return std::max(s.lower, s.upper);
}

/* The value as the field shows it; with SPBS_PADWITHZEROS as many digits as the widest
 * limit has, the sign before them. */
std::string TextOf(const Spin &s)
{
    char buf[32];
    if (s.style & SPBS_PADWITHZEROS) {
        const long long widest = std::max(std::llabs(s.lower), std::llabs(s.upper));
        const int digits = std::snprintf(nullptr, 0, "%lld", widest);
        std::snprintf(buf, sizeof buf, "%0*lld", digits, static_cast<long long>(s.value));
    } else {
        std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(s.value));
    }
    return buf;
}

void ShowValue(HWND hwnd, Spin &s, bool notify = false)
{
    const std::string text = TextOf(s);
    if (SpinFaceText(hwnd) == text)
        return;
    s.quiet = !notify && !InThreadMessage();
    ShowSpinFaceText(hwnd, text);
    s.quiet = false;
}

void SetValue(HWND hwnd, Spin &s, LONG v)
{
    s.value = std::clamp(v, Lowest(s), Highest(s));
    ShowValue(hwnd, s);
}

bool IsSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\xFF'; /* 0xFF: the no-break space */
}

/* The number the field holds when it is a valid one. */
std::optional<LONG> Entered(HWND hwnd, const Spin &s)
{
    std::string text = SpinFaceText(hwnd);
    while (!text.empty() && IsSpace(text.back()))
        text.pop_back();
    size_t first = 0;
    while (first < text.size() && IsSpace(text[first]))
        ++first;
    text.erase(0, first);
    if (text.empty())
        return std::nullopt;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || v < Lowest(s) || v > Highest(s))
        return std::nullopt;
    return static_cast<LONG>(v);
}

BOOL Query(HWND hwnd, Spin &s, PLONG out, USHORT how)
{
    const std::optional<LONG> entered = Entered(hwnd, s);
    if (entered && how != SPBQ_DONOTUPDATE)
        s.value = *entered;
    if (!entered && how == SPBQ_ALWAYSUPDATE)
        ShowValue(hwnd, s);
    if (out)
        *out = entered ? *entered : s.value;
    return entered ? TRUE : FALSE;
}

void SpinBy(HWND hwnd, Spin &s, LONG steps)
{
    /* Step from what the field holds when that is valid, as the user sees it. */
    if (std::optional<LONG> entered = Entered(hwnd, s))
        s.value = *entered;
    const int64_t lo = Lowest(s), hi = Highest(s);
    const int64_t span = hi - lo + 1;
    int64_t v = (int64_t(s.value) - lo + steps) % span;
    if (v < 0)
        v += span;
    s.value = static_cast<LONG>(lo + v);
    ShowValue(hwnd, s, true);
}

void Arrow(HWND hwnd, int direction)
{
    NotifyControl(hwnd, direction > 0 ? SPBN_UPARROW : SPBN_DOWNARROW);
    if (Spin *s = Find(hwnd))
        SpinBy(hwnd, *s, direction);
}

} // namespace

MRESULT EXPENTRY SpinButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ThreadMessageScope scope;
    switch (msg) {
    case WM_CREATE: {
        const auto &cs = *static_cast<PCREATESTRUCT>(mp2);
        Spins()[hwnd] = Spin{cs.flStyle};
        SpinFaceHooks hooks;
        hooks.arrow = [hwnd](int direction) { Arrow(hwnd, direction); };
        hooks.changed = [hwnd] {
            const Spin *s = Find(hwnd);
            if (s != nullptr && !s->quiet)
                NotifyControl(hwnd, SPBN_CHANGE);
        };
        hooks.focus = [hwnd](bool got) {
            NotifyControl(hwnd, got ? SPBN_SETFOCUS : SPBN_KILLFOCUS);
        };
        CreateSpinButtonFace(hwnd, cs, kDefaultTextLimit, std::move(hooks));
        return nullptr;
    }
    case WM_CHAR:
        return ControlChar(hwnd, mp1, mp2);
    case WM_DESTROY:
        Spins().erase(hwnd);
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    default:
        break;
    }
    Spin *spin = HasFace(hwnd) ? Find(hwnd) : nullptr;
    if (spin == nullptr)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case SPBM_SETLIMITS:
        spin->upper = static_cast<LONG>(LONGFROMMP(mp1));
        spin->lower = static_cast<LONG>(LONGFROMMP(mp2));
        SetValue(hwnd, *spin, spin->value);
        return MRFROMLONG(TRUE);
    case SPBM_QUERYLIMITS:
        if (auto *upper = static_cast<PLONG>(PVOIDFROMMP(mp1)))
            *upper = spin->upper;
        if (auto *lower = static_cast<PLONG>(PVOIDFROMMP(mp2)))
            *lower = spin->lower;
        return MRFROMLONG(TRUE);
    case SPBM_SETCURRENTVALUE:
        SetValue(hwnd, *spin, static_cast<LONG>(LONGFROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case SPBM_QUERYVALUE:
        return MRFROMLONG(Query(hwnd, *spin, static_cast<PLONG>(PVOIDFROMMP(mp1)), SHORT2FROMMP(mp2)));
    case SPBM_SPINUP:
        SpinBy(hwnd, *spin, static_cast<LONG>(LONGFROMMP(mp1)));
        return MRFROMLONG(TRUE);
    case SPBM_SPINDOWN:
        SpinBy(hwnd, *spin, -static_cast<LONG>(LONGFROMMP(mp1)));
        return MRFROMLONG(TRUE);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace pm::ctl
