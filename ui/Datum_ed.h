#pragma once
// TDatumEdit: the date field of the edit window. A line edit that lets only
// backspace, "." and the digits through when they are typed; cursor and
// editing keys work as in any line edit. Text that arrives another way
// (pasting, setText) is not filtered: CheckDatum deals with it before a save.

#include <QLineEdit>

class TDatumEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDatumEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
};

// The date check of the field before a save. Accepted: the text is rewritten
// as "dd.mm.yyyy" (which clears the field's modified mark) and the result is
// true. Refused: one error box with the check's message, the focus on the
// field, the text as typed, false.
bool CheckDatum(TDatumEdit* de);
