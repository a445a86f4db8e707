// Writes a generated notebook (notebook.h) of ENTRIES entries to FILE.
#include "notebook.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ENTRIES FILE\n", argv[0]);
        return 2;
    }
    const Notebook book = GenerateNotebook(std::atoi(argv[1]));
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(book.diskText.data(), static_cast<std::streamsize>(book.diskText.size()));
    return out.flush() ? 0 : 1;
}
