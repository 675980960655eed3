// The copy routines: the gauge's steps, the block copy with its result codes
// on real files and real faults, and the report of a failed copy.

#include "installer/FileCopy.h"

#include "platform/Application.h"
#include "platform/SysUtils.h"
#include "support/Faults.h"
#include "support/ScriptedDialog.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The factor 7 is odd, so the bytes repeat after 256 places: 1, 8, 15 and so on. Two neighbouring
// blocks of 128 bytes therefore differ, and a block that is lost, doubled or swapped with its
// neighbour changes the content.
std::string Bytes(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char(i * 7 + 1);
    return s;
}

// The names in dir, hidden ones too, sorted.
QStringList Files(const std::filesystem::path& dir)
{
    // directory_iterator gives the names in no fixed order, hence the sort; "." and ".." are not
    // among them. Because hidden names count, a comparison with this list also finds a temporary
    // file that a failed copy left beside the target.
    QStringList names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names << QString::fromStdString(e.path().filename().string());
    names.sort();
    return names;
}

// The mask 07777 drops the file type but keeps set-user-id, set-group-id and sticky, so 04755
// would come back as 04755 and not as 0755. stat follows links: the mode is that of the file a
// link leads to.
mode_t Mode(const std::string& p)
{
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot with the suffix _data fills the table of
// rows for the slot of the same name. The tests that touch files each make their own TempDir, so
// they can run alone and in any order.
class TestInstallCopy : public QObject {
    Q_OBJECT
private slots:
    void steps_data();
    void steps();
    void copiesWhole_data();
    void copiesWhole();
    void permissionBits_data();
    void permissionBits();
    void sourceOnReadOnlyMedium();
    void missingSource();
    void sameFileThroughLink();
    void targetDirRefused_data();
    void targetDirRefused();
    void fullDisk_data();
    void fullDisk();
    void targetProgramRunning();
    void readErrorAfterOpen();
};

void TestInstallCopy::steps_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("step");
    QTest::newRow("10 of 1000") << 10 << 1000 << 1;
    QTest::newRow("20 of 1000") << 20 << 1000 << 2;
    QTest::newRow("970 of 1000") << 970 << 1000 << 97;
    // 5 * 100 / 1000 is 0 in whole numbers; a step of 0 is raised to 1 so that a small file still
    // moves the gauge.
    QTest::newRow("under 1 % still moves 1") << 5 << 1000 << 1;
    QTest::newRow("empty file moves 1") << 0 << 1000 << 1;
    QTest::newRow("all sources empty: no division") << 0 << 0 << 1;
    QTest::newRow("the whole") << 1000 << 1000 << 100;
    // 999 * 100 / 1000 is 99.9 and counts as 99. The steps of several files can therefore add up
    // to less than 100.
    QTest::newRow("truncated, not rounded") << 999 << 1000 << 99;
    // 30 000 000 * 100 wraps to -1 294 967 296; / 30 000 100 = -43; as 16 bits 65493.
    QTest::newRow("product wraps in 32 bits") << 30000000 << 30000100 << 65493;
}

void TestInstallCopy::steps()
{
    QFETCH(int, size);
    QFETCH(int, total);
    QFETCH(int, step);
    // The cast to int shows the 16-bit result as an unsigned number; that is why the wrapped
    // product is expected as 65493 and not as -43.
    QCOMPARE(int(CopyStep(size, total)), step);
}

void TestInstallCopy::copiesWhole_data()
{
    // The sizes sit on the edges of a 128-byte block: nothing, a part, exactly one, one and a
    // part. The last row is 5197 bytes, 40 full blocks and a rest of 77.
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("one byte") << 1;
    QTest::newRow("one block") << 128;
    QTest::newRow("one block and a byte") << 129;
    QTest::newRow("several blocks") << 128 * 40 + 77;
}

void TestInstallCopy::copiesWhole()
{
    QFETCH(int, size);
    TempDir tmp;
    tmp.Write("src", Bytes(std::size_t(size)));
    // The old target has 53 + 1000 = 1053 bytes. For the sizes up to 129 a target that was merely
    // overwritten from the start would keep its old tail, and the comparison of the content below
    // would fail.
    tmp.Write("dst", "an older, longer file that the copy must empty first " + Bytes(1000));
    QCOMPARE(CopyFileBlocks(tmp.File("src"), tmp.File("dst")), std::int16_t(kCopyDone));
    QCOMPARE(tmp.Read("dst"), Bytes(std::size_t(size)));
    QCOMPARE(tmp.Read("src"), Bytes(std::size_t(size)));
    // For the empty file this expects an optional that holds 0. That is something else than an
    // empty optional, which stands for a source that cannot be used.
    QCOMPARE(SourceFileSize(tmp.File("src")), std::optional<std::int32_t>(size));
}

