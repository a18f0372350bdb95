/* The help window: a QTextBrowser of the library's HTML panels under a line with Back,
 * Forward and the panel's topic. */
#include "pm/display/helpface.h"

#include "pm/dos/proc_internal.h"
#include "pm/win/cp850.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <map>

namespace pm {
namespace {

// One top-level window with its own history. Each change of panel, whether from ShowPanel, a link
// or the two buttons, is followed by Refresh, which draws the heading again and reports what is
// shown.
class HelpWindow : public QWidget {
public:
    explicit HelpWindow(HelpFaceSource source) : source_(std::move(source))
    {
        // Closing only hides the window, so the instance's next panel reuses it with its history.
        setAttribute(Qt::WA_DeleteOnClose, false);
        auto *layout = new QVBoxLayout(this);
        auto *bar = new QHBoxLayout;
        back_ = new QPushButton(QStringLiteral("<"), this);
        forward_ = new QPushButton(QStringLiteral(">"), this);
        back_->setEnabled(false);
        forward_->setEnabled(false);
        topic_ = new QLabel(this);
        bar->addWidget(back_);
        bar->addWidget(forward_);
        bar->addWidget(topic_, 1);
        layout->addLayout(bar);
        browser_ = new QTextBrowser(this);
        // The browser must not load a clicked link by itself; it only raises anchorClicked, and
        // Follow decides.
        browser_->setOpenLinks(false);
        browser_->setOpenExternalLinks(false);
        layout->addWidget(browser_, 1);
        resize(560, 480);

        connect(back_, &QPushButton::clicked, this, [this] {
            // Moving through the history does not pass through Follow, so the heading is refreshed
            // here.
            browser_->backward();
            Refresh();
        });
        connect(forward_, &QPushButton::clicked, this, [this] {
            browser_->forward();
            Refresh();
        });
        connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
        connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
        connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) { Follow(url); });
    }

    void ShowPanel(const std::string &file)
    {
        browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(source_.root + "/" + file)));
        Refresh();
        show();
        raise();
        activateWindow();
        if (source_.opened)
            source_.opened(true);
    }

    /* A link of the shown panel: only to panels of the same library. */
    bool Follow(const QUrl &url)
    {
        // A relative link is taken from the shown panel: "index.html" in "/help/2950.html" leads
        // to "/help/index.html". A link with another scheme, such as http, is refused below.
        const QUrl target = browser_->source().resolved(url);
        if (!target.isLocalFile())
            return false;
        const QFileInfo info(target.toLocalFile());
        // Canonical paths have ".." and symbolic links resolved, so a link cannot leave the root
        // by either; they are empty for a file that does not exist. The slash added to the root
        // keeps "/help2/a.html" from matching "/help".
        const QString root = QFileInfo(QString::fromStdString(source_.root)).canonicalFilePath();
        const QString path = info.canonicalFilePath();
        if (root.isEmpty() || path.isEmpty() || info.suffix() != QLatin1String("html") ||
            !path.startsWith(root + QLatin1Char('/')))
            return false;
        browser_->setSource(target);
        Refresh();
        return true;
    }

    /* Title and topic line after the title or the panel id setting changed. */
    void Refresh()
    {
        std::string title;
        bool showIds = false;
        if (source_.heading)
            source_.heading(title, showIds);
        setWindowTitle(QString::fromStdString(cp850::ToUtf8(title)));
        const QString panel = QFileInfo(browser_->source().toLocalFile()).completeBaseName();
        QString topic = browser_->documentTitle();
        bool numbered = false;
        panel.toUInt(&numbered);
        // Only a panel whose file name is a number gets its id in front: 2950.html titled "Copy"
        // shows "2950  Copy", while index.html keeps its plain title.
        if (showIds && numbered)
            topic = panel + QStringLiteral("  ") + topic;
        topic_->setText(topic);
        if (source_.shows)
            source_.shows(windowTitle().toStdString(), topic.toStdString(), panel.toStdString());
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (source_.opened)
            source_.opened(false);
        QWidget::closeEvent(event);
    }

private:
    HelpFaceSource source_;
    QPushButton *back_ = nullptr;
    QPushButton *forward_ = nullptr;
    QLabel *topic_ = nullptr;
    QTextBrowser *browser_ = nullptr;
};

/* The instances' windows; display thread only. */
std::map<HWND, QPointer<HelpWindow>> &Windows()
{
    static Immortal<std::map<HWND, QPointer<HelpWindow>>> windows;
    return windows.get();
}

HelpWindow *Find(HWND instance)
{
    auto &all = Windows();
    auto it = all.find(instance);
    // The pointer turns null when the window is deleted elsewhere, so an entry left behind counts
    // as no window.
    return it == all.end() ? nullptr : it->second.data();
}

} // namespace

void ShowHelpFacePanel(HWND instance, const HelpFaceSource &source, const std::string &file)
{
    HelpWindow *w = Find(instance);
    if (w == nullptr) {
        // The source is copied into the window here; one passed with a later panel is ignored
        // while the window exists.
        w = new HelpWindow(source);
        Windows()[instance] = w;
        // The window has no parent to delete it, so it must go while the application object still
        // exists. With w as context, the connection ends if the window is deleted earlier.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, w, [w] { delete w; });
    }
    w->ShowPanel(file);
}

void RefreshHelpFace(HWND instance)
{
    if (HelpWindow *w = Find(instance))
        w->Refresh();
}

bool FollowHelpFaceLink(HWND instance, const std::string &href)
{
    HelpWindow *w = Find(instance);
    return w != nullptr && w->Follow(QUrl(QString::fromStdString(href)));
}

void CloseHelpFace(HWND instance, bool destroy)
{
    HelpWindow *w = Find(instance);
    if (w == nullptr) {
        // An entry whose window has already gone may remain and is dropped with the instance.
        if (destroy)
            Windows().erase(instance);
        return;
    }
    // Closed before any delete, because closeEvent is what reports opened(false); deletion alone
    // would not run it.
    w->close();
    if (destroy) {
        Windows().erase(instance);
        delete w;
    }
}

} // namespace pm
