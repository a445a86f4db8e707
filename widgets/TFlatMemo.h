#pragma once

#include "widgets/TFlatFace.h"
#include "widgets/TFlatMemoTextCopy.h"

#include <QPlainTextEdit>
#include <QStringList>

/// Flat-style multi-line text control.
///
/// Its lines follow the memo rule: the text split at its line breaks, where a line break at
/// the very end of the text opens no further line. An empty memo has no lines; "a\n" is one
/// line, "a\n\n" two ("a" and an empty one), "\n" one empty line.
class TFlatMemo : public TFlatFace<QPlainTextEdit>
{
    Q_OBJECT
public:
    explicit TFlatMemo(QWidget* parent = nullptr);

    /// Numeric flag field, 0 at creation; its meaning belongs to the window that owns the memo.
    int Tag = 0;

    /// The whole text, every line break as '\n', every other character as typed.
    QString Text() const;
    /// The document's text as it holds it, line breaks as U+2029: one copy, nothing more, so
    /// that a large text can be taken without holding up typing; TextOfRawText() makes Text()
    /// of it anywhere.
    QString RawText() const;
    static QString TextOfRawText(QString raw);
    /// RawText() in pieces: in next to no time, whatever the length, where the memo follows its
    /// text (FollowText()); a copy of the whole otherwise.
    TFlatMemoTextPieces RawTextPieces() const;
    /// Keeps a copy of the text that every change brings up to date, for a memo whose whole
    /// text is taken often: each change then costs a little more, and the text is held twice.
    void FollowText();
    QStringList Lines() const;
    int LineCount() const;
    /// Replaces all lines; always counts as a change (OnChange fires), also when nothing differs.
    void SetLines(const QStringList& lines);
    /// SetLines() for lines already made into one text (TextOfLines()): a text of many
    /// megabytes goes into the document in one piece.
    void SetText(const QString& text);
    void AddLine(const QString& line);
    void Clear();
    /// Deletes the trailing empty lines, keeping at least one line; the rest of the text is
    /// left as it is, so the caret and the view stay. Only a change fires OnChange.
    void DropTrailingEmptyLines();

    void SetReadOnly(bool readOnly);
    void SetBorderColor(const QColor& color);

    static QStringList LinesOfText(const QString& text);
    static QString TextOfLines(const QStringList& lines);
    /// TextOfLines() of lines that are already joined with '\n'.
    static QString TextOfJoinedLines(QString joined, bool lastLineEmpty);

signals:
    /// Every change of the text, the program's own changes included.
    void OnChange();
    /// A left click released inside the memo.
    void OnClick();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    TFlatMemoTextCopy* m_textCopy = nullptr;

    bool documentStartsWith(const QString& text, qsizetype length) const;
};
