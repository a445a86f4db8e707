// Linked into a copy of the program for the benchmarks: the probe is installed as the
// application object is made, before main() creates any window. With SCRIVA_PROBE_SESSION set
// the program goes on from the loaded list through a whole session (sessionprobe.h) instead
// of quitting there.
#include "paintprobe.h"
#include "sessionprobe.h"
#include "widgets/TFlatListBox.h"

#include <QCoreApplication>

namespace
{

void installProbe()
{
    InstallPaintProbe(
        [](QObject* object) {
            const auto* list = qobject_cast<TFlatListBox*>(object);
            return list && list->Count() > 0;
        },
        qEnvironmentVariableIsSet("SCRIVA_PROBE_SESSION") ? RunSession : std::function<void()>());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
