#include "ui/Main.h"
#include "base/Messages.h"
#include "base/WinIni.h"

#include "base/MessageDlg.h"
#include "base/RunList.h"
#include "platform/Application.h"
#include "platform/Cp1252Text.h"
#include "platform/IniFile.h"
#include "platform/Notify.h"
#include "platform/SysUtils.h"
#include "platform/WinApi.h"
#include "rules/Clock.h"
#include "rules/ListLine.h"
#include "store/Public.h"
#include "ui/About.h"
#include "ui/DayWatch.h"
#include "ui/Help.h"
#include "ui/StoreProblems.h"
#include "ui/aender.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <vector>

TfrmTermList* frmTermList = nullptr;

namespace {

const QString kLabelDue = QString::fromUtf8("f ä l l i g e   T e r m i n e");
const QString kLabelAll = QStringLiteral("   a l l e   T e r m i n e   ");
// What the title and the list are called to a screen reader, which would
// spell the spaced captions letter by letter.
const QString kSpokenDue = QString::fromUtf8("fällige Termine");
const QString kSpokenAll = QStringLiteral("alle Termine");

// Every line of the list is 16 pixels high, whatever the font asks for, and
// as wide as the widest line, so that a view whose lines are all of one size
// (it then measures one line, not all of them) cuts none.
class TLineSizeDelegate : public QStyledItemDelegate {
public:
    explicit TLineSizeDelegate(TTermListBox* box) : QStyledItemDelegate(box), box_(box) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& /*index*/) const override
    {
        // the same for every line: the widest text and the margins the style draws around a text
        const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        const int margin = 2 * (style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option.widget) + 1);
        return QSize(box_->WidestLine() + margin, 16);
    }

private:
    TTermListBox* box_;
};

std::string ReadRunList()
{
    const std::string s = TIniFile(kIniFileName).ReadString(kIniSectionWindows, kIniKeyRun, kIniRunDefault);
    return s == kIniRunDefault ? std::string() : s;
}

const QString kDueNoticeSummary = QString::fromUtf8("Zelmora: fällige Termine");
// More lines than these make the notice too tall to read at a glance.
constexpr std::size_t kDueNoticeMaxLines = 10;

// The records of the due list, in its order.
std::vector<TTermin> DueRecords(TDateiIdxTermine& datei)
{
    std::vector<TTermin> out;
    TTermin buffer;
    if (datei.KeyFirst(kIdxListFaellDat, buffer) < 0)
        return out;
    out.push_back(buffer);
    while (datei.KeyMove(kIdxListFaellDat, 1, buffer) == 0)
        out.push_back(buffer);
    return out;
}

QString DueNoticeBody(const std::vector<std::string>& lines)
{
    QStringList body;
    for (std::size_t i = 0; i < lines.size() && i < kDueNoticeMaxLines; ++i)
        body << FromCp1252(lines[i]);
    if (lines.size() > kDueNoticeMaxLines)
        body << QStringLiteral("und %1 weitere").arg(lines.size() - kDueNoticeMaxLines);
    return body.join(QLatin1Char('\n'));
}

QDate ToQDate(std::chrono::local_days day)
{
    const std::chrono::year_month_day ymd{day};
    return QDate(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())));
}

}  // namespace

// The width in pixels of each record's list line, in one font, kept by
// record number; -1 where it is not known.
class TLineWidths : public TLineMeasure {
public:
    explicit TLineWidths(const QFont& font) : font_(font)
    {
        // Each byte's advance, taken once: the lines are short texts without
        // ligatures, and the delegate's margin takes up what kerning saves.
        const QFontMetricsF fm(font_);
        for (int b = 0; b < 256; ++b)
            advance_[static_cast<std::size_t>(b)] =
                fm.horizontalAdvance(FromCp1252(std::string(1, static_cast<char>(b))));
    }
    const QFont& Font() const { return font_; }
    std::int32_t Of(const TTermin& record) const override
    {
        char buf[kListLineMax];
        double w = 0;
        for (const char c : ListLine(record, buf))
            w += advance_[static_cast<unsigned char>(c)];
        return static_cast<std::int32_t>(std::ceil(w));
    }
    void Keep(std::int32_t n, std::int32_t value) override
    {
        if (n < 0)
            return;
        const auto at = static_cast<std::size_t>(n);
        if (at >= widths_.size()) {
            if (value < 0)
                return;
            widths_.resize(at + 1, -1);
        }
        widths_[at] = value;
    }
    std::int32_t Width(std::int32_t n) const
    {
        return n >= 0 && static_cast<std::size_t>(n) < widths_.size() ? widths_[static_cast<std::size_t>(n)]
                                                                      : -1;
    }

private:
    QFont font_;
    std::array<double, 256> advance_{};
    std::vector<std::int32_t> widths_;
};

