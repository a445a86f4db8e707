#pragma once

#include "widgets/placement.h"

#include <QWidget>

class QLabel;
class TFlatMemo;

/// The About dialog: name and version, a picture, the maker's contact lines and a link line
/// that opens the maker's web page. Modeless; its close box only hides it.
class TForm2 : public TCentredFirstTime<QWidget>
{
    Q_OBJECT
public:
    TForm2();

    QLabel* Image1;
    QLabel* Label1;
    TFlatMemo* FlatMemo1;
    /// The link line.
    TFlatMemo* FlatMemo2;

public slots:
    void Image1Click();

private:
};

extern TForm2* Form2;
