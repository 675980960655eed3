#pragma once
// Program Manager groups and items as freedesktop menu entries.
//
//   TProgmanMenus menus(TMenuHomes::FromEnvironment());
//   menus.Execute(*ParseProgmanCommands("[CreateGroup(Zelmora)]"));
//
// A group is a submenu of the applications menu: a .directory file
//   <data>/desktop-directories/zelmora-progman-<G>.directory
// and its <Menu> in the one merged menu file
//   <config>/menus/applications-merged/zelmora-progman.menu
// that takes in every entry of the category X-Zelmora-Progman-<G>. An item is
//   <data>/applications/zelmora-progman/<G>-<T>.desktop
// of that category. <G> and <T> are the group's name and the item's title
// through DesktopFileName, so a group or an item of the same name replaces the
// old one's files and nothing else in the user's menus is touched.

#include "progman/Commands.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

// The XDG data and config homes: $XDG_DATA_HOME else ~/.local/share,
// $XDG_CONFIG_HOME else ~/.config.
struct TMenuHomes {
    QString data;
    QString config;
    static TMenuHomes FromEnvironment();
};

class TProgmanMenus {
public:
    explicit TProgmanMenus(TMenuHomes homes);

    // Carries out one transaction's commands, all or none: a ShowGroup of a
    // group that does not exist, an AddItem before any group was created or
    // shown, or a merged menu file that cannot be read as a menu refuses the
    // whole transaction before anything is written (the reason goes to
    // standard error). CreateGroup and ShowGroup make their group the one
    // that AddItem adds to, also for later transactions, as the group window
    // last activated. CreateGroup of a group that exists rewrites its
    // directory entry and keeps its items. False when refused or a write failed.
    bool Execute(const std::vector<TProgmanCommand>& commands);

    // The files of a group and of an item.
    QString DirectoryFile(const std::string& group) const;
    QString ItemFile(const std::string& group, const std::string& title) const;
    QString MenuFile() const;
    // The reminder's icon in the icon theme, written with an item of it.
    QString ReminderIconFile() const;

    // The text of an item's .desktop file for an AddItem in group: Name the
    // title (the program's file name when it has none), Exec the program
    // resolved as WinExec resolves it (from the working directory) with its
    // arguments, each quoted by the Exec rules; a program not found is named
    // as given. Path the working directory, Icon the icon path when it names
    // a file by its full path; without an icon path, the program's icon where
    // this server has it (the reminder's, and the desktop's text editor for
    // NOTEPAD.EXE). Empty when the command line names no program,
    // names one ambiguous or unsafe to resolve, or one without a full path
    // (a bare name not found along PATH, a relative path without a working
    // directory that makes it full): such an AddItem refuses its transaction.
    QString ItemEntry(const std::string& group, const TProgmanCommand& addItem) const;

private:
    bool GroupExists(const std::string& group) const;

    TMenuHomes homes_;
    std::optional<std::string> current_;  // the group AddItem adds to
};
