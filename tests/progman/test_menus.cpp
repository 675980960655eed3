// Groups and items as menu entries: the values read back as a desktop reads
// them, the files of a group and its items, and the transactions refused
// with nothing written.
#include "progman/DesktopEntry.h"
#include "progman/Menus.h"

#include "support/DesktopEntryReader.h"
#include "support/TempDir.h"

#include <QDomDocument>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Texts that would change a Desktop Entry line or an Exec command if they
// were written as they are.
struct HostileCase {
    // Becomes the last part of the test's name through the generator below, so it must be unique
    // and hold only letters, digits or underscores.
    const char* name;
    // The raw text before any escaping, and also exactly what must come back after reading.
    std::string text;
};

// The Backslashes case holds a backslash pair before an n: a reader or writer that undoes escapes
// in the wrong order would turn it into a line feed. The umlauts are given as UTF-8 bytes, so they
// do not depend on the source file's encoding.
const auto kHostile = ::testing::Values(
    HostileCase{"Plain", "Zelmora"}, HostileCase{"Blanks", "a b  c"}, HostileCase{"LeadingBlank", " a"},
    HostileCase{"Semicolon", "a;rm -rf x"}, HostileCase{"DollarCommand", "$(touch /tmp/x)"},
    HostileCase{"Backquotes", "`id`"}, HostileCase{"FieldCode", "%f %U %%"},
    HostileCase{"DoubleQuote", "a\"b\""}, HostileCase{"Backslashes", "a\\b\\\\n\\"},
    HostileCase{"LineFeedNewKey", "a\nExec=/bin/evil"}, HostileCase{"CarriageReturnTab", "a\rb\tc"},
    HostileCase{"EqualsSign", "Name=x"}, HostileCase{"ShellRest", "~a|b&c>d<e*?#'f'"},
    HostileCase{"Empty", ""}, HostileCase{"Umlauts", "Zubeh\xC3\xB6r \xC3\x84rger"});

// Holds no state; it hands each case to both tests below, once as a plain value and once as part
// of a command.
class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, StringValueReadsBackExactly)
{
    // The text stands between the group header and a second key, so a value that spills out of its
    // line shows up as a damaged Type or an extra key.
    const auto keys =
        ReadDesktopEntry("[Desktop Entry]\nName=" + DesktopEscape(GetParam().text) + "\nType=X\n");
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->at("Name"), GetParam().text);
    EXPECT_EQ(keys->at("Type"), "X");
    // With an unescaped line feed, LineFeedNewKey would add an Exec key and make this 3.
    EXPECT_EQ(keys->size(), 2u);
}

TEST_P(Hostile, ExecWordsReadBackExactly)
{
    // The text appears inside the program path and again as a whole argument. The closing -x
    // guards the word borders: in the Empty case a dropped empty word would move -x from third to
    // second place.
    const std::vector<std::string> argv{"/opt/" + GetParam().text + "/prog", GetParam().text, "-x"};
    // Two layers, in this order: DesktopExecLine quotes the words for the command, then
    // DesktopEscape protects the result as a string value. Reading undoes them in reverse, first
    // ReadDesktopEntry, then ExecWords.
    const auto keys =
        ReadDesktopEntry("[Desktop Entry]\nExec=" + DesktopEscape(DesktopExecLine(argv)) + "\n");
    ASSERT_TRUE(keys);
    EXPECT_EQ(ExecWords(keys->at("Exec")), argv);
}

