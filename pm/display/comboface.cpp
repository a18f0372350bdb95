/* Combination boxes drawn by the toolkit's combo box. Without a placeholder the toolkit
 * selects the first item inserted into an empty box; PM leaves the selection alone.
 *
 * The rectangle of a drop-down box holds its list as well, as PM counts it: the box shows
 * its one line at the top of the rectangle, and the rest is where the list drops down. The
 * widget is kept one line high whatever height it is placed with, so a box given the height
 * of its list never covers the controls below it. A simple box (CBS_SIMPLE) shows its list
 * always and takes the whole rectangle. */
#include "pm/display/comboface.h"

#include "pm/display/controlface.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>

namespace pm::ctl {
namespace {

class ComboBox : public QComboBox {
public:
    ComboBox(ULONG style, int limit, ComboFaceHooks hooks) : hooks_(std::move(hooks))
    {
        setPlaceholderText(QStringLiteral(" "));
        if (style & (CBS_DROPDOWN | CBS_SIMPLE)) {
            setEditable(true);
            setInsertPolicy(QComboBox::NoInsert);
            setCompleter(nullptr);
            lineEdit()->setMaxLength(limit);
            connect(this, &QComboBox::editTextChanged, this, [this](const QString &text) {
                const std::string cp850 = FromQt(text);
                if (hooks_.text)
                    hooks_.text(cp850);
                if (hooks_.edited)
                    hooks_.edited(cp850);
            });
        } else {
            /* A fixed field shows the chosen item: its text changes with the selection and
             * with the chosen item's text. */
            connect(this, &QComboBox::currentTextChanged, this, [this](const QString &text) {
                if (hooks_.text)
                    hooks_.text(FromQt(text));
            });
        }
        connect(this, &QComboBox::activated, this, [this] {
            if (hooks_.chosen)
                hooks_.chosen();
        });
        setFocusPolicy(Qt::StrongFocus);
        dropDown_ = (style & (CBS_DROPDOWN | CBS_DROPDOWNLIST)) != 0;
        KeepOneLine();
    }

    void showPopup() override
    {
        if (hooks_.listShows)
            hooks_.listShows();
        QComboBox::showPopup();
    }

    /* Changes the selection but keeps the field's text when nothing is selected. */
    void Select(int index)
    {
        if (index >= 0) {
            setCurrentIndex(index);
            return;
        }
        const QString text = currentText();
        setCurrentIndex(-1);
        if (isEditable())
            setEditText(text);
    }

    void SetText(const QString &text)
    {
        if (isEditable())
            setEditText(text);
        else
            Select(findText(text, Qt::MatchExactly));
    }

    /* Runs a change of the list that must leave the field's text as it was. */
    template <class F> void KeepingText(F change)
    {
        const QString text = isEditable() ? currentText() : QString();
        change();
        if (isEditable() && currentText() != text)
            setEditText(text);
    }

protected:
    void changeEvent(QEvent *e) override
    {
        QComboBox::changeEvent(e);
        if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
            KeepOneLine();
    }

private:
    /* The placement follows the window's rectangle from its top: the toolkit keeps a
     * widget within its maximum size, so a taller rectangle leaves the line at the top. */
    void KeepOneLine()
    {
        if (dropDown_)
            setMaximumHeight(sizeHint().height());
    }

    ComboFaceHooks hooks_;
    bool dropDown_ = false;
};

ComboBox *BoxOf(HWND hwnd)
{
    return dynamic_cast<ComboBox *>(FaceOf(hwnd));
}

} // namespace

void CreateComboBoxFace(HWND hwnd, const CREATESTRUCT &cs, int limit, ComboFaceHooks hooks)
{
    auto *b = new ComboBox(cs.flStyle, limit, std::move(hooks));
    if (b->isEditable() && cs.pszText)
        b->setEditText(ToQt(cs.pszText));
    AttachWidget(
        hwnd, b, cs, [b] { return FromQt(b->currentText()); },
        [b](const std::string &text) { b->SetText(ToQt(text)); });
}

std::string ComboFaceText(HWND hwnd)
{
    const ComboBox *b = BoxOf(hwnd);
    return b ? FromQt(b->currentText()) : std::string();
}

int ComboFaceCount(HWND hwnd)
{
    const ComboBox *b = BoxOf(hwnd);
    return b ? b->count() : 0;
}

std::string ComboFaceItem(HWND hwnd, int index)
{
    const ComboBox *b = BoxOf(hwnd);
    return b ? FromQt(b->itemText(index)) : std::string();
}

void InsertComboFaceItem(HWND hwnd, int index, const std::string &text)
{
    if (ComboBox *b = BoxOf(hwnd))
        b->KeepingText([&] { b->insertItem(index, ToQt(text)); });
}

void RemoveComboFaceItem(HWND hwnd, int index)
{
    if (ComboBox *b = BoxOf(hwnd))
        b->KeepingText([&] { b->removeItem(index); });
}

void ClearComboFace(HWND hwnd)
{
    if (ComboBox *b = BoxOf(hwnd))
        b->KeepingText([&] { b->clear(); });
}

void SetComboFaceItem(HWND hwnd, int index, const std::string &text)
{
    if (ComboBox *b = BoxOf(hwnd))
        b->setItemText(index, ToQt(text));
}

int ComboFaceSelection(HWND hwnd)
{
    const ComboBox *b = BoxOf(hwnd);
    return b ? b->currentIndex() : -1;
}

void SelectInComboFace(HWND hwnd, int index)
{
    if (ComboBox *b = BoxOf(hwnd))
        b->Select(index);
}

void ShowComboFaceList(HWND hwnd, bool show)
{
    ComboBox *b = BoxOf(hwnd);
    if (b == nullptr)
        return;
    if (show)
        b->showPopup();
    else
        b->hidePopup();
}

bool ComboFaceListShows(HWND hwnd)
{
    const ComboBox *b = BoxOf(hwnd);
    return b != nullptr && b->view() && b->view()->isVisible();
}

} // namespace pm::ctl
