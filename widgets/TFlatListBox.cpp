#include "widgets/TFlatListBox.h"

#include "widgets/accessibility.h"
#include "widgets/collationkeys.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

TFlatListBox::TFlatListBox(QWidget* parent) : QWidget(parent)
{
    InstallAccessibleInterfaces();
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    setFocusPolicy(Qt::StrongFocus);
    m_repeatClick = new QTimer(this);
    m_repeatClick->setSingleShot(true);
    m_repeatClick->setInterval(kRepeatClickDelay);
    connect(m_repeatClick, &QTimer::timeout, this, &TFlatListBox::OnClick);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

int TFlatListBox::Count() const
{
    return static_cast<int>(m_items.size());
}

QString TFlatListBox::Item(int index) const
{
    if (index < 0 || index >= Count())
        return QString();
    // A name of a loaded notebook shares a block of a million names' text: a copy of its own,
    // so that a label that shows it does not keep the whole block after the list was refilled.
    const QString& name = m_items.at(index);
    return QString(name.constData(), name.size());
}

QStringList TFlatListBox::Items() const
{
    return m_items;
}

bool TFlatListBox::Selected(int index) const
{
    return index >= 0 && index == m_selected;
}

void TFlatListBox::SetItemIndex(int index)
{
    m_selected = (index >= 0 && index < Count()) ? index : -1;
    update();
    if (m_selected >= 0 && hasFocus()) {
        // A screen reader follows the marked row as the user moves through the list.
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(m_selected);
        QAccessible::updateAccessibility(&event);
    }
}

int TFlatListBox::ItemIndex() const
{
    return m_selected;
}

bool TFlatListBox::Add(const QString& name)
{
    const auto at =
        std::lower_bound(m_items.begin(), m_items.end(), name,
                         [this](const QString& a, const QString& b) { return m_collator.compare(a, b) < 0; });
    if (at != m_items.end() && m_collator.compare(*at, name) == 0)
        return false;
    const auto index = static_cast<int>(at - m_items.begin());
    m_items.insert(index, name);
    if (m_selected >= index)
        ++m_selected;
    update();
    return true;
}

namespace
{

/// `order` sorted by `keys` (a stable sort keeps the earliest of equal names first), then
/// every name equal to the one before it left out, in place: a second order beside the
/// first would be one more array of every name at the load's peak.
template <typename Less> std::vector<int> sortedUnique(std::vector<int> order, Less less)
{
    std::stable_sort(order.begin(), order.end(), less);
    auto kept = order.begin();
    for (const int index : order) {
        if (kept == order.begin() || less(*(kept - 1), index))
            *kept++ = index;
    }
    order.erase(kept, order.end());
    return order;
}

/// Calls `sink` with each UTF-16 code unit of `name` case-folded, as the "C" locale's collator
/// folds them when it compares without regard to case.
template <typename Sink> void foldCodeUnits(const QString& name, Sink sink)
{
    const auto* in = reinterpret_cast<const char16_t*>(name.utf16());
    const auto size = static_cast<std::size_t>(name.size());
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t unit = in[i];
        if (unit < 0x80) {
            sink(unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + (u'a' - u'A')) : unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, in[++i]));
            sink(QChar::highSurrogate(folded));
            sink(QChar::lowSurrogate(folded));
        } else {
            sink(static_cast<char16_t>(QChar::toCaseFolded(char32_t(unit))));
        }
    }
}

/// Bytes a code unit takes in the UTF-8 form of its own value.
std::size_t encodedSize(char16_t unit)
{
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

/// The names case-folded, side by side in one block: a million keys take one allocation and
/// sort without chasing a pointer each. Each folded code unit is kept as the UTF-8 form of its
/// own value, a surrogate too, so that the bytes order as the code units do (which the
/// collator compares) while a plain name takes one byte a letter: at a million names, half the
/// memory of the code units themselves, at the peak of the load.
class FoldedNames
{
public:
    explicit FoldedNames(const QStringList& names)
    {
        // Measured first, so that the block is allocated once at its size: folding may change
        // how many bytes a letter takes.
        std::size_t total = 0;
        for (const QString& name : names)
            foldCodeUnits(name, [&total](char16_t unit) { total += encodedSize(unit); });
        m_bytes.resize(total);
        m_starts.reserve(static_cast<std::size_t>(names.size()) + 1);
        char* out = m_bytes.data();
        for (const QString& name : names) {
            m_starts.push_back(static_cast<std::size_t>(out - m_bytes.data()));
            foldCodeUnits(name, [&out](char16_t unit) {
                if (unit < 0x80) {
                    *out++ = static_cast<char>(unit);
                } else if (unit < 0x800) {
                    *out++ = static_cast<char>(0xC0 | (unit >> 6));
                    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
                } else {
                    *out++ = static_cast<char>(0xE0 | (unit >> 12));
                    *out++ = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                    *out++ = static_cast<char>(0x80 | (unit & 0x3F));
                }
            });
        }
        m_starts.push_back(total);
    }

    /// Orders as the folded code units do: a string_view compares its bytes unsigned.
    std::string_view operator[](int index) const
    {
        const std::size_t start = m_starts[static_cast<std::size_t>(index)];
        return std::string_view(m_bytes.data() + start,
                                m_starts[static_cast<std::size_t>(index) + 1] - start);
    }

private:
    std::string m_bytes;
    std::vector<std::size_t> m_starts;
};

} // namespace

