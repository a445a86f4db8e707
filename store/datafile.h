#pragma once

#include "platform/linecursor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The data file's format, as plain functions over its text in memory form (every line
// ending with a single LF, every CR already dropped). Nothing here touches a file or a
// window; the store's operations (notestore.h) read and write the files and the controls.
namespace store
{

inline constexpr std::string_view kDataFolderName = "ScrivaIt";
inline constexpr std::string_view kDataFileName = "ScrivaIt.ini";
inline constexpr std::string_view kTempFileName = "Scriva.tmp";
inline constexpr std::string_view kBackupFileName = "Scriva.bak";
inline constexpr std::string_view kSeparatorLine = "{----------}";
inline constexpr std::string_view kQuickNoteHeader = "[Kurznotiz]";
inline constexpr std::string_view kWarningText = "Warning! I was not able to open my INI-file!!!";

/// The data file of a first start: maxi mode at the screen's top-left corner, no quick note,
/// no entries.
inline constexpr std::string_view kEmptyDataFile = "MiniGesetzt=0\nMiniTop=0\nMiniLeft=0\nMaxiTop=0\n"
                                                   "MaxiLeft=0\n[Kurznotiz]\n{----------}\n";

/// The line that heads the section of the entry `name`: "[name]".
std::string SectionHeader(std::string_view name);

/// A line whose first character is "[" and whose last is "]"; a single character never is one.
bool IsBracketLine(std::string_view line);

/// The standard string-to-integer conversion of the loader: leading blanks, an optional sign,
/// decimal digits, or hexadecimal after "$" or "0x"; nothing may follow; the value must fit
/// 32 bits. nullopt for anything else, the empty text included.
std::optional<std::int32_t> ConvertToInteger(std::string_view text);

/// The message of a failed conversion, naming the text.
std::string ConversionErrorMessage(std::string_view text);

/// Names side by side in one block of bytes: a million names take two allocations, not a
/// million, and go back to the system at once when they are let go.
class PackedNames
{
public:
    void push_back(std::string_view name);
    std::size_t size() const { return m_ends.size(); }
    bool empty() const { return m_ends.empty(); }
    std::string_view operator[](std::size_t index) const;
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[size() - 1]; }

private:
    std::string m_bytes;
    std::vector<std::size_t> m_ends;
};

/// What the loader reads from a data file, in reading order.
struct LoadedNotes {
    /// The first token is exactly "MiniGesetzt=1".
    bool mini = false;
    /// Tokens 2 to 5 with their key characters dropped (8, 9, 8, 9), as text; a token missing
    /// at the end of the file is empty text.
    std::string coordinateTexts[4];
    /// The quick note's lines (the separator line not included).
    std::vector<std::string> quickNoteLines;
    /// Entry names in file order, duplicates included; names.size() is the entry count.
    PackedNames entryNames;
};

LoadedNotes ParseDataFile(std::string_view text);

/// ParseDataFile() over a text that comes in pieces, as a file is read: Feed() the pieces in
/// order, then Finish(), which gives what ParseDataFile() of the whole text gives. Only the
/// header and the quick note are held until their end is seen, and after them only the
/// line being read, so the text is never in memory whole.
class DataFileParser
{
public:
    void Feed(std::string_view piece);
    LoadedNotes Finish();

private:
    enum class Part { Head, Entries, Done };

    /// Reads the header and the quick note from `text`; false when the text ran out before
    /// their end showed and more may follow (`complete` false).
    bool takeHead(std::string_view text, bool complete);
    void takeEntryText(std::string_view text);
    void takeEntryLine(std::string_view line);

    LoadedNotes m_notes;
    Part m_part = Part::Head;
    /// The start of the file while its head is not read yet.
    std::string m_held;
    platform::PieceLines m_entryLines;
    /// The held head is read again only once it has doubled, so a long quick note costs
    /// linear time.
    std::size_t m_nextHeadTry = 0;
};

/// The lines of the section that the entry reader shows for `name`, or nullopt when no line
/// equals "[name]". The whole file is searched; the last match wins, and a bracket line that
/// ends a matched section is not itself compared.
std::optional<std::vector<std::string>> FindEntryLines(std::string_view text, std::string_view name);

struct Header {
    bool mini = false;
    std::int32_t miniTop = 0, miniLeft = 0, maxiTop = 0, maxiLeft = 0;
};

/// The five header lines and "[Kurznotiz]".
std::string HeaderText(const Header& header);

/// The header, "[Kurznotiz]", the quick-note lines and the separator line, as the save writes them.
std::string HeaderAndQuickNoteText(const Header& header, const std::vector<std::string>& quickNoteLines);

/// One entry section as the appender writes it: an empty line, "[name]", the lines.
std::string EntrySectionText(std::string_view name, const std::vector<std::string>& lines);

/// The file without the entry-area sections headed "[name]" (from the header line up to the
/// next bracket line). Lines before the entry area, and a file without one, stay whole.
std::string WithoutEntry(std::string_view text, std::string_view name);

/// Memo lines without trailing empty lines, but never fewer than one line.
std::vector<std::string> WithoutTrailingEmptyLines(std::vector<std::string> lines);

} // namespace store