void TestInstallCopy::permissionBits_data()
{
    // Both columns are octal modes. The target takes over the source's permission bits, with the
    // owner's write bit added (0444 becomes 0644) and the set-user-id bit removed (04755 becomes
    // 0755).
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::newRow("program stays startable") << 0755 << 0755;
    QTest::newRow("private file stays private") << 0600 << 0600;
    QTest::newRow("read-only medium: owner may replace it later") << 0444 << 0644;
    QTest::newRow("set-user-id is not carried over") << 04755 << 0755;
}

void TestInstallCopy::permissionBits()
{
    QFETCH(int, source);
    QFETCH(int, target);
    TempDir tmp;
    tmp.Write("src", "x");
    ::chmod(tmp.File("src").c_str(), mode_t(source));
    // With 077 a target created as 0755 would end as 0700, so the expected modes hold only if the
    // copy sets them explicitly. The old mask goes back before the first QCOMPARE, because a
    // failed one returns at once and the umask belongs to the whole process.
    const mode_t old = ::umask(077);  // the umask must not take bits away
    const auto code = CopyFileBlocks(tmp.File("src"), tmp.File("dst"));
    ::umask(old);
    QCOMPARE(code, std::int16_t(kCopyDone));
    QCOMPARE(int(Mode(tmp.File("dst"))), target);
}

void TestInstallCopy::sourceOnReadOnlyMedium()
{
    TempDir tmp;
    tmp.Write("medium/LIESMICH.TXT", "Lies mich");
    std::filesystem::create_directory(tmp / "ziel");
    // Declared after tmp and therefore ended before it, so the folder is writable again when the
    // TempDir goes. The target folder lies outside the read-only one.
    const ScopedFault ro = ScopedFault::ReadOnly(tmp.File("medium"));
    SKIP_UNLESS(ro);
    QCOMPARE(SourceFileSize(tmp.File("medium/LIESMICH.TXT")), std::optional<std::int32_t>(9));
    QCOMPARE(CopyFileBlocks(tmp.File("medium/LIESMICH.TXT"), tmp.File("ziel/LIESMICH.TXT")),
             std::int16_t(kCopyDone));
    QCOMPARE(tmp.Read("ziel/LIESMICH.TXT"), std::string("Lies mich"));
}

void TestInstallCopy::missingSource()
{
    TempDir tmp;
    tmp.Write("dst", "kept");
    std::filesystem::create_directory(tmp / "folder");
    ScriptedDialog dlg;
    // The hourglass stands for a copy run in progress. Only because it is set here does the
    // default cursor further down show that the failed copy put it back.
    SetScreenCursor(TCursor::crHourGlass);
    QCOMPARE(SourceFileSize(tmp.File("missing")), std::optional<std::int32_t>());
    QCOMPARE(SourceFileSize(tmp.File("folder")), std::optional<std::int32_t>());  // a folder is no file
    // The source must be opened before the target is touched; in the other order the file "kept"
    // would already be empty when the missing source is noticed.
    QVERIFY(!CopyFileChecked(tmp.File("missing"), tmp.File("dst")));
    QCOMPARE(tmp.Read("dst"), std::string("kept"));  // nothing created or emptied
    QCOMPARE(ScreenCursor(), TCursor::crDefault);
    QCOMPARE(dlg.Texts(), std::vector<std::string>{"Systemproblem:\r\rDie Datei " + tmp.File("missing") +
                                                   "\r\r ließ sich nicht öffnen."});
    QCOMPARE(dlg.Boxes()[0].type, TMsgDlgType::mtWarning);
}

void TestInstallCopy::sameFileThroughLink()
{
    TempDir tmp;
    tmp.Write("medium/LIESMICH.TXT", "Lies mich");
    std::filesystem::create_directory_symlink(tmp / "medium", tmp / "link");
    // The two paths differ as text but lead to one file, so comparing the strings would not be
    // enough. Emptying the target here would destroy the source as well; the copy reports success
    // and leaves the content alone. The second call has the same path on both sides.
    QCOMPARE(CopyFileBlocks(tmp.File("medium/LIESMICH.TXT"), tmp.File("link/LIESMICH.TXT")),
             std::int16_t(kCopyDone));
    QCOMPARE(CopyFileBlocks(tmp.File("medium/LIESMICH.TXT"), tmp.File("medium/LIESMICH.TXT")),
             std::int16_t(kCopyDone));
    QCOMPARE(tmp.Read("medium/LIESMICH.TXT"), std::string("Lies mich"));
}

void TestInstallCopy::targetDirRefused_data()
{
    QTest::addColumn<QString>("fault");
    // Both faults also hold for root, for whom plain permission bits would be no obstacle.
    QTest::newRow("immutable folder") << "chattr";
    QTest::newRow("read-only mount") << "ro";
}

