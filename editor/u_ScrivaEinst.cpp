#include "editor/u_ScrivaEinst.h"

TForm3* Form3 = nullptr;

namespace
{
bool g_restartRequested = false;
}

bool RestartRequested()
{
    return g_restartRequested;
}

TForm3::TForm3() : QWidget(nullptr, Qt::Dialog)
{
    setWindowTitle(QStringLiteral("options"));
}
