// The click sound that acknowledges the user's actions, and its 500-ms suppression.
#include "main/u_Scriva.h"

#include "platform/sound.h"

#include <QFileInfo>
#include <QTimer>

void TForm1::KlickSoundExecute()
{
    // Looked up anew at every call, in the program's own folder, whatever the executable is
    // called; a folder of that name is no sound.
    const QString path = platform::ProgramFolder() + QStringLiteral("klick.wav");
    if (ActionList1->Tag != 0)
        return;
    if (QFileInfo(path).isFile())
        platform::PlaySoundAsync(path);
    ActionList1->Tag = 1;
    // A store operation may have ended the period early while the timer still runs; its tick
    // stays where it was, so this request starts no new period of its own.
    if (!Timer2->isActive())
        Timer2->start();
}

void TForm1::Timer2Timer()
{
    ActionList1->Tag = 0;
    Timer2->stop();
}
