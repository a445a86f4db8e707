// The reference for the start-up time: a Qt window of the main window's size that does
// nothing, and quits 100 ms after it is shown, as the notebook loads 100 ms after its start.
// It writes "ready" on its output at that moment, so that a probe can time both the same way.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Tool);
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(248, 248);
    window.show();
    QTimer::singleShot(100, &app, [] {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return QApplication::exec();
}
