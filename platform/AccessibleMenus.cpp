/*
 * Tells assistive programs about menu bars and their items through Qt's accessibility interfaces.
 * MenuFactory answers Qt's requests: a TMenuBar gets an interface that leaves out blank items, and
 * an action with a spoken name gets one that reads that name. TMenuBar::Hovered then reports the
 * focus by an index into the same filtered list, so the two must count alike. The factory is
 * installed by the first TMenuBar or the first SetSpokenName, whichever comes first.
 */
#include "platform/AccessibleMenus.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QActionEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QWindow>

#include <vector>

namespace {

// Key of a dynamic property on the action. Its presence decides, not its content: a name set to an
// empty text still replaces the caption.
const char* const kSpokenName = "zelmoraSpokenName";

// An item without a text still counts as shown when it is a separator or has a menu or an icon.
bool IsBlank(const QAction* action)
{
    return !action->isSeparator() && !action->menu() && action->text().isEmpty() && action->icon().isNull();
}

// An item of a menu bar or a menu, as the bus reads it: its name (the spoken
// name where it has one), its state and place, its drop-down menu as its one
// child, and its action (press, or show the menu).
class TAccessibleMenuItem : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TAccessibleMenuItem(QWidget* owner, QAction* action) : owner_(owner), action_(action) {}

    // Both pointers turn null when their object is deleted, while this interface may live on in
    // Qt's cache. The other methods mostly use them unchecked, so this has to be asked first.
    bool isValid() const override { return owner_ && action_; }
    QObject* object() const override { return action_; }
    QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner_); }
    int childCount() const override { return action_->menu() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override
    {
        return index == 0 && action_->menu() ? QAccessible::queryAccessibleInterface(action_->menu())
                                             : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child && action_->menu() && child->object() == action_->menu() ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        QAccessibleInterface* menu = child(0);
        return menu && menu->rect().contains(x, y) ? menu : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            // Read anew on each request, so a name set later takes effect without a new interface.
            // It is taken literally; only the caption has its "&" marks resolved.
            const QVariant spoken = action_->property(kSpokenName);
            return spoken.isValid() ? spoken.toString() : StripMnemonic(action_->text());
        }
        if (t == QAccessible::Accelerator) {
            // A real shortcut wins over the mnemonic, since it works without the menu being open.
            if (!action_->shortcut().isEmpty())
                return action_->shortcut().toString(QKeySequence::NativeText);
            return QKeySequence::mnemonic(action_->text()).toString(QKeySequence::NativeText);
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        QRect r;
        if (auto* bar = qobject_cast<QMenuBar*>(owner_))
            r = bar->actionGeometry(action_);
        else if (auto* menu = qobject_cast<QMenu*>(owner_))
            r = menu->actionGeometry(action_);
        // actionGeometry counts from the owner's corner, whereas accessibility rectangles are in
        // screen coordinates.
        return r.translated(owner_->mapToGlobal(QPoint(0, 0)));
    }
    QAccessible::Role role() const override
    {
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!owner_->isVisible() || !action_->isVisible())
            s.invisible = true;
        const auto* bar = qobject_cast<QMenuBar*>(owner_);
        const auto* menu = qobject_cast<QMenu*>(owner_);
        if ((bar && bar->activeAction() == action_) || (menu && menu->activeAction() == action_))
            s.focused = true;
        if (owner_->style()->styleHint(QStyle::SH_Menu_MouseTracking))
            s.hotTracked = true;
        if (action_->isSeparator() || !action_->isEnabled())
            s.disabled = true;
        s.checkable = action_->isCheckable();
        s.checked = action_->isChecked();
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        // The result travels as void*, so the cast to the second base class must happen here: that
        // base lies at another address than the object's start.
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        if (action_->isSeparator())
            return {};
        return {action_->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString& name) override
    {
        if (!action_->isEnabled())
            return;
        if (name == pressAction()) {
            action_->trigger();
        } else if (name == showMenuAction()) {
            // The action toggles: an open drop-down is closed. Otherwise the item is made the
            // active one of its bar or menu, and the owner opens the drop-down in its usual place.
            if (action_->menu() && action_->menu()->isVisible())
                action_->menu()->hide();
            else if (auto* bar = qobject_cast<QMenuBar*>(owner_))
                bar->setActiveAction(action_);
            else if (auto* menu = qobject_cast<QMenu*>(owner_))
                menu->setActiveAction(action_);
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<QWidget> owner_;
    QPointer<QAction> action_;
};

// The item of action in owner, made once and kept by the bus's cache.
QAccessibleInterface* ItemOf(QWidget* owner, QAction* action)
{
    // For an action not yet known this query also runs MenuFactory, which makes an item only when
    // a spoken name is set. Other actions fall through and get theirs below.
    if (QAccessibleInterface* known = QAccessible::queryAccessibleInterface(action))
        return known;
    auto* item = new TAccessibleMenuItem(owner, action);
    // Registering hands the item over to Qt's cache, which frees it. Without this, each call would
    // make another item that nobody owns.
    QAccessible::registerAccessibleInterface(item);
    return item;
}

// A TMenuBar: its children are the items that are not blank.
class TAccessibleMenuBar : public QAccessibleWidget {
public:
    explicit TAccessibleMenuBar(QMenuBar* bar) : QAccessibleWidget(bar, QAccessible::MenuBar) {}

    int childCount() const override { return static_cast<int>(Shown().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const std::vector<QAction*> shown = Shown();
        return index >= 0 && static_cast<std::size_t>(index) < shown.size()
                   ? ItemOf(Bar(), shown[static_cast<std::size_t>(index)])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const std::vector<QAction*> shown = Shown();
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (child && child->object() == shown[i])
                return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        // The point comes in screen coordinates, actionAt wants the bar's own. A blank item under
        // the point yields null, in agreement with the child list.
        QAction* action = Bar()->actionAt(Bar()->mapFromGlobal(QPoint(x, y)));
        return action && !IsBlank(action) ? ItemOf(Bar(), action) : nullptr;
    }

    int IndexOf(const QAction* action) const
    {
        const std::vector<QAction*> shown = Shown();
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] == action)
                return static_cast<int>(i);
        return -1;
    }

private:
    QMenuBar* Bar() const { return static_cast<QMenuBar*>(widget()); }
    // Built afresh on each call, so added, removed or changed actions need no bookkeeping. With
    // the actions A, blank, B it gives A and B: B is child 1, although it is action 2 of the bar.
    std::vector<QAction*> Shown() const
    {
        std::vector<QAction*> out;
        for (QAction* action : Bar()->actions())
            if (!IsBlank(action))
                out.push_back(action);
        return out;
    }
};

// Qt asks with the object's class name first and then with those of its base classes; null lets it
// go on looking. A plain QMenuBar therefore keeps Qt's own interface.
QAccessibleInterface* MenuFactory(const QString& className, QObject* object)
{
    if (className == QLatin1String("TMenuBar"))
        if (auto* bar = qobject_cast<TMenuBar*>(object))
            return new TAccessibleMenuBar(bar);
    // An action can sit in several widgets; the first menu or menu bar among them becomes the
    // owner. One that sits in neither gets no interface.
    if (className == QLatin1String("QAction"))
        if (auto* action = qobject_cast<QAction*>(object); action && action->property(kSpokenName).isValid())
            for (QObject* o : action->associatedObjects())
                if (qobject_cast<QMenu*>(o) || qobject_cast<QMenuBar*>(o))
                    return new TAccessibleMenuItem(static_cast<QWidget*>(o), action);
    return nullptr;
}

void InstallMenuFactory()
{
    // The initializer of a local static runs once per process, however many bars and names ask for
    // it.
    static const bool bInstalled = [] {
        QAccessible::installFactory(MenuFactory);
        return true;
    }();
    (void)bInstalled;
}

}  // namespace

