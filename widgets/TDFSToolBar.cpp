/*
 * Draws a bar with a tab at its left edge and rolls the bar up or out when that tab is clicked.
 * Painting, hover and clicks take the tab's place from TabRect, so they agree on it. SetMaximized
 * stores the new state first and then resizes; the layout follows that state, and OnRestore or
 * OnMaximize comes last, after the OnResize of a visible bar.
 */
#include "widgets/TDFSToolBar.h"

#include "widgets/accessibility.h"
#include "widgets/colors.h"

#include <QAccessible>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

TDFSToolBar::TDFSToolBar(QWidget* parent) : QWidget(parent), m_contents(new QWidget(this))
{
    InstallAccessibleInterfaces();
    TabColor = palette().color(QPalette::Button);
    // Without tracking, moves arrive only while a button is held, and the tab would not light up
    // under a free pointer.
    setMouseTracking(true);
    layoutContents();
}

int TDFSToolBar::edgeBorderHeight() const
{
    return (EdgeBorderTop ? 2 : 0) + (EdgeBorderBottom ? 2 : 0);
}

QRect TDFSToolBar::TabRect() const
{
    const int top = EdgeBorderTop ? 2 : 0;
    // An empty rectangle contains no point, so a hidden tab can be neither lit nor clicked.
    if (!ShowTab)
        return {};
    if (m_maximized)
        return QRect(0, top, TabSizeMaximized, height() - edgeBorderHeight());
    return QRect(0, top, TabSizeMinimized, TabSizeMaximized);
}

void TDFSToolBar::layoutContents()
{
    const int left = ShowTab ? TabSizeMaximized + TabIndent : 0;
    const int top = EdgeBorderTop ? 2 : 0;
    m_contents->setGeometry(left, top, std::max(0, width() - left),
                            std::max(0, height() - edgeBorderHeight()));
    m_contents->setVisible(m_maximized);
}

void TDFSToolBar::SetMaximized(bool maximized)
{
    if (maximized == m_maximized)
        return;
    // Stored before the resize below: resizeEvent calls layoutContents, which shows or hides the
    // contents by this flag.
    m_maximized = maximized;
    // A screen reader hears the tab's new name ("roll out" after a roll up) and state.
    QAccessibleEvent renamed(this, QAccessible::NameChanged);
    renamed.setChild(0);
    QAccessible::updateAccessibility(&renamed);
    QAccessible::State expanded;
    expanded.expanded = true;
    QAccessibleStateChangeEvent stateChanged(this, expanded);
    stateChanged.setChild(0);
    QAccessible::updateAccessibility(&stateChanged);
    if (!maximized) {
        m_savedAutoSize = AutoSize;
        // Read back on rolling out, so a height given to the bar while it is rolled up is dropped
        // then. With the default sizes and borders the rolled-up height is 10 + 2 = 12.
        m_savedHeight = height();
        AutoSize = false;
        resize(width(), TabSizeMaximized + edgeBorderHeight());
        // Needed besides the call in resizeEvent: an unchanged size sends no resize event, and a
        // hidden bar gets its event only when it is shown.
        layoutContents();
        update();
        emit OnRestore();
    } else {
        resize(width(), m_savedHeight);
        AutoSize = m_savedAutoSize;
        layoutContents();
        update();
        emit OnMaximize();
    }
}

void TDFSToolBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContents();
    // The first sizing, when the window is built, is no change of size.
    if (event->oldSize().isValid() && event->oldSize() != event->size())
        emit OnResize();
}

void TDFSToolBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (EdgeBorderTop) {
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(0, 0, width() - 1, 0);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(0, 1, width() - 1, 1);
    }
    if (!ShowTab)
        return;
    const QRect tab = TabRect();
    painter.fillRect(tab, m_hot ? TabHighlightColor : TabColor);

    // Grip: in every 3 x 3 cell one light and one dark dot.
    const QRect grip = m_maximized ? tab.adjusted(2, 12, -2, -2) : tab.adjusted(12, 2, -2, -2);
    // Only whole cells are drawn. Rolled up with the defaults, the tab is 62 x 10 at (0, 2) and
    // the grip spans x 12 to 59 and y 4 to 9: 16 cells across, 2 down. The 12 pixels left free at
    // the start hold the arrow.
    for (int y = grip.top(); y + 2 <= grip.bottom(); y += 3) {
        for (int x = grip.left(); x + 2 <= grip.right(); x += 3) {
            painter.setPen(TabDotsColor1);
            painter.drawPoint(x, y);
            painter.setPen(TabDotsColor2);
            painter.drawPoint(x + 1, y + 1);
        }
    }
    // Arrow: points up while expanded (roll up), down while rolled up (roll out).
    // The arrow tells which way the tab rolls: it stands out from the tab in every theme.
    const QColor arrowColor =
        colors::Readable(TabArrowColor, m_hot ? TabHighlightColor : TabColor, colors::kShapeContrast);
    painter.setPen(arrowColor);
    painter.setBrush(arrowColor);
    const QPoint c(tab.left() + 5, tab.top() + 5);
    QPolygon arrow;
    if (m_maximized)
        arrow << QPoint(c.x() - 3, c.y() + 2) << QPoint(c.x() + 3, c.y() + 2) << QPoint(c.x(), c.y() - 1);
    else
        arrow << QPoint(c.x() - 3, c.y() - 1) << QPoint(c.x() + 3, c.y() - 1) << QPoint(c.x(), c.y() + 2);
    painter.drawPolygon(arrow);
}

void TDFSToolBar::mousePressEvent(QMouseEvent* event)
{
    // A press on the tab belongs to the bar: it neither drags the window nor goes further.
    m_pressedOnTab = event->button() == Qt::LeftButton && TabRect().contains(event->position().toPoint());
    event->accept();
}

void TDFSToolBar::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasOnTab = m_pressedOnTab;
    // Cleared on every release and before the toggle, whose signals run other code. A press that
    // slides off the tab before the release therefore changes nothing.
    m_pressedOnTab = false;
    event->accept();
    if (wasOnTab && event->button() == Qt::LeftButton && TabRect().contains(event->position().toPoint()))
        SetMaximized(!m_maximized);
}

void TDFSToolBar::mouseMoveEvent(QMouseEvent* event)
{
    const bool hot = TabRect().contains(event->position().toPoint());
    if (hot != m_hot) {
        m_hot = hot;
        update();
    }
}

void TDFSToolBar::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Outside the bar no more moves arrive to clear the highlight.
    if (m_hot) {
        m_hot = false;
        update();
    }
}
