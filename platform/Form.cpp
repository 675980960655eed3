#include "platform/Form.h"

#include "platform/AccessibleMenus.h"
#include "platform/Application.h"
#include "platform/WinApi.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>

#include "platform/icons/zelmora.xpm"

namespace {

std::map<HWND, TForm*>& Windows()
{
    static std::map<HWND, TForm*> windows;
    return windows;
}

HWND gLastHandle = 0;

constexpr Qt::WindowFlags kFormFlags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                       Qt::WindowCloseButtonHint;

bool IsEnter(const QKeyEvent* e)
{
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter);
}

// Alt with a key that types a character; Ctrl+Alt is AltGr and types.
bool IsAltCharacter(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers();
    if (!(mods & Qt::AltModifier) || (mods & (Qt::ControlModifier | Qt::MetaModifier)))
        return false;
    if (e->key() >= Qt::Key_Space && e->key() <= Qt::Key_ydiaeresis)
        return true;
    for (const QChar c : e->text())
        if (c.isPrint())
            return true;
    return false;
}

// The key a caption's "&" mnemonic names (upper case), 0 for none.
int MnemonicKey(const QString& caption)
{
    const QKeySequence seq = QKeySequence::mnemonic(caption);
    return seq.isEmpty() ? 0 : seq[0].key();
}

int UpperKey(const QKeyEvent* e)
{
    const int key = e->key();
    if (key > Qt::Key_Space && key <= Qt::Key_ydiaeresis)
        return QChar(key).toUpper().unicode();
    return key;
}

bool Usable(const QWidget* w, const QWidget* form)
{
    return w->isEnabled() && w->isVisibleTo(form) && w->window() == form;
}

// The radio buttons of w's choice in focus-chain order; empty when w is none.
QList<QRadioButton*> Choice(QWidget* w)
{
    auto* rb = qobject_cast<QRadioButton*>(w);
    if (!rb || !rb->parentWidget())
        return {};
    QList<QRadioButton*> members;
    if (const QButtonGroup* g = rb->group()) {
        if (!g->exclusive())
            return {};
        for (QAbstractButton* b : g->buttons())
            if (auto* r = qobject_cast<QRadioButton*>(b))
                members << r;
    } else {
        if (!rb->autoExclusive())
            return {};
        for (QRadioButton* r : rb->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
            if (r->autoExclusive() && !r->group())
                members << r;
    }
    // In the order of the window's focus chain.
    QList<QRadioButton*> ordered;
    QWidget* const top = rb->window();
    QWidget* x = top;
    do {
        if (auto* r = qobject_cast<QRadioButton*>(x); r && members.contains(r))
            ordered << r;
        x = x->nextInFocusChain();
    } while (x != top && ordered.size() < members.size());
    return ordered;
}

// The one button of a choice that Tab stops at.
QRadioButton* ChoiceStop(const QList<QRadioButton*>& choice, const QWidget* form)
{
    QRadioButton* first = nullptr;
    for (QRadioButton* r : choice) {
        if (!Usable(r, form))
            continue;
        if (r->isChecked())
            return r;
        if (!first)
            first = r;
    }
    return first;
}

}  // namespace

// The keyboard rules of every form (see Form.h), as one filter on the
// application: the keys go to the focused control, not to its form.
class TFormKeys : public QObject {
public:
    using QObject::QObject;

    static void Install()
    {
        static QPointer<TFormKeys> keys;
        if (!keys && qApp) {
            keys = new TFormKeys(qApp);
            qApp->installEventFilter(keys);
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::FocusIn &&
            type != QEvent::FocusOut)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        TForm* form = w ? qobject_cast<TForm*>(w->window()) : nullptr;
        if (!form)
            return false;
        switch (type) {
        case QEvent::ShortcutOverride:
            return ShortcutOverride(form, static_cast<QKeyEvent*>(event));
        case QEvent::KeyPress:
            return KeyPress(form, w, static_cast<QKeyEvent*>(event));
        case QEvent::FocusIn:
            FocusIn(form, w, static_cast<QFocusEvent*>(event));
            return false;
        default:
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason)
                form->focusAtDeactivation_ = w;
            return false;
        }
    }

