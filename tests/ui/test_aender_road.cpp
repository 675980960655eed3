// The road of one appointment, end to end through the real windows: the list
// window opens the edit window, a new monthly appointment is entered and
// saved, the list shows it at once, a restart of the store finds it due, it
// is marked done, and once its day has begun the next start moves it on to
// the following month; the edit window then shows it as it was entered, and
// it is due again five days before its next day.
#include "support/EditWindowFixture.h"
#include "support/ListLines.h"

#include "support/WhenModal.h"
#include "ui/Datum_ed.h"
#include "ui/Main.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>

namespace {

QStringList Lines(const TfrmTermList& m) { return ListLines(m.lbTermList); }

}  // namespace

class TestAenderRoad : public QObject {
    Q_OBJECT

    std::unique_ptr<TEditWindowFixture> fx;
    std::unique_ptr<ScopedEnv> windir;

    // A program start: the list window opens the store and builds its lists.
    std::unique_ptr<TfrmTermList> Start()
    {
        auto m = std::make_unique<TfrmTermList>();
        frmTermList = m.get();
        m->show();
        return m;
    }
    static void Stop(std::unique_ptr<TfrmTermList>& m)
    {
        m.reset();  // frees the store
        frmTermList = nullptr;
    }

private slots:
    void init()
    {
        fx = std::make_unique<TEditWindowFixture>();
        windir = std::make_unique<ScopedEnv>("WINDIR", (fx->dir.Path() / "win").c_str());
    }
    void cleanup()
    {
        const std::vector<std::string> unscripted = fx->dlg.Unscripted();
        fx.reset();
        windir.reset();
        QVERIFY2(unscripted.empty(), unscripted.empty() ? "" : unscripted.front().c_str());
    }

    void roadOfOneAppointment()
    {
        using namespace std::chrono;
        // Wednesday 09.04.1997: one appointment, due
        fx->Store({Saved(1, "Zahnarzt", "11.04.1997")});
        delete gPublic;
        gPublic = nullptr;

        std::unique_ptr<TfrmTermList> m = Start();
        TfrmTermAend aend;
        frmTermAend = &aend;
        QCOMPARE(Lines(*m), QStringList{"11.04.97 Zahnarzt"});

        // "&Ändern" on the selected line; everything else happens inside the modal showing
        bool bActed = false;
        WhenModal([&](QWidget* w) {
            bActed = true;
            const auto ended = qScopeGuard([&] { aend.hide(); });  // a failed check must not leave it open
            QCOMPARE(w, static_cast<QWidget*>(&aend));
            QCOMPARE(aend.edText->text(), QString("Zahnarzt"));
            aend.butNewEntry->click();
            Type(aend.edText, QString::fromUtf8("Miete überweisen"));
            aend.rbRegelm->click();
            aend.rbMonatlich->click();
            TypeOver(aend.deDatum, "12.4.97");
            TypeOver(aend.edMeldezeit, "5");
            aend.butSave->click();
            // the list window has refreshed while the edit window is still open
            QCOMPARE(Lines(*m),
                     (QStringList{"11.04.97 Zahnarzt", QString::fromUtf8("12.04.97 Miete überweisen")}));
            QCOMPARE(aend.iRecNo, 2);
            QCOMPARE(aend.deDatum->text(), QString("12.04.1997"));
            aend.butEnde->click();
        });
        m->lbTermList->setCurrentRow(0);
        m->butAendern->click();
        QVERIFY(bActed);
        QVERIFY(!aend.isVisible());
        QVERIFY(fx->dlg.Texts().empty());

        const TTermin saved = fx->InFile(1);
        QCOMPARE(saved.EntryNo(), 2);
        QCOMPARE(saved.Text(), Utf8ToCp1252("Miete überweisen"));
        QCOMPARE(int(saved.Regular()), 1);
        QCOMPARE(int(saved.Interval()), 1);
        QCOMPARE(saved.EnteredDate(), std::string("12.04.1997"));
        QCOMPARE(saved.DateKey(), std::string("1997.04.12"));
        QCOMPARE(int(saved.Meldezeit()), 5);
        QCOMPARE(int(saved.DueState()), 2);

        // the next start evaluates it again: still due
        Stop(m);
        SetClockForTest(local_days{year{1997} / April / 10} + hours{9});
        m = Start();
        QCOMPARE(Lines(*m),
                 (QStringList{"11.04.97 Zahnarzt", QString::fromUtf8("12.04.97 Miete überweisen")}));

        // marked done, it leaves the due list
        m->lbTermList->setCurrentRow(1);
        m->butErledigt->click();
        QCOMPARE(Lines(*m), QStringList{"11.04.97 Zahnarzt"});

        // once its day has begun, the start moves it on to the following month, not yet due
        Stop(m);
        SetClockForTest(local_days{year{1997} / April / 13} + hours{8});
        m = Start();
        QCOMPARE(Lines(*m), QStringList{"11.04.97 Zahnarzt"});
        const TTermin movedOn = fx->InFile(1);
        QCOMPARE(movedOn.DateKey(), std::string("1997.05.12"));
        QCOMPARE(int(movedOn.DueState()), 1);
        QCOMPARE(int(movedOn.Done()), 1);  // cleared when it becomes due again

        // and the edit window, opened on it from the list of all, shows it as entered
        m->butListArt->click();
        QCOMPARE(Lines(*m),
                 (QStringList{"11.04.97 Zahnarzt", QString::fromUtf8("12.05.97 Miete überweisen")}));
        bActed = false;
        WhenModal([&](QWidget*) {
            bActed = true;
            const auto ended = qScopeGuard([&] { aend.hide(); });
            QCOMPARE(aend.iRecNo, 2);
            QCOMPARE(aend.edText->text(), QString::fromUtf8("Miete überweisen"));
            QVERIFY(aend.rbRegelm->isChecked());
            QVERIFY(aend.rbMonatlich->isChecked());
            QCOMPARE(aend.deDatum->text(), QString("12.04.1997"));
            QCOMPARE(aend.edMeldezeit->text(), QString("5"));
            QVERIFY(aend.cbErledigt->isChecked());
            QVERIFY(!aend.ValChanged());
            aend.butEnde->click();
        });
        m->lbTermList->setCurrentRow(1);
        m->butAendern->click();
        QVERIFY(bActed);

        // five days before its next day it is due again, the done mark gone
        Stop(m);
        SetClockForTest(local_days{year{1997} / May / 7} + hours{8});
        m = Start();
        QCOMPARE(Lines(*m),
                 (QStringList{"11.04.97 Zahnarzt", QString::fromUtf8("12.05.97 Miete überweisen")}));
        QCOMPARE(int(fx->InFile(1).Done()), 0);
        QVERIFY(fx->dlg.Texts().empty());
        Stop(m);
        frmTermAend = nullptr;
    }
};

QTEST_MAIN(TestAenderRoad)
#include "test_aender_road.moc"