// The lines of lbTermList, made from the store's records when asked for.
class TTermListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    void SetRecords(std::vector<std::int32_t> recNos)
    {
        beginResetModel();
        rows_ = std::move(recNos);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // The view's layout asks for every row's index: answered here without
    // the two virtual calls of the base's check.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid() || column != 0 || row < 0 || static_cast<std::size_t>(row) >= rows_.size())
            return {};
        return createIndex(row, 0);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !gPublic || index.row() < 0 ||
            static_cast<std::size_t>(index.row()) >= rows_.size())
            return {};
        TTermin t;
        if (!gPublic->pDatei->PeekRecord(rows_[static_cast<std::size_t>(index.row())], t))
            return QString();
        return FromCp1252(ListLine(t));
    }
    const std::vector<std::int32_t>& Rows() const { return rows_; }

private:
    std::vector<std::int32_t> rows_;
};

TTermListBox::TTermListBox(QWidget* parent) : QListView(parent), pModel(new TTermListModel(this))
{
    setModel(pModel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // A line is shown as it is: what does not fit is reached by the
    // horizontal scroll bar. All lines take the widest one's size, so the
    // view measures one line instead of every one.
    setUniformItemSizes(true);
    // The view lays out every line anew when the list is filled, a pass that
    // grows with the list: in batches, the lines in sight are painted after
    // the first and the rest follow while the window waits for input.
    setLayoutMode(QListView::Batched);
    setBatchSize(1000);
    setTextElideMode(Qt::ElideNone);
    setItemDelegate(new TLineSizeDelegate(this));
}

void TTermListBox::PrepareMeasure()
{
    // The store measures the due lines where a build reads them anyway, and
    // each record it writes: a fill needs no pass of its own over the file.
    if (!gPublic || !gPublic->pDatei)
        return;
    TDateiIdxTermine& datei = *gPublic->pDatei;
    if (pWidths && datei.LineMeasure() == pWidths.get() && pWidths->Font() == font())
        return;
    pWidths = std::make_shared<TLineWidths>(font());
    datei.SetLineMeasure(pWidths);
}

void TTermListBox::SetRecords(std::vector<std::int32_t> recNos)
{
    iWidest = 0;
    if (!recNos.empty() && gPublic) {
        PrepareMeasure();
        const TDateiIdxTermine& datei = *gPublic->pDatei;
        const std::int32_t count = datei.RecCount();
        // Only the records on a line count; those whose widths are not known
        // yet are measured in one pass over the file.
        bool bKnown = true;
        for (const std::int32_t r : recNos)
            if (r >= 0 && r < count) {
                const std::int32_t w = pWidths->Width(r);
                if (w < 0) {
                    bKnown = false;
                    break;
                }
                iWidest = std::max(iWidest, static_cast<int>(w));
            }
        if (!bKnown) {
            iWidest = 0;
            datei.ReadEach(recNos,
                           [this](std::int32_t r, const TTermin& t) { pWidths->Keep(r, pWidths->Of(t)); });
            for (const std::int32_t r : recNos)
                if (r >= 0 && r < count)
                    iWidest = std::max(iWidest, static_cast<int>(pWidths->Width(r)));
        }
        iWidest += 2;
    }
    pModel->SetRecords(std::move(recNos));
}

void TTermListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QListView::selectionChanged(selected, deselected);
    if (!selectionModel()->hasSelection() && currentIndex().isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}

int TTermListBox::count() const { return pModel->rowCount(); }

QString TTermListBox::text(int row) const { return pModel->index(row, 0).data().toString(); }

void TTermListBox::setCurrentRow(int row) { setCurrentIndex(pModel->index(row, 0)); }

QRect TTermListBox::lineRect(int row) const { return visualRect(pModel->index(row, 0)); }

// ---- window ----

TfrmTermList::TfrmTermList(std::unique_ptr<TDateiIdxTermine> opened)
    : TForm("frmTermList"), sExeName(RunEntryOf(ExePath())), pOpened(std::move(opened))
{
    SetWindowFont("System", 13);
    SetClientSize(596, 371);

    labListArt = NewLabel(Client(), "labListArt", kLabelDue, 176, 16, 167, 19);
    labListArt->setAccessibleName(kSpokenDue);
    labListArt->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Whole-pixel advances: the caption then fills its 167 pixels exactly
    // instead of running over.
    QFont labFont = MakeFont("Arial", 16, true);
    labFont.setHintingPreference(QFont::PreferFullHinting);
    labListArt->setFont(labFont);
    KeepTextBlackOnLight(labListArt);

    Image1 = Place(new QLabel(Client()), "Image1", 24, 8, 33, 33);
    Image1->setPixmap(ProgramIcon().pixmap(32, 32));

    lbTermList = Place(new TTermListBox(Client()), "lbTermList", 24, 48, 553, 273);
    lbTermList->setAccessibleName(kSpokenDue);
    // A double click anywhere in the list counts, also below its last line.
    lbTermList->viewport()->installEventFilter(this);

    butErledigt =
        Place(new QPushButton(QStringLiteral("Er&ledigt"), Client()), "butErledigt", 24, 336, 113, 25);
    ConnectEvent(butErledigt, &QPushButton::clicked, this, &TfrmTermList::butErledigtClick);
    butAendern =
        Place(new QPushButton(QString::fromUtf8("&Ändern"), Client()), "butAendern", 240, 336, 121, 25);
    ConnectEvent(butAendern, &QPushButton::clicked, this, &TfrmTermList::butAendernClick);
    butEnde = Place(new QPushButton(QStringLiteral("&ENDE"), Client()), "butEnde", 464, 336, 113, 25);
    butEnde->setDefault(true);
    ConnectEvent(butEnde, &QPushButton::clicked, this, &TfrmTermList::butEndeClick);
    butListArt =
        Place(new QPushButton(QStringLiteral("alle &Termine"), Client()), "butListArt", 464, 12, 113, 25);
    ConnectEvent(butListArt, &QPushButton::clicked, this, &TfrmTermList::butListArtClick);

    QMenuBar* MainMenu = MenuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));

    Datei1 = MainMenu->addMenu(QStringLiteral("&Datei"));
    Datei1->setObjectName(QStringLiteral("Datei1"));
    beenden1 = Datei1->addAction(QStringLiteral("B&eenden"));
    beenden1->setObjectName(QStringLiteral("beenden1"));
    ConnectEvent(beenden1, &QAction::triggered, this, &TfrmTermList::beenden1Click);

    Einstellungen = MainMenu->addMenu(QStringLiteral("&Einstellungen"));
    Einstellungen->setObjectName(QStringLiteral("Einstellungen"));
    Selbststart = Einstellungen->addAction(QStringLiteral("&Selbststart"));
    Selbststart->setObjectName(QStringLiteral("Selbststart"));
    Selbststart->setCheckable(true);
    // The handler alone decides the check mark: undo the flip a checkable
    // action makes by itself before its handler runs.
    ConnectEvent(Selbststart, &QAction::triggered, this, [this] {
        Selbststart->setChecked(!Selbststart->isChecked());
        SelbststartClick();
    });

    for (int i = 0; i < 3; ++i)
        MainMenu->addAction(QString());

    miHelp = MainMenu->addMenu(QStringLiteral("&Hilfe"));
    miHelp->setObjectName(QStringLiteral("miHelp"));
    miHilfe = miHelp->addAction(QStringLiteral("&Hilfe"));
    miHilfe->setObjectName(QStringLiteral("miHilfe"));
    miHilfe->setShortcut(QKeySequence(Qt::Key_F1));
    ConnectEvent(miHilfe, &QAction::triggered, this, &TfrmTermList::miHilfeClick);
    miAbout = miHelp->addAction(QString::fromUtf8("&über Zelmora"));
    miAbout->setObjectName(QStringLiteral("miAbout"));
    ConnectEvent(miAbout, &QAction::triggered, this, &TfrmTermList::miAboutClick);

    OnMessage(WM_TERMLIST_REFRESH, [this](TMessage& m) { WMRefresh(m); });

    RunGuarded([this] { FormCreate(); });
    pDayWatch = new TDayWatch(
        [this] {
            bool bDone = true;
            RunGuarded([&] { bDone = DayChange(); });
            return bDone;
        },
        this);
}

