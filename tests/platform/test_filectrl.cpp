// The platform's small widgets: the gauge, the directory list and the drive box.

#include "platform/FileCtrl.h"
#include "platform/Form.h"
#include "platform/Gauges.h"

#include "support/TempDir.h"

#include <QImage>
#include <QLabel>
#include <QTest>

namespace fs = std::filesystem;

namespace {

// Returns the texts in row order, so that one comparison checks content, order and count together.
QStringList Lines(const QListWidget& list)
{
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text();
    return out;
}

// The lines of a list at dir: the root, each folder down to dir, then its subfolders.
QStringList PathLines(const std::string& dir)
{
    // For "/tmp/x/a" this gives "/", "tmp", "x", "a". SkipEmptyParts drops the empty piece before
    // the leading slash. Callers append the subfolders they expect.
    QStringList out{"/"};
    out << QString::fromStdString(dir).split('/', Qt::SkipEmptyParts);
    return out;
}

}  // namespace

// Expected paths mostly start from fs::canonical of the temp dir, because the list reports
// canonical paths and the temp folder may itself be reached through a link.
class TestFileCtrl : public QObject {
    Q_OBJECT
private slots:
    void gaugeProgress_data();
    void gaugeProgress();
    void gaugeDrawsItsColours();
    void listShowsPathThenSubfolders();
    void listOpensByDoubleClickOrEnter();
    void listDirectoryIsCanonical();
    void listAtTheRoot();
    void listRefusesNoDirectory();
    void listHeightIsWholeLines();
    void listShowsFocusFrame();
    void pathLabelShortenedFromTheFront();
    void removableMedia();
    void driveBoxMovesItsList();
};

void TestFileCtrl::gaugeProgress_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("add");
    QTest::addColumn<int>("after");
    QTest::newRow("a step") << 3 << 97 << 100;
    // 3 + 98 = 101 is out of range, so the whole step is dropped. The value stays 3 and is not cut
    // to 100.
    QTest::newRow("over 100: kept") << 3 << 98 << 3;
    QTest::newRow("below 0: kept") << 3 << -4 << 3;
    QTest::newRow("back to 0") << 3 << -3 << 0;
    // 65493 is the 16-bit pattern of -43. Taken as unsigned, the sum is 65496, far above 100, and
    // the value is kept.
    QTest::newRow("a step taken as 16 bits unsigned") << 3 << 65493 << 3;
}

void TestFileCtrl::gaugeProgress()
{
    QFETCH(int, start);
    QFETCH(int, add);
    QFETCH(int, after);
    TGauge g;
    g.SetProgress(start);
    g.AddProgress(add);
    QCOMPARE(g.Progress(), after);
    QCOMPARE(g.PercentDone(), after);
    // Setting a value directly obeys the same limit as adding: 101 is ignored and the old value
    // stays.
    g.SetProgress(101);
    QCOMPARE(g.Progress(), after);
}

void TestFileCtrl::gaugeDrawsItsColours()
{
    TGauge g;
    g.resize(200, 25);
    g.SetColor(Qt::black);
    g.SetForeColor(Qt::yellow);
    g.SetBackColor(Qt::white);
    // No text here, since its strokes could cover the pixels sampled below.
    g.SetShowText(false);
    // A quarter of 200 pixels is about 50, so x = 20 lies well inside the done part and x = 100
    // well outside it.
    g.SetProgress(25);
    const QImage img = g.grab().toImage();
    QCOMPARE(QColor(img.pixel(0, 12)), QColor(Qt::black));    // the border
    QCOMPARE(QColor(img.pixel(20, 12)), QColor(Qt::yellow));  // done
    QCOMPARE(QColor(img.pixel(100, 12)), QColor(Qt::white));  // to do
    QCOMPARE(QColor(img.pixel(199, 12)), QColor(Qt::black));  // the border
    g.SetShowText(true);
    g.SetProgress(50);
    const QImage withText = g.grab().toImage();
    bool dark = false;  // the percentage is written in the middle
    // Searches the middle 40 of the 200 pixels, as the exact place of the strokes depends on the
    // font. Yellow has lightness 127 and white 255, so a value below 100 can only come from the
    // text.
    for (int x = 80; x < 120; ++x)
        dark = dark || QColor(withText.pixel(x, 12)).lightness() < 100;
    QVERIFY(dark);
}

