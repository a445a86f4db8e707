// The tray icon of the main window and its pop-up menu.
#include "main/u_Scriva.h"

#include "main/settings.h"
#include "platform/desktopwindow.h"
#include "platform/shell.h"
#include "widgets/TTrayIcon.h"
#include "widgets/pngpicture.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <initializer_list>

namespace
{

QIcon programIcon(std::initializer_list<int> sizes)
{
    return PngIcon(QStringLiteral(":/resources/scriva.png"), QStringLiteral(":/icons/%1x%1/scriva.png"),
                   sizes);
}

} // namespace

void TForm1::createTrayAndMenu()
{
    PopupMenu1 = new QMenu(this);
    ueberScrivaIt1 = PopupMenu1->addAction(QStringLiteral("&About Scriva"), this, &TForm1::FlatButton2Click);
    Einstellungen1 = PopupMenu1->addAction(QStringLiteral("Options"), this, &TForm1::FlatButton1Click);
    Homepagebesuchen1 =
        PopupMenu1->addAction(QStringLiteral("&Homepage"), this, &TForm1::Homepagebesuchen1Click);
    beenden1 = PopupMenu1->addAction(QStringLiteral("&Close Scriva"), this, &TForm1::beenden1Click);

    // The tray shows the program's own icon, which every window of the program carries too:
    // its own 32-pixel picture, and beside it the sizes drawn from the scalable icon, so that
    // a screen at twice the scale gets a sharp one.
    const QIcon icon = programIcon({16, 22, 24, 48, 64, 128, 256});
    // The windows carry the application's icon, which goes to the window system, every size
    // decoded, as a window is made. Until the main window has painted, it has the sizes that a
    // frame and a task bar show; the rest follow then (finishStart).
    QGuiApplication::setWindowIcon(programIcon({16, 22, 24, 48}));
    TrayIcon1 = new TTrayIcon(this);
    TrayIcon1->IDMessage = QStringLiteral("Scriva(1)");
    TrayIcon1->ShowApp = false;
    TrayIcon1->PopupMenu = PopupMenu1;
    TrayIcon1->SetActive(true);
    TrayIcon1->SetIcon(icon);
    TrayIcon1->SetToolTip(QStringLiteral("Scriva"));

    // The right click brings the program to the front before its menu opens; that is also the
    // way back to a window that a window manager minimised, since it has no task-bar button.
    connect(TrayIcon1, &TTrayIcon::ToForeground, this, &TForm1::BringToFront);
    connect(TrayIcon1, &TTrayIcon::HostChanged, this, [this](bool present) {
        if (isVisible())
            platform::SetTaskBarEntry(this, !present);
    });
}

void TForm1::Homepagebesuchen1Click()
{
    KlickSoundExecute();
    platform::OpenWebPage(HomepageAddress());
}

void TForm1::beenden1Click()
{
    close();
}
