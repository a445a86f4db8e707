// Times the start of programs that carry the paint probe (paintprobe.h), from the fork to the
// first paint that shows the loaded list, with their peak memory.
//
//   startup_probe --notebook FILE --label TEXT [--runs N] [--warmup N] [--timeout S]
//                 NAME=PATH NAME=PATH ...
//
// Every run gets a fresh data home holding a copy of FILE as its data file and a fresh
// runtime folder. The programs take turns, in an order that swaps at every round, so that a
// busy machine slows all of them alike. The first program is the one measured; the table
// gives each one's median with its spread (lowest to highest of the middle half) and the
// ratio of the medians against the last program, the baseline.
#include "probedchild.h"

#include <algorithm>
#include <cerrno>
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
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

long long monotonicNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

struct Run {
    double firstPaint = 0; // ms from the fork
    double loaded = 0;     // ms from the fork
    double peakMegabytes = 0;
};

struct Program {
    std::string name, path;
    std::vector<Run> runs;
};

/// A data home with the notebook as its data file, removed again with the object.
class DataHome
{
public:
    explicit DataHome(const std::string& notebook)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/scriva-start-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            return;
        m_root = pattern;
        namespace fs = std::filesystem;
        std::error_code error;
        // A login session keeps its runtime folder in memory (/run/user/UID), where the
        // single-instance guard's lock file costs no disk sync; so does the probe, where it can.
        // The program is given that folder itself: Qt refuses a runtime folder reached through
        // a link and falls back to one in /tmp that every probe on the machine shares, where
        // one probe's program holding the guard makes another's end as a second copy.
        std::string runtime = "/dev/shm/scriva-run-XXXXXX";
        if (::mkdtemp(runtime.data())) {
            m_runtime = runtime;
        } else {
            fs::create_directories(m_root + "/runtime", error);
            fs::permissions(m_root + "/runtime", fs::perms::owner_all, error);
            error.clear();
        }
        fs::create_directories(m_root + "/data/Velbrook/ScrivaIt", error);
        fs::copy_file(notebook, m_root + "/data/Velbrook/ScrivaIt/ScrivaIt.ini", error);
        m_ready = !error;
    }
    ~DataHome()
    {
        std::error_code error;
        if (!m_root.empty())
            std::filesystem::remove_all(m_root, error);
        if (!m_runtime.empty())
            std::filesystem::remove_all(m_runtime, error);
    }
    bool ready() const { return m_ready; }
    const std::string& root() const { return m_root; }
    /// The runtime folder in memory; empty when it is root()/runtime.
    const std::string& runtime() const { return m_runtime; }

private:
    std::string m_root;
    std::string m_runtime;
    bool m_ready = false;
};