void TestInstallCopy::targetDirRefused()
{
    QFETCH(QString, fault);
    TempDir tmp;
    tmp.Write("src", Bytes(300));
    std::filesystem::create_directory(tmp / "ziel");
    const ScopedFault f =
        fault == "ro" ? ScopedFault::ReadOnly(tmp.File("ziel")) : ScopedFault::Immutable(tmp.File("ziel"));
    SKIP_UNLESS(f);
    ScriptedDialog dlg;
    // The block copy reports by its code alone, the checked copy adds the message. The single text
    // expected below shows that this first call opened no box.
    QCOMPARE(CopyFileBlocks(tmp.File("src"), tmp.File("ziel/dst")), std::int16_t(kCopyNoTarget));
    QVERIFY(!CopyFileChecked(tmp.File("src"), tmp.File("ziel/dst")));
    QCOMPARE(dlg.Texts(), std::vector<std::string>{"Systemproblem:\r\rDie Datei " + tmp.File("ziel/dst") +
                                                   "\r\r konnte nicht (vollständig) kopiert werden."});
    QVERIFY(!std::filesystem::exists(tmp / "ziel/dst"));
}

void TestInstallCopy::fullDisk_data()
{
    QTest::addColumn<QString>("before");  // the target beforehand; empty: none
    QTest::newRow("first install leaves no cut file") << QString();
    QTest::newRow("reinstall keeps the old program whole") << QString("the old program");
}

void TestInstallCopy::fullDisk()
{
    QFETCH(QString, before);
    TempDir tmp;
    tmp.Write("src", Bytes(200 * 1024));
    std::filesystem::create_directory(tmp / "ziel");
    const ScopedFault small = ScopedFault::SmallDisk(tmp.File("ziel"), 64);
    SKIP_UNLESS(small);
    // The old program is written once the small disk is in place, so that it lies on that disk and
    // not in the folder beneath it.
    if (!before.isEmpty())
        tmp.Write("ziel/dst", before.toStdString());
    QCOMPARE(CopyFileBlocks(tmp.File("src"), tmp.File("ziel/dst")), std::int16_t(kCopySizeDiffers));
    // Files sees hidden names too, so neither a cut target nor a temporary file may remain. With
    // an old program there, exactly its name is left, and its content is compared next.
    QCOMPARE(Files(tmp / "ziel"), before.isEmpty() ? QStringList{} : QStringList{"dst"});
    if (!before.isEmpty())
        QCOMPARE(QString::fromStdString(tmp.Read("ziel/dst")), before);
}

// The reminder runs while it is updated: its program file is busy for
// writing ("Text file busy"); the new one takes its place and the running
// one goes on.
void TestInstallCopy::targetProgramRunning()
{
    TempDir tmp;
    std::filesystem::copy_file("/bin/sleep", tmp / "ZELMORA.EXE");
    QProcess running;
    running.start(QString::fromStdString(tmp.File("ZELMORA.EXE")), {"infinity"});
    // The program must really be running before the copy starts, otherwise its file would not be
    // busy and the test would pass without trying anything.
    QVERIFY(running.waitForStarted(10000));
    tmp.Write("src", Bytes(5000));
    QCOMPARE(CopyFileBlocks(tmp.File("src"), tmp.File("ZELMORA.EXE")), std::int16_t(kCopyDone));
    QCOMPARE(tmp.Read("ZELMORA.EXE"), Bytes(5000));
    QCOMPARE(running.state(), QProcess::Running);
    // The sort goes by character code, so the capital Z comes before the small s. A third name
    // here would be a leftover of the replacement.
    QCOMPARE(Files(tmp.Path()), (QStringList{"ZELMORA.EXE", "src"}));
    running.kill();
    QVERIFY(running.waitForFinished(10000));
}

// /proc/self/mem opens as a plain file and refuses the read at address 0.
void TestInstallCopy::readErrorAfterOpen()
{
    TempDir tmp;
    std::filesystem::create_symlink("/proc/self/mem", tmp / "src");
    // A size means that the source could be opened. Without this check a system that bars the file
    // would fail the test at the open, not at the read it is about.
    if (!SourceFileSize(tmp.File("src")))
        QSKIP("/proc/self/mem does not open here");
    try {
        CopyFileBlocks(tmp.File("src"), tmp.File("dst"));
        QFAIL("no I/O error");
    } catch (const EInOutError& e) {
        // 5 is EIO, the error number Linux gives for this read. It arrives as an exception and not
        // as one of the result codes, so a caller has to be ready for both.
        QCOMPARE(QString(e.what()), QString("I/O-Fehler 5"));
    }
    QCOMPARE(Files(tmp.Path()), QStringList{"src"});  // nothing half-written left
}

// The class with Q_OBJECT stands in a .cpp file, so the moc output has to be included below it;
// without that the test does not link.
QTEST_MAIN(TestInstallCopy)
#include "test_filecopy.moc"
