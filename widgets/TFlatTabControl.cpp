#include "widgets/TFlatTabControl.h"

#include <QMouseEvent>
#include <QPainter>

namespace
{
constexpr int kTextPadding = 8;
} // namespace

TFlatTabControl::TFlatTabControl(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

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

void TFlatTabControl::mousePressEvent(QMouseEvent* event)
{
    const int tab = TabAt(event->position().toPoint());
    if (tab >= 0 && tab != m_index) {
        m_index = tab;
        update();
        emit OnTabChanged();
    }
    QWidget::mousePressEvent(event);
}

void TFlatTabControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor face = palette().color(QPalette::Window);
    const QColor border = palette().color(QPalette::Dark);

    painter.setPen(border);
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
            painter.drawRect(focus.intersected(tab.adjusted(1, 1, -2, -2)));
        }
    }
}