std::vector<int> TFlatListBox::sortedUniqueOrder(const QCollator& collator, const QStringList& names)
{
    std::vector<int> order(static_cast<std::size_t>(names.size()));
    std::iota(order.begin(), order.end(), 0);
    // Sort keys compare fastest. The collator's keys ignore letter case as asked in most
    // locales, and are made side by side where the collation library is at hand; the "C"
    // locale's keep case, and there the keys are the case-folded names, which order by their
    // code units as that collator compares the names.
    const bool keysIgnoreCase =
        collator.sortKey(QStringLiteral("a")).compare(collator.sortKey(QStringLiteral("A"))) == 0;
    if (keysIgnoreCase) {
        if (const std::optional<CollationKeys> keys = CollationKeys::Make(collator, names))
            return sortedUnique(std::move(order), [&keys](int a, int b) { return keys->Less(a, b); });
        std::vector<QCollatorSortKey> keys;
        keys.reserve(order.size());
        for (const QString& name : names)
            keys.push_back(collator.sortKey(name));
        return sortedUnique(std::move(order), [&keys](int a, int b) { return keys[a].compare(keys[b]) < 0; });
    }
    const FoldedNames keys(names);
    return sortedUnique(std::move(order), [&keys](int a, int b) { return keys[a] < keys[b]; });
}

void TFlatListBox::AddMany(const QStringList& names)
{
    const std::vector<int> order = sortedUniqueOrder(m_collator, names);
    QStringList merged;
    merged.reserve(m_items.size() + static_cast<qsizetype>(order.size()));
    int selected = -1;
    // Merge with the names already listed; a listed name wins over an equal new one.
    qsizetype old = 0;
    auto takeOld = [&] {
        if (old == m_selected)
            selected = static_cast<int>(merged.size());
        merged.append(m_items.at(old++));
    };
    for (int index : order) {
        const QString& name = names.at(index);
        int cmp = 1;
        while (old < m_items.size() && (cmp = m_collator.compare(m_items.at(old), name)) < 0)
            takeOld();
        if (old < m_items.size() && cmp == 0)
            continue;
        merged.append(name);
    }
    while (old < m_items.size())
        takeOld();
    m_items = std::move(merged);
    m_selected = selected;
    ScrollBy(0);
}

QCollator TFlatListBox::SortingCollator() const
{
    // Not a copy: a copy shares its state with this one, which the window's thread uses.
    QCollator collator(m_collator.locale());
    collator.setCaseSensitivity(m_collator.caseSensitivity());
    collator.setNumericMode(m_collator.numericMode());
    collator.setIgnorePunctuation(m_collator.ignorePunctuation());
    return collator;
}

QStringList TFlatListBox::SortedUnique(const QCollator& collator, QStringList names)
{
    const std::vector<int> order = sortedUniqueOrder(collator, names);
    QStringList sorted;
    sorted.reserve(static_cast<qsizetype>(order.size()));
    for (const int index : order)
        sorted.append(names.at(index));
    return sorted;
}

QStringList TFlatListBox::SwapItems(QStringList sorted)
{
    std::swap(m_items, sorted);
    m_selected = -1;
    ScrollBy(0);
    return sorted;
}

int TFlatListBox::IndexOf(const QString& name) const
{
    const auto at =
        std::lower_bound(m_items.begin(), m_items.end(), name,
                         [this](const QString& a, const QString& b) { return m_collator.compare(a, b) < 0; });
    return at != m_items.end() && *at == name ? static_cast<int>(at - m_items.begin()) : -1;
}

void TFlatListBox::KeepItemsUntilExit()
{
    // Freeing millions of names one by one held up the end for seconds after the exit save,
    // for memory the process gives back whole a moment later. Held from a pointer that is
    // never deleted, they count as reachable, not as a leak, to a leak checker.
    static auto* const kept = new std::vector<QStringList>;
    kept->push_back(std::exchange(m_items, {}));
    m_selected = -1;
    m_top = 0;
}

void TFlatListBox::Clear()
{
    m_items.clear();
    m_selected = -1;
    m_top = 0;
    update();
}

int TFlatListBox::rowHeight() const
{
    return fontMetrics().height();
}

int TFlatListBox::visibleRows() const
{
    return std::max(1, (height() - 2 * kScrollStripHeight) / std::max(1, rowHeight()));
}

int TFlatListBox::TopIndex() const
{
    return m_top;
}

bool TFlatListBox::CanScrollUp() const
{
    return m_top > 0;
}

bool TFlatListBox::CanScrollDown() const
{
    return m_top + visibleRows() < Count();
}

