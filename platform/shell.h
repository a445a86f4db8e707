#pragma once

#include <QString>
#include <functional>

namespace platform
{

/// Opens a web address with the desktop's default handler; a failure is not reported.
void OpenWebPage(const QString& address);

/// Starts a program as a separate process that outlives this one; the result is not reported.
void StartProgram(const QString& path);

/// Records shell requests instead of carrying them out (tests). Empty restores the real calls.
struct ShellRecorder {
    std::function<void(const QString&)> openWebPage;
    std::function<void(const QString&)> startProgram;
};
ShellRecorder SetShellRecorder(ShellRecorder recorder);

} // namespace platform