TMenuBar::TMenuBar(QWidget* parent) : QMenuBar(parent) { InstallMenuFactory(); }

void TMenuBar::actionEvent(QActionEvent* e)
{
    // The base class has to go first: it makes its own hover connection while handling the event,
    // and a disconnect before that would find nothing to remove.
    QMenuBar::actionEvent(e);
    QAction* action = e->action();
    // The bar tells the bus of the item the walk lands on by its place among
    // all items; the bus counts only those it lists.
    if (e->type() == QEvent::ActionAdded) {
        disconnect(action, SIGNAL(hovered()), this, SLOT(_q_actionHovered()));
        connect(action, &QAction::hovered, this, [this, action] { Hovered(action); });
    } else if (e->type() == QEvent::ActionRemoved) {
        // Drops the lambda connected above; otherwise an action removed and added again would call
        // Hovered twice per hover.
        disconnect(action, &QAction::hovered, this, nullptr);
    }
}

void TMenuBar::Hovered(QAction* action)
{
    // Stands in for the signal the base class's slot would have sent. It comes before the
    // accessibility test because ordinary listeners need it without a screen reader too.
    emit hovered(action);
    if (!QAccessible::isActive())
        return;
    auto* bar = static_cast<TAccessibleMenuBar*>(QAccessible::queryAccessibleInterface(this));
    const int index = bar ? bar->IndexOf(action) : -1;
    // A blank item is in no child list, and a child index of -1 would make the event speak of the
    // bar itself.
    if (index < 0)
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(index);
    QAccessible::updateAccessibility(&focus);
}

void SetSpokenName(QAction* action, const QString& name)
{
    InstallMenuFactory();
    action->setProperty(kSpokenName, name);
}

// Drops each "&" that has a character after it and keeps that character unexamined: "&Datei" gives
// "Datei", and "A && B" gives "A & B". An "&" at the very end stays.
QString StripMnemonic(const QString& caption)
{
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        out += caption[i];
    }
    return out;
}
