#include "about/u_ScrivaInfo.h"

TForm2* Form2 = nullptr;

TForm2::TForm2() : QWidget(nullptr, Qt::Dialog)
{
    setWindowTitle(QStringLiteral("about Scriva"));
}

void TForm2::Image1Click() {}
