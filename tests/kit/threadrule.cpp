#include "tests/kit/threadrule.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace pm::testkit {
namespace {

QtMessageHandler g_next = nullptr;
std::atomic<int> g_breaches{0};

void Watch(QtMsgType type, const QMessageLogContext &ctx, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (type != QtDebugMsg && type != QtInfoMsg && IsToolkitThreadBreach(utf8.constData())) {
        g_breaches.fetch_add(1);
        /* A test running: it gets the failure, whichever thread the toolkit complained on. */
        if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
            ADD_FAILURE() << "a toolkit object was used off its thread: " << utf8.constData();
    }
    if (g_next != nullptr)
        g_next(type, ctx, text);
    else
        fprintf(stderr, "%s\n", utf8.constData());
}

} // namespace

bool IsToolkitThreadBreach(const char *message)
{
    /* The toolkit's own words for it: "... for objects in a different thread", "Cannot
     * create children for a parent that is in a different thread", "Timers cannot be started
     * from another thread", "Socket notifiers cannot be enabled or disabled from another
     * thread", "is not the object's thread", "outside the GUI thread". */
    static const char *const kWords[] = {"different thread", "another thread",
                                         "not the object's thread", "outside the GUI thread"};
    if (message == nullptr)
        return false;
    for (const char *w : kWords)
        if (std::strstr(message, w) != nullptr)
            return true;
    return false;
}

void HoldToolkitThreadRule()
{
    if (g_next == nullptr)
        g_next = qInstallMessageHandler(Watch);
}

int ToolkitThreadBreaches()
{
    return g_breaches.load();
}

} // namespace pm::testkit