private:
    static QAction* MenuFor(TForm* form, const QKeyEvent* e)
    {
        if (!form->menuBar_ || !form->menuBar_->isVisibleTo(form))
            return nullptr;
        const int key = UpperKey(e);
        for (QAction* a : form->menuBar_->actions())
            if (a->isVisible() && a->isEnabled() && MnemonicKey(a->text()) == key)
                return a;
        return nullptr;
    }

    // An Alt letter of the menu bar is taken from the controls' mnemonics:
    // accepting the override hands it to the control as a key press.
    static bool ShortcutOverride(TForm* form, QKeyEvent* e)
    {
        if (!IsAltCharacter(e) || !MenuFor(form, e))
            return false;
        e->accept();
        return true;
    }

    // An Alt character no mnemonic took: a menu's, or nothing and a beep.
    static bool KeyPress(TForm* form, QWidget* w, QKeyEvent* e)
    {
        if (IsAltCharacter(e)) {
            if (QAction* menu = MenuFor(form, e))
                form->menuBar_->setActiveAction(menu);
            else
                MessageBeep(0);
            return true;
        }
        if (e->modifiers() & ~Qt::KeypadModifier)
            return false;
        const int key = e->key();
        const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
        if (!back && key != Qt::Key_Down && key != Qt::Key_Right)
            return false;
        QList<QRadioButton*> choice = Choice(w);
        choice.removeIf([form](QRadioButton* r) { return !Usable(r, form); });
        const qsizetype at = choice.indexOf(qobject_cast<QRadioButton*>(w));
        if (at < 0)
            return false;
        QRadioButton* to = choice[(at + (back ? choice.size() - 1 : 1)) % choice.size()];
        to->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        if (!to->isChecked())
            to->click();
        return true;
    }

    static void FocusIn(TForm* form, QWidget* w, const QFocusEvent* e)
    {
        QLineEdit* edit = qobject_cast<QLineEdit*>(w);
        if (auto* combo = qobject_cast<QComboBox*>(w))
            edit = combo->lineEdit();
        if (!edit)
            return;
        switch (e->reason()) {
        case Qt::MouseFocusReason:
        case Qt::PopupFocusReason:
            return;
        case Qt::ActiveWindowFocusReason:
            // Back to the front with the same field: it keeps its cursor.
            if (form->focusAtDeactivation_ == w)
                return;
            break;
        default:
            break;
        }
        edit->selectAll();
    }
};

QIcon ProgramIcon() { return QIcon(QPixmap(zelmora_xpm)); }

QImage ProgramIconImage() { return QImage(zelmora_xpm); }

void InstallFontSubstitutions()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString sans = QStringLiteral("Liberation Sans");
    QFont::insertSubstitution(QStringLiteral("Arial"), sans);
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitution(QStringLiteral("System"), sans);
}

QFont MakeFont(const QString& family, int pixelHeight, bool bold)
{
    InstallFontSubstitutions();
    QFont f(family);
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(pixelHeight);
    f.setBold(bold || family.compare(QLatin1String("System"), Qt::CaseInsensitive) == 0);
    return f;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                 int height, QWidget* buddy)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    if (buddy) {
        label->setText(caption);
        label->setBuddy(buddy);
    } else {
        label->setText(StripMnemonic(caption));
    }
    return Place(label, name, left, top, width, height);
}

namespace {

// Sets its label's text colour from the palette around the label, each time
// that palette changes.
class TBlackOnLight : public QObject {
public:
    explicit TBlackOnLight(QLabel* label) : QObject(label), label_(label)
    {
        label->installEventFilter(this);
        Apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == label_ &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            Apply();
        return false;
    }

private:
    void Apply()
    {
        const QWidget* around = label_->parentWidget();
        const QPalette outer = around ? around->palette() : QGuiApplication::palette();
        const bool bDark =
            outer.color(QPalette::Window).lightness() < outer.color(QPalette::WindowText).lightness();
        const bool bOwn = label_->palette().isBrushSet(QPalette::Active, QPalette::WindowText);
        // Only a change sets the palette, which comes back here as PaletteChange.
        if (bDark && bOwn) {
            label_->setPalette(QPalette());
        } else if (!bDark && (!bOwn || label_->palette().color(QPalette::WindowText) != Qt::black)) {
            QPalette pal = label_->palette();
            pal.setColor(QPalette::WindowText, Qt::black);
            label_->setPalette(pal);
        }
    }

    QLabel* label_;
};

}  // namespace

void KeepTextBlackOnLight(QLabel* label) { new TBlackOnLight(label); }

