/* Presentation parameters: fonts and colours of windows, kept as the bytes the system set,
 * inherited from the parent chain, applied to the widgets and announced with
 * WM_PRESPARAMCHANGED.
 *
 * Fonts are "size.name" strings such as "8.Helv" (optionally ".Bold", ".Italic" after the
 * name); the classic family names map to the toolkit's generic families. Colours are 4-byte
 * RGB values (0x00RRGGBB), or CLR_* indices for the *INDEX attributes.
 */
#include "pm/display/display.h"
#include "pm/display/widgetwin.h"
#include "pm/win/win_internal.h"

#include <QColorDialog>
#include <QFont>
#include <QFontDialog>
#include <QMenu>
#include <QPalette>
#include <QWidget>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace pm {
namespace {

constexpr char kDefaultFont[] = "8.Helv";
constexpr ULONG kMaxValue = 256;

using Bytes = std::vector<unsigned char>;

struct Params {
    std::mutex mu;
    std::map<HWND, std::map<ULONG, Bytes>> map;
};

Params &TheParams()
{
    static Immortal<Params> params;
    return params.get();
}

bool IsSpecial(HWND h)
{
    return h == NULLHANDLE || h == HWND_DESKTOP || h == HWND_OBJECT;
}

/* The value of id on hwnd or (inherit) the nearest parent that has one. */
bool Lookup(HWND hwnd, ULONG id, bool inherit, Bytes &out)
{
    for (HWND h = hwnd; !IsSpecial(h); h = WinQueryWindow(h, QW_PARENT)) {
        {
            Params &p = TheParams();
            std::lock_guard lk(p.mu);
            auto w = p.map.find(h);
            if (w != p.map.end()) {
                auto v = w->second.find(id);
                if (v != w->second.end()) {
                    out = v->second;
                    return true;
                }
            }
        }
        if (!inherit)
            break;
    }
    return false;
}

bool HasOwn(HWND hwnd, ULONG id)
{
    Params &p = TheParams();
    std::lock_guard lk(p.mu);
    auto w = p.map.find(hwnd);
    return w != p.map.end() && w->second.count(id) != 0;
}

/* WM_PRESPARAMCHANGED to hwnd and to the descendants that inherit its value of id. */
void Announce(HWND hwnd, ULONG id)
{
    WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), nullptr);
    for (HWND c = WinQueryWindow(hwnd, QW_TOP); c != NULLHANDLE; c = WinQueryWindow(c, QW_NEXT))
        if (!HasOwn(c, id))
            Announce(c, id);
}

/* The colour of an RGB attribute or, failing that, of its index attribute. */
bool ColourOf(HWND hwnd, ULONG rgbId, ULONG indexId, QColor &colour)
{
    ULONG value = 0, found = 0;
    if (WinQueryPresParam(hwnd, rgbId, indexId, &found, sizeof value, &value,
                          QPF_ID2COLORINDEX) != sizeof value)
        return false;
    colour = QColor::fromRgb(0xFF000000u | (value & 0xFFFFFF));
    return true;
}

} // namespace

void ForgetPresParams(HWND hwnd)
{
    Params &p = TheParams();
    std::lock_guard lk(p.mu);
    p.map.erase(hwnd);
}

void TakeCreationPresParams(HWND hwnd, PVOID pPresParams)
{
    if (pPresParams == nullptr)
        return;
    const auto *block = static_cast<const unsigned char *>(pPresParams);
    ULONG left;
    std::memcpy(&left, block, sizeof left);
    const unsigned char *p = block + sizeof(ULONG);
    Params &params = TheParams();
    std::lock_guard lk(params.mu);
    while (left >= 2 * sizeof(ULONG)) {
        ULONG id, cb;
        std::memcpy(&id, p, sizeof id);
        std::memcpy(&cb, p + sizeof id, sizeof cb);
        p += 2 * sizeof(ULONG);
        left -= 2 * sizeof(ULONG);
        if (cb > left || cb > kMaxValue || id == 0)
            break;
        params.map[hwnd][id] = Bytes(p, p + cb);
        p += cb;
        left -= cb;
    }
}

QFont FontFromName(const std::string &spec)
{
    QFont font;
    const size_t dot = spec.find('.');
    int points = 8;
    std::string rest = spec;
    if (dot != std::string::npos) {
        points = std::atoi(spec.substr(0, dot).c_str());
        rest = spec.substr(dot + 1);
    }
    std::string family = rest;
    const size_t attr = rest.find('.');
    if (attr != std::string::npos) {
        family = rest.substr(0, attr);
        const std::string attrs = rest.substr(attr);
        font.setBold(attrs.find(".Bold") != std::string::npos);
        font.setItalic(attrs.find(".Italic") != std::string::npos);
    }
    if (family == "Helv" || family == "Helvetica" || family == "System Proportional" ||
        family == "WarpSans") {
        font.setStyleHint(QFont::SansSerif);
        font.setFamily(QStringLiteral("Sans Serif"));
    } else if (family == "Tms Rmn" || family == "Times New Roman") {
        font.setStyleHint(QFont::Serif);
        font.setFamily(QStringLiteral("Serif"));
    } else if (family == "Courier" || family == "System VIO" || family == "System Monospaced") {
        font.setStyleHint(QFont::Monospace);
        font.setFamily(QStringLiteral("Monospace"));
    } else {
        font.setFamily(QString::fromStdString(family));
    }
    font.setPointSize(points > 0 ? points : 8);
    return font;
}

QFont FontOfWindow(HWND hwnd)
{
    Bytes v;
    std::string spec = kDefaultFont;
    if (Lookup(hwnd, PP_FONTNAMESIZE, true, v) && !v.empty())
        spec.assign(reinterpret_cast<const char *>(v.data()), strnlen(reinterpret_cast<const char *>(v.data()), v.size()));
    return FontFromName(spec);
}

