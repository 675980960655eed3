// zelmora: the appointment reminder.
#include "ui/Main.h"
#include "cli/Cli.h"
#include "platform/Application.h"
#include "ui/About.h"
#include "ui/Help.h"
#include "ui/aender.h"

#include <QApplication>

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // Options run without a window: no QApplication, no display.
    if (HasCliArguments(argc, argv))
        return RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout, std::cerr);

    QApplication app(argc, argv);
    InitApplication(QStringLiteral("Zelmora"));

    // All hidden at first; the list window's creation opens the store.
    frmTermList = new TfrmTermList;
    frmAbout = new TfrmAbout;
    frmAbout->Init();
    frmHelp = new TfrmHelp;
    frmTermAend = new TfrmTermAend;

    const int rc = ApplicationRun(*frmTermList);

    // The last created goes first; the list window's end frees the store.
    delete frmTermAend;
    frmTermAend = nullptr;
    delete frmHelp;
    frmHelp = nullptr;
    delete frmAbout;
    frmAbout = nullptr;
    delete frmTermList;
    frmTermList = nullptr;
    return rc;
}
