#include "widgets/TFlatMemo.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

TFlatMemo::TFlatMemo(QWidget* parent) : TFlatFace<QPlainTextEdit>(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    SetBorderColor(QColor(160, 150, 131));
    // Tab and Shift+Tab move on to the next control, as in every other control: a memo that
    // kept them would trap a keyboard user, and a TAB typed into a line is saved with it.
    setTabChangesFocus(true);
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
    return TextOfJoinedLines(lines.join(QLatin1Char('\n')), !lines.isEmpty() && lines.last().isEmpty());
}

QString TFlatMemo::TextOfJoinedLines(QString joined, bool lastLineEmpty)
{
    // A line break at the very end opens no line, so an empty last line needs one more.
    if (lastLineEmpty)
        joined += QLatin1Char('\n');
    return joined;
}

QString TFlatMemo::Text() const
{
    return TextOfRawText(RawText());
}

QString TFlatMemo::RawText() const
{
    // The document's raw text, not toPlainText(), which turns non-breaking spaces into plain
    // ones and so would change what the user typed.
    return document()->toRawText();
}

TFlatMemoTextPieces TFlatMemo::RawTextPieces() const
{
    if (m_textCopy && m_textCopy->Follows(document()))
        return m_textCopy->Pieces();
    return {{RawText()}};
}

void TFlatMemo::FollowText()
{
    if (!m_textCopy || !m_textCopy->Follows(document())) {
        delete m_textCopy;
        m_textCopy = new TFlatMemoTextCopy(document(), this);
    }
}

QString TFlatMemo::TextOfRawText(QString raw)
{
    // Only the breaks between paragraphs end lines: a line separator inside a line (from a
    // file; typing and pasting make none, see below) is part of that line.
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

QStringList TFlatMemo::Lines() const
{
    return LinesOfText(Text());
}

int TFlatMemo::LineCount() const
{
    return static_cast<int>(Lines().size());
}

void TFlatMemo::SetLines(const QStringList& lines)
{
    SetText(TextOfLines(lines));
}

bool TFlatMemo::documentStartsWith(const QString& text, qsizetype length) const
{
    // The document is read a piece at a time: a copy of a text of many megabytes, only to
    // compare it, would cost as much time and memory as showing it.
    constexpr qsizetype kPiece = 1 << 16;
    QTextCursor cursor(document());
    for (qsizetype at = 0; at < length; at += kPiece) {
        const qsizetype end = std::min(length, at + kPiece);
        cursor.setPosition(static_cast<int>(at));
        cursor.setPosition(static_cast<int>(end), QTextCursor::KeepAnchor);
        const QString piece = cursor.selectedText();
        for (qsizetype i = 0; i < piece.size(); ++i) {
            const QChar shown = piece[i] == QChar::ParagraphSeparator ? QLatin1Char('\n') : piece[i];
            if (shown != text[at + i])
                return false;
        }
    }
    return true;
}

void TFlatMemo::SetText(const QString& next)
{
    const qsizetype current = document()->characterCount() - 1;
    QSignalBlocker blocker(this);
    if (current > 0 && current <= next.size() && documentStartsWith(next, current)) {
        // Lines added at the end, or lines deleted from it (a save trimming the quick note
        // while the user types), are edited in place, so the caret and the view stay.
        if (current < next.size()) {
            QTextCursor cursor(document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(next.mid(current));
        }
    } else if (current > 0 && next.size() < current && documentStartsWith(next, next.size())) {
        QTextCursor cursor(document());
        cursor.setPosition(static_cast<int>(next.size()));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        setPlainText(next);
    }
    blocker.unblock();
    emit OnChange();
}

void TFlatMemo::AddLine(const QString& line)
{
    QStringList lines = Lines();
    lines.append(line);
    SetLines(lines);
}

void TFlatMemo::Clear()
{
    SetLines({});
}

void TFlatMemo::DropTrailingEmptyLines()
{
    // Read from the end only: the quick note is trimmed at every autosave tick, and a copy of
    // a long note at each one would stall typing.
    const QTextDocument* text = document();
    const int length = text->characterCount() - 1;
    int kept = length;
    while (kept > 0 && text->characterAt(kept - 1) == QChar::ParagraphSeparator)
        --kept;
    // One break at the end opens no line; a second one makes an empty last line.
    if (length - kept < 2)
        return;
    QTextCursor cursor(document());
    // Only breaks: one empty line stays.
    cursor.setPosition(kept == 0 ? 1 : kept);
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    {
        const QSignalBlocker blocker(this);
        cursor.removeSelectedText();
    }
    emit OnChange();
}

void TFlatMemo::SetReadOnly(bool readOnly)
{
    setReadOnly(readOnly);
}

void TFlatMemo::SetBorderColor(const QColor& color)
{
    // A plain box frame is drawn in the window-text colour; the text itself uses another role.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

void TFlatMemo::mouseReleaseEvent(QMouseEvent* event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit OnClick();
}

void TFlatMemo::keyPressEvent(QKeyEvent* event)
{
    // Shift+Enter would put a line separator into the line; a line break the user types is
    // always a new line, with or without Shift.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text(),
                        event->isAutoRepeat(), static_cast<quint16>(event->count()));
        QPlainTextEdit::keyPressEvent(&plain);
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TFlatMemo::insertFromMimeData(const QMimeData* source)
{
    // Pasted line separators look like line breaks, so they become line breaks.
    if (source->hasText()) {
        QString text = source->text();
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        insertPlainText(text);
        return;
    }
    // An empty clipboard (nothing copied since the desktop started) offers no format at all,
    // and Qt 6.4 reads the first format without looking: a paste then ended the program, and
    // the quick note typed since the last save with it.
    if (source->formats().isEmpty())
        return;
    QPlainTextEdit::insertFromMimeData(source);
}
