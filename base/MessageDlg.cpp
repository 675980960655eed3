/*
 * Hands message boxes to the installed dialog, or to stderr without one.
 */
#include "base/MessageDlg.h"

#include <cstdio>

namespace {
IMessageDialog* gDialog = nullptr;
}

void SetMessageDialog(IMessageDialog* dialog) { gDialog = dialog; }

IMessageDialog* GetMessageDialog() { return gDialog; }

TModalResult MessageDlg(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    if (gDialog)
        return gDialog->Show(text, type, buttons);
    // The precision bounds the output: a string_view need not end in a NUL.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    return TModalResult::mrNone;
}
