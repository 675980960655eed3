#include "platform/Application.h"

#include "platform/Form.h"
#include "platform/MessageDialog.h"
#include "platform/SysUtils.h"

#include <QApplication>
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
    return QApplication::exec();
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
