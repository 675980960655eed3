#include "progman/Menus.h"

#include "platform/Form.h"
#include "platform/SysUtils.h"
#include "platform/WinApi.h"
#include "progman/DesktopEntry.h"

#include <QBuffer>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

constexpr const char* kPrefix = "zelmora-progman";
constexpr const char* kReminderIcon = "zelmora";

QString Env(const char* name, const QString& otherwise)
{
    const QByteArray v = qgetenv(name);
    return v.isEmpty() ? otherwise : QString::fromLocal8Bit(v);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

QString Escaped(const std::string& s) { return Q(DesktopEscape(s)); }

QString Category(const std::string& group)
{
    return QStringLiteral("X-Zelmora-Progman-") + Q(DesktopFileName(group));
}

QString DirectoryId(const std::string& group)
{
    return QStringLiteral("%1-%2.directory").arg(kPrefix, Q(DesktopFileName(group)));
}

QString DirectoryEntry(const std::string& group)
{
    return QStringLiteral("[Desktop Entry]\nType=Directory\nName=%1\nIcon=folder\n").arg(Escaped(group));
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

void Complain(const QString& text) { std::fprintf(stderr, "progman: %s\n", text.toLocal8Bit().constData()); }

QDomElement TextElement(QDomDocument& doc, const QString& tag, const QString& text)
{
    QDomElement e = doc.createElement(tag);
    e.appendChild(doc.createTextNode(text));
    return e;
}

// The merged menu with a <Menu> for every group in groups, each replacing the
// submenu of the same directory entry and leaving every other part as it was.
// nullopt when the existing file is no menu file.
std::optional<QByteArray> MergedMenu(const QString& path, const std::vector<std::string>& groups)
{
    QDomDocument doc;
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly) || !doc.setContent(&f) || doc.documentElement().tagName() != "Menu")
            return std::nullopt;
    } else {
        doc.setContent(QByteArray("<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
                                  "<Menu><Name>Applications</Name></Menu>\n"));
    }
    QDomElement root = doc.documentElement();
    for (const std::string& group : groups) {
        QDomElement menu = doc.createElement("Menu");
        menu.appendChild(
            TextElement(doc, "Name", QStringLiteral("%1-%2").arg(kPrefix, Q(DesktopFileName(group)))));
        menu.appendChild(TextElement(doc, "Directory", DirectoryId(group)));
        QDomElement include = doc.createElement("Include");
        include.appendChild(TextElement(doc, "Category", Category(group)));
        menu.appendChild(include);

        QDomElement old;
        for (QDomElement m = root.firstChildElement("Menu"); !m.isNull(); m = m.nextSiblingElement("Menu"))
            if (m.firstChildElement("Directory").text().trimmed() == DirectoryId(group))
                old = m;
        if (old.isNull())
            root.appendChild(menu);
        else
            root.replaceChild(menu, old);
    }
    return doc.toByteArray(2);
}

// An item without a title is named after its program's file.
std::string ItemTitle(const TProgmanCommand& addItem)
{
    if (!addItem.Field(kItemTitle).empty())
        return addItem.Field(kItemTitle);
    const auto pieces = SplitCommandLine(addItem.Field(kItemCmdLine));
    return pieces.empty() ? std::string() : QFileInfo(Q(pieces[0])).fileName().toStdString();
}

// The icon of an item its installer gave none: Program Manager shows the
// icon of the program file. This server carries the reminder's icon (it is
// the reminder's own Program Manager); the read-me's editor has the desktop's
// text editor icon. Empty for any other program.
std::string ProgramIconName(const TProgmanCommand& addItem)
{
    if (!addItem.Field(kItemIconPath).empty())
        return {};
    const auto pieces = SplitCommandLine(addItem.Field(kItemCmdLine));
    if (pieces.empty())
        return {};
    if (SameTextAscii(pieces[0], "NOTEPAD.EXE"))
        return "accessories-text-editor";
    const QString file = QFileInfo(Q(pieces[0])).fileName();
    if (file.compare(QLatin1String("zelmora.exe"), Qt::CaseInsensitive) == 0 ||
        file.compare(QLatin1String("zelmora"), Qt::CaseInsensitive) == 0)
        return kReminderIcon;
    return {};
}

QByteArray ReminderIconPng()
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ProgramIconImage().save(&buffer, "PNG");
    return png;
}

}  // namespace

TMenuHomes TMenuHomes::FromEnvironment()
{
    const QString home = QDir::homePath();
    return {Env("XDG_DATA_HOME", home + "/.local/share"), Env("XDG_CONFIG_HOME", home + "/.config")};
}

TProgmanMenus::TProgmanMenus(TMenuHomes homes) : homes_(std::move(homes)) {}

QString TProgmanMenus::DirectoryFile(const std::string& group) const
{
    return homes_.data + "/desktop-directories/" + DirectoryId(group);
}

QString TProgmanMenus::ItemFile(const std::string& group, const std::string& title) const
{
    return QStringLiteral("%1/applications/%2/%3-%4.desktop")
        .arg(homes_.data, kPrefix, Q(DesktopFileName(group)), Q(DesktopFileName(title)));
}

