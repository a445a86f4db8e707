// Linked into a copy of the program for the start-up benchmark: the probe is installed as
// the application object is made, before main() creates any window.
#include "paintprobe.h"
#include "widgets/TFlatListBox.h"

#include <QCoreApplication>

namespace
{

void installProbe()
{
    InstallPaintProbe([](QObject* object) {
        const auto* list = qobject_cast<TFlatListBox*>(object);
        return list && list->Count() > 0;
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
