#include "widgets/TFlatEdit.h"

#include <QPainter>

TFlatEdit::TFlatEdit(QWidget* parent) : QLineEdit(parent)
{
    // The border is drawn by paintEvent; the text keeps a small gap to it.
    setFrame(false);
    setTextMargins(2, 1, 2, 1);
    m_flatColor = palette().color(QPalette::Base);
}

void TFlatEdit::SetFlatColor(const QColor& color)
{
    m_flatColor = color;
    updateFace();
}

void TFlatEdit::SetFocusColor(const QColor& color)
{
    m_focusColor = color;
    updateFace();
}

QColor TFlatEdit::FaceColor() const
{
    return palette().color(QPalette::Base);
}

void TFlatEdit::updateFace()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, (m_hovered || hasFocus()) ? m_focusColor : m_flatColor);
    setPalette(palette);
}

void TFlatEdit::paintEvent(QPaintEvent* event)
{
    // The style fills only the inside of a frameless field; the whole face is ours.
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Base));
    }
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFlatEdit::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    updateFace();
    QLineEdit::enterEvent(event);
}

void TFlatEdit::leaveEvent(QEvent* event)
{
    m_hovered = false;
    updateFace();
    QLineEdit::leaveEvent(event);
}

void TFlatEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    updateFace();
}

void TFlatEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    updateFace();
}
