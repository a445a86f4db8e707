// Times the end of the program from outside: from the request to end (SIGTERM, sent as the
// loaded list is first painted) until the process is gone, against the exit save within it
// (until the data file is replaced) plus 100 ms.
//
//   end_probe --notebook FILE --label TEXT [--runs N] PROGRAM
//
// PROGRAM carries the paint probe (paintprobe.h). Every run gets a fresh data home holding a
// copy of FILE. Prints one table row: medians with the middle half, ratio, met/MISSED.
#include "probedchild.h"
#include "spread.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

double nowMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct End {
    double save = 0; // ms from the request until the data file was replaced; 0: not replaced
    double gone = 0; // ms from the request until the process was reaped
};

std::optional<End> runOnce(const std::string& program, const std::string& notebook)
{
    namespace fs = std::filesystem;
    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/scriva-end-XXXXXX";
    if (!::mkdtemp(root.data()))
        return std::nullopt;
    std::error_code error;
    fs::create_directories(root + "/runtime", error);
    fs::permissions(root + "/runtime", fs::perms::owner_all, error);
    fs::create_directories(root + "/data/Velbrook/ScrivaIt", error);
    const std::string dataFile = root + "/data/Velbrook/ScrivaIt/ScrivaIt.ini";
    fs::copy_file(notebook, dataFile, error);
    std::optional<End> result;
    int output[2];
    if (!error && ::pipe2(output, O_CLOEXEC) == 0) {
        const pid_t pid = ::fork();
        if (pid == 0)
            ExecProbedProgram(program, root, output[1]);
        ::close(output[1]);
        struct stat before {
        };
        ::stat(dataFile.c_str(), &before);
        std::string text;
        while (text.find("loaded ") == std::string::npos) {
            pollfd fd{output[0], POLLIN, 0};
            char chunk[256];
            ssize_t got = 0;
            if (::poll(&fd, 1, 600000) <= 0 || (got = ::read(output[0], chunk, sizeof chunk)) <= 0)
                break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        const double asked = nowMs();
        ::kill(pid, SIGTERM);
        End end;
        int status = 0;
        for (;;) {
            struct stat now {
            };
            if (end.save == 0 && ::stat(dataFile.c_str(), &now) == 0 && now.st_ino != before.st_ino)
                end.save = nowMs() - asked;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                break;
            ::usleep(500);
        }
        end.gone = nowMs() - asked;
        ::close(output[0]);
        if (text.find("loaded ") != std::string::npos && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            result = end;
    }
    fs::remove_all(root, error);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    std::string notebook, label, program;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--notebook" && i + 1 < argc)
            notebook = argv[++i];
        else if (option == "--label" && i + 1 < argc)
            label = argv[++i];
        else if (option == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else
            program = option;
    }
    if (notebook.empty() || program.empty()) {
        std::fprintf(stderr, "usage: %s --notebook FILE --label TEXT [--runs N] PROGRAM\n", argv[0]);
        return 2;
    }
    std::vector<double> saves, gones, limits;
    for (int run = 0; run < runs; ++run) {
        const std::optional<End> end = runOnce(program, notebook);
        if (!end) {
            std::fprintf(stderr, "%s: a run failed\n", label.c_str());
            continue;
        }
        saves.push_back(end->save);
        gones.push_back(end->gone);
        limits.push_back(1.2 * end->save + 100);
    }
    if (gones.empty())
        return 1;
    const Spread save = SpreadOf(saves), gone = SpreadOf(gones), limit = SpreadOf(limits);
    // Each run against its own exit save: the ratio's median over the runs.
    std::vector<double> ratios;
    for (std::size_t i = 0; i < gones.size(); ++i)
        ratios.push_back(gones[i] / limits[i]);
    const Spread ratio = SpreadOf(ratios);
    std::printf(
        "| %s | %zu | SIGTERM to gone %.0f (%.0f-%.0f) | 1.2 x exit save %.0f (%.0f-%.0f) + 100 ms = %.0f | "
        "%.2f (%.2f-%.2f) | %s |\n",
        label.c_str(), gones.size(), gone.median, gone.low, gone.high, save.median, save.low, save.high,
        limit.median, ratio.median, ratio.low, ratio.high, ratio.median <= 1.0 ? "met" : "MISSED");
    return 0;
}
