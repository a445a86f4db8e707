/*
 * Builds a notebook text in memory from a fixed seed, so that benchmarks can compare runs on
 * identical data. The text starts with a settings and quick note head, then each entry is appended
 * with LF line ends, and a last pass turns these into CR LF. One random engine feeds every choice,
 * so adding or moving a draw changes all that follows.
 */
#include "notebook.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <numeric>
#include <random>

namespace
{

std::string withCase(const std::string& word, std::mt19937& random)
{
    std::string out = word;
    auto upper = [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    };
    // One draw picks the form: as is, first letter upper, all upper, or a further draw for each
    // letter.
    switch (random() % 4) {
    case 0:
        break;
    case 1:
        out[0] = upper(out[0]);
        break;
    case 2:
        std::transform(out.begin(), out.end(), out.begin(), upper);
        break;
    default:
        for (char& c : out)
            if (random() % 2)
                c = upper(c);
        break;
    }
    return out;
}

} // namespace

Notebook GenerateNotebook(int entries)
{
    static const char* const words[] = {"apple",  "birch",  "cedar", "dachs",   "ember",  "fjord",
                                        "garden", "harbor", "ink",   "juniper", "kettle", "lantern",
                                        "meadow", "notes",  "orbit", "pepper",  "quill",  "river",
                                        "stamps", "tulip",  "umber", "violet",  "walnut", "zephyr"};
    constexpr auto wordCount = static_cast<unsigned>(std::size(words));
    std::mt19937 random(4711);
    std::vector<int> numbers(static_cast<std::size_t>(entries));
    // A shuffled 1 to entries gives each name its own number, so names stay unique even when their
    // words repeat.
    std::iota(numbers.begin(), numbers.end(), 1);
    std::shuffle(numbers.begin(), numbers.end(), random);
    auto word = [&] {
        return std::string(words[random() % wordCount]);
    };

    Notebook book;
    // The benchmarks search for the [Kurznotiz] and {----------} lines to replace the quick note
    // and compare the entries after it.
    std::string memory = "MiniGesetzt=0\nMiniTop=10\nMiniLeft=20\nMaxiTop=30\nMaxiLeft=40\n[Kurznotiz]\n"
                         "call the garage\nbuy stamps\n{----------}\n";
    memory.reserve(static_cast<std::size_t>(entries) * 110);
    book.names.reserve(static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        std::string name = withCase(word(), random) + " " + withCase(word(), random) + " " +
                           std::to_string(numbers[static_cast<std::size_t>(i)]);
        std::vector<std::string> lines;
        for (int line = 0; line < 3; ++line)
            lines.push_back(word() + " " + word() + " and " + word() + " " + std::to_string(random() % 1000));
        memory += "\n[" + name + "]\n";
        for (const std::string& line : lines)
            memory += line + "\n";
        book.names.push_back(std::move(name));
        // Overwritten each round, so the last entry's lines remain; with 0 entries it stays empty.
        book.lastEntryLines = std::move(lines);
    }
    // An entry has five line ends in roughly 100 bytes, so a sixteenth more leaves room for its
    // CRs.
    book.diskText.reserve(memory.size() + memory.size() / 16);
    for (char c : memory) {
        if (c == '\n')
            book.diskText += '\r';
        book.diskText += c;
    }
    return book;
}
