#pragma once
// TMessageDialog: the Qt message box behind MessageDlg (store/MessageDlg.h).
//
// InitApplication installs one; windows just call
//
//   if (MessageDlg("Diesen Eintrag wirklich löschen ?", TMsgDlgType::mtConfirmation, mbYes | mbNo)
//       == TModalResult::mrYes) ...
//
// A modal box titled "Warnung", "Fehler", "Information" or "Bestätigen" with
// the kind's icon and the buttons "&Ja", "&Nein", "&OK", "&Abbruch" (in this
// order, the first one the default). A "\r" in the text is a line break; the
// text is plain, never rich text. Escape or the window's close box answer
// mrNone. Tests use tests/support/ScriptedDialog.h instead.

#include "base/MessageDlg.h"

class QString;

class TMessageDialog : public IMessageDialog {
public:
    TModalResult Show(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons) override;
    // The same box under another title (the general error display's).
    TModalResult Show(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons, const QString& title);
};