void TFlatListBox::ScrollBy(int rows)
{
    const int last = std::max(0, Count() - visibleRows());
    m_top = std::clamp(m_top + rows, 0, last);
    update();
}

int TFlatListBox::rowAt(int y) const
{
    if (y < kScrollStripHeight || y >= height() - kScrollStripHeight)
        return -1;
    const int row = m_top + (y - kScrollStripHeight) / std::max(1, rowHeight());
    return row < Count() ? row : -1;
}

namespace
{

void drawArrow(QPainter& painter, const QRect& strip, bool up, const QColor& colour)
{
    const QPoint centre = strip.center();
    QPolygon arrow;
    if (up)
        arrow << QPoint(centre.x() - 3, centre.y() + 2) << QPoint(centre.x() + 3, centre.y() + 2)
              << QPoint(centre.x(), centre.y() - 1);
    else
        arrow << QPoint(centre.x() - 3, centre.y() - 1) << QPoint(centre.x() + 3, centre.y() - 1)
              << QPoint(centre.x(), centre.y() + 2);
    painter.setPen(colour);
    painter.setBrush(colour);
    painter.drawPolygon(arrow);
}

} // namespace

QRect TFlatListBox::ItemRect(int index) const
{
    const int h = rowHeight();
    return {1, kScrollStripHeight + (index - m_top) * h, width() - 2, h};
}

QRect TFlatListBox::textRect(int index) const
{
    return ItemRect(index).adjusted(2, 0, -1, 0);
}

QString TFlatListBox::ShownText(int index) const
{
    return fontMetrics().elidedText(Item(index), Qt::ElideRight, textRect(index).width());
}

void TFlatListBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect top(0, 0, width(), kScrollStripHeight);
    const QRect bottom(0, height() - kScrollStripHeight, width(), kScrollStripHeight);
    painter.fillRect(top, palette().color(QPalette::Button));
    painter.fillRect(bottom, palette().color(QPalette::Button));
    const QColor arrow = palette().color(QPalette::ButtonText);
    const QColor greyedArrow(160, 160, 160);
    drawArrow(painter, top, true, CanScrollUp() ? arrow : greyedArrow);
    drawArrow(painter, bottom, false, CanScrollDown() ? arrow : greyedArrow);

    const int rows = visibleRows();
    painter.setClipRect(0, kScrollStripHeight, width(), height() - 2 * kScrollStripHeight);
    for (int index = m_top; index < m_top + rows + 1 && index < Count(); ++index) {
        if (index == m_selected) {
            painter.fillRect(ItemRect(index), palette().color(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
        } else {
            painter.setPen(palette().color(QPalette::Text));
        }
        painter.drawText(textRect(index), Qt::AlignVCenter | Qt::AlignLeft, ShownText(index));
    }
    if (hasFocus()) {
        // The focus frame stands around the current row: the marked one, or the first shown.
        const int current = m_selected >= 0 ? m_selected : m_top;
        const QRect frame = ItemRect(current);
        painter.setPen(QPen(palette().color(m_selected >= 0 ? QPalette::HighlightedText : QPalette::Text), 1,
                            Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }
    painter.setClipping(false);
    painter.setPen(palette().color(hasFocus() ? QPalette::Highlight : QPalette::Dark));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool TFlatListBox::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // A name cut short for its width shows whole in the tool tip.
        const auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos().y());
        if (row >= 0 && ShownText(row) != Item(row))
            QToolTip::showText(help->globalPos(), Item(row), this, ItemRect(row));
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void TFlatListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int y = event->position().toPoint().y();
    if (y < kScrollStripHeight)
        ScrollBy(-1);
    else if (y >= height() - kScrollStripHeight)
        ScrollBy(1);
    else if (const int row = rowAt(y); row >= 0)
        SetItemIndex(row);
}

void TFlatListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit OnClick();
}

void TFlatListBox::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta != 0)
        ScrollBy(delta > 0 ? -1 : 1);
}

void TFlatListBox::keyPressEvent(QKeyEvent* event)
{
    if (Count() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int page = std::max(1, visibleRows() - 1);
    int next = m_selected;
    switch (event->key()) {
    case Qt::Key_Up:
        next = m_selected - 1;
        break;
    case Qt::Key_Down:
        next = m_selected + 1;
        break;
    case Qt::Key_PageUp:
        next = m_selected - page;
        break;
    case Qt::Key_PageDown:
        next = m_selected + page;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = Count() - 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    next = std::clamp(next, 0, Count() - 1);
    SetItemIndex(next);
    if (next < m_top)
        ScrollBy(next - m_top);
    else if (next >= m_top + visibleRows())
        ScrollBy(next - m_top - visibleRows() + 1);
    if (event->isAutoRepeat()) {
        // A held key may repeat faster than OnClick's handler runs; the repeats that queued up
        // meanwhile move the mark at once but fire OnClick once, for the item they reach.
        m_repeatClick->start();
        return;
    }
    m_repeatClick->stop();
    emit OnClick();
}

void TFlatListBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ScrollBy(0);
}
