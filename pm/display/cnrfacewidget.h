/* The container's face as a widget: the item model over the snapshot shown, and the face
 * with its title, list view and the details view's two panes. The window core never includes
 * this (it sees pm/display/cnrface.h); the display's face and the test kit's eyes on the
 * container's view do. Display thread only. */
#ifndef PM_DISPLAY_CNRFACEWIDGET_H
#define PM_DISPLAY_CNRFACEWIDGET_H

#include "pm/display/cnrface.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <vector>

class QAbstractItemView;
class QFrame;
class QLabel;
class QListView;
class QSplitter;
class QTableView;

namespace pm::cnr {

/* Rows are the snapshot's shown records; columns the details columns, and one more (the
 * last) for the name and icon the list views show. */
class ItemModel : public QAbstractTableModel {
public:
    void Swap(Snapshot s);
    const Snapshot &Snap() const { return snap_; }
    int NameColumn() const { return snap_ ? static_cast<int>(snap_->columns.size()) : 0; }
    PMINIRECORDCORE RecordOf(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &idx, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &idx) const override;

private:
    static bool SameRecords(const SnapshotData &a, const SnapshotData &b);
    Snapshot snap_;
};

class EmphasisDelegate;

class CnrFace : public QWidget {
public:
    CnrFace(HWND hwnd, CnrFaceSource source, QWidget *parent);
    ~CnrFace() override;

    /* Puts a snapshot in: the rows, the view's layout, the core's scrolling, the cursor. */
    void Swap(const Snapshot &s);
    /* CV_DETAIL, CV_TREE, CV_NAME, CV_TEXT or CV_ICON, as the snapshot asks. */
    ULONG ViewBits() const;
    /* The row under a point of the face (the toolkit's coordinates), or -1. */
    int RowAt(QPoint facePos) const;

    /* What the face is made of, for reading what it shows. */
    const ItemModel &Model() const { return model_; }
    const QLabel *Title() const { return title_; }
    const QFrame *Separator() const { return separator_; }
    const QListView *List() const { return list_; }
    const QSplitter *Split() const { return split_; }
    const QTableView *Pane(int i) const { return panes_[i]; }
    std::vector<QAbstractItemView *> Views() const;

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *ev) override;

private:
    void Layout(const SnapshotData &s);
    void ApplySplit();
    void FollowScroll(const SnapshotData &s);
    void FollowCursor();
    int CursorRow() const;
    int PageRows() const;
    void Send(const UserInput &in);
    void Click(int row, Qt::KeyboardModifiers mods);

    HWND hwnd_;
    CnrFaceSource source_;
    ItemModel model_;
    QLabel *title_ = nullptr;
    QFrame *separator_ = nullptr;
    QListView *list_ = nullptr;
    EmphasisDelegate *listDelegate_ = nullptr;
    QSplitter *split_ = nullptr;
    QTableView *panes_[2] = {nullptr, nullptr};
    int wantSplit_ = -1;
    LONG appliedScroll_ = 0;
    bool followCursor_ = false;
};

/* The face of container hwnd, or null. */
CnrFace *CnrFaceOf(HWND hwnd);

} // namespace pm::cnr

#endif
