#pragma once
// TfrmTermList: the main window " <date>  Termine anzeigen". It lists the
// due appointments (or all of them), marks one done, opens the edit window on
// one, switches the automatic start with the desktop session, and opens help
// and About. It owns gPublic, the store, from its creation to its end.

#include "platform/Form.h"
#include "store/DateiIdxTermine.h"

#include <QListView>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QEvent;
class QLabel;
class TLineWidths;
class TTermListModel;
class QMenu;
class QPushButton;
class TDayWatch;
class TDesktopNotifier;

// The list box lbTermList. It holds the record numbers of its lines and
// makes a line's text only when the line is shown, so that a list of 100,000
// appointments costs four bytes a line. Every line is 16 pixels high and as
// wide as the widest line: none is cut, and the horizontal scroll bar
// reaches the end of the longest.
class TTermListBox : public QListView {
public:
    explicit TTermListBox(QWidget* parent);

    // The lines of these records of the store, in this order.
    void SetRecords(std::vector<std::int32_t> recNos);
    void clear() { SetRecords({}); }
    int count() const;
    // Line row (from 0) as shown.
    QString text(int row) const;
    void setCurrentRow(int row);
    QRect lineRect(int row) const;
    // Width of the widest line's text, in pixels of the list's font.
    int WidestLine() const { return iWidest; }
    // Lets the store keep each record's line width in the list's font from
    // here on, unless it already does.
    void PrepareMeasure();

protected:
    // A line without the selection is not the current line either: the view
    // would go on drawing it lighter than the others, as if it were chosen.
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    TTermListModel* pModel;
    int iWidest = 0;
    std::shared_ptr<TLineWidths> pWidths;
};

class TfrmTermList : public TForm {
    Q_OBJECT
public:
    // Takes opened, the store opened ahead, into gPublic; without one
    // gPublic opens the store itself.
    explicit TfrmTermList(std::unique_ptr<TDateiIdxTermine> opened = nullptr);
    ~TfrmTermList() override;

    // false: the due appointments are listed; true: all of them.
    bool bListAll = false;
    // The program's path as it is entered in the run list: in upper case
    // where the login start finds it so, else as it is (RunEntryOf); a test
    // may put another one here.
    std::string sExeName;

    // Controls, in the order of their creation.
    QLabel* labListArt;
    QLabel* Image1;
    TTermListBox* lbTermList;
    QPushButton* butErledigt;
    QPushButton* butAendern;
    QPushButton* butEnde;
    QPushButton* butListArt;
    // Menu MainMenu.
    QMenu* Datei1;
    QAction* beenden1;
    QMenu* Einstellungen;
    QAction* Selbststart;
    QMenu* miHelp;
    QAction* miHilfe;
    QAction* miAbout;

    // Refills lbTermList from IdxAllTermList (bAll) or IdxListFaellDat,
    // rebuilding the key lists from the file first when bRebuild.
    void FuellListBox(bool bAll, bool bRebuild);
    // The check mark of "&Selbststart": on when sExeName is in the run list.
    void InitSelbststart();

    // Notices each change of the local date; at each one the appointments
    // are brought up to date as at start (DayChange).
    TDayWatch* pDayWatch;
    // Tells the desktop what fell due at a day change; none: only the window.
    // Its default action brings the windows to the front.
    void SetNotifier(TDesktopNotifier* notifier);
    // Brings this window, and an edit window open over it, to the front, out
    // of the minimised state; activationToken as for BringWindowToFront, for
    // the window that ends up on top.
    void BringToFront(const QString& activationToken = QString());
    // Runs after each change of the appointments made here (a save or a
    // delete in the edit window, a mark done, a day change) and when the
    // edit window has closed; the calendar folder's sync hangs here.
    std::function<void()> OnStoreChanged;

    // Event handlers.
    void butListArtClick();
    void butErledigtClick();
    void butAendernClick();
    void lbTermListDblClick();
    void butEndeClick();
    void beenden1Click();
    void SelbststartClick();
    void miHilfeClick();
    void miAboutClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormDestroy();
    void WMRefresh(TMessage& msg);
    void SetCaption();
    // The start's work on the appointments again for a new date: records
    // brought up to date and written back, lists rebuilt, the shown kind of
    // list refilled, the caption's date, and a notice of what fell due.
    // False, and nothing done, while a modal window or a menu is open.
    bool DayChange();
    // The selected line, counting from 1; 0 when none is selected.
    std::int32_t SelectedLine() const;
    void ShowEditWindow();
    void StoreChanged();

    TDesktopNotifier* pNotifier = nullptr;
    std::unique_ptr<TDateiIdxTermine> pOpened;  // until FormCreate hands it to gPublic
};

extern TfrmTermList* frmTermList;