void TestFileCtrl::listShowsPathThenSubfolders()
{
    TempDir tmp;
    const std::string a = fs::canonical(tmp.Path()).string() + "/a";
    // The names test the order and the filter: "C" must come after "b", though a plain byte
    // comparison would put it first, and the hidden folder must not appear.
    for (const char* sub : {"b", "C", "a2", ".versteckt"})
        fs::create_directories(a + "/" + sub);
    tmp.Write("a/datei", "no folder");
    TDirectoryListBox list;
    QLabel label;
    // Wide enough that the path isn't shortened, so the label can be compared with the whole of
    // it.
    label.resize(2000, 13);
    list.SetDirLabel(&label);
    QVERIFY(list.SetDirectory(a));
    QCOMPARE(Lines(list), PathLines(a) << "a2"
                                       << "b"
                                       << "C");
    // The path takes the first rows and the subfolders follow, so the directory's own line is the
    // last of the path lines.
    QCOMPARE(list.currentRow(), int(PathLines(a).size()) - 1);  // the directory's own line
    QCOMPARE(list.ItemPath(0), std::string("/"));
    QCOMPARE(list.ItemPath(list.count() - 1), a + "/C");
    QCOMPARE(label.text(), QString::fromStdString(a));
}

void TestFileCtrl::listOpensByDoubleClickOrEnter()
{
    TempDir tmp;
    const std::string root = fs::canonical(tmp.Path()).string();
    fs::create_directories(root + "/a/b");
    TDirectoryListBox list;
    list.resize(181, 146);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QVERIFY(list.SetDirectory(root + "/a"));

    // "b" is the only subfolder of "a" and therefore the last line.
    const int b = list.count() - 1;
    list.setCurrentRow(b);  // highlighted only
    QCOMPARE(list.Directory(), root + "/a");
    QTest::keyClick(&list, Qt::Key_Return);
    QCOMPARE(list.Directory(), root + "/a/b");

    // A double click on the line of the parent opens it.
    const int parent = list.count() - 2;
    // Measured only now, since opening "b" has rebuilt the list. "b" has no subfolders, so its own
    // line is last and "a" is the one before. The rectangle is in viewport coordinates, which is
    // why the clicks go to the viewport.
    const QPoint at = list.visualItemRect(list.item(parent)).center();
    // A double click with the right button must change nothing.
    QTest::mouseDClick(list.viewport(), Qt::RightButton, {}, at);
    QCOMPARE(list.Directory(), root + "/a/b");
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(list.Directory(), root + "/a");
}

void TestFileCtrl::listDirectoryIsCanonical()
{
    TempDir tmp;
    const std::string root = fs::canonical(tmp.Path()).string();
    fs::create_directories(root + "/echt/unten");
    fs::create_directory_symlink(root + "/echt", root + "/verweis");
    TDirectoryListBox list;
    // The link and the trailing slash must both vanish from the reported path.
    QVERIFY(list.SetDirectory(root + "/verweis/unten/"));
    QCOMPARE(list.Directory(), root + "/echt/unten");
    QVERIFY(list.SetDirectory(root + "/echt/unten/../"));
    QCOMPARE(list.Directory(), root + "/echt");
}

void TestFileCtrl::listAtTheRoot()
{
    TDirectoryListBox list;
    QVERIFY(list.SetDirectory("/"));
    QCOMPARE(list.Directory(), std::string("/"));
    QCOMPARE(list.item(0)->text(), QString("/"));
    QVERIFY(Lines(list).contains("tmp"));
    // Joining the root and a name must give "/tmp" and not "//tmp".
    QCOMPARE(list.ItemPath(int(Lines(list).indexOf("tmp"))), std::string("/tmp"));
}

void TestFileCtrl::listRefusesNoDirectory()
{
    TempDir tmp;
    tmp.Write("datei", "x");
    TDirectoryListBox list;
    QVERIFY(list.SetDirectory(tmp.Path().string()));
    // Read back from the list and not taken from tmp, because the list may have resolved links in
    // the path.
    const std::string before = list.Directory();
    // A file and a missing path are both refused, and a refusal leaves the list where it was.
    QVERIFY(!list.SetDirectory(tmp.File("datei")));
    QVERIFY(!list.SetDirectory(tmp.File("fehlt")));
    QCOMPARE(list.Directory(), before);
}

void TestFileCtrl::listHeightIsWholeLines()
{
    TDirectoryListBox list;
    list.resize(181, 150);
    list.show();  // a hidden widget gets its resize when shown
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const int inner = list.height() - 2 * list.frameWidth();
    QCOMPARE(inner % list.ItemHeight(), 0);
    // The height may only shrink, and by less than one line. With lines of 17 and a frame of 1,
    // 150 would become 8 * 17 + 2 = 138.
    QVERIFY(list.height() <= 150 && list.height() > 150 - list.ItemHeight());
}

