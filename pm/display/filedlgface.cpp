/* The standard file dialog as a QFileDialog of the toolkit's own kind (the platform's native
 * chooser would run a loop of its own). */
#include "pm/display/filedlgface.h"

#include "pm/display/widgetwin.h"
#include "pm/dos/proc_internal.h"
#include "pm/win/pmdlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <map>
#include <memory>

namespace pm {
namespace {

// Shared by the table of open choosers and the widget's signal handlers, so it outlives its table
// entry while End runs. An empty ended means the end was already reported.
struct Chooser {
    QPointer<QFileDialog> widget;
    std::string accepted; /* the name the dialog accepted */
    std::function<void(LONG, const std::string &)> ended;
};
using ChooserPtr = std::shared_ptr<Chooser>;

/* Display thread only. */
struct Choosers {
    uint64_t serial = 0;
    std::map<uint64_t, ChooserPtr> open;
};

Choosers &TheChoosers()
{
    static Immortal<Choosers> c;
    return c.get();
}

ChooserPtr Find(uint64_t id)
{
    auto &open = TheChoosers().open;
    auto it = open.find(id);
    return it == open.end() ? nullptr : it->second;
}

QString Qt(const std::string &utf8)
{
    return QString::fromStdString(utf8);
}

/* Ends the chooser once: the widget goes, the window core hears of it. */
void End(uint64_t id, const ChooserPtr &c, LONG result, const std::string &chosen)
{
    // The entry goes first: whatever hiding the widget or running the callback sets off, a nested
    // CloseChooser for this id finds nothing and returns.
    TheChoosers().open.erase(id);
    if (QFileDialog *w = c->widget) {
        c->widget = nullptr;
        w->hide();
        // Deleted later because End may be running inside a signal of this very widget.
        w->deleteLater();
    }
    // Taken out before it runs, so a second End, such as the one from the destroyed signal,
    // reports nothing. The explicit null is needed because a moved-from std::function is in an
    // unspecified state.
    if (auto ended = std::move(c->ended)) {
        c->ended = nullptr;
        ended(result, chosen);
    }
}

/* A button text of the system ("~Open") as the toolkit writes it ("&Open"). */
QString ButtonText(const std::string &text)
{
    QString t = Qt(text);
    // Ampersands are doubled before the tilde is turned; the other way round the new mnemonic mark
    // would be doubled too. "~Save & Exit" becomes "~Save && Exit", then "&Save && Exit".
    t.replace(QLatin1Char('&'), QStringLiteral("&&"));
    t.replace(QLatin1Char('~'), QLatin1Char('&'));
    return t;
}

} // namespace

uint64_t OpenChooser(const ChooserLook &look, ChooserHooks hooks, ChooserShown &shown)
{
    Choosers &all = TheChoosers();
    const uint64_t id = ++all.serial;
    auto c = std::make_shared<Chooser>();
    c->ended = std::move(hooks.ended);
    const QString file = Qt(look.file);
    auto *w = new QFileDialog(nullptr, Qt(look.title));
    // The help button below, AnswerChooser and PressChooserHelp look for child widgets, which a
    // native dialog would not offer.
    w->setOption(QFileDialog::DontUseNativeDialog, true);
    w->setAcceptMode(look.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    w->setFileMode(look.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!look.directory.empty())
        w->setDirectory(Qt(look.directory));
    const bool filter = file.contains(QLatin1Char('*')) || file.contains(QLatin1Char('?'));
    if (filter)
        w->setNameFilter(file);
    else if (!file.isEmpty())
        w->selectFile(file);
    if (!look.okText.empty())
        w->setLabelText(QFileDialog::Accept, ButtonText(look.okText));
    if (look.help) {
        if (auto *box = w->findChild<QDialogButtonBox *>()) {
            QPushButton *help = box->addButton(QDialogButtonBox::Help);
            QObject::connect(help, &QPushButton::clicked, w, [help = hooks.help] {
                if (help)
                    help();
            });
        }
    }
    c->widget = w;
    all.open[id] = c;
    QObject::connect(w, &QFileDialog::fileSelected, w,
                     [c](const QString &f) { c->accepted = f.toStdString(); });
    QObject::connect(w, &QDialog::finished, w, [id](int r) {
        CloseChooser(id, r == QDialog::Accepted ? DID_OK : DID_CANCEL);
    });
    // The widget is already being destroyed, so the pointer is cleared to keep End off it. After
    // an ordinary end this finds ended empty and does nothing more.
    QObject::connect(w, &QObject::destroyed, [id, c] {
        c->widget = nullptr;
        End(id, c, DID_CANCEL, {});
    });
    // The event loop is stopping and may not serve a deleteLater, so the widget is deleted
    // directly, after the cancel was reported.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, w, [id, c, w] {
        c->widget = nullptr;
        End(id, c, DID_CANCEL, {});
        delete w;
    });

