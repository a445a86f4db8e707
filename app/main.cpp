// Scriva: a small tray notebook.
#include "about/u_ScrivaInfo.h"
#include "editor/u_ScrivaEinst.h"
#include "main/u_Scriva.h"
#include "platform/application.h"
#include "platform/messagebox.h"
#include "platform/shell.h"

#include <QGuiApplication>
#include <QScreen>
#include <exception>

namespace
{

void centreOnScreen(QWidget* window)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    window->move(area.center() - QPoint(window->width() / 2, window->height() / 2));
}

int run()
{
    Form1 = new TForm1;
    if (Form1->IsSecondCopy()) {
        delete Form1;
        return 0;
    }
    centreOnScreen(Form1);
    Form1->show();
    Form2 = new TForm2;
    Form3 = new TForm3;

    QApplication::exec();

    // Reverse order of creation; the main window's destruction makes the exit save and
    // releases the single-instance guard.
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    if (RestartRequested())
        platform::StartProgram(QCoreApplication::applicationFilePath());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    platform::Application app(argc, argv);
    platform::QuitOnTerminationRequests();
    try {
        return run();
    } catch (const std::exception& error) {
        platform::ShowErrorMessage(QString::fromLocal8Bit(error.what()));
    }
    return 0;
}
