/*
 * Builds the welcome window and leads from it to the directory window in two ways: the button's
 * click arrives through ConnectEvent, a click on Label3 through an event filter. Both handlers go
 * through frmFileCtrls, so that window has to exist before the user can click here; the
 * constructor itself does not touch it.
 */
#include "installer/Main.h"

#include "installer/Fileform.h"
#include "platform/Application.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

TfrmMain* frmMain = nullptr;

namespace {

QLabel* NewTitle(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                 int height, int pixels, bool bold = false)
{
    QLabel* label = NewLabel(parent, name, caption, left, top, width, height);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFont(MakeFont("Arial", pixels, bold));
    KeepTextBlackOnLight(label);
    return label;
}

}  // namespace

TfrmMain::TfrmMain() : TForm("frmMain")
{
    SetWindowFont("System", 13);
    SetClientSize(427, 283);
    QWidget* c = Client();
    Label1 = NewTitle(c, "Label1", QStringLiteral("Installation von "), 57, 32, 313, 22, 19);
    ZELMORA = NewTitle(c, "ZELMORA", QStringLiteral("Z E L M O R A"), 57, 80, 312, 32, 27, true);
    // A screen reader would spell the spaced caption letter by letter, and
    // some spell a word in capitals too: the program's name as a word.
    ZELMORA->setAccessibleName(QStringLiteral("Zelmora"));
    Label2 = NewTitle(c, "Label2", QStringLiteral("Die Erinnerungssoftware gegen "), 57, 128, 320, 22, 19);
    Label3 = NewTitle(c, "Label3", QStringLiteral("Terminvergesslichkeit."), 57, 168, 320, 22, 19);
    // A QLabel has no clicked signal, so the window watches the label's events and eventFilter
    // picks out the click.
    Label3->installEventFilter(this);
    Image1 = Place(new QLabel(c), "Image1", 376, 80, 33, 33);
    Image1->setPixmap(ProgramIcon().pixmap(32, 32));
    // The 64 x 64 picture, shown in its 33 x 33 place.
    Image2 = Place(new QLabel(c), "Image2", 16, 80, 33, 33);
    Image2->setPixmap(
        ProgramIcon().pixmap(64, 64).scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    Button1 = Place(new QPushButton(QStringLiteral("&Start"), c), "Button1", 169, 224, 89, 33);
    ConnectEvent(Button1, &QPushButton::clicked, this, &TfrmMain::Button1Click);

    RemoveMaximizeBox();
    setWindowTitle(QStringLiteral("QX Install 1.01"));
}

void TfrmMain::Button1Click()
{
    frmFileCtrls->ShowNonModal();
    hide();
}

void TfrmMain::Label3Click() { frmFileCtrls->ShowNonModal(); }

bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends the release to the label that took the press, even when the pointer has left it.
    // The position test drops such a release, so pressing and dragging away opens nothing.
    if (watched == Label3 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        Label3->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        RunGuarded([this] { Label3Click(); });
        return true;
    }
    // Whatever is not a finished left click must still reach the base class, or the label would
    // lose its other events.
    return TForm::eventFilter(watched, event);
}