INSTANTIATE_TEST_SUITE_P(DesktopEntry, Hostile, kHostile,
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DesktopFileName, LettersAndDigitsOnlyAndDistinct)
{
    EXPECT_EQ(DesktopFileName("Zelmora2"), "Zelmora2");
    // Every byte here other than a letter or digit becomes an underscore and two upper-case hex
    // digits: the blank (0x20) gives _20, the slash _2F, and the two UTF-8 bytes of the umlaut
    // _C3_B6.
    EXPECT_EQ(DesktopFileName("a b/-_\xC3\xB6"), "a_20b_2F_2D_5F_C3_B6");
    // Distinct because the underscore is itself escaped, as _5F; left alone, both names would be
    // a_20b.
    EXPECT_NE(DesktopFileName("a b"), DesktopFileName("a_20b"));
    EXPECT_NE(DesktopFileName("Liesmich"), DesktopFileName("liesmich"));

    // The two differ only in their 200th character, so simply cutting them to 64 would give both
    // the same file name and one item would overwrite the other.
    const std::string longA(200, 'x'), longB = std::string(199, 'x') + "y";
    EXPECT_LE(DesktopFileName(longA).size(), 64u);
    EXPECT_NE(DesktopFileName(longA), DesktopFileName(longB));
    // Escaped in full, 300 slashes would take 900 characters; the shortened form must still keep
    // to characters that are harmless in a file name.
    EXPECT_EQ(DesktopFileName(std::string(300, '/')).find_first_not_of("0123456789ABCDEFabcdefx_"),
              std::string::npos);
}

// A target folder as the installer leaves it, with temporary XDG homes.
class Menus : public ::testing::Test {
protected:
    // Leaves "home" uncreated, so a test can take its absence as proof that nothing was written.
    void SetUp() override
    {
        // Upper case on disk, while the tests name zelmora.exe: the lookup has to find the file
        // regardless of case.
        dir.Write("Ziel/ZELMORA.EXE", "#!/bin/sh\n");
        ::chmod((dir / "Ziel/ZELMORA.EXE").c_str(), 0755);
        dir.Write("Ziel/LIESMICH.TXT", "Liesmich\n");
    }
    // Ends in a slash, so file names can be appended directly; the Path key is expected to keep
    // that slash.
    std::string Target() const { return (dir / "Ziel").string() + "/"; }
    // False for text that does not parse as well as for commands that are refused; a test cannot
    // tell the two apart here.
    bool Run(const std::string& text)
    {
        const auto cmds = ParseProgmanCommands(text);
        return cmds && menus.Execute(*cmds);
    }
    // A file that cannot be read fails the test but still yields an empty map, so a following at()
    // throws, which gtest reports as a further failure.
    std::map<std::string, std::string> Entry(const QString& file) const
    {
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
        const auto keys = ReadDesktopEntry(f.readAll().toStdString());
        EXPECT_TRUE(keys);
        return keys.value_or(std::map<std::string, std::string>{});
    }
    // Call it only once something has been written: the iterator throws when "home" does not
    // exist. Sorting is needed because directory order is unspecified.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir / "home"))
            if (e.is_regular_file())
                files.push_back(fs::relative(e.path(), dir / "home").string());
        std::sort(files.begin(), files.end());
        return files;
    }
    // The <Menu> children of the merged menu's root, as their <Directory>.
    std::vector<QString> MenuDirectories() const
    {
        QFile f(menus.MenuFile());
        QDomDocument doc;
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && doc.setContent(&f));
        std::vector<QString> dirs;
        // Visits direct children only, in document order; a submenu without a Directory element
        // would appear as an empty string.
        for (QDomElement m = doc.documentElement().firstChildElement("Menu"); !m.isNull();
             m = m.nextSiblingElement("Menu"))
            dirs.push_back(m.firstChildElement("Directory").text());
        return dirs;
    }

    // Must stay declared before menus, whose initializer builds its paths from it.
    TempDir dir;
    // One object serves all Run calls of a test, so the current group carries over from one
    // transaction to the next.
    TProgmanMenus menus{{QString::fromStdString((dir / "home/data").string()),
                         QString::fromStdString((dir / "home/config").string())}};
};