void ApplyPresParamsToFace(HWND hwnd)
{
    QWidget *w = FaceOf(hwnd);
    if (w == nullptr)
        return;
    Bytes v;
    if (Lookup(hwnd, PP_FONTNAMESIZE, false, v))
        w->setFont(FontOfWindow(hwnd));
    QPalette pal = w->palette();
    QColor c;
    bool changed = false;
    if (ColourOf(hwnd, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX, c)) {
        for (QPalette::ColorRole r : {QPalette::Window, QPalette::Base, QPalette::Button})
            pal.setColor(r, c);
        changed = true;
    }
    if (ColourOf(hwnd, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, c)) {
        for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            pal.setColor(r, c);
        changed = true;
    }
    if (changed)
        w->setPalette(pal);
}

bool OpenPresParamChooser(HWND hwnd, int x, int y)
{
    QWidget *face = FaceOf(hwnd);
    if (face == nullptr)
        return false;
    /* The choice is set from a thread of its own: the announcement is sent to windows of
     * other threads, which the display thread never waits for. */
    auto set = [hwnd](ULONG id, Bytes value) {
        std::thread([hwnd, id, value] {
            WinSetPresParam(hwnd, id, static_cast<ULONG>(value.size()),
                            const_cast<unsigned char *>(value.data()));
        }).detach();
    };
    auto *menu = new QMenu(face);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("Font..."), face, [face, set] {
        auto *dlg = new QFontDialog(face->font(), face);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(dlg, &QFontDialog::fontSelected, [set](const QFont &f) {
            const std::string spec = std::to_string(f.pointSize() > 0 ? f.pointSize() : 8) + "." +
                                     f.family().toStdString() + (f.bold() ? ".Bold" : "") +
                                     (f.italic() ? ".Italic" : "");
            set(PP_FONTNAMESIZE, Bytes(spec.begin(), spec.end() + 1));
        });
        dlg->open();
    });
    for (const auto &[label, id] : {std::pair{"Foreground colour...", PP_FOREGROUNDCOLOR},
                                    std::pair{"Background colour...", PP_BACKGROUNDCOLOR}}) {
        const ULONG ppId = static_cast<ULONG>(id);
        menu->addAction(QString::fromLatin1(label), face, [face, set, ppId] {
            auto *dlg = new QColorDialog(face);
            dlg->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(dlg, &QColorDialog::colorSelected, [set, ppId](const QColor &c) {
                const ULONG rgb = static_cast<ULONG>(c.rgb()) & 0xFFFFFF;
                Bytes v(sizeof rgb);
                std::memcpy(v.data(), &rgb, sizeof rgb);
                set(ppId, v);
            });
            dlg->open();
        });
    }
    menu->popup(QPoint(x, y));
    return true;
}

} // namespace pm

using namespace pm;

extern "C" BOOL APIENTRY WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam)
{
    if (!WinIsWindow(NULLHANDLE, hwnd) || (cbParam > 0 && pbParam == nullptr) ||
        cbParam > kMaxValue || id == 0)
        return FALSE;
    {
        const auto *b = static_cast<const unsigned char *>(pbParam);
        Params &p = TheParams();
        std::lock_guard lk(p.mu);
        p.map[hwnd][id] = Bytes(b, b + cbParam);
    }
    ApplyToFaces([hwnd] {
        ApplyPresParamsToFace(hwnd);
    });
    Announce(hwnd, id);
    return TRUE;
}

extern "C" ULONG APIENTRY WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId,
                                            ULONG cbBuf, PVOID pbBuf, ULONG fs)
{
    if (pulId != nullptr)
        *pulId = 0;
    if (pbBuf == nullptr || cbBuf == 0 || !WinIsWindow(NULLHANDLE, hwnd))
        return 0;
    const bool inherit = (fs & QPF_NOINHERIT) == 0;
    for (HWND h = hwnd; !IsSpecial(h); h = inherit ? WinQueryWindow(h, QW_PARENT) : NULLHANDLE) {
        for (int k = 0; k < 2; ++k) {
            const ULONG id = k == 0 ? id1 : id2;
            Bytes v;
            if (id == 0 || !Lookup(h, id, false, v))
                continue;
            const bool index = (k == 0 && (fs & QPF_ID1COLORINDEX)) ||
                               (k == 1 && (fs & QPF_ID2COLORINDEX));
            if (index && v.size() >= sizeof(LONG)) {
                LONG i;
                std::memcpy(&i, v.data(), sizeof i);
                const ULONG rgb = RgbOfIndex(NULLHANDLE, i);
                v.assign(sizeof rgb, 0);
                std::memcpy(v.data(), &rgb, sizeof rgb);
            }
            if (pulId != nullptr)
                *pulId = id;
            const size_t n = std::min<size_t>(v.size(), cbBuf);
            std::memcpy(pbBuf, v.data(), n);
            return static_cast<ULONG>(n);
        }
        if (!inherit)
            break;
    }
    return 0;
}

extern "C" BOOL APIENTRY WinRemovePresParam(HWND hwnd, ULONG id)
{
    {
        Params &p = TheParams();
        std::lock_guard lk(p.mu);
        auto w = p.map.find(hwnd);
        if (w == p.map.end() || w->second.erase(id) == 0)
            return FALSE;
    }
    ApplyToFaces([hwnd, id] {
        if (QWidget *w = FaceOf(hwnd)) {
            if (id == PP_FONTNAMESIZE)
                w->setFont(QFont());
            else
                w->setPalette(QPalette());
            ApplyPresParamsToFace(hwnd);
        }
    });
    Announce(hwnd, id);
    return TRUE;
}
