#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One section's lines, handed on as the store reads them instead of gathered first: an entry
// of many megabytes goes from the file into the text that shows it without a string per line.
namespace store
{

class SectionLines
{
public:
    virtual ~SectionLines() = default;
    /// A section starts that has at most `bytes` bytes; whatever came before is forgotten.
    virtual void Start(std::uint64_t bytes) = 0;
    /// Its next bytes, every CR dropped and every line ended by '\n'; a piece may end inside a
    /// line, which the next piece goes on with.
    virtual void Feed(std::string_view lines) = 0;
};

/// The lines one string each, for the callers that look at them one by one.
class LineList final : public SectionLines
{
public:
    void Start(std::uint64_t) override
    {
        lines.clear();
        m_held.clear();
    }

    void Feed(std::string_view piece) override
    {
        for (std::size_t lf = piece.find('\n'); lf != std::string_view::npos; lf = piece.find('\n')) {
            m_held.append(piece.substr(0, lf));
            lines.push_back(std::move(m_held));
            m_held.clear();
            piece.remove_prefix(lf + 1);
        }
        m_held.append(piece);
    }

    std::vector<std::string> lines;

private:
    std::string m_held;
};

} // namespace store
