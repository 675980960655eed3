#pragma once
// TForm: the base of every window (the class library's form), and what
// windows need around it: fonts, placed controls, labels, the program icon,
// window handles and SendMessage.
//
//   TfrmHelp::TfrmHelp() : TForm("frmHelp")
//   {
//       SetWindowFont("System", 13);  SetClientSize(561, 406);  setWindowTitle("Zelmora - Hilfe");
//       btEnde = Place(new QPushButton("&ENDE", Client()), "btEnde", 240, 360, 89, 33);
//       btEnde->setDefault(true);
//       ConnectEvent(btEnde, &QPushButton::clicked, this, &TfrmHelp::btEndeClick);
//       OnMessage(WM_USER, [this](TMessage& m) { WMUser(m); });
//   }
//
// Controls go on Client(), a widget of exactly the client size; with a menu
// (MenuBar()) it sits below the menu bar and the window grows by the bar's
// height. The form has a single fixed border, no maximize box and the
// program icon, and is centred on the screen each time it is shown (where
// the window system lets a program place its windows). show() shows it
// without blocking, exec() modally; Close() and the close box ask
// FormCloseQuery first, then hide the form (and end exec). Escape closes
// only a form that asks for it (SetEscapeCloses), as Close() does.
//
// A form is a QDialog, so the default button (setDefault(true)) takes Enter
// also from an edit field or a list. Enter on a focused button presses that
// button; a form without a default button ignores Enter. An editable
// QComboBox adds its text as an item on Enter unless its insertPolicy is
// NoInsert.
//
// The keyboard of every form's controls:
// - Alt with a character key never types it. The menu bar answers first:
//   Alt+E opens "&Einstellungen" even when a button "&ENDE" shares the E.
//   Then the controls' mnemonics (several controls with one letter: each
//   press moves the focus to the next of them). Where nothing answers, and
//   for a disabled control's letter, the desktop beeps (MessageBeep).
//   Ctrl+Alt is left alone: it is AltGr on many keyboards, which types.
// - Tab and Shift+Tab walk the focus chain (QWidget::setTabOrder) over the
//   enabled, visible controls. Radio buttons of one choice (auto-exclusive
//   siblings, or one QButtonGroup) are one tab stop: the checked button, or
//   the first when none is checked. The arrow keys move within the choice,
//   round at its ends, and check the button they land on.
// - An edit field (QLineEdit, editable QComboBox) selects its whole text
//   when it gets the focus, except from a mouse click, which places the
//   cursor, and except when its window comes back to the front with the
//   field that had the focus before.

#include "base/Messages.h"

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>

class QLabel;
class QLineEdit;
class QMenuBar;

// Window handles and messages as the windows send them to each other.
using HWND = unsigned int;  // 0: no window
using UINT = unsigned int;
using WPARAM = unsigned int;
using LPARAM = long;
using LRESULT = long;

struct TMessage {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;  // 0 unless the handler sets it
};
using TMessageHandler = std::function<void(TMessage&)>;

// Hands the message to the window's handler for that number and returns when
// the handler has returned, with its Result. 0 when the handle names no window
// (any more) or the window has no handler for the message. An exception that
// escapes the handler is shown by the general error display (Application.h)
// and the call returns 0, as at every handler's edge.
LRESULT SendMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

// The program's icon: a calendar page with a bell, 32 x 32, 16 colours.
QIcon ProgramIcon();
// The same as a picture, for programs without a window system (no QGuiApplication).
QImage ProgramIconImage();

// Sets the font substitutions once: "Arial" and "MS Sans Serif" to Liberation
// Sans, "System" to Liberation Sans as well (MakeFont makes it bold).
// InitApplication and every form call it; calls after the first do nothing.
void InstallFontSubstitutions();

// A font as the windows name it: a family, a character height in pixels (the
// em, without internal leading), and bold. "System" is always bold: it names
// the heavy face the windows' captions and buttons are laid out in.
QFont MakeFont(const QString& family, int pixelHeight, bool bold = false);

