#pragma once

#include <QWidget>

/// The About dialog: name and version, a picture, the maker's contact lines, a link line.
class TForm2 : public QWidget
{
    Q_OBJECT
public:
    TForm2();

public slots:
    void Image1Click();
};

extern TForm2* Form2;
