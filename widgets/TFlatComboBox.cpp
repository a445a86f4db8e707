#include "widgets/TFlatComboBox.h"

#include "widgets/accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

/// The drop-down part: a frameless pop-up window below the control with one row per item,
/// kItemHeight pixels each, and a scroll bar over the rows. Only the rows in view are read
/// and painted; QComboBox's own list lays out and measures every row before it opens.
class TFlatComboBox::DropDown : public QWidget
{
public:
    explicit DropDown(TFlatComboBox* owner);

    /// Places the list at the control, marks the chosen item, scrolls it into view, shows it.
    void Open();
    int HighlightedRow() const { return m_highlighted; }
    /// Where `row` is painted; empty while it is scrolled out of view.
    QRect RowRect(int row) const;
    void Choose(int row);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int RowCount() const { return m_owner->count(); }
    int VisibleRows() const { return std::min(RowCount(), std::max(1, m_owner->maxVisibleItems())); }
    int TopRow() const { return m_scrollBar->value(); }
    /// Where the rows are painted: inside the frame, left of the scroll bar.
    QRect RowsArea() const;
    /// The row painted at `at`, -1 where there is none.
    int RowAt(QPoint at) const;
    /// Marks `row` (kept within the items) and scrolls it into view.
    void Highlight(int row);
    void AnnounceRow();
    /// A row's text as drawn: cut with "…" where it is wider than the row.
    QString ShownRowText(int row) const;

    TFlatComboBox* m_owner;
    QScrollBar* m_scrollBar;
    int m_highlighted = -1;
    int m_wheelRest = 0;
};

TFlatComboBox::DropDown::DropDown(TFlatComboBox* owner)
    : QWidget(owner, Qt::Popup | Qt::FramelessWindowHint), m_owner(owner),
      m_scrollBar(new QScrollBar(Qt::Vertical, this))
{
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    m_scrollBar->setFocusPolicy(Qt::NoFocus);
    m_scrollBar->setSingleStep(1);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
}

