#include "widgets/TFlatMemo.h"

#include <QMouseEvent>
#include <QTextBlock>

TFlatMemo::TFlatMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    m_flatColor = palette().color(QPalette::Base);
    connect(this, &QPlainTextEdit::textChanged, this, &TFlatMemo::OnChange);
}

QStringList TFlatMemo::LinesOfText(const QString& text)
{
    if (text.isEmpty())
        return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    // A line break at the very end opens no further line.
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast();
    return lines;
}

QString TFlatMemo::TextOfLines(const QStringList& lines)
{
    QString text = lines.join(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        text += QLatin1Char('\n');
    return text;
}

QStringList TFlatMemo::Lines() const
{
    return LinesOfText(toPlainText());
}

int TFlatMemo::LineCount() const
{
    return static_cast<int>(Lines().size());
}

void TFlatMemo::SetLines(const QStringList& lines)
{
    QSignalBlocker blocker(this);
    setPlainText(TextOfLines(lines));
    blocker.unblock();
    emit OnChange();
}

void TFlatMemo::AddLine(const QString& line)
{
    QStringList lines = Lines();
    lines.append(line);
    SetLines(lines);
}

void TFlatMemo::DeleteLastLine()
{
    QStringList lines = Lines();
    if (lines.isEmpty())
        return;
    lines.removeLast();
    SetLines(lines);
}

void TFlatMemo::Clear()
{
    SetLines({});
}

void TFlatMemo::SetReadOnly(bool readOnly)
{
    setReadOnly(readOnly);
}

void TFlatMemo::SetFlatColor(const QColor& color)
{
    m_flatColor = color;
    updateFace();
}

void TFlatMemo::SetFocusColor(const QColor& color)
{
    m_focusColor = color;
    updateFace();
}

void TFlatMemo::updateFace()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, (m_hovered || hasFocus()) ? m_focusColor : m_flatColor);
    setPalette(palette);
}

void TFlatMemo::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    updateFace();
    QPlainTextEdit::enterEvent(event);
}

void TFlatMemo::leaveEvent(QEvent* event)
{
    m_hovered = false;
    updateFace();
    QPlainTextEdit::leaveEvent(event);
}

void TFlatMemo::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    updateFace();
}

void TFlatMemo::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    updateFace();
}

void TFlatMemo::mouseReleaseEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit OnClick();
}
