#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

/// In a forked child: runs `program` with `home` as its data home (home/data) and `runtime`
/// (home/runtime when empty) as its runtime folder, its standard output into `outputFd`, its
/// standard error discarded.
[[noreturn]] inline void ExecProbedProgram(const std::string& program, const std::string& home, int outputFd,
                                           const std::string& runtime = {})
{
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (runtime.empty() ? home + "/runtime" : runtime).c_str(), 1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(outputFd, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
}
