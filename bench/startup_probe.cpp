// Times the notebook's start against a bare Qt window, from the fork to the loaded window.
//
//   startup_probe --scriva PATH --bare PATH --notebook FILE [--runs N] [--warmup N]
//
// Each run of the notebook gets a fresh data home holding a copy of FILE. Its moments are
// seen from outside, without touching the program:
//   load seen  the loader closes the data file it opened for reading and writing (the
//              start-up backup only reads it, so this is the first such close);
//   loaded     right then the probe sends SIGTERM; the program handles it once the load
//              has returned to the message loop, and its exit save opens "Scriva.tmp":
//              that open bounds the end of the load from above;
//   exit       the process has ended.
// The bare window writes "ready" 100 ms after it is shown, then quits. Runs alternate
// between the two programs so that a busy machine slows both alike.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <numeric>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;
constexpr int kTimeoutMs = 15000;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int openProcessHandle(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

[[noreturn]] void execQuietly(const std::string& program, int stdoutFd)
{
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(stdoutFd >= 0 ? stdoutFd : devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
}

bool endedWell(pid_t pid)
{
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void stop(pid_t pid)
{
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

struct NotebookRun {
    double loadSeen = 0, loaded = 0, exit = 0;
};

struct BareRun {
    double ready = 0, exit = 0;
};

std::optional<NotebookRun> runNotebook(const std::string& program, const std::string& notebookBytes)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string home = std::string(tmp && *tmp ? tmp : "/tmp") + "/scriva-start-XXXXXX";
    if (!::mkdtemp(home.data()))
        return std::nullopt;
    const std::string runtime = home + "/runtime";
    const std::string folder = home + "/data/Velbrook/ScrivaIt";
    ::mkdir(runtime.c_str(), 0700);
    ::mkdir((home + "/data").c_str(), 0700);
    ::mkdir((home + "/data/Velbrook").c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/ScrivaIt.ini", std::ios::binary) << notebookBytes;

    std::optional<NotebookRun> result;
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_OPEN);

    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        execQuietly(program, -1);
    }
    const int process = openProcessHandle(pid);
    NotebookRun run;
    bool loadSeen = false, loaded = false, exited = false;
    alignas(inotify_event) char buffer[8192];
    while (!exited) {
        pollfd fds[2] = {{watch, POLLIN, 0}, {process, POLLIN, 0}};
        if (::poll(fds, 2, kTimeoutMs) <= 0)
            break;
        if (fds[0].revents & POLLIN) {
            const ssize_t length = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                const std::string name = event->len ? event->name : "";
                if (!loadSeen && (event->mask & IN_CLOSE_WRITE) && name == "ScrivaIt.ini") {
                    run.loadSeen = millisecondsSince(start);
                    loadSeen = true;
                    ::kill(pid, SIGTERM);
                } else if (loadSeen && !loaded && (event->mask & IN_OPEN) && name == "Scriva.tmp") {
                    run.loaded = millisecondsSince(start);
                    loaded = true;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        if (fds[1].revents & POLLIN) {
            run.exit = millisecondsSince(start);
            exited = true;
        }
    }
    if (exited && loaded && endedWell(pid))
        result = run;
    else if (!exited)
        stop(pid);
    ::close(process);
    ::close(watch);
    ::nftw(home.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    return result;
}

std::optional<BareRun> runBare(const std::string& program)
{
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0)
        return std::nullopt;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(output[0]);
        execQuietly(program, output[1]);
    }
    ::close(output[1]);
    const int process = openProcessHandle(pid);
    BareRun run;
    bool ready = false, exited = false;
    std::string text;
    while (!exited) {
        pollfd fds[2] = {{output[0], ready ? short(0) : short(POLLIN), 0}, {process, POLLIN, 0}};
        if (::poll(fds, 2, kTimeoutMs) <= 0)
            break;
        if (!ready && (fds[0].revents & (POLLIN | POLLHUP))) {
            char chunk[64];
            const ssize_t got = ::read(output[0], chunk, sizeof chunk);
            if (got > 0)
                text.append(chunk, static_cast<std::size_t>(got));
            if (text.find("ready\n") != std::string::npos) {
                run.ready = millisecondsSince(start);
                ready = true;
            }
        }
        if (fds[1].revents & POLLIN) {
            run.exit = millisecondsSince(start);
            exited = true;
        }
    }
    std::optional<BareRun> result;
    if (exited && ready && endedWell(pid))
        result = run;
    else if (!exited)
        stop(pid);
    ::close(process);
    ::close(output[0]);
    return result;
}

struct Summary {
    double median, mean, deviation, minimum;
};

Summary summarise(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(n);
    double squares = 0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, mean, n > 1 ? std::sqrt(squares / static_cast<double>(n - 1)) : 0.0, values.front()};
}

void printRow(const char* what, const std::vector<double>& values)
{
    const Summary s = summarise(values);
    std::printf("%-58s %8.1f %8.1f %6.1f %8.1f\n", what, s.median, s.mean, s.deviation, s.minimum);
}

} // namespace

int main(int argc, char** argv)
{
    std::string scriva, bare, notebookPath;
    int runs = 30, warmup = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--scriva")
            scriva = argv[i + 1];
        else if (option == "--bare")
            bare = argv[i + 1];
        else if (option == "--notebook")
            notebookPath = argv[i + 1];
        else if (option == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--warmup")
            warmup = std::max(0, std::atoi(argv[i + 1]));
    }
    if (scriva.empty() || bare.empty() || notebookPath.empty()) {
        std::fprintf(stderr, "usage: %s --scriva PATH --bare PATH --notebook FILE [--runs N] [--warmup N]\n",
                     argv[0]);
        return 2;
    }
    std::ifstream notebookFile(notebookPath, std::ios::binary);
    const std::string notebook((std::istreambuf_iterator<char>(notebookFile)),
                               std::istreambuf_iterator<char>());

    std::vector<double> loadSeen, loaded, notebookExit, ready, bareExit;
    int failures = 0;
    for (int i = 0; i < warmup + runs; ++i) {
        std::optional<NotebookRun> a;
        std::optional<BareRun> b;
        if (i % 2) {
            a = runNotebook(scriva, notebook);
            b = runBare(bare);
        } else {
            b = runBare(bare);
            a = runNotebook(scriva, notebook);
        }
        if (!a || !b) {
            ++failures;
            std::fprintf(stderr, "run %d failed (%s)\n", i, !a ? "notebook" : "bare window");
            continue;
        }
        if (i < warmup)
            continue;
        loadSeen.push_back(a->loadSeen);
        loaded.push_back(a->loaded);
        notebookExit.push_back(a->exit);
        ready.push_back(b->ready);
        bareExit.push_back(b->exit);
    }
    if (loaded.empty()) {
        std::fprintf(stderr, "no run succeeded\n");
        return 1;
    }

    std::printf("%zu runs each, times in ms from the fork%s\n", loaded.size(),
                failures ? " (some runs failed, see above)" : "");
    std::printf("%-58s %8s %8s %6s %8s\n", "", "median", "mean", "sd", "min");
    printRow("bare window: ready (100 ms after shown)", ready);
    printRow("scriva: load seen (data file opened read-write, closed)", loadSeen);
    printRow("scriva: loaded (back in the loop, exit save begins)", loaded);
    printRow("bare window: process ended", bareExit);
    printRow("scriva: process ended (SIGTERM at load, exit save)", notebookExit);

    const double ratio = summarise(loaded).median / summarise(ready).median;
    const double wholeRatio = summarise(notebookExit).median / summarise(bareExit).median;
    std::printf("\nstart to loaded window: scriva %.1f ms, bare %.1f ms, ratio %.3f, target 1.15: %s\n",
                summarise(loaded).median, summarise(ready).median, ratio, ratio <= 1.15 ? "pass" : "FAIL");
    std::printf("whole process (scriva with its exit save): ratio %.3f\n", wholeRatio);
    return failures && loaded.size() < static_cast<std::size_t>(runs) / 2 ? 1 : 0;
}
