#include "widgets/TFlatEdit.h"

#include <QPainter>

TFlatEdit::TFlatEdit(QWidget* parent) : TFlatFace<QLineEdit>(parent)
{
    // The border is drawn by paintEvent; the text keeps a small gap to it.
    setFrame(false);
    setTextMargins(2, 1, 2, 1);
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
