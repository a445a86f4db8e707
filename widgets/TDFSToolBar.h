#pragma once

#include <QColor>
#include <QWidget>

/// Tool bar with a roll-up tab.
///
/// Expanded, it has its full size and the tab is a strip TabSizeMaximized pixels wide along
/// its left edge, below its top edge border; its contents (Contents()) start
/// TabSizeMaximized + TabIndent pixels from its left edge. Rolled up, the contents are hidden,
/// its height is TabSizeMaximized plus 2 pixels for each horizontal edge border, and the tab
/// is TabSizeMinimized pixels long from its left edge.
///
/// A left press on the tab is taken by the bar; releasing it over the tab toggles Maximized.
/// Setting Maximized to its current value does nothing; otherwise the new value is stored,
/// the bar takes its new size, and then OnRestore (rolled up) or OnMaximize (expanded) fires.
/// Every change of the bar's size fires OnResize (not its first sizing at show).
class TDFSToolBar : public QWidget
{
    Q_OBJECT
public:
    explicit TDFSToolBar(QWidget* parent = nullptr);

    /// The area that holds the bar's controls; child widgets go here.
    QWidget* Contents() const { return m_contents; }

    bool Maximized() const { return m_maximized; }
    void SetMaximized(bool maximized);

    bool ShowTab = true;
    int TabSizeMaximized = 10;
    int TabSizeMinimized = 62;
    int TabIndent = 4;
    bool EdgeBorderTop = true;
    bool EdgeBorderBottom = false;
    bool AutoSize = false;
    QColor TabColor;
    QColor TabHighlightColor{207, 207, 255};
    QColor TabArrowColor{0, 0, 128};
    QColor TabDotsColor1{Qt::white};
    QColor TabDotsColor2{0, 0, 128};

    /// The tab's rectangle in the bar's coordinates.
    QRect TabRect() const;
    bool TabHighlighted() const { return m_hot; }

signals:
    void OnMaximize();
    void OnRestore();
    void OnResize();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int edgeBorderHeight() const;
    void layoutContents();

    QWidget* m_contents;
    bool m_maximized = true;
    bool m_hot = false;
    bool m_pressedOnTab = false;
    bool m_savedAutoSize = false;
    int m_savedHeight = 0;
};
