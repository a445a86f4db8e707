#include "support/realprogram.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <csignal>

namespace
{

/// CPU time and state of a running process, from /proc.
struct ProcessSample {
    char state = '?';
    qint64 ticks = -1;
};

ProcessSample sample(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold blanks; the fields after it are separated by blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return {};
    return {fields.at(0).at(0), fields.at(11).toLongLong() + fields.at(12).toLongLong()};
}

} // namespace

RealProgram::RealProgram()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(qEnvironmentVariable("SCRIVA_EXECUTABLE"), {});
    m_started.start();
}

RealProgram::~RealProgram()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(20000);
    }
}

bool RealProgram::started()
{
    return m_process.waitForStarted(20000);
}

void RealProgram::signal(int number)
{
    ::kill(pid_t(m_process.processId()), number);
}

bool RealProgram::waitForEnd(int ms)
{
    return m_process.waitForFinished(ms);
}

bool WaitUntilIdle(qint64 pid, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    ProcessSample last = sample(pid);
    QElapsedTimer quiet;
    quiet.start();
    while (!deadline.hasExpired()) {
        QThread::msleep(50);
        const ProcessSample now = sample(pid);
        // A copy that has ended but is not reaped yet never comes to rest.
        if (now.ticks < 0 || now.state == 'Z')
            return false;
        if (now.state != 'S' || now.ticks != last.ticks)
            quiet.restart();
        else if (quiet.elapsed() >= 500)
            return true;
        last = now;
    }
    return false;
}
