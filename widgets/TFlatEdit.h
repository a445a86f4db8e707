#pragma once

#include "widgets/TFlatFace.h"

#include <QLineEdit>

/// Flat-style one-line text field: a thin border, its face in FlatColor while it has neither
/// the focus nor the mouse over it, in FocusColor (clWindow by default) while it has either.
class TFlatEdit : public TFlatFace<QLineEdit>
{
    Q_OBJECT
public:
    explicit TFlatEdit(QWidget* parent = nullptr);

    QString Text() const { return text(); }
    void SetText(const QString& text) { setText(text); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
