// The two roll-up modes of the main window and their remembered positions.
#include "main/u_Scriva.h"

#include "platform/desktopwindow.h"
#include "store/notestore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdint>

namespace
{

/// Where a window of `size` whose frame's top-left corner is asked to be at `position` is
/// placed: where asked when any part of it lies on some screen, otherwise moved just far
/// enough to be fully visible on the nearest screen (a window larger than the screen keeps
/// its top-left corner on it). The remembered coordinates are any 32-bit numbers from the
/// data file, so the edges are computed in 64 bits.
QPoint placeOnSomeScreen(std::int64_t left, std::int64_t top, const QSize& size,
                         const QList<QScreen*>& screens)
{
    const std::int64_t right = left + size.width(); // one past the last column
    const std::int64_t bottom = top + size.height();
    QRect nearest;
    double nearestDistance = -1;
    for (const QScreen* screen : screens) {
        const QRect area = screen->geometry();
        const std::int64_t areaRight = std::int64_t(area.left()) + area.width();
        const std::int64_t areaBottom = std::int64_t(area.top()) + area.height();
        if (left < areaRight && area.left() < right && top < areaBottom && area.top() < bottom)
            return QPoint(int(left), int(top));
        const double dx = double(std::max<std::int64_t>({0, area.left() - right, left - areaRight}));
        const double dy = double(std::max<std::int64_t>({0, area.top() - bottom, top - areaBottom}));
        const double distance = dx * dx + dy * dy;
        if (nearestDistance < 0 || distance < nearestDistance) {
            nearest = area;
            nearestDistance = distance;
        }
    }
    if (nearestDistance < 0)
        return QPoint(int(left), int(top));
    const std::int64_t areaLeft = nearest.left();
    const std::int64_t areaTop = nearest.top();
    const std::int64_t lastLeft = std::max(areaLeft, areaLeft + nearest.width() - size.width());
    const std::int64_t lastTop = std::max(areaTop, areaTop + nearest.height() - size.height());
    return QPoint(int(std::clamp(left, areaLeft, lastLeft)), int(std::clamp(top, areaTop, lastTop)));
}

} // namespace

void PlaceMainWindow(TForm1* form)
{
    // Where the window system places windows itself, the remembered positions stay as they are.
    if (!platform::CanPlaceWindows())
        return;
    // The frame's size from its parts: a frame rectangle that starts near the end of the
    // coordinate range cannot tell its own width.
    QSize frame = form->size();
    if (const QWindow* window = form->windowHandle()) {
        const QMargins margins = window->frameMargins();
        frame += QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    }
    const QPoint place = placeOnSomeScreen(form->Left(), form->Top(), frame, QGuiApplication::screens());
    if (place != QPoint(form->Left(), form->Top()))
        form->SetPosition(place);
}

void TForm1::DFSToolBar1Maximize()
{
    MiniTop = Top();
    SetTop(MaxiTop);
    MiniLeft = Left();
    SetLeft(MaxiLeft);
    SetOuterSize(254, 271);
    SetAutoSize(true);
    PlaceMainWindow(this);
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
    PlaceMainWindow(this);
    SaveHeaderAndQuickNote();
}