TEST_F(Menus, TheInstallersCommandsMakeAGroupWithTwoItems)
{
    const std::string t = Target();
    ASSERT_TRUE(Run("[CreateGroup(Zelmora)]"));
    // The fields are command line, title, icon, icon index, two position values and working
    // folder. The spelling Additem is accepted like AddItem.
    ASSERT_TRUE(Run("[ShowGroup(Zelmora,1)][Additem(" + t + "zelmora.exe,Zelmora,,,-1,-1," + t + ",)]"));
    ASSERT_TRUE(Run("[ShowGroup(Zelmora,1)][Additem(NOTEPAD.EXE " + t + "LIESMICH.TXT,Liesmich,,,-1,-1," + t +
                    ",)]"));

    EXPECT_EQ(Files(), (std::vector<std::string>{
                           "config/menus/applications-merged/zelmora-progman.menu",
                           "data/applications/zelmora-progman/Zelmora-Liesmich.desktop",
                           "data/applications/zelmora-progman/Zelmora-Zelmora.desktop",
                           "data/desktop-directories/zelmora-progman-Zelmora.directory",
                           "data/icons/hicolor/32x32/apps/zelmora.png",
                       }));
    const auto program = Entry(menus.ItemFile("Zelmora", "Zelmora"));
    EXPECT_EQ(program.at("Name"), "Zelmora");
    // The program's icon, as Program Manager takes it from the program when none is given.
    EXPECT_EQ(program.at("Icon"), "zelmora");
    EXPECT_EQ(QImage(menus.ReminderIconFile(), "PNG").size(), QSize(32, 32));
    EXPECT_EQ(Entry(menus.ItemFile("Zelmora", "Liesmich")).at("Icon"), "accessories-text-editor");
    EXPECT_EQ(ExecWords(program.at("Exec")), std::vector<std::string>{t + "ZELMORA.EXE"});
    EXPECT_EQ(program.at("Path"), t);
    const auto readMe = Entry(menus.ItemFile("Zelmora", "Liesmich"));
    // NOTEPAD.EXE is not looked up as a program: the text file is handed to xdg-open instead.
    EXPECT_EQ(ExecWords(readMe.at("Exec")), (std::vector<std::string>{"xdg-open", t + "LIESMICH.TXT"}));
    EXPECT_EQ(readMe.at("Categories"), program.at("Categories"));
    EXPECT_EQ(Entry(menus.DirectoryFile("Zelmora")).at("Name"), "Zelmora");
    EXPECT_EQ(MenuDirectories(), std::vector<QString>{"zelmora-progman-Zelmora.directory"});
}

// A folder and a title made of everything that could change what runs (a
// program path holds no blank and no double quote: the command line is split
// at blanks, and a field in quotes ends at the next one).
TEST_F(Menus, HostileFolderAndTitleCannotChangeWhatRuns)
{
    // The backslash and n are two characters here, not a line feed; the real line feeds are in the
    // title.
    const std::string odd = "a;b$(touch_x)`id`%f%%'q'\\n=~#&|<>*?";
    dir.Write(odd + "/PROG", "");
    ::chmod((dir / odd / "PROG").c_str(), 0755);
    const std::string folder = (dir / odd).string();
    const std::string title = "T\nExec=/bin/evil\nName=x %f";
    // The quotes keep the parentheses in the folder name from ending the command. Five commas
    // after the title put the folder in the seventh field.
    ASSERT_TRUE(Run("[CreateGroup(G)][AddItem(\"" + folder + "/prog arg;$HOME\",\"" + title + "\",,,,,\"" +
                    folder + "\")]"));

    const auto keys = Entry(menus.ItemFile("G", title));
    // Only the blank splits the command, and $HOME stays literal text.
    EXPECT_EQ(ExecWords(keys.at("Exec")), (std::vector<std::string>{folder + "/PROG", "arg;$HOME"}));
    EXPECT_EQ(keys.at("Name"), title);
    EXPECT_EQ(keys.at("Path"), folder);
}

