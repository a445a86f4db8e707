#pragma once

#include <QWidget>

/// The options dialog: add, change and erase entries.
class TForm3 : public QWidget
{
    Q_OBJECT
public:
    TForm3();
};

extern TForm3* Form3;

/// Whether an edit asked for a fresh copy of the program to be started once this one has
/// made its exit save and released its guard.
bool RestartRequested();
