#pragma once

#include <QCollator>
#include <QStringList>
#include <QWidget>

class QTimer;
#include <vector>

/// Flat-style sorted list of names.
///
/// Keeps its items sorted without regard to letter case, by the user's locale; adding a
/// name that compares equal to one it holds adds nothing (the first one stays). Keeps a
/// selection mark per item; a click on an item marks it and clears all other marks.
/// Its scroll bars are two strips 11 pixels high, one across the top with an up arrow and
/// one across the bottom with a down arrow, each arrow greyed when there is nothing to
/// scroll that way. A name too wide for its row is cut with "…" and shows whole in its
/// tool tip. While the list has the focus its frame takes the highlight colour and a dotted
/// frame marks the current row.
class TFlatListBox : public QWidget
{
    Q_OBJECT
public:
    explicit TFlatListBox(QWidget* parent = nullptr);

    int Count() const;
    QString Item(int index) const;
    QStringList Items() const;
    bool Selected(int index) const;
    /// Marks one item (or none with -1), as a click on it would, without firing OnClick.
    void SetItemIndex(int index);
    int ItemIndex() const;

    /// Adds one name in its sorted place; false when an equal name is already listed.
    bool Add(const QString& name);
    /// Adds many names at once, with the same result as Add() for each in the given order: a
    /// name equal to one listed, or to an earlier one of `names`, is left out. Sorts once, so
    /// that a notebook of 100,000 names fills in a fraction of a second.
    void AddMany(const QStringList& names);
    /// A collator of its own that orders as this list does, for SortedUnique() on any thread.
    QCollator SortingCollator() const;
    /// `names` as a list sorted by `collator` shows them: what AddMany() gives an empty list.
    /// Any thread; what `names` alone holds is let go as it returns.
    static QStringList SortedUnique(const QCollator& collator, QStringList names);
    /// Shows `sorted`, made by SortedUnique() with SortingCollator(), in place of the items,
    /// with no item marked and the scroll kept where it can stay. Returns the items shown
    /// before, for the caller to free where it suits: a million of them take a while.
    [[nodiscard]] QStringList SwapItems(QStringList sorted);
    /// The position of the item that is exactly `name`, or -1.
    int IndexOf(const QString& name) const;
    void Clear();
    /// Empties the list without freeing its names: they stay, reachable, until the process
    /// ends. Only for the program's end.
    void KeepItemsUntilExit();

    /// Index of the first visible row.
    int TopIndex() const;
    bool CanScrollUp() const;
    bool CanScrollDown() const;
    void ScrollBy(int rows);

    /// The row of item `index` in the list's coordinates; outside the rows area while the item
    /// is scrolled out of view.
    QRect ItemRect(int index) const;
    /// The item's text as the list draws it: cut with "…" when it is wider than its row.
    QString ShownText(int index) const;

    static constexpr int kScrollStripHeight = 11;
    /// How long after a key's last repeat OnClick fires for it, in milliseconds.
    static constexpr int kRepeatClickDelay = 20;

signals:
    /// A left click anywhere in the list, on an item, on empty space or on a scroll strip.
    void OnClick();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowHeight() const;
    int visibleRows() const;
    int rowAt(int y) const;
    /// The row of item `index`, in the list's coordinates, where it is drawn when scrolled into view.
    QRect textRect(int index) const;
    /// Indexes of `names` in sorted order, each name that equals an earlier one left out.
    static std::vector<int> sortedUniqueOrder(const QCollator& collator, const QStringList& names);

    QCollator m_collator;
    QStringList m_items;
    QTimer* m_repeatClick;
    int m_selected = -1;
    int m_top = 0;
};
