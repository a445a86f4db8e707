#pragma once

#include <QElapsedTimer>
#include <QProcess>

// The real program (SCRIVA_EXECUTABLE) as a separate process, for tests that end it from
// outside: by a signal, or by a kill at a chosen moment.

/// Waits until process `pid` sits idle in a message loop (its own or a message box's): asleep,
/// and no CPU time used for half a second, longer than the 100 ms before the load starts.
/// False when it ended or never came to rest within `timeoutMs`.
bool WaitUntilIdle(qint64 pid, int timeoutMs = 120000);

/// The real program, started with this process's environment (a test's private data home
/// and runtime folder) on the offscreen platform. Killed if it still runs at the end.
class RealProgram
{
public:
    RealProgram();
    ~RealProgram();
    RealProgram(const RealProgram&) = delete;
    RealProgram& operator=(const RealProgram&) = delete;

    bool started();
    qint64 pid() const { return m_process.processId(); }
    /// Milliseconds since the start.
    qint64 sinceStart() const { return m_started.elapsed(); }
    void signal(int number);
    /// Whether it ended within `ms`.
    bool waitForEnd(int ms = 120000);
    bool endedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }

    /// WaitUntilIdle for this program.
    bool waitUntilIdle() { return WaitUntilIdle(pid()); }

private:
    QProcess m_process;
    QElapsedTimer m_started;
};
