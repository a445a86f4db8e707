#pragma once

#include <QLabel>

/// A one-line label that sizes itself to its text up to its maximum width; a text wider than
/// that is drawn cut with "…" at its end and shows whole in the label's tool tip.
class TElidedLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

    /// The text as the label draws it.
    QString ShownText() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
