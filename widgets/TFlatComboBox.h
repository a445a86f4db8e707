#pragma once

#include <QComboBox>
#include <QStringList>

class QStringListModel;

/// Flat-style drop-down list to choose from (no typing), unsorted.
///
/// OnChange fires whenever the user changes the chosen item, with the mouse, the wheel or the
/// keyboard, after Text() has taken the new item (the wheel changes a closed control only while
/// it has the keyboard focus); changes that the program makes through
/// SetItems() and SetItemIndex() never fire it.
class TFlatComboBox : public QComboBox
{
    Q_OBJECT
public:
    explicit TFlatComboBox(QWidget* parent = nullptr);

    QStringList Items() const;
    /// Replaces all items. The chosen item stays chosen when an item of exactly its text is
    /// among the new ones (the first such); otherwise nothing is chosen.
    void SetItems(const QStringList& items);

    /// Position of the chosen item, -1 when nothing is chosen.
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index);
    /// The chosen item's text; empty when nothing is chosen.
    QString Text() const { return currentText(); }
    /// The chosen item's text as the control draws it: cut with "…" where it is wider than the
    /// control. A cut name shows whole in the tool tip.
    QString ShownText() const;

    static constexpr int kItemHeight = 13;

    /// Opens the drop-down part below the control (above it where the screen ends), the
    /// chosen item in view; it paints only the rows in view, so it opens as fast for a
    /// million items as for ten.
    void showPopup() override;
    void hidePopup() override;

    /// The drop-down part as a screen reader reaches it: the window it opens in (null until it
    /// first opens), the row the keyboard is on (-1 for none), a row's rectangle in that window
    /// (empty while the row is scrolled out of view), and the choice of a row as a click on it
    /// makes it.
    QWidget* DropDownWindow() const;
    int DropDownRow() const;
    QRect DropDownRowRect(int row) const;
    void ChooseDropDownRow(int row);

signals:
    void OnChange();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    /// Where the chosen item's text is drawn, left of the drop-down button.
    QRect textArea() const;
    class DropDown;
    /// The user picked `row` in the drop-down part.
    void ChooseFromDropDown(int row);

    QStringListModel* m_model;
    DropDown* m_dropDown = nullptr;
    bool m_programChange = false;
};
