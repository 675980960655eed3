#pragma once
// The application: title, start-up, the message loop and its end, the general
// error display and the application-wide mouse cursor.
//
//   int main(int argc, char** argv)
//   {
//       QApplication app(argc, argv);
//       InitApplication("Zelmora");     // the installer passes nothing: its title is "Install"
//       TfrmTermList frmTermList; ...   // all windows created hidden
//       return ApplicationRun(frmTermList);
//   }
//
// Event handlers are connected with ConnectEvent, never with a bare connect:
//
//   ConnectEvent(butSave, &QPushButton::clicked, this, &TfrmTermAend::butSaveClick);
//   ConnectEvent(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
//
// An exception that escapes the handler is caught there and shown as an error
// box (the application title over the exception's text, one OK button); the
// message loop goes on. So no handler needs a try/catch of its own.

#include <QObject>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

class QString;
class QWidget;

// Call once, right after the QApplication: sets the title (an empty one
// stands for the program file's name, first letter in capitals, so that no
// caption or box title is blank), the font substitutions, the program icon, and
// installs the Qt message box as the one MessageDlg shows. Closing windows
// never ends the program by itself; only the main form or Terminate do.
void InitApplication(const QString& title);
void InitApplication();

QString AppTitle();
void SetAppTitle(const QString& title);

// Shows mainForm and runs the message loop until the program is told to
// quit; closing mainForm (in any way that its close query allows) does that.
// Then gives up the text selection the program holds (not what was copied),
// so the end does not wait on a clipboard manager for it.
int ApplicationRun(QWidget& mainForm);
QWidget* MainForm();

// Tells the program to quit: every message loop, modal ones included, ends
// once the current handler has returned. Tests install their own handler
// (the previous one is returned), because a real quit outside a running
// loop would make every later modal box return at once.
void Terminate();
using TTerminateHandler = std::function<void()>;
TTerminateHandler SetTerminateHandler(TTerminateHandler handler);

// The general error display: an error box with the application title over
// e.what() and an OK button. Through MessageDlg, so a scripted dialog sees it
// as text, mtError, mbOK.
void ShowException(const std::exception& e);

// Runs f with the handler's edge around it.
template <typename F> void RunGuarded(F&& f)
{
    try {
        std::forward<F>(f)();
    } catch (const std::exception& e) {
        ShowException(e);
    }
}

// Connects sender's signal to handler with the handler's edge around it.
// handler is a member function of receiver (or a lambda, receiver then only
// ends the connection with its life); it may take the signal's arguments or
// none.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection ConnectEvent(Sender* sender, Signal signal, Receiver* receiver, Handler handler)
{
    return QObject::connect(sender, signal, receiver, [receiver, handler](auto&&... args) mutable -> void {
        RunGuarded([&] {
            if constexpr (std::is_member_function_pointer_v<Handler>) {
                if constexpr (std::is_invocable_v<Handler, Receiver*, decltype(args)...>)
                    (receiver->*handler)(std::forward<decltype(args)>(args)...);
                else
                    (receiver->*handler)();
            } else {
                (void)receiver;
                if constexpr (std::is_invocable_v<Handler&, decltype(args)...>)
                    handler(std::forward<decltype(args)>(args)...);
                else
                    handler();
            }
        });
    });
}

// The application-wide mouse cursor: one value, set and read, not a stack.
// crDefault leaves every widget its own cursor; the others hold over all
// windows of the program.
enum class TCursor { crDefault, crHourGlass, crArrow };
void SetScreenCursor(TCursor cursor);
TCursor ScreenCursor();