/// A notebook of one short entry: what the window itself takes, with the least to load. (The
/// probes wait for a list with a name in it, so it cannot be empty.)
class TinyNotebook
{
public:
    TinyNotebook()
    {
        const char* tmp = std::getenv("TMPDIR");
        m_path = std::string(tmp && *tmp ? tmp : "/tmp") + "/scriva-tiny-XXXXXX";
        const int fd = ::mkstemp(m_path.data());
        if (fd < 0)
            return;
        const char text[] = "MiniGesetzt=0\r\nMiniTop=0\r\nMiniLeft=0\r\nMaxiTop=0\r\nMaxiLeft=0\r\n"
                            "[Kurznotiz]\r\n{----------}\r\n\r\n[a]\r\nb\r\n";
        const bool written = ::write(fd, text, sizeof text - 1) == static_cast<ssize_t>(sizeof text - 1);
        ::close(fd);
        if (!written)
            ::unlink(m_path.c_str());
    }
    ~TinyNotebook() { ::unlink(m_path.c_str()); }
    TinyNotebook(const TinyNotebook&) = delete;
    TinyNotebook& operator=(const TinyNotebook&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

std::optional<Run> runOnce(const std::string& program, const std::string& notebook, int timeoutSeconds)
{
    const DataHome home(notebook);
    int output[2];
    if (!home.ready() || ::pipe2(output, O_CLOEXEC) != 0)
        return std::nullopt;
    const long long start = monotonicNanoseconds();
    const pid_t pid = ::fork();
    if (pid == 0)
        ExecProbedProgram(program, home.root(), output[1], home.runtime());
    ::close(output[1]);
    std::string text;
    const long long deadline = start + static_cast<long long>(timeoutSeconds) * 1'000'000'000LL;
    for (;;) {
        const long long left = (deadline - monotonicNanoseconds()) / 1'000'000;
        pollfd fd{output[0], POLLIN, 0};
        if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        char chunk[256];
        const ssize_t got = ::read(output[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(output[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);

    Run run;
    long long firstPaint = 0, loaded = 0;
    if (const auto at = text.find("first-paint "); at != std::string::npos)
        firstPaint = std::atoll(text.c_str() + at + 12);
    if (const auto at = text.find("loaded "); at != std::string::npos)
        loaded = std::atoll(text.c_str() + at + 7);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || firstPaint == 0 || loaded == 0)
        return std::nullopt;
    run.firstPaint = static_cast<double>(firstPaint - start) / 1e6;
    run.loaded = static_cast<double>(loaded - start) / 1e6;
    run.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

struct Spread {
    double median, low, high;
};

template <typename Field> Spread spreadOf(const std::vector<Run>& runs, Field field)
{
    std::vector<double> values;
    for (const Run& run : runs)
        values.push_back(field(run));
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values[n / 4], values[(3 * n) / 4 == n ? n - 1 : (3 * n) / 4]};
}

} // namespace

int main(int argc, char** argv)
{
    std::string notebook, label;
    int runs = 11, warmup = 1, timeout = 300;
    double memoryFactor = 0;
    std::vector<Program> programs;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--notebook" && hasValue)
            notebook = argv[++i];
        else if (option == "--label" && hasValue)
            label = argv[++i];
        else if (option == "--runs" && hasValue)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (option == "--warmup" && hasValue)
            warmup = std::max(0, std::atoi(argv[++i]));
        else if (option == "--timeout" && hasValue)
            timeout = std::max(1, std::atoi(argv[++i]));
        else if (option == "--memory-target" && hasValue)
            memoryFactor = std::atof(argv[++i]);
        else if (const auto eq = option.find('='); eq != std::string::npos)
            programs.push_back({option.substr(0, eq), option.substr(eq + 1), {}});
    }
    if (notebook.empty() || programs.size() < 2) {
        std::fprintf(stderr,
                     "usage: %s --notebook FILE --label TEXT [--runs N] [--warmup N] [--timeout S] "
                     "[--memory-target FACTOR] NAME=PATH NAME=PATH...\n",
                     argv[0]);
        return 2;
    }

    // With a memory target the baseline also runs on a notebook of one entry, in the same
    // rounds: the memory of the window itself, which the target adds to the notebook's size.
    const TinyNotebook tiny;
    Program idleRuns{programs.back().name + " window with one entry", programs.back().path, {}};
    int failures = 0;
    for (int round = 0; round < warmup + runs; ++round) {
        if (memoryFactor > 0) {
            if (const std::optional<Run> run = runOnce(idleRuns.path, tiny.path(), timeout); !run)
                ++failures;
            else if (round >= warmup)
                idleRuns.runs.push_back(*run);
        }
        for (std::size_t k = 0; k < programs.size(); ++k) {
            Program& program = programs[round % 2 ? programs.size() - 1 - k : k];
            const std::optional<Run> run = runOnce(program.path, notebook, timeout);
            if (!run) {
                ++failures;
                std::fprintf(stderr, "%s: a run of %s failed\n", label.c_str(), program.name.c_str());
            } else if (round >= warmup) {
                program.runs.push_back(*run);
            }
        }
    }
    const Program& baseline = programs.back();
    if (baseline.runs.empty()) {
        std::fprintf(stderr, "%s: no run of the baseline succeeded\n", label.c_str());
        return 1;
    }
    const Spread baseLoaded = spreadOf(baseline.runs, [](const Run& r) { return r.loaded; });
    const Spread baseMemory = spreadOf(baseline.runs, [](const Run& r) { return r.peakMegabytes; });
    for (const Program& program : programs) {
        if (program.runs.empty())
            continue;
        const Spread loaded = spreadOf(program.runs, [](const Run& r) { return r.loaded; });
        const Spread first = spreadOf(program.runs, [](const Run& r) { return r.firstPaint; });
        const Spread memory = spreadOf(program.runs, [](const Run& r) { return r.peakMegabytes; });
        std::printf("| %s | %s | %zu | %.1f (%.1f-%.1f) | %.2f | %.1f (%.1f-%.1f) | %.1f | %.2f |\n",
                    label.c_str(), program.name.c_str(), program.runs.size(), loaded.median, loaded.low,
                    loaded.high, loaded.median / baseLoaded.median, first.median, first.low, first.high,
                    memory.median, memory.median / baseMemory.median);
    }
    if (memoryFactor > 0 && !idleRuns.runs.empty() && !programs.front().runs.empty()) {
        std::error_code error;
        const double notebookMegabytes =
            static_cast<double>(std::filesystem::file_size(notebook, error)) / 1048576.0;
        auto peakOf = [](const Run& r) {
            return r.peakMegabytes;
        };
        const Spread idle = spreadOf(idleRuns.runs, peakOf);
        const Spread peak = spreadOf(programs.front().runs, peakOf);
        const double limit = memoryFactor * notebookMegabytes + idle.median;
        std::printf(
            "| %s | %s peak memory against %.1f x the notebook (%.1f MB) + the %s (%.1f MB, %.1f-%.1f) | | "
            "%.1f MB (%.1f-%.1f) | %.2f | target %.1f MB | | %s |\n",
            label.c_str(), programs.front().name.c_str(), memoryFactor, notebookMegabytes,
            idleRuns.name.c_str(), idle.median, idle.low, idle.high, peak.median, peak.low, peak.high,
            peak.median / limit, limit, peak.median <= limit ? "met" : "MISSED");
    }
    std::fflush(stdout);
    return failures > 0 ? 1 : 0;
}