void BringWindowToFront(QWidget* window, const QString& activationToken)
{
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    if (!activationToken.isEmpty() && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    window->activateWindow();
}

void FocusFaultyField(QLineEdit* field)
{
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const auto w = Windows().find(hWnd);
    if (w == Windows().end())
        return 0;
    const auto h = w->second->handlers_.find(msg);
    if (h == w->second->handlers_.end())
        return 0;
    // A copy: the handler may replace itself or close and destroy its window.
    const TMessageHandler handler = h->second;
    TMessage m{msg, wParam, lParam, 0};
    bool done = false;
    RunGuarded([&] {
        handler(m);
        done = true;
    });
    return done ? m.Result : 0;
}

TForm::TForm(const char* name)
    : QDialog(nullptr, kFormFlags), handle_(++gLastHandle), client_(new QWidget(this))
{
    InstallFontSubstitutions();
    setObjectName(QString::fromUtf8(name));
    client_->setObjectName(QStringLiteral("Client"));
    setWindowIcon(ProgramIcon());
    setSizeGripEnabled(false);
    Windows()[handle_] = this;
    TFormKeys::Install();
}

TForm::~TForm() { Windows().erase(handle_); }

void TForm::SetClientSize(int width, int height)
{
    clientSize_ = QSize(width, height);
    UpdateFrame();
}

QMenuBar* TForm::MenuBar()
{
    if (!menuBar_) {
        menuBar_ = new TMenuBar(this);
        menuBar_->setObjectName(QStringLiteral("MenuBar"));
        // A global menu of the desktop would leave the window without its menu line.
        menuBar_->setNativeMenuBar(false);
        UpdateFrame();
    }
    return menuBar_;
}

void TForm::SetWindowFont(const QString& family, int pixelHeight, bool bold)
{
    setFont(MakeFont(family, pixelHeight, bold));
    UpdateFrame();
}

void TForm::RemoveMaximizeBox()
{
    const Qt::WindowFlags flags = windowFlags() & ~Qt::WindowMaximizeButtonHint;
    if (flags == windowFlags())
        return;
    // setWindowFlags would hide a visible window.
    overrideWindowFlags(flags);
    if (QWindow* w = windowHandle())
        w->setFlags(flags);
}

void TForm::OnMessage(UINT msg, TMessageHandler handler) { handlers_[msg] = std::move(handler); }

bool TForm::Close() { return close(); }

void TForm::UpdateFrame()
{
    if (!clientSize_.isValid())
        return;
    const int width = clientSize_.width();
    int top = 0;
    if (menuBar_) {
        top = menuBar_->heightForWidth(width);
        if (top <= 0)
            top = menuBar_->sizeHint().height();
        menuBar_->setGeometry(0, 0, width, top);
    }
    client_->setGeometry(0, top, width, clientSize_.height());
    setFixedSize(width, top + clientSize_.height());
}

void TForm::ShowNonModal()
{
    // Qt blocks every window but the modal one and its transient children.
    QWidget* modal = QApplication::activeModalWidget();
    winId();  // makes the native window whose transient parent is set
    windowHandle()->setTransientParent(modal && modal != this ? modal->windowHandle() : nullptr);
    show();
    raise();
    activateWindow();
}

void TForm::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        // Only the buttons a window makes default take Enter; QDialog would
        // otherwise pick one itself and let every focused button become default.
        for (QPushButton* b : findChildren<QPushButton*>())
            b->setAutoDefault(false);
        UpdateFrame();
        if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            const QRect area = s->availableGeometry();
            move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
        }
    }
    QDialog::setVisible(visible);
}

void TForm::showEvent(QShowEvent* e)
{
    // A screen reader reads a button by its caption without the "&"; the
    // blanks some captions carry in front are only for the looks.
    for (QAbstractButton* b : findChildren<QAbstractButton*>()) {
        const QString spoken = StripMnemonic(b->text());
        if (b->accessibleName().isEmpty() && spoken.trimmed() != spoken)
            b->setAccessibleName(spoken.trimmed());
    }
    // Drop-down menus are windows of their own and do not inherit the font.
    for (QMenu* menu : findChildren<QMenu*>())
        menu->setFont(font());
    QDialog::showEvent(e);
    if (!e->spontaneous())
        RunGuarded([this] { FormShow(); });
}

void TForm::closeEvent(QCloseEvent* e)
{
    bool canClose = false;
    RunGuarded([&] { canClose = FormCloseQuery(); });
    if (!canClose) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
    if (e->isAccepted() && MainForm() == this)
        Terminate();
}

void TForm::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Cancel)) {
        if (escapeCloses_)
            Close();
        return;
    }
    if (IsEnter(e)) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled()) {
            b->click();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}

bool TForm::focusNextPrevChild(bool next)
{
    QWidget* const from = focusWidget() ? focusWidget() : this;
    const QList<QRadioButton*> fromChoice = Choice(from);
    QWidget* w = from;
    // The chain is a ring; once round it, there is no other stop.
    for (w = next ? w->nextInFocusChain() : w->previousInFocusChain(); w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w == this || w->focusProxy() || !Usable(w, this))
            continue;
        if (const QList<QRadioButton*> choice = Choice(w); !choice.isEmpty()) {
            // Qt takes Tab from the buttons beside the focused one, and from
            // every such button below the same parent, also in other frames:
            // a choice's stop is found here instead.
            if (w->focusPolicy() == Qt::NoFocus || choice == fromChoice || ChoiceStop(choice, this) != w)
                continue;
        } else if (!(w->focusPolicy() & Qt::TabFocus)) {
            continue;
        }
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return true;
}
