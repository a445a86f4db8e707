#pragma once

// Lines of the data file as the windows show them, and back. A data file may come from a
// system with another code page, or hold bytes that are no text at all; the windows show
// every line readably, and every line the user leaves alone goes back to the file exactly.
#include "store/datafile.h"
#include "store/sectionlines.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace store
{

/// Text as it is written for what the user sees: UTF-8, which fromBytes() reads back the
/// same on every system.
std::string toBytes(const QString& text);

/// Windows-1252: one character per byte. The five bytes the code page leaves undefined
/// (0x81, 0x8D, 0x8F, 0x90, 0x9D) read as the control characters of the same number, so
/// that every byte stays distinguishable.
QString fromCp1252(std::string_view bytes);

/// A line of the data file as it is shown: its well-formed UTF-8 sequences (a byte-order mark
/// included) as UTF-8, and every byte that starts none as cp1252. A character that a text control would
/// take as the start of a new paragraph shows as the line separator U+2028 (U+2029) or as
/// U+FFFD (the document's frame marks U+FDD0, U+FDD1), so that one line stays one line.
/// `writtenAsShown`, when given, tells whether toBytes() of the result gives `bytes` again.
QString fromBytes(std::string_view bytes, bool* writtenAsShown = nullptr);

/// The text that shows a section's lines, decoded as their bytes come in straight into one
/// string: a large entry needs no string per line, and only the lines whose text would not
/// write back to the same bytes keep their bytes.
class ShownLines final : public SectionLines
{
public:
    void Start(std::uint64_t bytes) override;
    void Feed(std::string_view lines) override;
    /// Lines that were read one string each.
    static ShownLines Of(const std::vector<std::string>& lines);

    bool LastLineEmpty() const { return m_lastEmpty; }

private:
    friend class ByteSpellings;
    void makeRoom(std::size_t bytes);
    /// Whole lines, each ended by '\n'.
    void takeLines(std::string_view lines);
    void takeLine(std::string_view line);

    QString m_text; // every line so far ended by '\n', then room
    qsizetype m_size = 0;
    std::size_t m_count = 0;
    bool m_lastEmpty = false;
    std::string m_held; // a line cut between two pieces
    /// The lines that do not write back as shown, by position, with their bytes.
    std::vector<std::pair<std::size_t, std::string>> m_unusual;
};

/// The exact bytes behind shown lines. Remembers lines as they came from the file; a shown
/// line that reads the same as a remembered one is written with that one's bytes, any
/// other line (one the user edited or typed) as what the user sees.
class ByteSpellings
{
public:
    /// Remembers `lines` in place of what was remembered before and returns the texts that
    /// show them, joined with '\n'.
    QString remember(const std::vector<std::string>& lines);
    /// The same for lines that came in as they were read.
    QString remember(ShownLines lines);

    /// The bytes for one shown line: those of the first remembered line that shows it, or
    /// the line's text in UTF-8.
    std::string bytesOf(const QString& shown) const;
    /// The bytes for shown lines in order. The line remembered at the same position wins
    /// over an earlier one that reads the same, so lines that nobody touched come back as
    /// they were even where two spellings show alike.
    std::vector<std::string> bytesOf(const QStringList& shown) const;

private:
    void rememberContested(QStringView text, const ShownLines& lines);

    // A line whose text toBytes() gives back needs nothing kept: only the texts that also
    // show a line of other bytes are kept, with the lines that show them by position and the
    // first such line's bytes. An entry of many megabytes of UTF-8 keeps nothing here.
    QHash<qsizetype, std::pair<QString, std::string>> m_contested;
    QHash<QString, std::string> m_first;
};

using SharedByteSpellings = std::shared_ptr<const ByteSpellings>;

/// The exact bytes behind the names of the entry list. The list takes a name only once, the
/// first of those that read the same, so that one is the name the list stands for. Only the
/// names that do not simply encode back to their bytes are looked up by their text: a long
/// list of ordinary names costs no more than decoding them.
class NameSpellings
{
public:
    /// Takes the names in file order and returns the texts that show them.
    QStringList remember(PackedNames names);
    /// The bytes of the name that the list shows as `shown`, or the text in UTF-8 for a name
    /// that the list does not hold yet.
    std::string bytesOf(const QString& shown) const;

private:
    /// Only the names whose shown text does not encode back to their bytes, by that text: a
    /// notebook of a million plain names keeps nothing here.
    QHash<QString, std::string> m_unusual;
};

} // namespace store
