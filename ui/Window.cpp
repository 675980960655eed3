// The reminder's windows, loaded by the program only when a window
// is wanted, so that the options start without the Qt libraries.
#include "ui/Window.h"
#include "base/MessageDlg.h"
#include "base/Values.h"
#include "cli/Cli.h"
#include "cli/Sync.h"
#include "platform/Application.h"
#include "platform/Notify.h"
#include "platform/SingleInstance.h"
#include "store/Public.h"
#include "ui/CalendarSync.h"
#include "ui/Forms.h"
#include "ui/Main.h"

#include <QApplication>
#include <QDBusConnection>

#include <memory>
#include <string>

extern "C" int ZelmoraWindowMain(int argc, char** argv)
{
    const TWindowOptions opt = WindowOptions(argc, argv);

    // What the desktop gave this start to bring a window to the front; a
    // second start on the file hands it to the running copy.
    const QString activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    QApplication app(argc, argv);
    InitApplication(QStringLiteral("Zelmora"));

    // One reminder per data file: two on one file would hand out the same
    // entry numbers and slots and delete each other's appointments.
    TSingleInstance single;
    switch (single.Claim(kDataFileName, activationToken)) {
    case TSingleInstance::TStart::kFirst:
        break;
    case TSingleInstance::TStart::kHandedOver:
        return 0;
    case TSingleInstance::TStart::kRunning:
        MessageDlg("Zelmora läuft bereits.", TMsgDlgType::mtInformation, mbOK);
        return 0;
    }

    // The lists are built while the windows are made; the list window's
    // creation takes the store over. All windows are hidden at first.
    CreateForms(TPublic::OpenAhead());
    single.SetOnRaise([](const QString& token) { frmTermList->BringToFront(token); });

    // The calendar folder of the setting, and the runs of --sync handed over.
    auto calendarSync = std::make_unique<TCalendarSync>(*frmTermList);
    single.SetOnRequest(
        [sync = calendarSync.get()](const std::string& request, TSingleInstance::TReply reply) {
            std::string sDir;
            TSyncOptions opt;
            if (IsSyncRequest(request, sDir, opt))
                sync->HandOver(sDir, opt, std::move(reply));
            else
                reply("");
        });

    if (opt.bNotify)
        frmTermList->SetNotifier(new TDesktopNotifier(QDBusConnection::sessionBus(), &app));

    const int rc = ApplicationRun(*frmTermList);

    calendarSync.reset();
    FreeForms();
    return rc;
}
