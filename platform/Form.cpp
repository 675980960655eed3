#include "platform/Form.h"

#include "platform/Application.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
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

// "&Datum" -> "Datum", "A&&B" -> "A&B".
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

}  // namespace

QIcon ProgramIcon() { return QIcon(QPixmap(zelmora_xpm)); }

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
        menuBar_ = new QMenuBar(this);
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
    if (e->matches(QKeySequence::Cancel))
        return;
    if (IsEnter(e)) {
        if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled()) {
            b->click();
            return;
        }
    }
    QDialog::keyPressEvent(e);
}
