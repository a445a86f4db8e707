#include "widgets/accessibility.h"

#include "widgets/TFlatListBox.h"
#include "widgets/TFlatTabControl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace
{

/// One of the parts a control draws itself (a list row, a tab), known by its index.
template <typename Control> class PartAccessible : public QAccessibleInterface
{
public:
    PartAccessible(Control* control, int index) : m_control(control), m_index(index) {}

    bool isValid() const override { return m_control && m_index < partCount(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_control ? m_control->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_control); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name && isValid() ? partName() : QString();
    }
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = partRect();
        return {m_control->mapToGlobal(local.topLeft()), local.size()};
    }

protected:
    virtual int partCount() const = 0;
    virtual QString partName() const = 0;
    virtual QRect partRect() const = 0;

    QPointer<Control> m_control;
    const int m_index;
};

class ListItemAccessible : public PartAccessible<TFlatListBox>
{
public:
    using PartAccessible::PartAccessible;

    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        if (!isValid())
            return state;
        state.selected = m_control->Selected(m_index);
        state.focusable = true;
        state.focused = m_control->hasFocus() && m_control->ItemIndex() == m_index;
        const QRect row = partRect();
        state.invisible = row.top() < TFlatListBox::kScrollStripHeight ||
                          row.bottom() >= m_control->height() - TFlatListBox::kScrollStripHeight;
        state.offscreen = state.invisible;
        return state;
    }

protected:
    int partCount() const override { return m_control ? m_control->Count() : 0; }
    QString partName() const override { return m_control->Item(m_index); }
    QRect partRect() const override { return m_control->ItemRect(m_index); }
};

class PageTabAccessible : public PartAccessible<TFlatTabControl>, public QAccessibleActionInterface
{
public:
    using PartAccessible::PartAccessible;

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        state.selected = isValid() && m_control->TabIndex() == m_index;
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        // A screen reader's press picks the tab as the mouse does.
        if (name == pressAction() && isValid())
            m_control->SelectTab(m_index);
    }

protected:
    int partCount() const override { return m_control ? int(m_control->Tabs().size()) : 0; }
    QString partName() const override { return m_control->Tabs().at(m_index); }
    QRect partRect() const override { return m_control->TabRect(m_index); }
};

/// A control whose children are parts it draws itself. Their interfaces are made when first
/// asked for and live as long as the control's.
template <typename Control, typename Part> class PartsAccessible : public QAccessibleWidget
{
public:
    PartsAccessible(Control* control, QAccessible::Role role) : QAccessibleWidget(control, role) {}
    ~PartsAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_parts))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return partCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= partCount())
            return nullptr;
        if (const QAccessible::Id id = m_parts.value(index))
            return QAccessible::accessibleInterface(id);
        auto* part = new Part(control(), index);
        m_parts.insert(index, QAccessible::registerAccessibleInterface(part));
        return part;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_parts.cbegin(); it != m_parts.cend(); ++it) {
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < partCount() ? it.key() : -1;
        }
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const int index = partAt(control()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : nullptr;
    }

protected:
    Control* control() const { return static_cast<Control*>(widget()); }
    virtual int partCount() const = 0;
    virtual int partAt(const QPoint& point) const = 0;

private:
    mutable QHash<int, QAccessible::Id> m_parts;
};

class ListBoxAccessible : public PartsAccessible<TFlatListBox, ListItemAccessible>
{
public:
    explicit ListBoxAccessible(TFlatListBox* list) : PartsAccessible(list, QAccessible::List) {}

protected:
    int partCount() const override { return control()->Count(); }
    int partAt(const QPoint& point) const override
    {
        // Only the rows in view can be under a point.
        for (int index = control()->TopIndex(); index < control()->Count(); ++index) {
            const QRect row = control()->ItemRect(index);
            if (row.top() >= control()->height() - TFlatListBox::kScrollStripHeight)
                break;
            if (row.contains(point))
                return index;
        }
        return -1;
    }
};

class TabControlAccessible : public PartsAccessible<TFlatTabControl, PageTabAccessible>
{
public:
    explicit TabControlAccessible(TFlatTabControl* tabs) : PartsAccessible(tabs, QAccessible::PageTabList) {}

protected:
    int partCount() const override { return int(control()->Tabs().size()); }
    int partAt(const QPoint& point) const override { return control()->TabAt(point); }
};

QAccessibleInterface* flatControlsFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TFlatListBox"))
        return new ListBoxAccessible(static_cast<TFlatListBox*>(object));
    if (className == QLatin1String("TFlatTabControl"))
        return new TabControlAccessible(static_cast<TFlatTabControl*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibleInterfaces()
{
    static const bool installed = [] {
        QAccessible::installFactory(flatControlsFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void NameAfterCaption(QWidget* control, const QString& caption)
{
    QString name = caption.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    control->setAccessibleName(name);
}