void TFlatComboBox::DropDown::Open()
{
    // Pop-up windows take neither palette nor font from the control they belong to.
    setPalette(m_owner->palette());
    setFont(m_owner->font());
    setAccessibleName(m_owner->accessibleName());

    const int rows = VisibleRows();
    const QSize size(m_owner->width(), rows * kItemHeight + 2);
    QPoint place = m_owner->mapToGlobal(QPoint(0, m_owner->height()));
    if (const QScreen* screen = m_owner->screen()) {
        const QRect area = screen->availableGeometry();
        const int above = m_owner->mapToGlobal(QPoint(0, 0)).y() - size.height();
        if (place.y() + size.height() > area.bottom() + 1 && above >= area.top())
            place.setY(above);
        place.setX(
            std::clamp(place.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    }
    setGeometry(QRect(place, size));

    const bool scrolls = RowCount() > rows;
    const int barWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBar);
    m_scrollBar->setGeometry(size.width() - 1 - barWidth, 1, barWidth, rows * kItemHeight);
    m_scrollBar->setRange(0, RowCount() - rows);
    m_scrollBar->setPageStep(rows);
    m_scrollBar->setValue(0);
    m_scrollBar->setVisible(scrolls);

    m_highlighted = -1;
    if (m_owner->currentIndex() >= 0)
        Highlight(m_owner->currentIndex());
    show();
    setFocus(Qt::PopupFocusReason);
    AnnounceRow();
}

QRect TFlatComboBox::DropDown::RowsArea() const
{
    QRect area = rect().adjusted(1, 1, -1, -1);
    if (!m_scrollBar->isHidden())
        area.setRight(m_scrollBar->x() - 1);
    return area;
}

QRect TFlatComboBox::DropDown::RowRect(int row) const
{
    const QRect area = RowsArea();
    if (row < TopRow() || row >= TopRow() + VisibleRows())
        return {};
    return {area.left(), area.top() + (row - TopRow()) * kItemHeight, area.width(), kItemHeight};
}

int TFlatComboBox::DropDown::RowAt(QPoint at) const
{
    const QRect area = RowsArea();
    if (!area.contains(at))
        return -1;
    const int row = TopRow() + (at.y() - area.top()) / kItemHeight;
    return row < RowCount() ? row : -1;
}

void TFlatComboBox::DropDown::Highlight(int row)
{
    if (RowCount() == 0)
        return;
    m_highlighted = std::clamp(row, 0, RowCount() - 1);
    if (m_highlighted < TopRow())
        m_scrollBar->setValue(m_highlighted);
    else if (m_highlighted >= TopRow() + VisibleRows())
        m_scrollBar->setValue(m_highlighted - VisibleRows() + 1);
    update();
    if (isVisible())
        AnnounceRow();
}

void TFlatComboBox::DropDown::AnnounceRow()
{
    // A screen reader reads the row the user arrows to.
    if (m_highlighted < 0)
        return;
    QAccessibleEvent selection(this, QAccessible::Selection);
    selection.setChild(m_highlighted);
    QAccessible::updateAccessibility(&selection);
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(m_highlighted);
    QAccessible::updateAccessibility(&focus);
}

void TFlatComboBox::DropDown::Choose(int row)
{
    hide();
    m_owner->ChooseFromDropDown(row);
}

void TFlatComboBox::DropDown::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const QRect area = RowsArea();
    painter.setClipRect(area);
    const int last = std::min(RowCount(), TopRow() + VisibleRows());
    for (int row = TopRow(); row < last; ++row) {
        const QRect rowRect(area.left(), area.top() + (row - TopRow()) * kItemHeight, area.width(),
                            kItemHeight);
        if (row == m_highlighted) {
            painter.fillRect(rowRect, palette().color(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
        } else {
            painter.setPen(palette().color(QPalette::Text));
        }
        painter.drawText(rowRect.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         ShownRowText(row));
    }
}

QString TFlatComboBox::DropDown::ShownRowText(int row) const
{
    return fontMetrics().elidedText(m_owner->itemText(row), Qt::ElideRight, RowsArea().width() - 4);
}

bool TFlatComboBox::DropDown::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // A name cut short for its width shows whole in the tool tip, as in the entry list.
        const auto* help = static_cast<QHelpEvent*>(event);
        const int row = RowAt(help->pos());
        if (row >= 0 && ShownRowText(row) != m_owner->itemText(row))
            QToolTip::showText(help->globalPos(), m_owner->itemText(row), this, RowRect(row));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TFlatComboBox::DropDown::keyPressEvent(QKeyEvent* event)
{
    const bool alt = event->modifiers() & Qt::AltModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (alt)
            hide();
        else if (event->key() == Qt::Key_Up)
            Highlight(m_highlighted < 0 ? 0 : m_highlighted - 1);
        else
            Highlight(m_highlighted + 1);
        break;
    case Qt::Key_PageUp:
        Highlight(m_highlighted - VisibleRows());
        break;
    case Qt::Key_PageDown:
        Highlight(std::max(m_highlighted, 0) + VisibleRows());
        break;
    case Qt::Key_Home:
        Highlight(0);
        break;
    case Qt::Key_End:
        Highlight(RowCount() - 1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_highlighted >= 0)
            Choose(m_highlighted);
        else
            hide();
        break;
    case Qt::Key_Escape:
    case Qt::Key_F4:
        hide();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void TFlatComboBox::DropDown::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (!rect().contains(at)) {
        // A click on the control closes the list and ends there; one elsewhere goes on to the
        // place it was meant for.
        const QPoint onControl = m_owner->mapFromGlobal(event->globalPosition().toPoint());
        setAttribute(Qt::WA_NoMouseReplay, m_owner->rect().contains(onControl));
        QWidget::mousePressEvent(event);
        return;
    }
    const int row = RowAt(at);
    if (row >= 0 && event->button() == Qt::LeftButton)
        Highlight(row);
}

void TFlatComboBox::DropDown::mouseMoveEvent(QMouseEvent* event)
{
    const int row = RowAt(event->position().toPoint());
    if (row >= 0 && row != m_highlighted) {
        m_highlighted = row;
        update();
    }
}

void TFlatComboBox::DropDown::mouseReleaseEvent(QMouseEvent* event)
{
    // Also the end of a drag from the control onto a row. The release of a click that opened
    // the list lands on the control, which the list never covers.
    const int row = RowAt(event->position().toPoint());
    if (row >= 0 && event->button() == Qt::LeftButton)
        Choose(row);
}

void TFlatComboBox::DropDown::wheelEvent(QWheelEvent* event)
{
    m_wheelRest += event->angleDelta().y();
    const int notches = m_wheelRest / QWheelEvent::DefaultDeltasPerStep;
    m_wheelRest -= notches * QWheelEvent::DefaultDeltasPerStep;
    m_scrollBar->setValue(TopRow() - notches * QApplication::wheelScrollLines());
    event->accept();
}

void TFlatComboBox::DropDown::hideEvent(QHideEvent* event)
{
    m_wheelRest = 0;
    m_owner->update();
    QWidget::hideEvent(event);
}

TFlatComboBox::TFlatComboBox(QWidget* parent) : QComboBox(parent)
{
    InstallAccessibleInterfaces();
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // A drop-down list takes the focus from the wheel by default, and so the wheel that only
    // passed over it; the focus comes from a click or the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    // The items share the caller's list.
    m_model = new QStringListModel(this);
    setModel(m_model);
    // Not measured from the items: the control has its own fixed place.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_programChange)
            emit OnChange();
    });
}

