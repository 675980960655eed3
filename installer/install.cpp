// install: puts the reminder into a directory of the user's choice.
#include "installer/Forms.h"
#include "installer/Main.h"
#include "platform/Application.h"
#include "platform/Dde.h"
#include "platform/ProgmanStart.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    InitApplication();  // no title of its own: the program file's name
    // No Program Manager yet: its stand-in is started beside us or from PATH.
    SetDdeServerStarter(StartProgmanServer);

    // All three exist from the start; only the welcome window is shown.
    CreateInstallForms();

    const int rc = ApplicationRun(*frmMain);

    FreeInstallForms();
    return rc;
}