QString TProgmanMenus::ReminderIconFile() const
{
    return homes_.data + QStringLiteral("/icons/hicolor/32x32/apps/%1.png").arg(kReminderIcon);
}

QString TProgmanMenus::MenuFile() const
{
    return homes_.config + QStringLiteral("/menus/applications-merged/%1.menu").arg(kPrefix);
}

bool TProgmanMenus::GroupExists(const std::string& group) const
{
    return QFileInfo::exists(DirectoryFile(group));
}

QString TProgmanMenus::ItemEntry(const std::string& group, const TProgmanCommand& addItem) const
{
    const std::string& workDir = addItem.Field(kItemWorkDir);
    std::vector<std::string> argv;
    TPathStatus status = TPathStatus::NotFound;
    if (const auto start = ResolveCommandLine(addItem.Field(kItemCmdLine), workDir, &status)) {
        argv.push_back(start->program);
        argv.insert(argv.end(), start->args.begin(), start->args.end());
    } else if (status == TPathStatus::NotFound) {
        // Not there yet: the entry names it as given, so it runs once it is.
        argv = SplitCommandLine(addItem.Field(kItemCmdLine));
        if (argv.empty())
            return {};
        if (!workDir.empty() && argv[0].find('/') != std::string::npos && argv[0].front() != '/')
            argv[0] = workDir + "/" + argv[0];
    } else {
        return {};
    }
    // A relative program would be whichever the launcher finds from its own
    // folder; the desktop's editor is a command of its PATH.
    if (argv[0].front() != '/' && argv[0] != "xdg-open")
        return {};
    const std::string title = ItemTitle(addItem);
    QString entry = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n")
                        .arg(Escaped(title), Escaped(DesktopExecLine(argv)));
    if (!workDir.empty())
        entry += QStringLiteral("Path=%1\n").arg(Escaped(workDir));
    // An icon is a name of the icon theme or a file by its full path; what
    // an installer gives is a file, so only one that is there counts.
    const QFileInfo icon(Q(addItem.Field(kItemIconPath)));
    if (icon.isAbsolute() && icon.isFile())
        entry += QStringLiteral("Icon=%1\n").arg(Escaped(addItem.Field(kItemIconPath)));
    else if (const std::string name = ProgramIconName(addItem); !name.empty())
        entry += QStringLiteral("Icon=%1\n").arg(Q(name));
    entry += QStringLiteral("Categories=%1;\n").arg(Category(group));
    return entry;
}

bool TProgmanMenus::Execute(const std::vector<TProgmanCommand>& commands)
{
    // First the whole plan, so that a refused transaction writes nothing.
    std::optional<std::string> current = current_;
    std::vector<std::string> created;
    std::map<QString, QByteArray> files;  // path -> bytes, the later write of a path wins
    const auto exists = [&](const std::string& g) {
        return GroupExists(g) || std::find(created.begin(), created.end(), g) != created.end();
    };
    for (const TProgmanCommand& cmd : commands) {
        switch (cmd.verb) {
        case TProgmanVerb::CreateGroup:
            created.push_back(cmd.Field(0));
            files[DirectoryFile(cmd.Field(0))] = DirectoryEntry(cmd.Field(0)).toUtf8();
            current = cmd.Field(0);
            break;
        case TProgmanVerb::ShowGroup:
            if (!exists(cmd.Field(0))) {
                Complain(QStringLiteral("ShowGroup: keine Gruppe %1").arg(Q(cmd.Field(0))));
                return false;
            }
            current = cmd.Field(0);
            break;
        case TProgmanVerb::AddItem: {
            if (!current || !exists(*current)) {
                Complain(QStringLiteral("AddItem: keine Gruppe gewählt"));
                return false;
            }
            if (SplitCommandLine(cmd.Field(kItemCmdLine)).empty()) {
                Complain(QStringLiteral("AddItem: keine Befehlszeile"));
                return false;
            }
            const QString entry = ItemEntry(*current, cmd);
            if (entry.isEmpty()) {
                Complain(QStringLiteral("AddItem: %1 ist kein eindeutiges Programm mit vollem Pfad")
                             .arg(Q(cmd.Field(kItemCmdLine))));
                return false;
            }
            files[ItemFile(*current, ItemTitle(cmd))] = entry.toUtf8();
            if (ProgramIconName(cmd) == kReminderIcon)
                files[ReminderIconFile()] = ReminderIconPng();
            break;
        }
        }
    }
    if (!created.empty()) {
        const auto menu = MergedMenu(MenuFile(), created);
        if (!menu) {
            Complain(QStringLiteral("%1 ist keine Menü-Datei; sie bleibt, wie sie ist").arg(MenuFile()));
            return false;
        }
        files[MenuFile()] = *menu;  // written last: a group shows once its entries are in place
    }
    bool ok = true;
    for (const auto& [path, bytes] : files)
        if (path != MenuFile() && !WriteFile(path, bytes)) {
            Complain(QStringLiteral("Kann nicht nach %1 schreiben").arg(path));
            ok = false;
        }
    if (ok && files.count(MenuFile()) && !WriteFile(MenuFile(), files[MenuFile()])) {
        Complain(QStringLiteral("Kann nicht nach %1 schreiben").arg(MenuFile()));
        ok = false;
    }
    if (ok)
        current_ = current;
    return ok;
}