void TestFileCtrl::listShowsFocusFrame()
{
    QWidget window;
    // Both lists belong to the window, which deletes them.
    auto* a = new TDirectoryListBox(&window);
    auto* b = new TDirectoryListBox(&window);
    a->setGeometry(0, 0, 181, 146);
    b->setGeometry(200, 0, 181, 146);
    window.show();
    // A widget has the keyboard focus only while its window is active, so the test waits for that
    // before setting it.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    const QColor highlight = a->palette().color(QPalette::Highlight);
    // The middle of each side of the list's border.
    const auto framed = [&](TDirectoryListBox* list) {
        const QImage img = list->grab().toImage();
        // Index of the last column and row, one less than the size.
        const int w = img.width() - 1, h = img.height() - 1;
        for (const QPoint at : {QPoint(0, h / 2), QPoint(w, h / 2), QPoint(w / 2, 0), QPoint(w / 2, h)})
            if (QColor(img.pixel(at)) != highlight)
                return false;
        return true;
    };
    // "a" comes twice, so that the frame is seen to go and to come back.
    for (TDirectoryListBox* focused : {a, b, a}) {
        focused->setFocus(Qt::OtherFocusReason);
        QVERIFY(focused->hasFocus());
        QVERIFY(framed(focused));
        // framed is false as soon as one side lacks the highlight, so this shows that the frame
        // isn't whole, not that no side has it.
        QVERIFY(!framed(focused == a ? b : a));
    }
}

void TestFileCtrl::pathLabelShortenedFromTheFront()
{
    TempDir tmp;
    const std::string deep = fs::canonical(tmp.Path()).string() + "/ein/ziemlich/tiefes/Verzeichnis";
    fs::create_directories(deep);
    // The form owns the label and is declared before the list, so the label is still there when
    // the list is destroyed.
    TForm form("frmTest");
    QLabel* label = NewLabel(form.Client(), "PathLabel1", "x", 16, 56, 135, 13);
    TDirectoryListBox list;
    list.SetDirLabel(label);
    QVERIFY(list.SetDirectory(deep));
    QVERIFY(label->text().startsWith(QString::fromUtf8("/\u2026/")));
    QVERIFY(label->text().endsWith("/Verzeichnis"));
    // The text either fits the 135 pixels or is already the shortest form, which keeps the last
    // folder even when a large font makes it too wide.
    QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= 135 ||
            label->text() == QString::fromUtf8("/\u2026/Verzeichnis"));
    // The tooltip still gives the full path that the label had to cut.
    QCOMPARE(label->toolTip(), QString::fromStdString(deep));
}

void TestFileCtrl::removableMedia()
{
    // Lines as in /proc/mounts: device, mount point, type, options. Only mounts below /media,
    // /run/media and /mnt count, so the tmpfs on /media itself is left out. \040 is the table's
    // octal escape for a space and has to be decoded.
    const std::string mounts = "/dev/sda1 / ext4 rw 0 0\n"
                               "/dev/sdb1 /media/usb vfat rw 0 0\n"
                               "/dev/sdc1 /run/media/anna/STICK vfat rw 0 0\n"
                               "/dev/sr0 /media/mit\\040Blank iso9660 ro 0 0\n"
                               "/dev/sdd1 /mnt/karte vfat rw 0 0\n"
                               "tmpfs /run tmpfs rw 0 0\n"
                               "/dev/sda2 /home ext4 rw 0 0\n"
                               "tmpfs /media tmpfs rw 0 0\n";
    // The result is sorted by path and not in table order: "/media/mit Blank" comes before
    // "/media/usb", though its line stands later.
    QCOMPARE(
        TDriveComboBox::RemovableMedia(mounts),
        (std::vector<std::string>{"/media/mit Blank", "/media/usb", "/mnt/karte", "/run/media/anna/STICK"}));
}

void TestFileCtrl::driveBoxMovesItsList()
{
    TempDir tmp;
    TDirectoryListBox list;
    TDriveComboBox drive;
    drive.SetDirList(&list);
    QVERIFY(list.SetDirectory(tmp.Path().string()));
    QCOMPARE(drive.itemText(0), QString("/"));
    QCOMPARE(drive.Drive(), std::string("/"));
    // Emitted by hand, because QComboBox sends activated only for a user's choice. Entry 0 is
    // already the current one, yet choosing it again must take the list back to the root.
    emit drive.activated(0);
    QCOMPARE(list.Directory(), std::string("/"));
}

// Widgets need a full QApplication, which this macro sets up.
QTEST_MAIN(TestFileCtrl)
#include "test_filectrl.moc"
