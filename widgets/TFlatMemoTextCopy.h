#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextDocument>
#include <vector>

/// A memo's raw text (line breaks as U+2029) as pieces that share their storage with the memo's
/// own copy: taken on the window's thread in next to no time, however long the text, and joined
/// into one string on any thread.
struct TFlatMemoTextPieces {
    std::vector<QString> pieces;

    qsizetype Length() const;
    QString Joined() const;
};

/// A TFlatMemo's copy of its document's raw text, brought up to date by every change of the
/// document as it happens. It lives in pieces of a bounded length, so that a keystroke changes
/// one piece (copying that piece at most, also while a save on another thread holds the rest),
/// and a save takes the whole text by sharing the pieces.
class TFlatMemoTextCopy : public QObject
{
    Q_OBJECT
public:
    explicit TFlatMemoTextCopy(QTextDocument* document, QObject* parent = nullptr);

    /// The text as the document holds it now.
    TFlatMemoTextPieces Pieces();
    bool Follows(const QTextDocument* document) const { return m_document == document; }

private:
    void follow(int position, int removed, int added);
    void readWhole();
    /// The document's raw text in [from, to), in pieces of at most the usual length.
    std::vector<QString> read(qsizetype from, qsizetype to) const;
    qsizetype documentLength() const;
    /// The piece that holds `position`, and where in it; a position at the very end lands
    /// after the last piece.
    std::pair<std::size_t, qsizetype> find(qsizetype position) const;
    void remove(qsizetype position, qsizetype count);
    void insert(qsizetype position, std::vector<QString> text);

    QPointer<QTextDocument> m_document;
    std::vector<QString> m_pieces;
    qsizetype m_length = 0;
};
