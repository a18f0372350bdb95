/* The binding of a control's widget and the texts at the widget boundary. */
#include "pm/display/controlface.h"

#include "pm/win/cp850.h"
#include "pm/win/ctl/ctl_internal.h"

#include <QString>
#include <QWidget>

namespace pm::ctl {

void AttachWidget(HWND hwnd, QWidget *w, const CREATESTRUCT &cs,
                  std::function<std::string()> getText,
                  std::function<void(const std::string &)> setText)
{
    FaceOptions options;
    // An empty getText or setText leaves its option unset, as for the placeholder from
    // CreateUnsupportedFace, which passes neither.
    if (getText)
        options.getText = [get = std::move(getText)] {
            ThreadMessageScope scope;
            return get();
        };
    /* A text set through the window API comes from a thread: what it raises is sent. */
    if (setText)
        options.setText = [set = std::move(setText)](const std::string &text) {
            ThreadMessageScope scope;
            set(text);
        };
    // Placing goes through hwnd, so it comes after the binding. On failure w is deleted here, so a
    // caller must not use it afterwards.
    if (BindFace(hwnd, w, std::move(options)))
        SetFaceRect(hwnd, cs.x, cs.y, cs.cx, cs.cy);
    else
        delete w;
}

QString ToQt(std::string_view cp850)
{
    return QString::fromStdString(cp850::ToUtf8(cp850));
}

std::string FromQt(const QString &text)
{
    return cp850::FromUtf8(text.toStdString());
}

QString MnemonicToQt(std::string_view cp850)
{
    std::string out;
    // Marks are translated before conversion: "~Save & exit" becomes "&Save && exit". A '~' in
    // last place has nothing to mark and stays.
    for (size_t i = 0; i < cp850.size(); ++i) {
        const char c = cp850[i];
        if (c == '&')
            out += "&&";
        else if (c == '~' && i + 1 < cp850.size())
            out += '&';
        else
            out += c;
    }
    return ToQt(out);
}

std::string MnemonicFromQt(const QString &text)
{
    const std::string in = FromQt(text);
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '&' || i + 1 >= in.size()) {
            out += in[i];
        } else if (in[i + 1] == '&') {
            out += '&';
            // Skips the second '&' of a pair, which would otherwise be read again: "A && B" gives
            // "A & B", while "&Open" gives "~Open".
            ++i;
        } else {
            out += '~';
        }
    }
    return out;
}

QString WithoutMnemonic(std::string_view cp850)
{
    std::string out;
    for (size_t i = 0; i < cp850.size(); ++i) {
        // Keeps a final '~', as MnemonicToQt does, and never doubles '&': "~Cut & paste" gives
        // "Cut & paste".
        if (cp850[i] != '~' || i + 1 >= cp850.size())
            out += cp850[i];
    }
    return ToQt(out);
}

} // namespace pm::ctl
