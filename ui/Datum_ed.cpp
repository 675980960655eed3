#include "ui/Datum_ed.h"

#include "base/MessageDlg.h"
#include "platform/Form.h"
#include "rules/Datum.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

namespace {

// Every character of a typed text passes the date filter.
bool AllAllowed(const QString& text)
{
    for (const char32_t c : text.toUcs4())
        if (!DatumCharAllowed(c))
            return false;
    return true;
}

// A key that would put printable characters into the field is typing, as
// the line edit itself tells it: control codes (Enter, Tab, Delete) and the
// Ctrl shortcuts are keys the field and the window act on.
bool IsTyped(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    for (const QChar c : e->text())
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            return true;
    return false;
}

}  // namespace

TDatumEdit::TDatumEdit(QWidget* parent) : QLineEdit(parent) {}

void TDatumEdit::keyPressEvent(QKeyEvent* e)
{
    if (IsTyped(e) && !AllAllowed(e->text())) {
        e->accept();  // swallowed, as if nothing had been typed
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TDatumEdit::inputMethodEvent(QInputMethodEvent* e)
{
    // Characters composed by an input method are typed characters too.
    if (!e->commitString().isEmpty() && !AllAllowed(e->commitString())) {
        QInputMethodEvent dropped(e->preeditString(), e->attributes());
        QLineEdit::inputMethodEvent(&dropped);
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

bool CheckDatum(TDatumEdit* de)
{
    const TDatumCheck check = CheckDatum(de->text().toStdString());
    if (!check.Ok()) {
        MessageDlg(check.sMessage, TMsgDlgType::mtError, mbOK);
        FocusFaultyField(de);
        return false;
    }
    // The rewrite is no edit of its own: a typed date still counts as typed,
    // so that a save that stops later leaves the change to be asked about.
    const bool bModified = de->isModified();
    de->setText(QString::fromStdString(check.sDatum));
    de->setModified(bModified);
    return true;
}
