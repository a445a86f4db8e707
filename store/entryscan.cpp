// The open's search of the whole data file, when the section index cannot answer.
#include "store/entryscan.h"

#include "platform/textread.h"
#include "store/datafile.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace store
{
namespace
{

/// One name's search through the file's pieces of whole lines, with the answers of a search
/// line by line (FindEntryLines()): every line equal to the header starts the section anew,
/// and the bracket line that ends a section is not compared. Lines are found by searching the
/// bytes for the header and for bracket lines, not by taking the file line by line: only the
/// lines of a section are looked at one by one.
///
/// A piece comes in line-end form: each line as the text-mode read gives it, followed by at
/// most one CR before its line feed (or at the end of the last piece).
class SectionSearch
{
public:
    explicit SectionSearch(std::string_view name)
        : m_header(SectionHeader(name)), m_needle("\n" + m_header),
          // A line never holds a line feed, and a text-mode line never a CR.
          m_canMatch(name.find_first_of("\r\n") == std::string_view::npos)
    {
    }

    /// The next piece. Every piece but the last ends with a line feed; the last ends the file,
    /// its final line running to its end.
    void Piece(std::string_view piece, bool last)
    {
        if (!m_canMatch)
            return;
        // A line starts at `at`; past the piece's end in the last piece, the file has ended.
        std::size_t at = 0;
        while (last ? at <= piece.size() : at < piece.size()) {
            if (m_inSection) {
                std::size_t after = 0;
                const std::size_t bracket = nextBracketLine(piece, at, after);
                if (bracket == std::string_view::npos) {
                    take(piece.substr(at));
                    // The final line, ended by the file's end rather than a line feed.
                    if (last)
                        m_found->push_back('\n');
                    return;
                }
                take(piece.substr(at, bracket - at));
                m_inSection = false;
                at = after;
            } else {
                const std::size_t header = nextHeader(piece, at);
                if (header == std::string_view::npos)
                    return;
                m_found.emplace();
                m_inSection = true;
                at = lineAfter(piece, header);
            }
        }
    }

    /// The section's lines, each ended by '\n'.
    std::optional<std::string>& Found() { return m_found; }

private:
    /// Where the line that starts at `start` ends: its line feed, or the piece's end.
    static std::size_t lineEnd(std::string_view piece, std::size_t start)
    {
        const std::size_t lf = piece.find('\n', start);
        return lf == std::string_view::npos ? piece.size() : lf;
    }

    /// Where the next line starts after the line that starts at `start`; past the piece's end
    /// when that line ran to it.
    static std::size_t lineAfter(std::string_view piece, std::size_t start)
    {
        return lineEnd(piece, start) + 1;
    }

    /// The line that starts at `start` as the text-mode read gives it.
    static std::string_view lineAt(std::string_view piece, std::size_t start)
    {
        std::string_view line = piece.substr(start, lineEnd(piece, start) - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return line;
    }

    /// The first line from `at` on that equals the header: where it starts, or npos.
    std::size_t nextHeader(std::string_view piece, std::size_t at) const
    {
        if (at <= piece.size() && lineAt(piece, at) == m_header)
            return at;
        // The line feed before each later line is searched along with it.
        for (std::size_t from = at; from < piece.size();) {
            const std::size_t lf = findHeaderNeedle(piece, from);
            if (lf == std::string_view::npos)
                return std::string_view::npos;
            if (lineAt(piece, lf + 1) == m_header)
                return lf + 1;
            from = lf + 1;
        }
        return std::string_view::npos;
    }

    /// The first bracket line from `at` on: where it starts, or npos; `after` gets where the
    /// line after it starts.
    static std::size_t nextBracketLine(std::string_view piece, std::size_t at, std::size_t& after)
    {
        std::size_t start = at;
        if (at >= piece.size() || piece[at] != '[')
            start = nextLineStartingWithBracket(piece, at);
        for (; start != std::string_view::npos; start = nextLineStartingWithBracket(piece, start)) {
            if (IsBracketLine(lineAt(piece, start))) {
                after = lineAfter(piece, start);
                return start;
            }
        }
        return std::string_view::npos;
    }

    /// The start of the first line after the one at `at` that starts with "[", or npos.
    static std::size_t nextLineStartingWithBracket(std::string_view piece, std::size_t at)
    {
        const std::size_t lf = find(piece, "\n[", at);
        return lf == std::string_view::npos ? lf : lf + 1;
    }

    /// find() for the header with the line feed before it, made for the search of a whole
    /// file: where the needle's first and last bytes both stand (rare in a data file, as
    /// a line feed and a "]" at the header's distance), 16 places a step, and only there
    /// the bytes between them.
    std::size_t findHeaderNeedle(std::string_view piece, std::size_t from) const
    {
        std::size_t at = from;
#if defined(__SSE2__)
        const std::size_t last = m_needle.size() - 1;
        const char* const data = piece.data();
        const __m128i first = _mm_set1_epi8(m_needle.front());
        const __m128i closing = _mm_set1_epi8(m_needle.back());
        for (; at + last + 16 <= piece.size(); at += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i there = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + last));
            auto both = static_cast<unsigned>(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(here, first), _mm_cmpeq_epi8(there, closing))));
            for (; both != 0; both &= both - 1) {
                const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(both));
                if (std::memcmp(data + start + 1, m_needle.data() + 1, last - 1) == 0)
                    return start;
            }
        }
#endif
        return find(piece, m_needle, at);
    }

    static std::size_t find(std::string_view piece, std::string_view needle, std::size_t from)
    {
        if (from >= piece.size())
            return std::string_view::npos;
        const void* found = ::memmem(piece.data() + from, piece.size() - from, needle.data(), needle.size());
        return found ? static_cast<std::size_t>(static_cast<const char*>(found) - piece.data())
                     : std::string_view::npos;
    }

    /// Section lines in line-end form, taken in text-mode form.
    void take(std::string_view lines)
    {
        const std::size_t from = m_found->size();
        m_found->append(lines);
        m_found->resize(from + platform::DropCarriageReturns(m_found->data() + from, lines.size()));
    }

    std::string m_header;
    std::string m_needle;
    bool m_canMatch;
    std::optional<std::string> m_found;
    bool m_inSection = false;
};

} // namespace

std::optional<bool> ScanForEntryLines(const std::string& path, const std::vector<std::string>& spellings,
                                      SectionLines& into, std::size_t pieceSize)
{
    std::vector<SectionSearch> searches(spellings.begin(), spellings.end());
    const bool read = platform::ReadFileForUpdateInLines(
        path,
        [&searches](char* bytes, std::size_t size, bool last) {
            // A CR anywhere but before a line feed is rare; the piece then takes text-mode
            // form whole, which is line-end form too.
            if (!platform::OnlyLineEndCarriageReturns(std::string_view(bytes, size)))
                size = platform::DropCarriageReturns(bytes, size);
            for (SectionSearch& search : searches)
                search.Piece(std::string_view(bytes, size), last);
            return true;
        },
        pieceSize);
    if (!read)
        return std::nullopt;
    for (SectionSearch& search : searches) {
        if (const std::optional<std::string>& found = search.Found()) {
            into.Start(found->size());
            into.Feed(*found);
            return true;
        }
    }
    return false;
}

} // namespace store