TfrmTermList::~TfrmTermList() { FormDestroy(); }

void TfrmTermList::FormCreate()
{
    RemoveMaximizeBox();
    bListAll = false;
    SetCaption();
    gPublic = new TPublic(std::move(pOpened));
    // Without a word the list would look empty while the file holds appointments.
    if (!gPublic->pDatei->IsOpened())
        MessageDlg("Systemproblem:\r\rDie Datei " + std::filesystem::absolute(kDataFileName).string() +
                       "\r\r" + " ließ sich nicht öffnen.",
                   TMsgDlgType::mtWarning, mbOK);
    InitSelbststart();
    FuellListBox(false, true);
}

void TfrmTermList::SetCaption()
{
    setWindowTitle(QStringLiteral(" ") +
                   QLocale::system().toString(ToQDate(ClockToday()), QLocale::ShortFormat) +
                   QStringLiteral("  Termine anzeigen"));
}

void TfrmTermList::SetNotifier(TDesktopNotifier* notifier)
{
    if (pNotifier)
        disconnect(pNotifier, nullptr, this, nullptr);
    pNotifier = notifier;
    if (pNotifier)
        connect(pNotifier, &TDesktopNotifier::DefaultAction, this, &TfrmTermList::BringToFront);
}

void TfrmTermList::BringToFront(const QString& activationToken)
{
    // A token is good for one activation: the window on top takes it.
    QWidget* const modal = QApplication::activeModalWidget();
    BringWindowToFront(this, modal && modal != this ? QString() : activationToken);
    if (modal && modal != this)
        BringWindowToFront(modal, activationToken);
}

