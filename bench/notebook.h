#pragma once

#include <string>
#include <vector>

// Generated notebooks as users grow them: names of two words and a number in mixed letter
// case, three content lines each, about 110 bytes an entry on disk. The same count always
// gives the same file.
struct Notebook {
    std::vector<std::string> names; // in file order
    std::vector<std::string> lastEntryLines;
    std::string diskText; // CR LF, as the program writes it
};

Notebook GenerateNotebook(int entries);
