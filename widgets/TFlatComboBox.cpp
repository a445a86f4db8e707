#include "widgets/TFlatComboBox.h"

#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStringListModel>
#include <QStyledItemDelegate>

namespace
{

/// The drop-down part opens below the control, as a plain list: the style's pop-up menu form
/// measures every item before it opens, a pause of seconds with a million names.
class DropDownBelowStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

/// Rows of the drop-down part, kItemHeight pixels each.
class FixedHeightDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), TFlatComboBox::kItemHeight};
    }
};

} // namespace

TFlatComboBox::TFlatComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    // The items share the caller's list; every row has one height, so the drop-down lays
    // out and scrolls a million names as fast as ten.
    auto* style = new DropDownBelowStyle;
    style->setParent(this);
    setStyle(style);
    m_model = new QStringListModel(this);
    setModel(m_model);
    setItemDelegate(new FixedHeightDelegate(this));
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
    // Not measured from the items: the control has its own fixed place.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_programChange)
            emit OnChange();
    });
}

QStringList TFlatComboBox::Items() const
{
    return m_model->stringList();
}

void TFlatComboBox::SetItems(const QStringList& items)
{
    const bool hadChoice = currentIndex() >= 0;
    const QString chosen = currentText();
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

    const QRect textArea(3, 0, button.left() - 5, height());
    if (hasFocus()) {
        painter.fillRect(textArea.adjusted(-1, 3, 0, -3), palette().color(QPalette::Highlight));
        painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
        painter.setPen(palette().color(QPalette::Text));
    }
    painter.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft, currentText());
}