bool TfrmTermList::DayChange()
{
    // A modal window (the edit window, a message box) or an open menu may be
    // in the middle of work on the store: the new date waits until it closes.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    TDateiIdxTermine& datei = *gPublic->pDatei;
    std::set<std::int32_t> wasDue;
    for (const TTermin& t : DueRecords(datei))
        wasDue.insert(t.EntryNo());
    SetCaption();
    FuellListBox(bListAll, true);
    // Entry numbers are never given twice, so a number new in the due list is
    // an appointment that has just fallen due.
    std::vector<std::string> fallen;
    for (const TTermin& t : DueRecords(datei))
        if (!wasDue.contains(t.EntryNo()))
            fallen.push_back(ListLine(t));
    if (!fallen.empty() && pNotifier)
        pNotifier->Notify(kDueNoticeSummary, DueNoticeBody(fallen));
    StoreChanged();
    return true;
}

void TfrmTermList::FormDestroy()
{
    delete gPublic;
    gPublic = nullptr;
}

void TfrmTermList::InitSelbststart()
{
    Selbststart->setChecked(RunListFind(ReadRunList(), sExeName) != std::string::npos);
}

void TfrmTermList::FuellListBox(bool bAll, bool bRebuild)
{
    SetScreenCursor(TCursor::crHourGlass);
    TDateiIdxTermine& datei = *gPublic->pDatei;
    if (bRebuild) {
        lbTermList->PrepareMeasure();
        datei.BuildIndex();
        ShowStoreProblems(datei);
    }
    const std::int16_t iIndex = bAll ? kIdxAllTermList : kIdxListFaellDat;
    butErledigt->setEnabled(!bAll);

    // The list read from its first entry to its last, as KeyFirst and KeyMove
    // read it; the lines' texts come from the file as they are shown.
    std::vector<std::int32_t> recNos;
    datei.ListRecNos(iIndex, recNos);
    lbTermList->SetRecords(std::move(recNos));
    // No line is current until the user picks one: the view would frame the
    // first line when it gets the focus, and it would look selected.
    lbTermList->setCurrentIndex(QModelIndex());
    SetScreenCursor(TCursor::crDefault);
}

std::int32_t TfrmTermList::SelectedLine() const
{
    const QModelIndexList selected = lbTermList->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? 0 : selected.front().row() + 1;
}