    /* Centred over the owner's window, or on the screen without one. */
    w->adjustSize();
    QRect area;
    if (QWidget *face = FaceOf(look.owner); face != nullptr && face->window()->isVisible())
        area = face->window()->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Relies on the size adjustSize gave. An area of 1000 by 800 at (0, 0) has its centre at (499,
    // 399), a dialog of 600 by 400 at (299, 199), so the corner goes to (200, 200).
    if (area.isValid())
        w->move(area.center() - w->rect().center());
    w->show();

    // Read back from the widget, so the toolkit's own defaults are reported where look left a
    // field empty.
    shown.title = w->windowTitle().toStdString();
    shown.okText = w->labelText(QFileDialog::Accept).toStdString();
    shown.directory = w->directory().absolutePath().toStdString();
    shown.selection = file.isEmpty() || file.contains(QLatin1Char('*'))
                          ? std::string()
                          : w->selectedFiles().value(0).toStdString();
    return id;
}

void CloseChooser(uint64_t id, LONG result)
{
    ChooserPtr c = Find(id);
    if (!c)
        return;
    std::string chosen;
    // The name fileSelected delivered comes first; a DID_OK from a caller, without that signal,
    // takes what the dialog has selected now.
    if (QFileDialog *w = c->widget; w != nullptr && result == DID_OK)
        chosen = !c->accepted.empty() ? c->accepted : w->selectedFiles().value(0).toStdString();
    End(id, c, result, chosen);
}

bool AnswerChooser(uint64_t id, const std::string &path)
{
    ChooserPtr c = Find(id);
    QFileDialog *w = c ? c->widget.data() : nullptr;
    if (w == nullptr)
        return false;
    if (path.empty()) {
        w->reject();
        return true;
    }
    /* Typed into the name field, as a user would; the dialog's own list may still be
     * filling in the background. */
    if (auto *edit = w->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        // Cleared before the name is set, so that no row still selected in a list stands in for
        // the typed name.
        for (QAbstractItemView *view : w->findChildren<QAbstractItemView *>())
            view->clearSelection();
        edit->setText(Qt(path));
    } else {
        w->selectFile(Qt(path));
    }
    // accept is protected in QFileDialog but public in QDialog; the virtual call still runs
    // QFileDialog's checks. A name it refuses leaves the chooser open, though the answer is true.
    static_cast<QDialog *>(w)->accept(); // as the OK button does
    return true;
}

bool PressChooserHelp(uint64_t id)
{
    ChooserPtr c = Find(id);
    QFileDialog *w = c ? c->widget.data() : nullptr;
    if (w == nullptr)
        return false;
    if (auto *box = w->findChild<QDialogButtonBox *>()) {
        if (QPushButton *help = box->button(QDialogButtonBox::Help)) {
            help->click();
            return true;
        }
    }
    return false;
}

void SplitExistingName(const std::string &name, std::string &directory, std::string &file)
{
    const QFileInfo info(Qt(name));
    if (info.isDir()) {
        directory = info.absoluteFilePath().toStdString();
        file.clear();
    } else {
        // The file keeps its full name: "/tmp/a.txt" gives "/tmp" and "/tmp/a.txt". A name that
        // does not exist is split this way too.
        directory = info.absolutePath().toStdString();
        file = info.absoluteFilePath().toStdString();
    }
}

} // namespace pm
