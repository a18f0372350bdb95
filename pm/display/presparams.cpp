/* How a window's presentation parameters show on its face: the font and colours applied to
 * the widget, and the user's way to drop a font or colour on a window (the choosers).
 *
 * Fonts are "size.name" strings such as "8.Helv" (optionally ".Bold", ".Italic" after the
 * name); the classic family names map to the toolkit's generic families. Colours are 4-byte
 * RGB values (0x00RRGGBB), or CLR_* indices for the *INDEX attributes. The values themselves
 * are the window core's (pm/win/presparam.cpp), read here through WinQueryPresParam.
 */
#include "pm/display/widgetwin.h"

#include <QColorDialog>
#include <QFont>
#include <QFontDialog>
#include <QMenu>
#include <QPalette>
#include <QWidget>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace pm {
namespace {

constexpr char kDefaultFont[] = "8.Helv";
constexpr ULONG kMaxValue = 256;

using Bytes = std::vector<unsigned char>;

} // namespace

namespace {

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

QFont FontOfWindow(HWND hwnd)
{
    std::string spec = kDefaultFont;
    char v[kMaxValue];
    ULONG found = 0;
    const ULONG n = WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof v, v, 0);
    if (n > 0)
        spec.assign(v, strnlen(v, n));
    return FontFromName(spec);
}

void ApplyPresParamsToFace(HWND hwnd)
{
    QWidget *w = FaceOf(hwnd);
    if (w == nullptr)
        return;
    char own[kMaxValue];
    ULONG found = 0;
    if (WinQueryPresParam(hwnd, PP_FONTNAMESIZE, 0, &found, sizeof own, own, QPF_NOINHERIT) > 0)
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

void ResetFacePresParam(HWND hwnd, ULONG id)
{
    if (QWidget *w = FaceOf(hwnd)) {
        if (id == PP_FONTNAMESIZE)
            w->setFont(QFont());
        else
            w->setPalette(QPalette());
        ApplyPresParamsToFace(hwnd);
    }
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
