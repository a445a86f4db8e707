#pragma once

#include <QPushButton>

/// Flat-style push button: a thin border, no 3-D bevel, a dotted frame inside it while it has
/// the focus. OnClick is QPushButton::clicked.
class TFlatButton : public QPushButton
{
    Q_OBJECT
public:
    explicit TFlatButton(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