void TFlatComboBox::showPopup()
{
    if (count() <= 0)
        return;
    if (!m_dropDown)
        m_dropDown = new DropDown(this);
    m_dropDown->Open();
}

void TFlatComboBox::hidePopup()
{
    if (m_dropDown)
        m_dropDown->hide();
}

QWidget* TFlatComboBox::DropDownWindow() const
{
    return m_dropDown;
}

int TFlatComboBox::DropDownRow() const
{
    return m_dropDown && m_dropDown->isVisible() ? m_dropDown->HighlightedRow() : -1;
}

QRect TFlatComboBox::DropDownRowRect(int row) const
{
    return m_dropDown ? m_dropDown->RowRect(row) : QRect();
}

void TFlatComboBox::ChooseDropDownRow(int row)
{
    if (row < 0 || row >= count())
        return;
    if (m_dropDown)
        m_dropDown->Choose(row);
    else
        ChooseFromDropDown(row);
}

void TFlatComboBox::ChooseFromDropDown(int row)
{
    setCurrentIndex(row);
    emit activated(row);
    emit textActivated(itemText(row));
}

QStringList TFlatComboBox::Items() const
{
    return m_model->stringList();
}

void TFlatComboBox::SetItems(const QStringList& items)
{
    const bool hadChoice = currentIndex() >= 0;
    const QString chosen = currentText();
    // An open list would show rows that are gone.
    hidePopup();
    m_programChange = true;
    m_model->setStringList(items);
    setCurrentIndex(hadChoice ? static_cast<int>(items.indexOf(chosen)) : -1);
    m_programChange = false;
}

void TFlatComboBox::SetItemIndex(int index)
{
    m_programChange = true;
    setCurrentIndex(index);
    m_programChange = false;
}

void TFlatComboBox::wheelEvent(QWheelEvent* event)
{
    // A wheel turned to scroll past the control must not switch the choice, and with it replace
    // what was typed for the chosen entry: only the control the user is working in takes it.
    if (!hasFocus()) {
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}

void TFlatComboBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    const int buttonWidth = height() - 4;
    const QRect button(width() - buttonWidth - 2, 2, buttonWidth, height() - 4);

    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(underMouse() || hasFocus() ? palette().color(QPalette::Highlight)
                                              : palette().color(QPalette::Dark));
    painter.drawRect(frame);

    painter.fillRect(button, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(button.adjusted(0, 0, -1, -1));
    const QPointF centre = QRectF(button).center();
    QPainterPath arrow;
    arrow.moveTo(centre.x() - 3, centre.y() - 1.5);
    arrow.lineTo(centre.x() + 3, centre.y() - 1.5);
    arrow.lineTo(centre.x(), centre.y() + 1.5);
    arrow.closeSubpath();
    painter.fillPath(arrow, palette().color(isEnabled() ? QPalette::ButtonText : QPalette::Mid));

    const QRect text = textArea();
    if (hasFocus()) {
        painter.fillRect(text.adjusted(-1, 3, 0, -3), palette().color(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
        painter.setPen(palette().color(QPalette::Text));
    }
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, ShownText());
}

QRect TFlatComboBox::textArea() const
{
    const int buttonLeft = width() - (height() - 4) - 2;
    return {3, 0, buttonLeft - 5, height()};
}

QString TFlatComboBox::ShownText() const
{
    return fontMetrics().elidedText(currentText(), Qt::ElideRight, textArea().width());
}

bool TFlatComboBox::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (ShownText() != currentText())
            QToolTip::showText(help->globalPos(), currentText(), this, textArea());
        else
            QToolTip::hideText();
        return true;
    }
    return QComboBox::event(event);
}
