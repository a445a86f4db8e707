#pragma once

#include <QStringList>
#include <QWidget>

/// Flat-style strip of tabs along the top edge, kTabHeight pixels high, above a framed body
/// that holds the pages' controls (its children).
///
/// OnTabChanged fires when the user picks a tab other than the active one, after TabIndex() has
/// taken the new tab: with a press of any mouse button over it, with Left or Right while the
/// strip has the focus, or through the owner's shortcuts (SelectTab()). Picking the active tab
/// and SetTabIndex() fire nothing. Showing the page that belongs to a tab is the owner's
/// business.
class TFlatTabControl : public QWidget
{
    Q_OBJECT
public:
    explicit TFlatTabControl(QWidget* parent = nullptr);

    void SetTabs(const QStringList& tabs);
    QStringList Tabs() const { return m_tabs; }

    int TabIndex() const { return m_index; }
    void SetTabIndex(int index);
    /// Makes `index` the active tab as the user's press on it does: OnTabChanged fires when it
    /// was not active. An index out of range does nothing.
    void SelectTab(int index);
    /// Selects the tab `steps` places on, wrapping around at either end.
    void SelectTabCyclic(int steps);

    /// The tab's rectangle in the control's coordinates; empty for an index out of range.
    QRect TabRect(int index) const;
    /// The tab under `point`, -1 for none.
    int TabAt(const QPoint& point) const;

    static constexpr int kTabHeight = 16;

signals:
    void OnTabChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList m_tabs;
    int m_index = 0;
};
