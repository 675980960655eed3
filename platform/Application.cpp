#include "platform/Application.h"

#include "platform/Form.h"
#include "platform/MessageDialog.h"
#include "platform/SysUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFileInfo>
#include <QPointer>

namespace {

QString gTitle;
QPointer<QWidget> gMainForm;

void QuitLoops() { QCoreApplication::exit(0); }

TTerminateHandler& TerminateHandler()
{
    static TTerminateHandler handler = QuitLoops;
    return handler;
}

// Text selected in a field is the X selection (PRIMARY) while the program
// runs, and it goes with the program whatever happens: a clipboard manager
// keeps only what was copied. Still owned at the end, it makes the end ask the
// manager to save the clipboard and wait for its answer, up to seconds when
// the manager is slow or never answers. So it is given up first; a text the
// user copied stays ours, for the manager to keep after the program.
void GiveUpSelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only our own: clearing a selection another program owns would take it away.
    if (clipboard->ownsSelection())
        clipboard->clear(QClipboard::Selection);
}

// An untitled program is named after its file, so no caption is empty: "INSTALL.EXE" -> "Install".
QString TitleFromExeName()
{
    QString name = QFileInfo(QString::fromStdString(ExeName())).completeBaseName().toLower();
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

}  // namespace

void InitApplication() { InitApplication(QString()); }

void InitApplication(const QString& title)
{
    static TMessageDialog dialog;
    SetAppTitle(title);
    InstallFontSubstitutions();
    QApplication::setWindowIcon(ProgramIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    SetMessageDialog(&dialog);
}

QString AppTitle() { return gTitle.isEmpty() ? TitleFromExeName() : gTitle; }

void SetAppTitle(const QString& title) { gTitle = title; }

int ApplicationRun(QWidget& mainForm)
{
    gMainForm = &mainForm;
    mainForm.show();
    const int rc = QApplication::exec();
    GiveUpSelection();
    return rc;
}

QWidget* MainForm() { return gMainForm; }

void Terminate()
{
    // A copy: the handler may install another one.
    const TTerminateHandler handler = TerminateHandler();
    handler();
}

TTerminateHandler SetTerminateHandler(TTerminateHandler handler)
{
    TTerminateHandler previous = std::move(TerminateHandler());
    TerminateHandler() = handler ? std::move(handler) : TTerminateHandler(QuitLoops);
    return previous;
}

void ShowException(const std::exception& e)
{
    const std::string_view text = e.what();
    if (auto* dialog = dynamic_cast<TMessageDialog*>(GetMessageDialog()))
        dialog->Show(text, TMsgDlgType::mtError, mbOK, AppTitle());
    else
        MessageDlg(text, TMsgDlgType::mtError, mbOK);
}

void SetScreenCursor(TCursor cursor)
{
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    switch (cursor) {
    case TCursor::crDefault:
        break;
    case TCursor::crHourGlass:
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        break;
    case TCursor::crArrow:
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        break;
    }
}

TCursor ScreenCursor()
{
    const QCursor* c = QGuiApplication::overrideCursor();
    if (!c)
        return TCursor::crDefault;
    return c->shape() == Qt::WaitCursor ? TCursor::crHourGlass : TCursor::crArrow;
}
