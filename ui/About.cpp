/*
 * Builds a window with the program's title and version above a raised panel, where the closing
 * button sits between two program icons. The constructor does the layout and wiring; Init has to
 * follow, as it supplies the version text.
 */
#include "ui/About.h"

#include "base/Values.h"
#include "platform/Application.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

TfrmAbout* frmAbout = nullptr;

namespace {

// The label becomes a Qt child of parent, which deletes it, and left and top count from parent's
// corner.
QLabel* NewPicture(QWidget* parent, const char* name, int left, int top)
{
    auto* picture = Place(new QLabel(parent), name, left, top, 32, 32);
    picture->setPixmap(ProgramIcon().pixmap(32, 32));
    return picture;
}

}  // namespace

TfrmAbout::TfrmAbout() : TForm("frmAbout")
{
    setWindowTitle(QString::fromUtf8("über Zelmora"));
    SetWindowFont("System", 13);
    SetClientSize(454, 278);

    lblTitel = NewLabel(Client(), "lblTitel",
                        QStringLiteral("\"Zelmora\" - Programm zum Erinnern an Termine "), 24, 24, 401, 16);
    lblTitel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblVersion = NewLabel(Client(), "lblVersion", QStringLiteral("lblVersion"), 48, 168, 145, 16);

    Panel1 = Place(new QFrame(Client()), "Panel1", 0, 216, 454, 60);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    btEnde = Place(new QPushButton(QStringLiteral("&ENDE"), Panel1), "btEnde", 184, 16, 89, 33);
    btEnde->setDefault(true);
    // A window only to read: Escape closes it as ENDE does.
    SetEscapeCloses(true);
    ConnectEvent(btEnde, &QPushButton::clicked, this, &TfrmAbout::btEndeClick);
    Image1 = NewPicture(Panel1, "Image1", 16, 16);
    // At 32 pixels wide this icon ends at 440 of the panel's 454, nearly mirroring the left margin
    // of 16.
    Image2 = NewPicture(Panel1, "Image2", 408, 16);
}

void TfrmAbout::Init()
{
    RemoveMaximizeBox();
    lblVersion->setText(QString::fromUtf8(kVersionText));
}

void TfrmAbout::btEndeClick() { Close(); }