TEST_F(Menus, ItemOfTheSameTitleReplacesTheOld)
{
    ASSERT_TRUE(Run("[CreateGroup(Zelmora)][AddItem(/bin/true,Eintrag)]"));
    // Names no group: the items go to the one created by the previous transaction.
    ASSERT_TRUE(Run("[AddItem(/bin/false,Eintrag)][AddItem(/bin/echo,Anderer)]"));
    EXPECT_EQ(ExecWords(Entry(menus.ItemFile("Zelmora", "Eintrag")).at("Exec")),
              std::vector<std::string>{"/bin/false"});
    EXPECT_EQ(Files(), (std::vector<std::string>{
                           "config/menus/applications-merged/zelmora-progman.menu",
                           "data/applications/zelmora-progman/Zelmora-Anderer.desktop",
                           "data/applications/zelmora-progman/Zelmora-Eintrag.desktop",
                           "data/desktop-directories/zelmora-progman-Zelmora.directory",
                       }));
}

TEST_F(Menus, GroupCreatedAgainKeepsItsItemsAndOneSubmenu)
{
    ASSERT_TRUE(Run("[CreateGroup(Zelmora)][AddItem(/bin/true,Eintrag)]"));
    ASSERT_TRUE(Run("[CreateGroup(Zelmora)][CreateGroup(Andere)]"));
    EXPECT_TRUE(QFile::exists(menus.ItemFile("Zelmora", "Eintrag")));
    // File order, not alphabetical, which would put Andere first.
    EXPECT_EQ(MenuDirectories(), (std::vector<QString>{"zelmora-progman-Zelmora.directory",
                                                       "zelmora-progman-Andere.directory"}));
}

TEST_F(Menus, ItemWithoutTitleIsNamedAfterItsProgram)
{
    ASSERT_TRUE(Run("[CreateGroup(G)][AddItem(" + Target() + "zelmora.exe)]"));
    // The title keeps the spelling of the command, not that of the file on disk, and drops the
    // folder.
    EXPECT_EQ(Entry(menus.ItemFile("G", "zelmora.exe")).at("Name"), "zelmora.exe");
}

TEST_F(Menus, IconOnlyWhenItsFileIsThere)
{
    // Not a real image; A's icon is accepted on the file's existence alone.
    dir.Write("Ziel/zelmora.png", "png");
    const std::string icon = Target() + "zelmora.png";
    ASSERT_TRUE(Run("[CreateGroup(G)][AddItem(/bin/true,A,\"" + icon +
                    "\")][AddItem(/bin/true,B,zelmora.png)]" + "[AddItem(/bin/true,C,/nirgends/z.ico,0)]"));
    EXPECT_EQ(Entry(menus.ItemFile("G", "A")).at("Icon"), icon);
    // An unusable icon leaves the key out and does not refuse the item.
    EXPECT_EQ(Entry(menus.ItemFile("G", "B")).count("Icon"), 0u);
    EXPECT_EQ(Entry(menus.ItemFile("G", "C")).count("Icon"), 0u);
}

TEST_F(Menus, ProgramNotThereIsNamedAsGiven)
{
    // A missing program is accepted as long as its full path is known: Q's relative path is joined
    // to its working folder, giving /opt/z/sub/prog.
    ASSERT_TRUE(Run("[CreateGroup(G)][AddItem(/nirgends/PROG.EXE -x,P)][AddItem(sub/prog,Q,,,,,/opt/z)]"));
    EXPECT_EQ(ExecWords(Entry(menus.ItemFile("G", "P")).at("Exec")),
              (std::vector<std::string>{"/nirgends/PROG.EXE", "-x"}));
    EXPECT_EQ(ExecWords(Entry(menus.ItemFile("G", "Q")).at("Exec")),
              std::vector<std::string>{"/opt/z/sub/prog"});
}

