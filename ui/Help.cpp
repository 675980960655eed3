#include "ui/Help.h"

#include "base/Messages.h"
#include "ui/HelpText.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

TfrmHelp* frmHelp = nullptr;

namespace {

QLabel* NewPicture(QWidget* parent, const char* name, int left, int top, int size)
{
    auto* picture = Place(new QLabel(parent), name, left, top, size, size);
    picture->setPixmap(ProgramIcon().pixmap(32, 32));
    return picture;
}

}  // namespace

TfrmHelp::TfrmHelp() : TForm("frmHelp")
{
    setWindowTitle(QStringLiteral("Zelmora - Hilfe"));
    SetWindowFont("System", 13);
    SetClientSize(561, 406);

    mHelp = Place(new QPlainTextEdit(Client()), "mHelp", 16, 16, 529, 329);
    mHelp->setReadOnly(true);
    mHelp->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    mHelp->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mHelp->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab stops every eight average characters, as a multi-line edit field has them.
    mHelp->setTabStopDistance(8 * QFontMetrics(mHelp->font()).averageCharWidth());
    mHelp->setPlainText(QStringLiteral("mHelp"));
    mHelp->setAccessibleName(QStringLiteral("Hilfetext"));

    btEnde = Place(new QPushButton(QStringLiteral("&ENDE"), Client()), "btEnde", 240, 360, 89, 33);
    btEnde->setDefault(true);
    // A window only to read: Escape closes it as ENDE does.
    SetEscapeCloses(true);
    ConnectEvent(btEnde, &QPushButton::clicked, this, &TfrmHelp::btEndeClick);

    Image1 = NewPicture(Client(), "Image1", 512, 360, 33);
    Image2 = NewPicture(Client(), "Image2", 16, 360, 33);

    OnMessage(WM_HELP_TOPIC, [this](TMessage& m) { WMUser(m); });
}

void TfrmHelp::WMUser(TMessage& msg)
{
    mHelp->hide();
    SavedCursor = ScreenCursor();
    RemoveMaximizeBox();
    mHelp->clear();
    const auto& lines = msg.WParam == kHelpMain ? HelpTextMain() : HelpTextEdit();
    // Line by line through a cursor: appendPlainText would swallow the
    // opening empty line into the one after it.
    QTextCursor cursor(mHelp->document());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(QString::fromStdString(lines[i]));
    }
    mHelp->moveCursor(QTextCursor::Start);
    mHelp->show();
    SetScreenCursor(TCursor::crArrow);
    mHelp->setFocus();
}

void TfrmHelp::btEndeClick()
{
    // The cursor comes back in closeEvent.
    Close();
}

void TfrmHelp::closeEvent(QCloseEvent* e)
{
    TForm::closeEvent(e);
    if (e->isAccepted())
        SetScreenCursor(SavedCursor);
}
