/*
 * Starts the programs of the run list and keeps the files that bring a server back at the next
 * login: its copy in the data home and the user's autostart entry. EntryProgram reads which
 * program an entry names; SystemServer, SessionServer and EnsureAutostartEntry decide from that
 * and from file comparisons which server is to run and whether the entry stays. Nothing is
 * remembered between calls: each reads the environment and the disk again.
 */
#include "progman/Session.h"

#include "base/Medium.h"
#include "base/WinIni.h"
#include "platform/ProgmanStart.h"
#include "platform/WinApi.h"
#include "progman/DesktopEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

void Complain(const QString& text) { std::fprintf(stderr, "progman: %s\n", text.toLocal8Bit().constData()); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString Home(const char* name, const QString& below)
{
    // A variable set to nothing counts as unset; below is added only to the home folder, not to
    // the variable's value.
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? QDir::homePath() + below : QString::fromLocal8Bit(v);
}

// The program of an Exec line as this server writes it: its first word,
// quoted or not, with the string value's escapes undone.
QString FirstExecWord(const QString& value)
{
    // Two layers are undone in turn, the string escapes first and the Exec quoting after. Inside
    // quotes, four backslashes in the file become two in this loop and one in the loop below.
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const QChar c = value[++i];
            text += c == 's'   ? QChar(' ')
                    : c == 'n' ? QChar('\n')
                    : c == 't' ? QChar('\t')
                    : c == 'r' ? QChar('\r')
                               : c;
        } else {
            text += value[i];
        }
    }
    QString word;
    if (!text.startsWith('"'))
        return text.section(' ', 0, 0).replace(QStringLiteral("%%"), QStringLiteral("%"));
    // Skipping the escaping backslash also steps over an escaped quote, so only a bare quote ends
    // the word.
    for (qsizetype i = 1; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        else if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%')
            ++i;
        word += text[i];
    }
    return word;
}

// The program named by an existing autostart entry; empty when none.
QString EntryProgram(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Exec="))
            return FirstExecWord(QString::fromUtf8(line.mid(5)));
    return {};
}

bool SameFile(const QString& a, const QString& b)
{
    // Compares the files themselves, not the paths, so a symbolic link equals its target. An
    // error, such as a missing file, counts as different.
    std::error_code ec;
    return std::filesystem::equivalent(QFile::encodeName(a).toStdString(), QFile::encodeName(b).toStdString(),
                                       ec) &&
           !ec;
}

// Two programs of the same bytes are the same server, wherever they lie.
bool SameContent(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(1 << 16), y = fb.read(1 << 16);
        // An empty read before the end is a read error and counts as different; it also keeps the
        // loop from running on without progress.
        if (x != y || x.isEmpty())
            return false;
    }
    return true;
}

}  // namespace

int StartRunList(std::string_view run)
{
    if (run == kIniRunDefault)
        return 0;
    int started = 0;
    for (const std::string& entry : SplitCommandLine(run)) {
        TPathStatus status = TPathStatus::NotFound;
        const auto found = ResolveCommandLine(entry, {}, &status);
        if (!found) {
            Complain(Q(entry) +
                     (status == TPathStatus::Ambiguous
                          ? QStringLiteral(": mehrdeutig, mehrere Dateien passen ohne Rücksicht auf "
                                           "Groß- und Kleinschreibung; nicht gestartet")
                      : status == TPathStatus::Unsafe
                          ? QStringLiteral(": liegt in einem Verzeichnis, in das andere Benutzer "
                                           "schreiben dürfen; nicht gestartet")
                          : QStringLiteral(": nicht gefunden")));
            continue;
        }
        const QFileInfo program(Q(found->program));
        QString dir = program.absolutePath();
        // access() asks the kernel, so a folder on a read-only mount counts as not writable
        // whatever its mode bits say.
        if (::access(QFile::encodeName(dir).constData(), W_OK) != 0)
            dir = QDir::homePath();
        QStringList args;
        for (const auto& a : found->args)
            args << Q(a);
        if (QProcess::startDetached(program.absoluteFilePath(), args, dir))
            ++started;
        else
            Complain(QStringLiteral("%1: kann nicht gestartet werden").arg(Q(entry)));
    }
    return started;
}

QString AutostartFile()
{
    return Home("XDG_CONFIG_HOME", "/.config") + "/autostart/" + kProgmanProgram + ".desktop";
}

QString ServerCopyDir() { return Home("XDG_DATA_HOME", "/.local/share") + "/zelmora"; }

