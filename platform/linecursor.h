#pragma once

#include "platform/textread.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one place where a text is cut into lines. A line ends at a line feed, which is not part
// of it, or at the end of the text; after a final line feed one more, empty, line follows, as
// a line-by-line read to the end of a file gives it. Text in memory form has no CR; bytes as
// they lie on disk come out line by line as a text-mode read gives them, every CR dropped.
namespace platform
{

enum class LineForm {
    Memory, ///< every CR already dropped: lines are taken where they lie
    Disk,   ///< CR LF and lone CRs as on disk: each line comes with its CRs dropped
};

/// A raw line as `form` says to read it; `scratch` holds it when CRs had to be taken out.
inline std::string_view LineText(std::string_view raw, LineForm form, std::string& scratch)
{
    return form == LineForm::Memory ? raw : TextOfLine(raw, scratch);
}

/// Walks the lines of a text held whole.
class LineCursor
{
public:
    explicit LineCursor(std::string_view text, std::size_t from = 0, LineForm form = LineForm::Memory)
        : m_text(text), m_next(from), m_form(form)
    {
    }

    /// Takes the next line into `line`; false once the line that runs to the end is taken.
    bool Next(std::string_view& line)
    {
        if (!m_ended)
            return false;
        m_start = m_next;
        const std::size_t lf = m_text.find('\n', m_start);
        m_ended = lf != std::string_view::npos;
        const std::size_t end = m_ended ? lf : m_text.size();
        m_next = m_ended ? lf + 1 : m_text.size();
        line = LineText(m_text.substr(m_start, end - m_start), m_form, m_scratch);
        return true;
    }

    /// Whether a line feed ended the line last taken; false for the one that runs to the end.
    bool Ended() const { return m_ended; }
    /// Where the line last taken starts in the text.
    std::size_t LineStart() const { return m_start; }
    /// Where the next line starts: just after the line feed of the line last taken.
    std::size_t Position() const { return m_next; }

private:
    std::string_view m_text;
    std::size_t m_start = 0;
    std::size_t m_next = 0;
    bool m_ended = true;
    LineForm m_form;
    std::string m_scratch;
};

/// The lines of a text that comes in pieces, as a file is read: a line cut between two pieces
/// comes whole, and only the line being read is held.
class PieceLines
{
public:
    explicit PieceLines(LineForm form = LineForm::Memory) : m_form(form) {}

    /// Calls `onLine(line)` for every line that ends in `piece`; what follows the last line
    /// feed waits for the next piece. `onLine` returns false to stop after its line; the
    /// number of bytes of `piece` read up to there, or the whole piece.
    template <typename OnLine> std::size_t Feed(std::string_view piece, OnLine onLine)
    {
        LineCursor lines(piece);
        std::string_view line;
        while (lines.Next(line) && lines.Ended()) {
            if (!m_held.empty()) {
                m_held.append(line);
                line = m_held;
            }
            const bool goOn = onLine(LineText(line, m_form, m_scratch));
            m_held.clear();
            if (!goOn)
                return lines.Position();
        }
        m_held.append(line);
        return piece.size();
    }

    /// Ends the text: `onLine` gets the line after the last line feed, empty when the text
    /// ended with one.
    template <typename OnLine> void Finish(OnLine onLine)
    {
        onLine(LineText(m_held, m_form, m_scratch));
        m_held.clear();
    }

private:
    std::string m_held;
    LineForm m_form;
    std::string m_scratch;
};

/// Where the bytes after the first line equal to `line` start, in disk bytes that come in
/// pieces: just past the line feed that ends that line, lines taken as a text-mode read takes
/// them. A last line that no line feed ends has nothing after it and is never found. The save's
/// copy and the section index both place the entry area with this, so that they cannot
/// disagree on where it starts.
class LineEndSearch
{
public:
    explicit LineEndSearch(std::string_view line) : m_line(line) {}

    /// Looks through the next piece: once the line is found in it, how many of its bytes come
    /// before the text after the line; nullopt while not found, and for every piece after.
    std::optional<std::size_t> Feed(std::string_view piece)
    {
        if (m_found)
            return std::nullopt;
        bool found = false;
        const std::size_t read = m_lines.Feed(piece, [&](std::string_view current) {
            found = current == m_line;
            return !found;
        });
        m_fed += read;
        if (!found)
            return std::nullopt;
        m_found = m_fed;
        return read;
    }

    /// Where the text after the line starts, counted from the first byte fed.
    std::optional<std::uint64_t> Found() const { return m_found; }

private:
    std::string m_line;
    PieceLines m_lines{LineForm::Disk};
    std::uint64_t m_fed = 0;
    std::optional<std::uint64_t> m_found;
};

} // namespace platform
