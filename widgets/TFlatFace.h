#pragma once

#include "widgets/colors.h"

#include <QColor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QWidget>

/// The face of the flat text controls: FlatColor while the control has neither the focus nor
/// the mouse over it, FocusColor (clWindow, white in a light theme, by default) while it has
/// either. The text takes the theme's text colour, or TextColor, where that reads on the face
/// drawn, and otherwise the theme's other text colour that does.
template <typename Base> class TFlatFace : public Base
{
public:
    explicit TFlatFace(QWidget* parent) : Base(parent) { updateFace(); }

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
    void SetTextColor(const QColor& color)
    {
        m_textColor = color;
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
        // Colours left unset are the theme's, taken afresh at each change of the face.
        const QPalette theme = QGuiApplication::palette();
        const QColor chosen = (m_hovered || this->hasFocus()) ? m_focusColor : m_flatColor;
        const QColor face = chosen.isValid() ? chosen : theme.color(QPalette::Base);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Base, face);
        palette.setColor(
            QPalette::Text,
            colors::TextOn(face, m_textColor.isValid() ? m_textColor : theme.color(QPalette::Text)));
        this->setPalette(palette);
    }

    QColor m_flatColor;
    QColor m_focusColor;
    QColor m_textColor;
    bool m_hovered = false;
};