void TfrmTermList::butListArtClick()
{
    SetScreenCursor(TCursor::crHourGlass);
    if (bListAll) {
        bListAll = false;
        FuellListBox(false, false);
        labListArt->setText(kLabelDue);
        labListArt->setAccessibleName(kSpokenDue);
        lbTermList->setAccessibleName(kSpokenDue);
        butListArt->setText(QStringLiteral("alle &Termine"));
    } else {
        bListAll = true;
        FuellListBox(true, false);
        labListArt->setText(kLabelAll);
        labListArt->setAccessibleName(kSpokenAll);
        lbTermList->setAccessibleName(kSpokenAll);
        butListArt->setText(QString::fromUtf8("fällige &Termine"));
    }
    lbTermList->setFocus();
    SetScreenCursor(TCursor::crDefault);
}

void TfrmTermList::butErledigtClick()
{
    const std::int32_t iLine = SelectedLine();
    if (iLine == 0) {
        MessageDlg("Bedienungsproblem: Bitte vorher den Termin markieren, der erledigt ist.",
                   TMsgDlgType::mtInformation, mbOK);
        return;
    }
    TDateiIdxTermine& datei = *gPublic->pDatei;
    const bool bMarked = datei.SetErledigt(iLine, [] {
        return MessageDlg("Der Termin ist als EINMALIG eingetragen. Eintrag löschen ? ",
                          TMsgDlgType::mtConfirmation, mbYes | mbNo) == TModalResult::mrYes;
    });
    ShowStoreProblems(datei);
    if (bMarked && !bListAll) {
        // On the day of the last build only the marked appointment's
        // entries move; otherwise the lists are built anew.
        const bool bRefreshed = datei.RefreshIndex();
        ShowStoreProblems(datei);
        FuellListBox(false, !bRefreshed);
    }
    StoreChanged();
}

void TfrmTermList::ShowEditWindow()
{
    frmTermAend->bListAll = bListAll;
    frmTermAend->iListPos = SelectedLine();
    frmTermAend->hMainWnd = Handle();
    frmTermAend->exec();
    // A new date that came while the edit window was open is taken now, and
    // what waited for the window to close.
    pDayWatch->Check();
    StoreChanged();
}

void TfrmTermList::butAendernClick() { ShowEditWindow(); }

void TfrmTermList::lbTermListDblClick() { ShowEditWindow(); }

bool TfrmTermList::eventFilter(QObject* watched, QEvent* event)
{
    // Only the left button's double click opens a line; the other buttons
    // never choose a line, so their double clicks do nothing.
    if (watched == lbTermList->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The first click of the two has already selected the line under the mouse.
        RunGuarded([this] { lbTermListDblClick(); });
        return true;
    }
    return TForm::eventFilter(watched, event);
}

void TfrmTermList::WMRefresh(TMessage& /*msg*/)
{
    TDateiIdxTermine& datei = *gPublic->pDatei;
    const std::int32_t p = datei.RecNo();
    FuellListBox(bListAll, false);
    if (!datei.GoRecNo(p))
        MessageDlg("Dateiproblem: FALSE von GoRecno() in TfrmTermAend.SaveData .", TMsgDlgType::mtInformation,
                   mbOK);
    StoreChanged();
}

void TfrmTermList::StoreChanged()
{
    if (OnStoreChanged)
        OnStoreChanged();
}

void TfrmTermList::SelbststartClick()
{
    TIniFile ini(kIniFileName);
    const std::string s = ReadRunList();
    if (!Selbststart->isChecked()) {
        const std::optional<std::string> added = RunListAdd(s, sExeName);
        if (!added) {
            MessageDlg(
                "Bedienungsproblem: Der Programmpfad enthält ein Leerzeichen und kann nicht in die Liste der "
                "automatisch gestarteten Programme eingetragen werden.",
                TMsgDlgType::mtWarning, mbOK);
            return;
        }
        ini.WriteString(kIniSectionWindows, kIniKeyRun, *added);
        Selbststart->setChecked(true);
    } else {
        if (const std::optional<std::string> removed = RunListRemove(s, sExeName))
            ini.WriteString(kIniSectionWindows, kIniKeyRun, *removed);
        Selbststart->setChecked(false);
    }
}

void TfrmTermList::miHilfeClick()
{
    frmHelp->ShowNonModal();
    SendMessage(frmHelp->Handle(), WM_HELP_TOPIC, kHelpMain, 0);
}

void TfrmTermList::miAboutClick() { frmAbout->ShowNonModal(); }

void TfrmTermList::butEndeClick() { Close(); }

void TfrmTermList::beenden1Click() { Close(); }