// Gives a control its name and its place (left, top, width, height on its
// parent) and returns it. A width or height of -1 keeps the control's own.
template <typename W>
W* Place(W* control, const char* name, int left, int top, int width = -1, int height = -1)
{
    control->setObjectName(QString::fromUtf8(name));
    control->move(left, top);
    const QSize hint = control->sizeHint();
    control->resize(width >= 0 ? width : hint.width(), height >= 0 ? height : hint.height());
    return control;
}

// A label on parent at left, top (its own size unless width and height are
// given). A caption with a "&" mnemonic needs the field it names as buddy:
// Alt+letter then moves the focus there. Without a buddy Qt would show the
// "&" itself, so it is dropped ("&&" shows one "&").
QLabel* NewLabel(QWidget* parent, const char* name, const QString& caption, int left, int top, int width = -1,
                 int height = -1, QWidget* buddy = nullptr);

// Draws the label's text in black while its window's palette is light, as the
// titles were always drawn, and in the palette's own text colour while it is
// dark (light text on a dark window), where black would hardly stand out.
// Follows a change of the palette while the program runs.
void KeepTextBlackOnLight(QLabel* label);

// Brings a window to the front, out of the minimised state. activationToken
// is what the desktop gave the program for it (a second start's, a click on
// a notification's), empty when nothing: a Wayland compositor lets a window
// come to the front only with such a token, which Qt's Wayland plugin reads
// from XDG_ACTIVATION_TOKEN as the window asks to be activated.
void BringWindowToFront(QWidget* window, const QString& activationToken);

// Sends the user back to a field a check found at fault: the focus on it and
// its whole text selected, so that what is typed next replaces it. Also when
// the field had the focus already, which gives it no new focus event.
void FocusFaultyField(QLineEdit* field);

class TForm : public QDialog {
    Q_OBJECT
public:
    // The form's objectName is name ("frmTermList"); forms are top-level and
    // hidden until shown.
    explicit TForm(const char* name);
    ~TForm() override;

    HWND Handle() const { return handle_; }

    // The client size: the area below the menu bar where Client() lies.
    void SetClientSize(int width, int height);
    QWidget* Client() const { return client_; }
    // The menu bar, made on first use. The frame is fitted to the bar again
    // whenever the form is shown, so menus may be filled at any time before.
    QMenuBar* MenuBar();

    // The window font (MakeFont), inherited by every control without its own.
    void SetWindowFont(const QString& family, int pixelHeight, bool bold = false);

    // Removes the maximize box; forms have none from the start, so this only
    // keeps a window's own steps as they are. Safe on a visible form.
    void RemoveMaximizeBox();

    // Runs handler for message number msg sent to Handle(); one per number.
    void OnMessage(UINT msg, TMessageHandler handler);

    // Closes the form as the close box does: asks FormCloseQuery, hides the
    // form and ends its modal showing (exec returns). False when refused.
    bool Close();

    // Shows the form without making it modal and brings it to the front. A
    // form shown while another one runs modally (exec) stays usable beside
    // it, so that a window opened from a modal one (the help, say) can be
    // read and worked in while the modal one waits.
    void ShowNonModal();

    // Escape closes the form as Close() does; without it Escape does nothing.
    void SetEscapeCloses(bool closes) { escapeCloses_ = closes; }

protected:
    // Called before every close; return false to keep the form open. Closing
    // the main form (ApplicationRun) ends the program.
    virtual bool FormCloseQuery() { return true; }
    // Called each time the form is shown, before it appears on the screen.
    // Both run at the handler's edge: an exception is shown, and a close
    // query that throws keeps the form open.
    virtual void FormShow() {}

    void setVisible(bool visible) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend LRESULT SendMessage(HWND, UINT, WPARAM, LPARAM);
    friend class TFormKeys;
    void UpdateFrame();

    HWND handle_;
    QWidget* client_;
    QMenuBar* menuBar_ = nullptr;
    QSize clientSize_;
    bool escapeCloses_ = false;
    std::map<UINT, TMessageHandler> handlers_;
    // The control that had the focus when the form last went to the back.
    QPointer<QWidget> focusAtDeactivation_;
};
