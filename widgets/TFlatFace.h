#pragma once

#include <QColor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QPalette>
#include <QWidget>

/// The face of the flat text controls: FlatColor while the control has neither the focus nor
/// the mouse over it, FocusColor (clWindow, white in a light theme, by default) while it has either.
template <typename Base> class TFlatFace : public Base
{
public:
    explicit TFlatFace(QWidget* parent)
        : Base(parent), m_flatColor(this->palette().color(QPalette::Base)),
          m_focusColor(this->palette().color(QPalette::Base))
    {
    }

    void SetFlatColor(const QColor& color)
    {
        m_flatColor = color;
        updateFace();
    }
    void SetFocusColor(const QColor& color)
    {
        m_focusColor = color;
        updateFace();
    }
    /// The face colour as it is drawn now.
    QColor FaceColor() const { return this->palette().color(QPalette::Base); }

protected:
    void enterEvent(QEnterEvent* event) override
    {
        m_hovered = true;
        updateFace();
        Base::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override
    {
        m_hovered = false;
        updateFace();
        Base::leaveEvent(event);
    }
    void focusInEvent(QFocusEvent* event) override
    {
        Base::focusInEvent(event);
        updateFace();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        Base::focusOutEvent(event);
        updateFace();
    }

private:
    void updateFace()
    {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, (m_hovered || this->hasFocus()) ? m_focusColor : m_flatColor);
        this->setPalette(palette);
    }

    QColor m_flatColor;
    QColor m_focusColor;
    bool m_hovered = false;
};
