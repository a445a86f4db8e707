/*
 * Supplies Qt's accessibility layer with interfaces for the program's windows and for controls
 * whose rows and tabs are drawn rather than being widgets. Qt hands flatControlsFactory() a class
 * name and an object, and gets back a wrapper or null. Wrappers built on PartsAccessible list
 * index-numbered part objects ahead of the widget's real children; a part asks its control afresh
 * for name, place and state, and passes a press back to it. The set behind links() decides whether
 * a memo counts as a link, so PresentAsLink() must fill it before the memo's lasting interface is
 * made.
 */
#include "widgets/accessibility.h"

#include "widgets/TDFSToolBar.h"
#include "widgets/TFlatComboBox.h"
#include "widgets/TFlatListBox.h"
#include "widgets/TFlatMemo.h"
#include "widgets/TFlatTabControl.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QWindow>

namespace
{

/// One of the parts a control draws itself (a list row, a tab), known by its index. A screen
/// reader's press on it does what a click on it does.
template <typename Control>
class PartAccessible : public QAccessibleInterface, public QAccessibleActionInterface
{
public:
    // The index is fixed for the part's life, so the part speaks for whatever entry now has that
    // index. If a list shrinks from 5 rows to 3, part 4 turns invalid, and it is valid again once
    // the list has grown back.
    PartAccessible(Control* control, int index) : m_control(control), m_index(index) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Callers turn the void pointer straight back into a QAccessibleActionInterface pointer.
        // The cast selects that second base; a bare `this` would point at the wrong one.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
    void doAction(const QString& name) override
    {
        // A screen reader may keep a part after its row or its control is gone, so validity is
        // checked at the moment of the press.
        if (name == pressAction() && isValid())
            press();
    }

    // Only the upper bound is tested here, because PartsAccessible::child() makes no part for a
    // negative index.
    bool isValid() const override { return m_control && m_index < partCount(); }
    // A part has no QObject of its own. It is therefore known to Qt only by its registered id, and
    // the control's interface has to delete it by that id.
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
        // partRect() is in the control's coordinates while Qt expects screen coordinates: a row at
        // (0, 40) in a control whose corner is at (100, 200) is reported at (100, 240), its size
        // unchanged.
        const QRect local = partRect();
        return {m_control->mapToGlobal(local.topLeft()), local.size()};
    }

protected:
    // isValid() calls this once the control is known to exist, but implementations test m_control
    // as well. The three methods below use the control unchecked and may be called only after
    // isValid() has returned true.
    virtual int partCount() const = 0;
    virtual QString partName() const = 0;
    virtual QRect partRect() const = 0;
    virtual void press() = 0;

    // Becomes null by itself when the control is destroyed, which is what lets isValid() answer
    // for a part that outlives it.
    QPointer<Control> m_control;
    const int m_index;
};

/// A row of a list that the list draws itself: marked, under the keyboard, or scrolled out of view.
QAccessible::State rowState(bool selected, bool focused, bool outOfView)
{
    QAccessible::State state;
    state.selectable = true;
    state.focusable = true;
    state.selected = selected;
    state.focused = focused;
    state.invisible = outOfView;
    state.offscreen = outOfView;
    return state;
}

class ListItemAccessible : public PartAccessible<TFlatListBox>
{
public:
    using PartAccessible::PartAccessible;

    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        // For a row that no longer exists the control is not asked at all; the row is reported as
        // neither marked nor focused, and out of view.
        if (!isValid())
            return rowState(false, false, true);
        const QRect row = partRect();
        return rowState(m_control->Selected(m_index),
                        m_control->hasFocus() && m_control->ItemIndex() == m_index,
                        row.top() < TFlatListBox::kScrollStripHeight ||
                            row.bottom() >= m_control->height() - TFlatListBox::kScrollStripHeight);
    }

protected:
    int partCount() const override { return m_control ? m_control->Count() : 0; }
    QString partName() const override { return m_control->Item(m_index); }
    QRect partRect() const override { return m_control->ItemRect(m_index); }
    void press() override
    {
        // Marks the row and opens its entry, as a click on it does.
        m_control->SetItemIndex(m_index);
        // Sent after the index is set, so that a receiver reading the list's ItemIndex() works
        // with the pressed row.
        emit m_control->OnClick();
    }
};

