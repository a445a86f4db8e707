#pragma once

#include <QStringList>
#include <QWidget>

/// Flat-style strip of tabs along the top edge, kTabHeight pixels high, above a framed body
/// that holds the pages' controls (its children).
///
/// OnTabChanged fires only when the user presses a mouse button, any button, over a tab other
/// than the active one, after TabIndex() has taken the new tab; pressing on the active tab,
/// the keyboard and SetTabIndex() fire nothing. Showing the page that belongs to a tab is the
/// owner's business.
class TFlatTabControl : public QWidget
{
    Q_OBJECT
public:
    explicit TFlatTabControl(QWidget* parent = nullptr);

    void SetTabs(const QStringList& tabs);
    QStringList Tabs() const { return m_tabs; }

    int TabIndex() const { return m_index; }
    void SetTabIndex(int index);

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

private:
    QStringList m_tabs;
    int m_index = 0;
};
