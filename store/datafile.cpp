#include "store/datafile.h"

#include "platform/linecursor.h"

#include <cerrno>
#include <charconv>
#include <limits>

namespace store
{
namespace
{

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// Reads through a text the way the loader's stream does: tokens, single characters and
/// lines, remembering whether a read ran into the end of the text.
class Reader
{
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    /// Skips white space, then takes the characters up to the next white space. A token
    /// missing at the end of the text is empty.
    std::string_view token()
    {
        while (m_pos < m_text.size() && isWhiteSpace(m_text[m_pos]))
            ++m_pos;
        const std::size_t start = m_pos;
        while (m_pos < m_text.size() && !isWhiteSpace(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size())
            m_atEnd = true;
        return m_text.substr(start, m_pos - start);
    }

    void skipCharacter()
    {
        if (m_pos < m_text.size())
            ++m_pos;
        else
            m_atEnd = true;
    }

    /// The characters up to the next line feed, which is consumed; a line that runs into the
    /// end of the text ends there.
    std::string_view line()
    {
        platform::LineCursor lines(m_text, m_pos);
        std::string_view line;
        lines.Next(line);
        m_pos = lines.Position();
        if (!lines.Ended())
            m_atEnd = true;
        return line;
    }

    bool atEnd() const { return m_atEnd; }
    std::size_t position() const { return m_pos; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    bool m_atEnd = false;
};

std::string_view dropped(std::string_view token, std::size_t count)
{
    return token.size() > count ? token.substr(count) : std::string_view();
}

} // namespace

std::string SectionHeader(std::string_view name)
{
    std::string header;
    header.reserve(name.size() + 2);
    header.append("[").append(name).append("]");
    return header;
}

bool IsBracketLine(std::string_view line)
{
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

std::optional<std::int32_t> ConvertToInteger(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::string ConversionErrorMessage(std::string_view text)
{
    std::string message = "'";
    message += text;
    message += "' is not a valid integer value";
    return message;
}

void PackedNames::push_back(std::string_view name)
{
    m_bytes.append(name);
    m_ends.push_back(m_bytes.size());
}

std::string_view PackedNames::operator[](std::size_t index) const
{
    const std::size_t start = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_bytes).substr(start, m_ends[index] - start);
}

LoadedNotes ParseDataFile(std::string_view text)
{
    DataFileParser parser;
    parser.Feed(text);
    return parser.Finish();
}

void DataFileParser::Feed(std::string_view piece)
{
    if (m_part == Part::Entries) {
        takeEntryText(piece);
        return;
    }
    if (m_part != Part::Head || piece.empty())
        return;
    if (m_held.empty()) {
        // Mostly the head ends inside the first piece, which is then read where it lies.
        if (!takeHead(piece, false)) {
            m_held.assign(piece);
            m_nextHeadTry = 2 * m_held.size();
        }
        return;
    }
    m_held.append(piece);
    if (m_held.size() < m_nextHeadTry)
        return;
    std::string head = std::move(m_held);
    m_held.clear();
    if (!takeHead(head, false)) {
        m_held = std::move(head);
        m_nextHeadTry = 2 * m_held.size();
    }
}

LoadedNotes DataFileParser::Finish()
{
    if (m_part == Part::Head) {
        const std::string head = std::move(m_held);
        m_held.clear();
        takeHead(head, true);
    }
    if (m_part == Part::Entries)
        m_entryLines.Finish([this](std::string_view line) { takeEntryLine(line); });
    m_part = Part::Done;
    m_held.clear();
    return std::move(m_notes);
}

bool DataFileParser::takeHead(std::string_view text, bool complete)
{
    // Anything read up to the end of a piece might read differently with the text that
    // follows, so a head that reaches the end counts only once the file has ended.
    LoadedNotes notes;
    Reader reader(text);
    notes.mini = reader.token() == "MiniGesetzt=1";
    constexpr std::size_t keyLengths[4] = {8, 9, 8, 9};
    for (int i = 0; i < 4; ++i)
        notes.coordinateTexts[i] = std::string(dropped(reader.token(), keyLengths[i]));
    std::string_view current = reader.token();
    reader.skipCharacter();

    // The separator line itself comes into the quick note and is taken out again at the end.
    // A file without one ends the quick note at its end: the empty line after a final line
    // end goes, but a last line without a line end is quick-note text like the others, so
    // that the next save keeps it.
    std::vector<std::string>& quickNote = notes.quickNoteLines;
    while (current != kSeparatorLine) {
        current = reader.line();
        quickNote.emplace_back(current);
        if (reader.atEnd())
            break;
    }
    if (reader.atEnd() && !complete)
        return false;
    if (!quickNote.empty() && (quickNote.back() == kSeparatorLine || quickNote.back().empty()))
        quickNote.pop_back();
    m_notes = std::move(notes);
    if (reader.atEnd()) {
        m_part = Part::Done;
        return true;
    }
    m_part = Part::Entries;
    takeEntryText(text.substr(reader.position()));
    return true;
}

void DataFileParser::takeEntryText(std::string_view text)
{
    m_entryLines.Feed(text, [this](std::string_view line) {
        takeEntryLine(line);
        return true;
    });
}

void DataFileParser::takeEntryLine(std::string_view line)
{
    if (line.size() > 2 && IsBracketLine(line))
        m_notes.entryNames.push_back(line.substr(1, line.size() - 2));
}

std::optional<std::vector<std::string>> FindEntryLines(std::string_view text, std::string_view name)
{
    const std::string header = SectionHeader(name);

    std::optional<std::vector<std::string>> found;
    bool inSection = false;
    platform::LineCursor lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (inSection) {
            // The line that ends a section is not itself compared with the header.
            if (IsBracketLine(line))
                inSection = false;
            else
                found->emplace_back(line);
        } else if (line == header) {
            found.emplace();
            inSection = true;
        }
    }
    return found;
}

std::string HeaderText(const Header& header)
{
    std::string text;
    text += header.mini ? "MiniGesetzt=1\n" : "MiniGesetzt=0\n";
    text += "MiniTop=" + std::to_string(header.miniTop) + "\n";
    text += "MiniLeft=" + std::to_string(header.miniLeft) + "\n";
    text += "MaxiTop=" + std::to_string(header.maxiTop) + "\n";
    text += "MaxiLeft=" + std::to_string(header.maxiLeft) + "\n";
    text.append(kQuickNoteHeader).append("\n");
    return text;
}

std::string HeaderAndQuickNoteText(const Header& header, const std::vector<std::string>& quickNoteLines)
{
    std::string text = HeaderText(header);
    for (const std::string& line : quickNoteLines)
        text.append(line).append("\n");
    text.append(kSeparatorLine).append("\n");
    return text;
}

std::string EntrySectionText(std::string_view name, const std::vector<std::string>& lines)
{
    std::string text;
    text.append("\n").append(SectionHeader(name)).append("\n");
    for (const std::string& line : lines)
        text.append(line).append("\n");
    return text;
}

std::string WithoutEntry(std::string_view text, std::string_view name)
{
    const std::string header = SectionHeader(name);

    std::string result;
    result.reserve(text.size());
    bool inEntryArea = false;
    bool skipping = false;
    // Where the empty line before a dropped section starts in `result`. A dropped section
    // takes the empty line after it along; the last section has none after it, so it takes
    // the one before it instead, and a changed last entry does not leave another empty line
    // behind each time.
    std::size_t emptyLineBeforeDropped = std::string::npos;
    platform::LineCursor lines(text);
    std::string_view line;
    while (lines.Next(line)) {
        if (!inEntryArea) {
            inEntryArea = line == kSeparatorLine;
        } else if (IsBracketLine(line)) {
            const bool startsDropped = line == header && !skipping;
            skipping = line == header;
            if (startsDropped && result.size() >= 2 && result.ends_with("\n\n"))
                emptyLineBeforeDropped = result.size() - 1;
        }
        if (!skipping) {
            // The line with its line end, as it stands.
            result.append(text.substr(lines.LineStart(), lines.Position() - lines.LineStart()));
            emptyLineBeforeDropped = std::string::npos;
        }
    }
    if (skipping && emptyLineBeforeDropped != std::string::npos)
        result.resize(emptyLineBeforeDropped);
    return result;
}

std::vector<std::string> WithoutTrailingEmptyLines(std::vector<std::string> lines)
{
    while (lines.size() > 1 && (lines.back().empty() || lines.back() == "\n"))
        lines.pop_back();
    return lines;
}

} // namespace store