class PageTabAccessible : public PartAccessible<TFlatTabControl>
{
public:
    using PartAccessible::PartAccessible;

    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.selectable = true;
        // isValid() has to come first: it keeps a destroyed control from being used and a removed
        // tab from being reported as selected.
        state.selected = isValid() && m_control->TabIndex() == m_index;
        return state;
    }

protected:
    int partCount() const override { return m_control ? int(m_control->Tabs().size()) : 0; }
    QString partName() const override { return m_control->Tabs().at(m_index); }
    QRect partRect() const override { return m_control->TabRect(m_index); }
    void press() override { m_control->SelectTab(m_index); }
};

/// The roll-up tab: a button that rolls the window up and out. It stays out of the focus
/// chain, as it is for the mouse, but a screen reader can press it.
class RollUpTabAccessible : public PartAccessible<TDFSToolBar>
{
public:
    using PartAccessible::PartAccessible;

    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.expandable = true;
        state.expanded = isValid() && m_control->Maximized();
        return state;
    }

protected:
    // The part exists only while ShowTab is set. Otherwise the count is 0, index 0 is invalid, and
    // the name, rectangle and press are all shut off through isValid().
    int partCount() const override { return m_control && m_control->ShowTab ? 1 : 0; }
    QString partName() const override
    {
        // The name says what a press will do next, not the present state, which state() reports as
        // expanded or not.
        return m_control->Maximized() ? QStringLiteral("roll up") : QStringLiteral("roll out");
    }
    QRect partRect() const override { return m_control->TabRect(); }
    void press() override { m_control->SetMaximized(!m_control->Maximized()); }
};

/// A row of a drop-down list's open part, which is a window of its own.
class DropDownRowAccessible : public PartAccessible<QWidget>
{
public:
    using PartAccessible::PartAccessible;

    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        if (!isValid())
            return rowState(false, false, true);
        const bool selected = choice()->DropDownRow() == m_index;
        // An empty rectangle from the combo box is taken to mean that the row is not in view.
        return rowState(selected, selected && m_control->hasFocus(), partRect().isEmpty());
    }

protected:
    // The unchecked cast relies on flatControlsFactory(), which makes these interfaces only for a
    // window whose parent widget is a TFlatComboBox.
    TFlatComboBox* choice() const { return static_cast<TFlatComboBox*>(m_control->parentWidget()); }
    int partCount() const override { return m_control ? choice()->count() : 0; }
    QString partName() const override { return choice()->itemText(m_index); }
    QRect partRect() const override { return choice()->DropDownRowRect(m_index); }
    void press() override { choice()->ChooseDropDownRow(m_index); }
};

