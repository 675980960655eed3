#pragma once
// Message boxes as the store and the windows ask for them, without Qt.
//
// The program installs its dialog (the Qt message box of platform/) at
// start-up; tests install a scripted answerer. Texts are UTF-8; a carriage
// return ("\r") in a text is a line break.

#include <string_view>

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation };

// Button set, combined with |.
enum TMsgDlgBtn : unsigned { mbYes = 1u, mbNo = 2u, mbOK = 4u, mbCancel = 8u };
using TMsgDlgButtons = unsigned;

// The answer: the button pressed, or mrNone when the box was closed
// (Escape, the window's close box) without one.
enum class TModalResult { mrNone, mrOK, mrCancel, mrYes, mrNo };

class IMessageDialog {
public:
    virtual ~IMessageDialog() = default;
    virtual TModalResult Show(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
};

// Installs the dialog that MessageDlg uses; nullptr uninstalls it. The caller
// keeps ownership.
void SetMessageDialog(IMessageDialog* dialog);
IMessageDialog* GetMessageDialog();

// Shows one modal box. With no dialog installed the text goes to stderr and
// the answer is mrNone.
TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons);
