#pragma once

#include <QColor>
#include <QLineEdit>

/// Flat-style one-line text field: a thin border, its face in FlatColor while it has neither
/// the focus nor the mouse over it, in FocusColor (white by default) while it has either.
class TFlatEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TFlatEdit(QWidget* parent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString& text) { setText(text); }

    void SetFlatColor(const QColor& color);
    void SetFocusColor(const QColor& color);
    /// The face colour as it is drawn now.
    QColor FaceColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void updateFace();

    QColor m_flatColor;
    QColor m_focusColor{Qt::white};
    bool m_hovered = false;
};
