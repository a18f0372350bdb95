/* Combination boxes: an entry field (CBS_DROPDOWN, CBS_SIMPLE) or a fixed field
 * (CBS_DROPDOWNLIST) with a list. The items and the text are the widget's.
 *
 * Inserting items never selects one and never changes the field, as in PM; CBN_EFCHANGE is
 * raised only when the field's text really changes, so two boxes that keep each other in step
 * through their notifications settle at once. */
#include "pm/win/ctl/ctl_internal.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <cstring>

namespace pm::ctl {
namespace {

class ComboBox : public QComboBox {
public:
    ComboBox(HWND hwnd, ULONG style, QWidget *parent) : QComboBox(parent), hwnd_(hwnd)
    {
        /* Without a placeholder the toolkit selects the first item inserted into an empty
         * box; PM leaves the selection alone. */
        setPlaceholderText(QStringLiteral(" "));
        if (style & (CBS_DROPDOWN | CBS_SIMPLE)) {
            setEditable(true);
            setInsertPolicy(QComboBox::NoInsert);
            setCompleter(nullptr);
            lineEdit()->setMaxLength(kDefaultTextLimit);
            connect(lineEdit(), &QLineEdit::textChanged, this, [this] { NoteLineChanged(hwnd_); });
            connect(this, &QComboBox::editTextChanged, this, [this](const QString &text) {
                if (text == lastText_)
                    return;
                lastText_ = text;
                NotifyControl(hwnd_, CBN_EFCHANGE);
            });
        }
        connect(this, &QComboBox::activated, this, [this] { NotifyControl(hwnd_, CBN_LBSELECT); });
        setFocusPolicy(Qt::StrongFocus);
    }

    void showPopup() override
    {
        NotifyControl(hwnd_, CBN_SHOWLIST);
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

private:
    HWND hwnd_;
    QString lastText_;
};

/* Where LM_INSERTITEM puts a text; -1 for a bad position. */
int InsertPosition(const QComboBox *box, SHORT where, const QString &text)
{
    const int count = box->count();
    if (where == LIT_END)
        return count;
    if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING) {
        const bool ascending = where == LIT_SORTASCENDING;
        for (int i = 0; i < count; ++i) {
            const int c = QString::compare(box->itemText(i), text, Qt::CaseInsensitive);
            if (ascending ? c > 0 : c < 0)
                return i;
        }
        return count;
    }
    if (where < 0)
        return -1;
    return std::min<int>(where, count);
}

bool Matches(const QString &item, const QString &text, USHORT how)
{
    const Qt::CaseSensitivity cs = (how & LSS_CASESENSITIVE) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (how & LSS_SUBSTRING)
        return item.contains(text, cs);
    if (how & LSS_PREFIX)
        return item.startsWith(text, cs);
    return item.compare(text, cs) == 0;
}

/* LM_SEARCHSTRING: from the item after `after` (LIT_FIRST: from the first) round to it. */
LONG Search(const QComboBox *box, USHORT how, SHORT after, PCSZ text)
{
    const int count = box->count();
    if (text == nullptr || (after != LIT_FIRST && (after < 0 || after >= count)))
        return LIT_ERROR;
    const QString wanted = ToQt(text);
    const int start = after == LIT_FIRST ? 0 : after + 1;
    for (int k = 0; k < count; ++k) {
        const int i = (start + k) % count;
        if (Matches(box->itemText(i), wanted, how))
            return i;
    }
    return LIT_NONE;
}

} // namespace

MRESULT EXPENTRY ComboBoxWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ThreadMessageScope scope;
    auto *box = dynamic_cast<ComboBox *>(FaceOf(hwnd));
    switch (msg) {
    case WM_CREATE: {
        const auto &cs = *static_cast<PCREATESTRUCT>(mp2);
        auto *b = new ComboBox(hwnd, cs.flStyle, nullptr);
        if (b->isEditable() && cs.pszText)
            b->setEditText(ToQt(cs.pszText));
        AttachWidget(
            hwnd, b, cs, [b] { return FromQt(b->currentText()); },
            [b](const std::string &text) { b->SetText(ToQt(text)); });
        return nullptr;
    }
    case WM_CHAR:
        return ControlChar(hwnd, mp1, mp2);
    default:
        break;
    }
    if (box == nullptr)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const auto index = static_cast<SHORT>(SHORT1FROMMP(mp1));
    const bool valid = index >= 0 && index < box->count();
    switch (msg) {
    case LM_QUERYITEMCOUNT:
        return MRFROMLONG(box->count());
    case LM_INSERTITEM: {
        if (mp2 == nullptr)
            return MRFROMLONG(LIT_ERROR);
        const QString text = ToQt(static_cast<PCSZ>(mp2));
        const int at = InsertPosition(box, index, text);
        if (at < 0)
            return MRFROMLONG(LIT_ERROR);
        box->KeepingText([&] { box->insertItem(at, text); });
        return MRFROMLONG(at);
    }
    case LM_DELETEITEM:
        if (!valid)
            return MRFROMLONG(LIT_ERROR);
        box->KeepingText([&] { box->removeItem(index); });
        return MRFROMLONG(box->count());
    case LM_DELETEALL:
        box->KeepingText([&] { box->clear(); });
        return MRFROMLONG(TRUE);
    case LM_SELECTITEM: {
        const bool select = SHORT1FROMMP(mp2) != 0;
        if (index == LIT_NONE) {
            box->Select(-1);
            return MRFROMLONG(TRUE);
        }
        if (!valid)
            return MRFROMLONG(FALSE);
        if (select && box->currentIndex() != index) {
            box->Select(index);
            NotifyControl(hwnd, CBN_LBSELECT);
        } else if (!select && box->currentIndex() == index) {
            box->Select(-1);
        }
        return MRFROMLONG(TRUE);
    }
    case LM_QUERYSELECTION:
        return MRFROMLONG(box->currentIndex() >= 0 ? box->currentIndex() : LIT_NONE);
    case LM_SETITEMTEXT:
        if (!valid || mp2 == nullptr)
            return MRFROMLONG(FALSE);
        box->setItemText(index, ToQt(static_cast<PCSZ>(mp2)));
        return MRFROMLONG(TRUE);
    case LM_QUERYITEMTEXTLENGTH:
        return MRFROMLONG(valid ? LONG(FromQt(box->itemText(index)).size()) : LIT_ERROR);
    case LM_QUERYITEMTEXT: {
        const LONG cchMax = SHORT2FROMMP(mp1);
        auto *buffer = static_cast<PSZ>(mp2);
        if (buffer == nullptr || cchMax < 1)
            return nullptr;
        buffer[0] = '\0';
        if (!valid)
            return nullptr;
        const std::string text = FromQt(box->itemText(index));
        const size_t n = std::min(text.size(), size_t(cchMax - 1));
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
        return MRFROMLONG(n);
    }
    case LM_SEARCHSTRING:
        return MRFROMLONG(Search(box, SHORT1FROMMP(mp1), static_cast<SHORT>(SHORT2FROMMP(mp1)),
                                 static_cast<PCSZ>(mp2)));
    case CBM_SHOWLIST:
        if (SHORT1FROMMP(mp1))
            box->showPopup();
        else
            box->hidePopup();
        return MRFROMLONG(TRUE);
    case CBM_ISLISTSHOWING:
        return MRFROMLONG(box->view() && box->view()->isVisible());
    default:
        if (box->lineEdit() != nullptr) {
            bool handled = false;
            const MRESULT r = LineEditMessage(hwnd, msg, mp1, mp2, &handled);
            if (handled)
                return r;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace pm::ctl