TEST_F(Menus, RefusedTransactionsWriteNothing)
{
    // The first and third texts begin with a valid CreateGroup, so they show that no command takes
    // effect before the whole transaction is accepted. The second needs a fixture in which no
    // group exists yet.
    for (const char* text : {"[CreateGroup(B)][ShowGroup(Keine,1)]", "[AddItem(/bin/true,Ohne Gruppe)]",
                             "[CreateGroup(B)][AddItem(\"  \",Leer)]"}) {
        EXPECT_FALSE(Run(text)) << text;
        EXPECT_FALSE(fs::exists(dir / "home")) << text;
    }
    // A refused transaction does not change the group that AddItem adds to either.
    ASSERT_TRUE(Run("[CreateGroup(A)]"));
    // B would have become the current group; the item added next must still land in A.
    EXPECT_FALSE(Run("[CreateGroup(B)][ShowGroup(Keine)]"));
    ASSERT_TRUE(Run("[AddItem(/bin/true,X)]"));
    EXPECT_TRUE(QFile::exists(menus.ItemFile("A", "X")));
}

// Which program a relative Exec runs depends on the launcher's folder; a
// bare name becomes the full path it has along PATH.
TEST_F(Menus, ItemWithoutAFullProgramPathIsRefused)
{
    // Two names that differ only in case make PROG ambiguous, and it is refused even though one of
    // them matches exactly.
    dir.Write("Ziel/PROG", "");
    dir.Write("Ziel/prog", "");
    ScopedEnv path("PATH", "/usr/bin:/bin");
    // Makes ZELMORA.EXE present in the current folder, so its refusal shows that this folder is
    // not searched.
    const ScopedChdir here(dir / "Ziel");
    for (const std::string& item : std::vector<std::string>{
             "[AddItem(nirgends,Bar)]", "[AddItem(ZELMORA.EXE,ImOrdner)]", "[AddItem(sub/prog,Relativ)]",
             "[AddItem(sub/prog,Relativ,,,,,rel/dir)]", "[AddItem(" + Target() + "PROG,Mehrdeutig)]"}) {
        EXPECT_FALSE(Run("[CreateGroup(B)]" + item)) << item;
        EXPECT_FALSE(fs::exists(dir / "home")) << item;
    }
    // The same group succeeds with a program found along PATH, so the refusals above were due to
    // the items.
    ASSERT_TRUE(Run("[CreateGroup(B)][AddItem(true,T)]"));
    EXPECT_EQ(ExecWords(Entry(menus.ItemFile("B", "T")).at("Exec")),
              std::vector<std::string>{"/usr/bin/true"});
}

TEST_F(Menus, DamagedMenuFileIsLeftAsItIs)
{
    // The inner Menu is never closed, so this is not well-formed XML.
    const std::string damaged = "<Menu><Name>Applications</Name><Menu>";
    dir.Write("home/config/menus/applications-merged/zelmora-progman.menu", damaged);
    EXPECT_FALSE(Run("[CreateGroup(Zelmora)]"));
    EXPECT_EQ(dir.Read("home/config/menus/applications-merged/zelmora-progman.menu"), damaged);
    // The group's directory file must not be left behind when the menu cannot be updated.
    EXPECT_FALSE(QFile::exists(menus.DirectoryFile("Zelmora")));
}

TEST_F(Menus, OtherEntriesOfTheMenuFileStay)
{
    // The entry named old already points to Zelmora's directory file. It is recognised by its
    // Directory, not its Name, so it is replaced and no second submenu appears.
    dir.Write("home/config/menus/applications-merged/zelmora-progman.menu",
              "<Menu><Name>Applications</Name>"
              "<Menu><Name>Mine</Name><Directory>mine.directory</Directory></Menu>"
              "<Menu><Name>old</Name><Directory>zelmora-progman-Zelmora.directory</Directory></Menu>"
              "<Exclude><Filename>x.desktop</Filename></Exclude></Menu>");
    ASSERT_TRUE(Run("[CreateGroup(Zelmora)]"));
    EXPECT_EQ(MenuDirectories(),
              (std::vector<QString>{"mine.directory", "zelmora-progman-Zelmora.directory"}));
    const std::string text = dir.Read("home/config/menus/applications-merged/zelmora-progman.menu");
    EXPECT_NE(text.find("<Filename>x.desktop</Filename>"), std::string::npos);
    EXPECT_EQ(text.find("<Name>old</Name>"), std::string::npos);
}

}  // namespace