/// A control whose first children are parts it draws itself, followed by the controls that
/// lie on it (the tab strip's pages, the tool bar's contents). The parts' interfaces are made
/// when first asked for and live as long as the control's.
template <typename Control, typename Part> class PartsAccessible : public QAccessibleWidget
{
public:
    PartsAccessible(Control* control, QAccessible::Role role) : QAccessibleWidget(control, role) {}
    ~PartsAccessible() override
    {
        // Deleting the control's interface does not reach the parts, as Qt holds them under their
        // own ids; each one registered in child() is released here.
        for (QAccessible::Id id : std::as_const(m_parts))
            QAccessible::deleteAccessibleInterface(id);
    }

    // Parts come first and child widgets after them. With 3 tabs and 2 pages there are 5 children:
    // 0 to 2 are the tabs, 3 and 4 the pages. child() and indexOfChild() must keep to the same
    // numbering.
    int childCount() const override { return partCount() + QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override
    {
        if (index >= partCount())
            return QAccessibleWidget::child(index - partCount());
        if (index < 0)
            return nullptr;
        // value() gives 0 for an index not asked for before, and 0 is no valid id. A known index
        // gets the same object back each time, also after the count has dropped and risen again.
        if (const QAccessible::Id id = m_parts.value(index))
            return QAccessible::accessibleInterface(id);
        auto* part = new Part(control(), index);
        // Registering hands the part over to Qt's cache, so only the id is kept here.
        m_parts.insert(index, QAccessible::registerAccessibleInterface(part));
        return part;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        for (auto it = m_parts.cbegin(); it != m_parts.cend(); ++it) {
            // A part left over from a longer list is recognised but answers -1, since its old
            // index may by now belong to a child widget.
            if (QAccessible::accessibleInterface(it.value()) == child)
                return it.key() < partCount() ? it.key() : -1;
        }
        // The reverse of the shift in child(): behind 3 tabs, the widget with index 1 becomes
        // child 4.
        const int onIt = QAccessibleWidget::indexOfChild(child);
        return onIt >= 0 ? partCount() + onIt : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // Qt asks in screen coordinates and partAt() expects the control's own. The fallback gets
        // the screen coordinates unchanged, as the base class does its own mapping.
        const int index = partAt(control()->mapFromGlobal(QPoint(x, y)));
        return index >= 0 ? child(index) : QAccessibleWidget::childAt(x, y);
    }

protected:
    Control* control() const { return static_cast<Control*>(widget()); }
    virtual int partCount() const = 0;
    // Takes a point in the control's coordinates and returns the part's index, or -1 when no part
    // lies there.
    virtual int partAt(const QPoint& point) const = 0;

private:
    // Part index to registered id. It is mutable because the const child() fills it on demand.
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
            // Rows follow one another downwards, so once one begins in the bottom strip the later
            // ones need no look.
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

class RollUpBarAccessible : public PartsAccessible<TDFSToolBar, RollUpTabAccessible>
{
public:
    explicit RollUpBarAccessible(TDFSToolBar* bar) : PartsAccessible(bar, QAccessible::ToolBar) {}

protected:
    int partCount() const override { return control()->ShowTab ? 1 : 0; }
    int partAt(const QPoint& point) const override { return control()->TabRect().contains(point) ? 0 : -1; }
};

class DropDownAccessible : public PartsAccessible<QWidget, DropDownRowAccessible>
{
public:
    explicit DropDownAccessible(QWidget* dropDown) : PartsAccessible(dropDown, QAccessible::List) {}

    // Names the combo box as parent, matching ChoiceAccessible::child(), so that the tree reads
    // the same in both directions.
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(choice()); }
    QString text(QAccessible::Text t) const override
    {
        // The open part goes by the combo box's accessible name, so a name given to the combo box
        // serves for both.
        return t == QAccessible::Name ? choice()->accessibleName() : QAccessibleWidget::text(t);
    }

protected:
    TFlatComboBox* choice() const { return static_cast<TFlatComboBox*>(control()->parentWidget()); }
    int partCount() const override { return choice()->count(); }
    int partAt(const QPoint& point) const override
    {
        for (int row = 0; row < partCount(); ++row) {
            if (choice()->DropDownRowRect(row).contains(point))
                return row;
        }
        return -1;
    }
};

/// A drop-down list: its chosen name as its value, its open part as its one child, and a
/// press that opens and closes that part.
class ChoiceAccessible : public QAccessibleWidget
{
public:
    explicit ChoiceAccessible(TFlatComboBox* choice) : QAccessibleWidget(choice, QAccessible::ComboBox) {}
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? choice()->Text() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        state.expanded = dropDownOpen();
        return state;
    }
    // The combo box's other child widgets are left out on purpose of this count; child() and
    // indexOfChild() know the drop-down window alone.
    int childCount() const override { return choice()->DropDownWindow() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && choice()->DropDownWindow()
                   ? QAccessible::queryAccessibleInterface(choice()->DropDownWindow())
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The test of object() matters: a drawn part has none, and without the test it would equal
        // a drop-down window that is still null and be given index 0.
        return child && child->object() && child->object() == choice()->DropDownWindow() ? 0 : -1;
    }

    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name != pressAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // Decided by whether the window is visible at this moment, so the action toggles correctly
        // however the list was last opened or closed.
        if (dropDownOpen())
            choice()->hidePopup();
        else
            choice()->showPopup();
    }

private:
    TFlatComboBox* choice() const { return static_cast<TFlatComboBox*>(widget()); }
    bool dropDownOpen() const
    {
        return choice()->DropDownWindow() && choice()->DropDownWindow()->isVisible();
    }
};

