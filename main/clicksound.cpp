// The click sound that acknowledges the user's actions, and its 500-ms suppression.
#include "main/u_Scriva.h"

#include "platform/sound.h"

#include <QFileInfo>
#include <QTimer>

void TForm1::KlickSoundExecute()
{
    // Looked up anew at every call, in the program's own folder, whatever the executable is called.
    const QString path = platform::ProgramFolder() + QStringLiteral("klick.wav");
    if (ActionList1->Tag != 0)
        return;
    if (QFileInfo(path).isFile())
        platform::PlaySoundAsync(path);
    ActionList1->Tag = 1;
    Timer2->start();
}

void TForm1::Timer2Timer()
{
    ActionList1->Tag = 0;
    Timer2->stop();
}
