/*
 * Paints a push button without the style, from the palette and the button's pressed, hovered and
 * focused state.
 */
#include "widgets/TFlatButton.h"

#include <QPainter>

TFlatButton::TFlatButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    setFlat(true);
    setFocusPolicy(Qt::StrongFocus);
    // Repaint on entering and leaving, for the frame that follows the mouse.
    setAttribute(Qt::WA_Hover);
}

void TFlatButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so an 80 x 20
    // button needs a 79 x 19 frame to keep its right and bottom edges visible.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    const bool down = isDown();
    painter.fillRect(rect(), down ? palette().color(QPalette::Mid) : palette().color(QPalette::Button));
    painter.setPen(underMouse() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Dark));
    painter.drawRect(frame);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect().translated(down ? 1 : 0, down ? 1 : 0), Qt::AlignCenter, text());
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::ButtonText), 1, Qt::DotLine));
        painter.drawRect(frame.adjusted(2, 2, -2, -2));
    }
}
