#include "widgets/TFlatMemoTextCopy.h"

#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <iterator>

namespace
{

/// The usual length of a piece: a keystroke copies at most about twice this (when the piece
/// it lands in is still shared with a save), and a 10 MB text is some hundreds of pieces.
constexpr qsizetype kPiece = qsizetype(1) << 14;

std::vector<QString> cut(QStringView text)
{
    std::vector<QString> pieces;
    pieces.reserve(static_cast<std::size_t>(text.size() / kPiece + 1));
    for (qsizetype at = 0; at < text.size(); at += kPiece)
        pieces.push_back(text.mid(at, std::min(kPiece, text.size() - at)).toString());
    return pieces;
}

} // namespace

qsizetype TFlatMemoTextPieces::Length() const
{
    qsizetype length = 0;
    for (const QString& piece : pieces)
        length += piece.size();
    return length;
}

QString TFlatMemoTextPieces::Joined() const
{
    if (pieces.size() == 1)
        return pieces.front();
    QString text;
    text.reserve(Length());
    for (const QString& piece : pieces)
        text += piece;
    return text;
}

TFlatMemoTextCopy::TFlatMemoTextCopy(QTextDocument* document, QObject* parent)
    : QObject(parent), m_document(document)
{
    readWhole();
    connect(document, &QTextDocument::contentsChange, this, &TFlatMemoTextCopy::follow);
}

TFlatMemoTextPieces TFlatMemoTextCopy::Pieces()
{
    // A change that came without its signal (one made while the document's signals were
    // blocked) is read anew where it shows, in the length.
    if (m_length != documentLength())
        readWhole();
    return {m_pieces};
}

qsizetype TFlatMemoTextCopy::documentLength() const
{
    // Without the paragraph separator that ends every document and is never part of its text.
    return m_document ? m_document->characterCount() - 1 : 0;
}

void TFlatMemoTextCopy::readWhole()
{
    m_pieces = m_document ? cut(m_document->toRawText()) : std::vector<QString>{};
    m_length = documentLength();
}

std::vector<QString> TFlatMemoTextCopy::read(qsizetype from, qsizetype to) const
{
    if (from == 0 && to == documentLength())
        return cut(m_document->toRawText());
    std::vector<QString> pieces;
    QTextCursor cursor(m_document);
    for (qsizetype at = from; at < to; at += kPiece) {
        cursor.setPosition(static_cast<int>(at));
        cursor.setPosition(static_cast<int>(std::min(to, at + kPiece)), QTextCursor::KeepAnchor);
        // The raw text: a paragraph break as U+2029, a non-breaking space as itself.
        pieces.push_back(cursor.selectedText());
    }
    return pieces;
}

void TFlatMemoTextCopy::follow(int position, int removed, int added)
{
    // The document counts the separator that ends it into a change that reaches its end (a new
    // text in place of the whole, say); that separator is in neither copy.
    const qsizetype now = documentLength();
    if (position < 0 || removed < 0 || added < 0 || position > m_length || position > now) {
        readWhole();
        return;
    }
    const qsizetype gone = std::min<qsizetype>(removed, m_length - position);
    const qsizetype come = std::min<qsizetype>(added, now - position);
    // A change that does not add up is never patched in: the text is read anew.
    if (m_length - gone + come != now) {
        readWhole();
        return;
    }
    if (position == 0 && gone == m_length && come == now) {
        readWhole();
        return;
    }
    remove(position, gone);
    insert(position, read(position, position + come));
    m_length = now;
}

std::pair<std::size_t, qsizetype> TFlatMemoTextCopy::find(qsizetype position) const
{
    std::size_t index = 0;
    while (index < m_pieces.size() && position >= m_pieces[index].size()) {
        position -= m_pieces[index].size();
        ++index;
    }
    return {index, position};
}

void TFlatMemoTextCopy::remove(qsizetype position, qsizetype count)
{
    if (count == 0)
        return;
    auto [index, offset] = find(position);
    while (count > 0) {
        QString& piece = m_pieces[index];
        const qsizetype taken = std::min(count, piece.size() - offset);
        count -= taken;
        if (taken == piece.size()) {
            m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            piece.remove(offset, taken);
            ++index;
        }
        offset = 0;
    }
    // Pieces that deleting has left short are joined again, so that the pieces stay few.
    if (index > 0 && index < m_pieces.size() &&
        m_pieces[index - 1].size() + m_pieces[index].size() <= kPiece) {
        m_pieces[index - 1] += m_pieces[index];
        m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void TFlatMemoTextCopy::insert(qsizetype position, std::vector<QString> text)
{
    if (text.empty())
        return;
    auto [index, offset] = find(position);
    if (text.size() == 1 && !m_pieces.empty()) {
        // Typing: the text goes into the piece it lands in, which is cut again once it grows
        // long.
        if (index == m_pieces.size()) {
            index = m_pieces.size() - 1;
            offset = m_pieces[index].size();
        }
        QString& piece = m_pieces[index];
        piece.insert(offset, text.front());
        if (piece.size() > 2 * kPiece) {
            std::vector<QString> cutUp = cut(piece);
            m_pieces.erase(m_pieces.begin() + static_cast<std::ptrdiff_t>(index));
            m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(index),
                            std::make_move_iterator(cutUp.begin()), std::make_move_iterator(cutUp.end()));
        }
        return;
    }
    // A long text goes in as pieces of its own, between the two halves of the piece it lands in.
    if (offset > 0) {
        QString tail = m_pieces[index].mid(offset);
        m_pieces[index].truncate(offset);
        ++index;
        m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(index), std::move(tail));
    }
    m_pieces.insert(m_pieces.begin() + static_cast<std::ptrdiff_t>(index),
                    std::make_move_iterator(text.begin()), std::make_move_iterator(text.end()));
}
