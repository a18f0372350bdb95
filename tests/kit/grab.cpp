/*
 * Takes the picture and writes the PNG within one call on the display thread, since Qt's screens
 * and pixmaps belong to the GUI thread.
 */
#include "tests/kit/grab.h"

#include "pm/win/win_internal.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QString>

namespace pm::testkit {

bool GrabScreen(const std::string &path)
{
    bool saved = false;
    const bool ran = RunOnDisplayThread([&] {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        const QPixmap shot = screen->grabWindow(0);
        if (shot.isNull())
            return;
        saved = shot.save(QString::fromStdString(path), "PNG");
    });
    // Each early return leaves saved false, so no screen and an empty grab both report failure.
    return ran && saved;
}

} // namespace pm::testkit
