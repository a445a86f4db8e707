// The two roll-up modes of the main window and their remembered positions.
#include "main/u_Scriva.h"

#include "store/notestore.h"

#include <QGuiApplication>
#include <QScreen>

namespace
{

/// Moves the main window just far enough to be fully visible on the nearest screen, when
/// it would otherwise lie entirely outside every screen. A window on some screen stays put.
void keepOnSomeScreen(TForm1* form)
{
    const QRect frame(form->Left(), form->Top(), form->frameGeometry().width(),
                      form->frameGeometry().height());
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    QRect nearest;
    qint64 nearestDistance = -1;
    for (const QScreen* screen : screens) {
        const QRect area = screen->geometry();
        if (area.intersects(frame))
            return;
        const qint64 dx =
            std::max<qint64>({0, qint64(area.left()) - frame.right(), qint64(frame.left()) - area.right()});
        const qint64 dy =
            std::max<qint64>({0, qint64(area.top()) - frame.bottom(), qint64(frame.top()) - area.bottom()});
        const qint64 distance = dx * dx + dy * dy;
        if (nearestDistance < 0 || distance < nearestDistance) {
            nearestDistance = distance;
            nearest = area;
        }
    }
    const int left = std::clamp(frame.left(), nearest.left(),
                                std::max(nearest.left(), nearest.right() + 1 - frame.width()));
    const int top = std::clamp(frame.top(), nearest.top(),
                               std::max(nearest.top(), nearest.bottom() + 1 - frame.height()));
    form->move(left, top);
}

} // namespace

void PlaceMainWindow(TForm1* form)
{
    keepOnSomeScreen(form);
}

void TForm1::DFSToolBar1Maximize()
{
    MiniTop = Top();
    SetTop(MaxiTop);
    MiniLeft = Left();
    SetLeft(MaxiLeft);
    SetOuterSize(254, 271);
    SetAutoSize(true);
    keepOnSomeScreen(this);
    SaveHeaderAndQuickNote();
}

void TForm1::DFSToolBar1Restore()
{
    MaxiTop = Top();
    SetTop(MiniTop);
    MaxiLeft = Left();
    SetLeft(MiniLeft);
    SetAutoSize(false);
    SetOuterSize(68, 34);
    keepOnSomeScreen(this);
    SaveHeaderAndQuickNote();
}
