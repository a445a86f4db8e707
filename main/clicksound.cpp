// The click sound that acknowledges the user's actions, and its 500-ms suppression.
#include "main/u_Scriva.h"

#include "platform/sound.h"

#include <QTimer>

void TForm1::KlickSoundExecute()
{
    if (ActionList1->Tag != 0)
        return;
    // Looked up anew at every click, so a sound file put in, taken away or replaced while
    // the program runs counts from the next click on.
    const QString path = platform::FindSoundFile(QStringLiteral("klick.wav"));
    if (!path.isEmpty())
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
