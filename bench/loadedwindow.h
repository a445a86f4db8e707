#pragma once

#include "main/u_Scriva.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "store/notestore.h"

#include <QCoreApplication>
#include <QString>
#include <QTimer>

// The main window with the notebook in the data folder loaded, held still for a measurement:
// no sound, no shell, no autosave or mode timer of its own. The caller sets how message
// boxes are treated first.
inline void ShowLoadedWindowStill()
{
    platform::SetSoundRecorder([](const QString&) {});
    const auto ignore = [](const QString&) {
    };
    platform::SetShellRecorder({ignore, ignore});
    Form1 = new TForm1;
    Form1->Timer1->stop();
    Form1->Timer3->stop();
    Form1->show();
    QCoreApplication::processEvents();
    LoadNotes();
    WaitForBackgroundSaves();
}
