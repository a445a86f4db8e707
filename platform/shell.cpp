/*
 * Passes web pages and program starts to Qt, unless the recorder set through SetShellRecorder()
 * has a function for that request.
 */
#include "platform/shell.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace platform
{
namespace
{

ShellRecorder& recorder()
{
    static ShellRecorder current;
    return current;
}

} // namespace

void OpenWebPage(const QString& address)
{
    // Each hook is checked by itself: a recorder with only startProgram set still opens pages for
    // real.
    if (recorder().openWebPage) {
        recorder().openWebPage(address);
        return;
    }
    QDesktopServices::openUrl(QUrl(address));
}

void StartProgram(const QString& path)
{
    if (recorder().startProgram) {
        recorder().startProgram(path);
        return;
    }
    QProcess::startDetached(path, {});
}

ShellRecorder SetShellRecorder(ShellRecorder next)
{
    // Moved out before the overwrite, so the caller can put the old hooks back.
    ShellRecorder previous = std::move(recorder());
    recorder() = std::move(next);
    return previous;
}

} // namespace platform
