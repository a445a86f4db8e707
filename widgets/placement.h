#pragma once

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

/// Moves a window of `outerSize` so that it stands in the middle of the primary screen.
inline void CentreOnScreen(QWidget* window, QSize outerSize)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    window->move(area.left() + (area.width() - outerSize.width()) / 2,
                 area.top() + (area.height() - outerSize.height()) / 2);
}

/// A dialog that is centred on the screen the first time it is shown; later showings keep
/// the place where the user left it.
template <typename Base> class TCentredFirstTime : public Base
{
public:
    using Base::Base;

    void setVisible(bool visible) override
    {
        if (visible && !m_placed) {
            m_placed = true;
            CentreOnScreen(this, this->size());
        }
        Base::setVisible(visible);
    }

private:
    bool m_placed = false;
};
