/*
 * Draws a row of tabs above a frame and keeps one active index. Presses, arrow keys and cyclic
 * steps all end in SelectTab(), the one place that emits OnTabChanged. Painting and hit testing
 * both take their geometry from TabRect(), so what is drawn and what reacts to a press agree.
 */
#include "widgets/TFlatTabControl.h"

#include "widgets/accessibility.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

namespace
{
constexpr int kTextPadding = 8;
} // namespace

TFlatTabControl::TFlatTabControl(QWidget* parent) : QWidget(parent)
{
    InstallAccessibleInterfaces();
    // Without keyboard focus the arrow keys would not reach keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
}

// The active index is kept by position, not by tab text. One past the new end falls back to the
// first tab, or to -1 when no tabs are left, and no signal tells the owner.
void TFlatTabControl::SetTabs(const QStringList& tabs)
{
    m_tabs = tabs;
    if (m_index >= m_tabs.size())
        m_index = m_tabs.isEmpty() ? -1 : 0;
    update();
}

void TFlatTabControl::SetTabIndex(int index)
{
    if (index < -1 || index >= m_tabs.size())
        return;
    m_index = index;
    update();
}

QRect TFlatTabControl::TabRect(int index) const
{
    if (index < 0 || index >= m_tabs.size())
        return {};
    int left = 0;
    // Needs no end condition, as `index` was checked above. With text widths of 30 and 40, tab 0
    // spans 46 pixels from 0 and tab 1 spans 56 from 46.
    for (int i = 0;; ++i) {
        const int width = fontMetrics().horizontalAdvance(m_tabs[i]) + 2 * kTextPadding;
        if (i == index)
            return {left, 0, width, kTabHeight};
        left += width;
    }
}

int TFlatTabControl::TabAt(const QPoint& point) const
{
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (TabRect(i).contains(point))
            return i;
    }
    return -1;
}

void TFlatTabControl::SelectTab(int index)
{
    if (index < 0 || index >= m_tabs.size() || index == m_index)
        return;
    m_index = index;
    update();
    QAccessibleEvent event(this, QAccessible::Selection);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
    emit OnTabChanged();
}

void TFlatTabControl::SelectTabCyclic(int steps)
{
    const auto count = static_cast<int>(m_tabs.size());
    // Adding `count` lifts the negative remainder C++ gives for steps to the left: of 3 tabs, -1
    // from tab 0 gives (-1 + 3) % 3 = 2. With no active tab, counting starts at the first.
    if (count > 0)
        SelectTab(((std::max(m_index, 0) + steps) % count + count) % count);
}

void TFlatTabControl::mousePressEvent(QMouseEvent* event)
{
    // A press beside the tabs yields -1, which SelectTab() ignores.
    SelectTab(TabAt(event->position().toPoint()));
    QWidget::mousePressEvent(event);
}

void TFlatTabControl::keyPressEvent(QKeyEvent* event)
{
    // Like a tab bar's arrows, Left and Right stop at the ends.
    if (event->key() == Qt::Key_Left && event->modifiers() == Qt::NoModifier && m_index > 0)
        SelectTab(m_index - 1);
    else if (event->key() == Qt::Key_Right && event->modifiers() == Qt::NoModifier)
        SelectTab(m_index + 1);
    else
        QWidget::keyPressEvent(event);
}

void TFlatTabControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Window);
    const QColor border = palette().color(QPalette::Dark);

    painter.setPen(border);
    // drawRect() outlines one pixel beyond the given size, hence the smaller width and height: a
    // control 200 high gets rows 15 to 199.
    painter.drawRect(QRect(0, kTabHeight - 1, width() - 1, height() - kTabHeight));

    for (int i = 0; i < m_tabs.size(); ++i) {
        const QRect tab = TabRect(i);
        const bool active = i == m_index;
        painter.fillRect(tab, active ? face : face.darker(108));
        painter.setPen(border);
        painter.drawLine(tab.topLeft(), tab.topRight());
        painter.drawLine(tab.topLeft(), tab.bottomLeft());
        painter.drawLine(tab.topRight(), tab.bottomRight());
        if (active) {
            // The active tab opens into the body: no line below it.
            painter.setPen(face);
            painter.drawLine(tab.left() + 1, tab.bottom(), tab.right() - 1, tab.bottom());
        }
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(tab, Qt::AlignCenter, m_tabs[i]);
        if (active && hasFocus()) {
            QRect focus = painter.boundingRect(tab, Qt::AlignCenter, m_tabs[i]).adjusted(-2, 0, 2, 0);
            painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
            // Clipped so that a long text's focus frame stays inside the tab's border lines.
            painter.drawRect(focus.intersected(tab.adjusted(1, 1, -2, -2)));
        }
    }
}
