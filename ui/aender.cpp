#include "ui/aender.h"

TfrmTermAend* frmTermAend = nullptr;

TfrmTermAend::TfrmTermAend() : TForm("frmTermAend")
{
    setWindowTitle(QString::fromUtf8("Termine ändern"));
    SetWindowFont("System", 13);
    SetClientSize(609, 369);
}
