/* The kit's eyes on the container's face, on the display thread. */
#include "tests/kit/cnrview.h"

#include "pm/display/cnrfacewidget.h"
#include "pm/display/display.h"
#include "pm/win/ctl/container_model.h"
#include "pm/win/ctl/container_view.h"
#include "pm/win/win_internal.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QSplitter>
#include <QTableView>

#include <chrono>
#include <thread>

namespace pm::cnr::testkit {

namespace {

// Calls f directly when already on the display thread. Otherwise the result is written through a
// reference to this stack frame, so RunOnDisplayThread must not return before f has run. T needs a
// default value.
template <typename T, typename F> T OnDisplay(F f)
{
    T result{};
    if (IsDisplayThread())
        return f();
    RunOnDisplayThread([&] { result = f(); });
    return result;
}

} // namespace

std::uint64_t ViewGeneration(HWND hwnd)
{
    // Qualified in full, because the bare name would find this very function and recurse.
    return pm::cnr::ViewGeneration(hwnd);
}

bool WaitForView(HWND hwnd)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
        // Read anew on each round, so a container that changes meanwhile moves the goal. With want
        // at 5, a view at 4 is polled again and one at 5 or 6 will do. Zero is refused, or a
        // missing face, also 0, would pass.
        const std::uint64_t want = Generation(hwnd);
        if (want != 0 && ViewGeneration(hwnd) >= want) {
            /* Let the views lay out what they were given. */
            RunOnDisplayThread([] {});
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Without a face the defaults come back: an empty mode, no rows and splitPos -1.
ViewState QueryView(HWND hwnd)
{
    return OnDisplay<ViewState>([hwnd] {
        ViewState v;
        CnrFace *f = CnrFaceOf(hwnd);
        if (f == nullptr)
            return v;
        switch (f->ViewBits()) {
        case CV_DETAIL: v.mode = "details"; break;
        case CV_TREE: v.mode = "tree"; break;
        case CV_NAME: v.mode = "name"; break;
        case CV_TEXT: v.mode = "text"; break;
        default: v.mode = "icon"; break;
        }
        if (!f->Title()->isHidden())
            v.title = f->Title()->text().toStdString();
        v.titleSeparator = !f->Separator()->isHidden();
        v.rows = f->Model().rowCount();
        // The name column comes after the details columns, so its index is also their count: with
        // the name at 3, the loop visits 0, 1 and 2.
        const int n = f->Model().NameColumn();
        for (int c = 0; c < n; ++c) {
            v.headers.push_back(f->Model().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
            if (!f->Pane(0)->isColumnHidden(c))
                v.leftColumns.push_back(c);
            // The pane itself must be showing too, since a column can be unhidden in a pane that
            // is hidden.
            if (!f->Pane(1)->isColumnHidden(c) && !f->Pane(1)->isHidden())
                v.rightColumns.push_back(c);
        }
        v.rightPane = !f->Pane(1)->isHidden();
        v.splitPos = f->Split()->sizes().value(0, -1);
        return v;
    });
}

std::string CellText(HWND hwnd, int row, int column, ULONG *align)
{
    return OnDisplay<std::string>([=] {
        CnrFace *f = CnrFaceOf(hwnd);
        if (f == nullptr)
            return std::string();
        // Any negative column means the name column.
        const int col = column < 0 ? f->Model().NameColumn() : column;
        const QModelIndex idx = f->Model().index(row, col);
        if (!idx.isValid())
            return std::string();
        // Written only for a valid cell; otherwise the caller's variable keeps its old value. An
        // alignment with neither the right nor the centre flag is reported as CFA_LEFT.
        if (align != nullptr) {
            const auto a = qvariant_cast<Qt::Alignment>(idx.data(Qt::TextAlignmentRole));
            *align = (a & Qt::AlignRight) ? CFA_RIGHT : (a & Qt::AlignHCenter) ? CFA_CENTER : CFA_LEFT;
        }
        return idx.data(Qt::DisplayRole).toString().toStdString();
    });
}

PMINIRECORDCORE RowRecord(HWND hwnd, int row)
{
    return OnDisplay<PMINIRECORDCORE>([=] {
        CnrFace *f = CnrFaceOf(hwnd);
        return f ? f->Model().RecordOf(row) : nullptr;
    });
}

ColumnFit QueryColumnFit(HWND hwnd, int column)
{
    return OnDisplay<ColumnFit>([=] {
        ColumnFit fit;
        CnrFace *f = CnrFaceOf(hwnd);
        if (f == nullptr || f->ViewBits() != CV_DETAIL)
            return fit;
        // Takes the first pane that shows the column, left before right. If neither does, the
        // three widths stay -1.
        for (int i = 0; i < 2; ++i) {
            QTableView *t = const_cast<QTableView *>(f->Pane(i));
            if (t->isHidden() || t->isColumnHidden(column))
                continue;
            // Lays the table out now, so that the width and hints read below do not come from a
            // layout still pending.
            t->doItemsLayout();
            fit.width = t->columnWidth(column);
            /* The table keeps it protected; the view answers it for everyone. */
            const QAbstractItemView *view = t;
            // With no rows there is nothing to measure, and the answer is 0 rather than -1, which
            // stands for a column not shown.
            fit.cells = f->Model().rowCount() > 0 ? view->sizeHintForColumn(column) : 0;
            fit.title = t->horizontalHeader()->isHidden()
                            ? 0
                            : t->horizontalHeader()->sectionSizeHint(column);
            break;
        }
        return fit;
    });
}

bool CellCenter(HWND hwnd, int row, int column, LONG &x, LONG &y)
{
    struct P { bool ok = false; LONG x = 0, y = 0; };
    const P p = OnDisplay<P>([=] {
        P out;
        CnrFace *f = CnrFaceOf(hwnd);
        if (f == nullptr)
            return out;
        const int col = column < 0 ? f->Model().NameColumn() : column;
        for (QAbstractItemView *v : f->Views()) {
            // Every view other than the list is cast to a table without a check, so Views() must
            // hold nothing but the list and tables.
            if (v->isHidden() || (v != f->List() && static_cast<const QTableView *>(v)->isColumnHidden(col)))
                continue;
            // The list has only the name item to offer, so a request for a specific details column
            // passes it by.
            if (v == f->List() && column >= 0)
                continue;
            const QRect r = v->visualRect(f->Model().index(row, col));
            // A cell partly in sight counts as on the screen; one scrolled away completely does
            // not.
            if (!r.isValid() || !v->viewport()->rect().intersects(r))
                continue;
            const QPoint c = v->viewport()->mapTo(f, r.center());
            out.ok = true;
            out.x = c.x();
            // Turns the toolkit's downward y into the window's upward one: in a face 300 high, y
            // 10 becomes 289.
            out.y = f->height() - 1 - c.y();
            return out;
        }
        return out;
    });
    // Set on failure as well, when both become 0.
    x = p.x;
    y = p.y;
    return p.ok;
}

bool SaveViewPicture(HWND hwnd, const std::string &path)
{
    return OnDisplay<bool>([&] {
        CnrFace *f = CnrFaceOf(hwnd);
        return f != nullptr && f->grab().save(QString::fromStdString(path), "PNG");
    });
}

} // namespace pm::cnr::testkit
