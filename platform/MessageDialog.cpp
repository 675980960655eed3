/*
 * Shows one modal box per call and turns the button pressed into a TModalResult. The short Show
 * picks the title for the kind and forwards to the long one, which cleans up the line breaks, adds
 * the wanted buttons from a fixed table and, once exec() returns, looks the clicked button up
 * among those it added. Ending the box without a button yields mrNone.
 */
#include "platform/MessageDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace {

// Escape and the close box end the box without a button; QMessageBox would
// press a lone button or refuse to close.
class TMsgBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Caught before the base class sees it; all other keys go on to QMessageBox.
        if (e->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(e);
    }
    // Skips QMessageBox's own handler on purpose: QDialog's rejects the dialog, which ends exec().
    void closeEvent(QCloseEvent* e) override { QDialog::closeEvent(e); }
};

QString Title(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QStringLiteral("Warnung");
    case TMsgDlgType::mtError:
        return QStringLiteral("Fehler");
    case TMsgDlgType::mtInformation:
        return QStringLiteral("Information");
    case TMsgDlgType::mtConfirmation:
        return QStringLiteral("Bestätigen");
    }
    // A kind without a case above gets an empty title.
    return {};
}

QMessageBox::Icon Icon(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return QMessageBox::Warning;
    case TMsgDlgType::mtError:
        return QMessageBox::Critical;
    case TMsgDlgType::mtInformation:
        return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

TModalResult TMessageDialog::Show(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons)
{
    return Show(text, type, buttons, Title(type));
}

TModalResult TMessageDialog::Show(std::string_view text, TMsgDlgType type, TMsgDlgButtons buttons,
                                  const QString& title)
{
    QString body = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // Pairs go first: "a\r\nb" becomes "a\nb", while replacing the single "\r" first would leave
    // two breaks.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));

    TMsgBox box(QApplication::activeWindow());
    box.setWindowTitle(title);
    box.setIcon(Icon(type));
    box.setTextFormat(Qt::PlainText);
    box.setText(body);

    struct TButton {
        TMsgDlgBtn btn;
        const char* caption;
        TModalResult result;
    };
    static constexpr TButton kButtons[] = {
        {mbYes, "&Ja", TModalResult::mrYes},
        {mbNo, "&Nein", TModalResult::mrNo},
        {mbOK, "&OK", TModalResult::mrOK},
        {mbCancel, "&Abbruch", TModalResult::mrCancel},
    };
    std::vector<std::pair<QAbstractButton*, TModalResult>> shown;
    for (const auto& b : kButtons) {
        // buttons is a set of bits, so mbYes | mbNo passes the first two rows only.
        if (!(buttons & b.btn))
            continue;
        // One role for all keeps the buttons in this order whatever the desktop's layout.
        QPushButton* pb = box.addButton(QString::fromUtf8(b.caption), QMessageBox::ActionRole);
        // Skips the "&" of the caption: "&Ja" is named "Ja".
        pb->setObjectName(QString::fromUtf8(b.caption + 1));
        if (shown.empty())
            box.setDefaultButton(pb);
        // The box owns the buttons, so these pointers hold until it goes at the end of Show.
        shown.emplace_back(pb, b.result);
    }

    box.exec();
    for (const auto& [button, result] : shown)
        if (box.clickedButton() == button)
            return result;
    return TModalResult::mrNone;
}