bool RunsFromMedium(const QString& program)
{
    const QDir dir = QFileInfo(program).absoluteDir();
    const QStringList names = dir.entryList(QDir::Files);
    // The executable bit is asked of the installer alone; the other files need only be there.
    const auto has = [&](const char* wanted, bool program) {
        return std::any_of(names.begin(), names.end(), [&](const QString& n) {
            return n.compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0 &&
                   (!program || QFileInfo(dir.filePath(n)).isExecutable());
        });
    };
    return has(kInstallerProgram, true) && has(kMediumReadMe, false) && has(kMediumDataFile, false) &&
           has(kMediumReminder, false);
}

QString CopyServer(const QString& program)
{
    const QString copy = ServerCopyDir() + "/" + kProgmanProgram;
    QFile in(program);
    QSaveFile out(copy);
    // The order matters: the folder must exist before QSaveFile opens its temporary file in it,
    // and the mode (0755) is set before commit() renames that file into place, so the copy never
    // stands under its name without being executable. A short write or any other failure skips the
    // commit and leaves an older copy as it was.
    const bool ok =
        QDir().mkpath(ServerCopyDir()) && in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly) &&
        out.write(in.readAll()) == in.size() &&
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                           QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                           QFileDevice::ExeOther) &&
        out.commit();
    if (!ok) {
        Complain(QStringLiteral("kann mich nicht nach %1 kopieren").arg(copy));
        return {};
    }
    return copy;
}

QString SystemServer()
{
    QString dirs = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_DIRS"));
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    const QString name = QStringLiteral("/autostart/%1.desktop").arg(kProgmanProgram);
    for (const QString& dir : dirs.split(':', Qt::SkipEmptyParts)) {
        if (!QFileInfo::exists(dir + name))
            continue;
        // The first entry found decides, even when its program is unusable. With /a:/b and an
        // entry in both, a missing program in /a's entry gives an empty result and /b is not
        // looked at.
        const QString program = EntryProgram(dir + name);
        const QFileInfo info(program);
        return info.isAbsolute() && info.isFile() && info.isExecutable() ? program : QString();
    }
    return {};
}

QString SessionServer(const QString& program)
{
    const QString system = SystemServer();
    // main compares the result with its own path as text and runs it when they differ. Returning
    // program itself when both paths lead to one file keeps a server from starting itself again
    // and again.
    if (system.isEmpty() || !SameFile(program, ServerCopyDir() + "/" + kProgmanProgram) ||
        SameFile(system, program))
        return program;
    return system;
}

bool EnsureAutostartEntry(const QString& program)
{
    const QString file = AutostartFile();
    const QString named = EntryProgram(file);
    const bool namedThere = !named.isEmpty() && QFileInfo(named).isExecutable();
    const QString copy = ServerCopyDir() + "/" + kProgmanProgram;
    const bool namesCopy = namedThere && SameFile(named, copy);

    if (!SystemServer().isEmpty()) {
        // The system's entry starts its server, which an upgrade replaces in
        // place; a user's entry of the same name would keep it from running.
        if (!QFileInfo::exists(file) || (namedThere && !namesCopy))
            return true;
        // Left here are entries that name the medium's copy, no program, or one that is not an
        // executable file.
        if (!QFile::remove(file)) {
            Complain(QStringLiteral("Kann %1 nicht entfernen").arg(file));
            return false;
        }
        return true;
    }
    // An entry naming the copy is rewritten only if program is another file with other bytes. When
    // program is the copy itself, SameFile settles it and the contents are not read; an identical
    // build elsewhere also leaves the entry alone.
    if (namedThere && !(namesCopy && !SameFile(named, program) && !SameContent(named, program)))
        return true;
    // Quoted for Exec first, then escaped as a string value; FirstExecWord undoes these in the
    // reverse order when the entry is read back.
    const std::string exec =
        DesktopExecLine({QFileInfo(program).absoluteFilePath().toStdString(), kProgmanSessionOption});
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=Zelmora Sitzungsstart\n"
                                         "Comment=Startet die Programme der run-Liste von WIN.INI und "
                                         "nimmt Programmgruppen für das Menü an\n"
                                         "Exec=%1\n"
                                         "NoDisplay=true\n")
                              .arg(Q(DesktopEscape(exec)));
    QSaveFile out(file);
    if (!QDir().mkpath(QFileInfo(file).path()) || !out.open(QIODevice::WriteOnly) ||
        out.write(entry.toUtf8()) < 0 || !out.commit()) {
        Complain(QStringLiteral("Kann nicht nach %1 schreiben").arg(file));
        return false;
    }
    return true;
}