/// A read-only memo that stands for a link: a press opens it as a click does.
class LinkAccessible : public QAccessibleWidget
{
public:
    explicit LinkAccessible(TFlatMemo* memo) : QAccessibleWidget(memo, QAccessible::Link) {}

    QString text(QAccessible::Text t) const override
    {
        // Both name and value come from the accessible name, so a memo without one is announced as
        // a link with no text.
        return t == QAccessible::Name || t == QAccessible::Value ? widget()->accessibleName()
                                                                 : QAccessibleWidget::text(t);
    }
    // Hides any child widgets of the memo, leaving the link as a single item.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QStringList actionNames() const override
    {
        return QStringList(pressAction()) + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override
    {
        if (name == pressAction())
            emit static_cast<TFlatMemo*>(widget())->OnClick();
        else
            QAccessibleWidget::doAction(name);
    }
};

// Addresses of the memos to be shown as links, shared by the factory and PresentAsLink(). They are
// only compared, never followed.
QSet<QObject*>& links()
{
    static QSet<QObject*> memos;
    return memos;
}

// Qt calls this with the object's own class name first and then with those of its base classes, so
// a class derived from a flat control is still matched. Null lets Qt go on searching.
QAccessibleInterface* flatControlsFactory(const QString& className, QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return nullptr;
    // The program's own windows: the main window is a frame, the others are dialogs. The main
    // window asks the window manager to treat it as a dialog so that it gets the keyboard, but
    // it is still the program's main window.
    if (widget->isWindow() && className.startsWith(QLatin1String("TForm")))
        return new QAccessibleWidget(widget, className == QLatin1String("TForm1") ? QAccessible::Window
                                                                                  : QAccessible::Dialog);
    // The name comes from the object's own chain of classes, which is what makes the static casts
    // here and below valid.
    if (className == QLatin1String("TDFSToolBar"))
        return new RollUpBarAccessible(static_cast<TDFSToolBar*>(object));
    if (className == QLatin1String("TFlatComboBox"))
        return new ChoiceAccessible(static_cast<TFlatComboBox*>(object));
    // A memo that is not in the set falls through and gets Qt's usual interface for a text
    // control.
    if (className == QLatin1String("TFlatMemo") && links().contains(object))
        return new LinkAccessible(static_cast<TFlatMemo*>(object));
    // The drop-down list's open part is a plain widget of its own.
    if (auto* choice = qobject_cast<TFlatComboBox*>(widget->parentWidget());
        choice && widget->isWindow() && choice->DropDownWindow() == widget)
        return new DropDownAccessible(widget);
    if (className == QLatin1String("TFlatListBox"))
        return new ListBoxAccessible(static_cast<TFlatListBox*>(object));
    if (className == QLatin1String("TFlatTabControl"))
        return new TabControlAccessible(static_cast<TFlatTabControl*>(object));
    return nullptr;
}

} // namespace

void InstallAccessibleInterfaces()
{
    // The initialiser of a local static runs on the first call only, so every control may call
    // this without installing the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(flatControlsFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void PresentAsLink(TFlatMemo* memo)
{
    InstallAccessibleInterfaces();
    // Must precede the query below, which creates an interface if there is none, and the factory
    // looks in this set when it does.
    links().insert(memo);
    // By the time destroyed() is sent the memo part of the object is gone, so the pointer serves
    // as a key only. Without the removal, a later memo at the same address would be taken for a
    // link.
    QObject::connect(memo, &QObject::destroyed, [memo] { links().remove(memo); });
    // An interface made for it before (by an event while the memo was set up) would stay in
    // use as a plain text control.
    if (QAccessibleInterface* before = QAccessible::queryAccessibleInterface(memo))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(before));
}

void NameAfterCaption(QWidget* control, const QString& caption)
{
    // Trimming comes first so that a colon followed by blanks is still found at the end: " Folder:
    // " becomes "Folder". One colon at most is removed, and an empty caption gives an empty name.
    QString name = caption.trimmed();
    if (name.endsWith(QLatin1Char(':')))
        name.chop(1);
    control->setAccessibleName(name);
}
