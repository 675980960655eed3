/*
 * Lets the user walk the folder tree with a list and a drive box that keep each other in step.
 * Keyboard, double click and drive box all change the folder through SetDirectory, which resolves
 * the path, refills the rows, updates the label and the drive box, and sends its signal last.
 * Choosing a drive thus calls into the list, which sets the box's index in turn; showing_ marks
 * such index changes as the program's own. The drives are the root and the mount points below the
 * usual folders for removable media.
 */
#include "platform/FileCtrl.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kIndent = 8;  // pixels per level of the path
constexpr int kLevelRole = Qt::UserRole + 1;

// Indents each line by its level, so the path reads as a tree from the root down.
class TIndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The option is const, so the shift goes into a copy: a row at level 2 starts 16 pixels
        // further right.
        QStyleOptionViewItem o(option);
        o.rect.setLeft(o.rect.left() + index.data(kLevelRole).toInt() * kIndent);
        QStyledItemDelegate::paint(painter, o, index);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setWidth(s.width() + index.data(kLevelRole).toInt() * kIndent);
        s.setHeight(16);
        return s;
    }
};

// Resolves links, ".." and relative paths. The result is empty when the path does not exist, is no
// directory or may not be entered; the error_code overloads keep these cases from throwing.
std::string Canonical(const std::string& path)
{
    std::error_code ec;
    const fs::path p = fs::canonical(path, ec);
    if (ec || !fs::is_directory(p, ec) || ::access(p.c_str(), X_OK) != 0)
        return {};
    return p.string();
}

// "/a/b" -> {"/", "/a", "/a/b"}
std::vector<std::string> PathFromRoot(const std::string& dir)
{
    std::vector<std::string> out{"/"};
    // Needs an absolute path without a trailing slash, as Canonical returns it. For "/a/b" the
    // cuts fall at 2 and 4; for "/" the pos > 1 test keeps the root from being added twice.
    for (std::size_t pos = 1; pos <= dir.size(); ++pos)
        if (pos == dir.size() || dir[pos] == '/')
            if (pos > 1)
                out.push_back(dir.substr(0, pos));
    return out;
}

// Turns a backslash and three octal digits into the byte they stand for: \040 is 0*64 + 4*8 + 0 =
// 32, a blank. A backslash without three such digits after it is kept as it is.
std::string Unescape(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() &&
            std::all_of(s.begin() + i + 1, s.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The character after the drive must be a slash, so "/media/usb" holds "/media/usb/x" but not
// "/media/usb2". The root ends in its own slash and needs the separate test.
bool Holds(const std::string& drive, const std::string& path)
{
    if (drive == "/")
        return !path.empty() && path.front() == '/';
    return path == drive || (path.size() > drive.size() && path.compare(0, drive.size(), drive) == 0 &&
                             path[drive.size()] == '/');
}

}  // namespace

// ---- TDirectoryListBox ----

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent)
{
    setItemDelegate(new TIndentDelegate(this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The working folder may have been deleted or closed to the user; the list then starts at the
    // root.
    std::string start = Canonical(QDir::currentPath().toStdString());
    SetDirectory(start.empty() ? "/" : start);
}

// A refused path changes nothing. Otherwise the signal goes out last, so its receivers find rows,
// label and drive box already at the new folder; it is sent even when the folder is the same as
// before.
bool TDirectoryListBox::SetDirectory(const std::string& path)
{
    const std::string dir = Canonical(path);
    if (dir.empty())
        return false;
    directory_ = dir;
    Fill();
    UpdateLabel();
    if (drive_)
        drive_->ShowDriveOf(directory_);
    emit DirectoryChanged();
    return true;
}

// A row out of range, such as the -1 of a list without a current row, gives an empty path, which
// OpenRow ignores.
std::string TDirectoryListBox::ItemPath(int row) const
{
    return row >= 0 && std::size_t(row) < paths_.size() ? paths_[std::size_t(row)] : std::string();
}

// Keeps paths_ parallel to the rows, so each item added needs its path added too. For "/a/b" with
// a subfolder c the rows are "/", a, b and c at levels 0 to 3, and row 2, the open folder, becomes
// current. Hidden folders are not listed, as the filter does not ask for them.
void TDirectoryListBox::Fill()
{
    clear();
    paths_.clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const std::vector<std::string> up = PathFromRoot(directory_);
    int level = 0;
    for (const std::string& p : up) {
        const std::string name = p == "/" ? p : fs::path(p).filename().string();
        auto* item = new QListWidgetItem(open, QString::fromStdString(name), this);
        item->setData(kLevelRole, level++);
        paths_.push_back(p);
    }
    const int current = int(paths_.size()) - 1;
    const QStringList subs = QDir(QString::fromStdString(directory_))
                                 .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : subs) {
        auto* item = new QListWidgetItem(closed, name, this);
        item->setData(kLevelRole, level);
        paths_.push_back(directory_ == "/" ? "/" + name.toStdString()
                                           : directory_ + "/" + name.toStdString());
    }
    setCurrentRow(current);
}

void TDirectoryListBox::SetDirLabel(QLabel* label)
{
    dirLabel_ = label;
    UpdateLabel();
}

void TDirectoryListBox::UpdateLabel()
{
    if (!dirLabel_)
        return;
    const QString full = QString::fromStdString(directory_);
    const QFontMetrics fm(dirLabel_->font());
    const int width = dirLabel_->width();
    QString shown = full;
    if (fm.horizontalAdvance(full) > width) {
        // Leading folders give way to "…" until the rest fits; the last one always stays.
        QStringList parts = full.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        // The fallback when nothing longer fits. For "/a/b/c" the loop tries "/…/b/c" and then
        // "/…/c"; the first that fits is the longest.
        shown = QStringLiteral("/\u2026/") + parts.last();
        while (parts.size() > 1) {
            parts.removeFirst();
            const QString candidate = QStringLiteral("/\u2026/") + parts.join(QLatin1Char('/'));
            if (fm.horizontalAdvance(candidate) <= width) {
                shown = candidate;
                break;
            }
        }
    }
    dirLabel_->setText(shown);
    dirLabel_->setToolTip(full);
}

void TDirectoryListBox::OpenRow(int row)
{
    const std::string p = ItemPath(row);
    if (!p.empty())
        SetDirectory(p);
}

bool TDirectoryListBox::event(QEvent* e)
{
    const bool bDone = QListWidget::event(e);
    // A paint event that arrives here is for the widget itself; the rows are painted on the
    // viewport. The base has drawn the frame by now, so the ring lies over it. Moving the
    // rectangle in by 1 keeps the 2-pixel line inside the widget.
    if (e->type() == QEvent::Paint && hasFocus()) {
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    return bDone;
}

void TDirectoryListBox::focusInEvent(QFocusEvent* e)
{
    QListWidget::focusInEvent(e);
    // The focus ring belongs to the widget, not the viewport, so the widget itself has to be
    // repainted.
    update();
}

void TDirectoryListBox::focusOutEvent(QFocusEvent* e)
{
    QListWidget::focusOutEvent(e);
    update();
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* e)
{
    // Enter on the number pad carries KeypadModifier and would fail the test below. Returning
    // without the base call leaves the key accepted, so it does not travel on to a dialog's
    // default button.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        OpenRow(currentRow());
        return;
    }
    QListWidget::keyPressEvent(e);
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QListWidget::mouseDoubleClickEvent(e);
        return;
    }
    // Only the row number is passed on, because refilling the list deletes the item. A double
    // click below the last row finds no item and does nothing.
    if (const QListWidgetItem* item = itemAt(e->position().toPoint()))
        OpenRow(row(item));
}

// Cuts the height to whole rows. With a frame of 1 and rows of 16, a height of 105 leaves 103
// inside, room for 6 rows, so it becomes 98. The resize comes back here once, finds want equal to
// the height and stops. A list lower than one row is left alone.
void TDirectoryListBox::resizeEvent(QResizeEvent* e)
{
    QListWidget::resizeEvent(e);
    const int frame = frameWidth();
    const int inner = height() - 2 * frame;
    const int want = 2 * frame + inner / ItemHeight() * ItemHeight();
    if (inner >= ItemHeight() && want != height())
        resize(width(), want);
}

// ---- TDriveComboBox ----

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    Refresh();
    // activated comes only from the user's choice, even of the drive already shown, which leads
    // back to that drive's top folder.
    connect(this, &QComboBox::activated, this, &TDriveComboBox::DriveChosen);
}

std::vector<std::string> TDriveComboBox::RemovableMedia(const std::string& mounts)
{
    std::vector<std::string> out;
    std::istringstream in(mounts);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string device, point;
        if (!(fields >> device >> point))
            continue;
        // Decoded only after the split, since a decoded blank would break the mount point into two
        // fields.
        point = Unescape(point);
        for (const char* top : {"/media/", "/run/media/", "/mnt/"})
            if (point.rfind(top, 0) == 0 && point.size() > std::string(top).size()) {
                out.push_back(point);
                break;
            }
    }
    std::sort(out.begin(), out.end());
    // A mount point used twice is listed once; unique drops only neighbours, hence the sort before
    // it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void TDriveComboBox::Refresh()
{
    std::ifstream in("/proc/self/mounts");
    const std::string mounts((std::istreambuf_iterator<char>(in)), {});
    showing_ = true;
    clear();
    // The root stays at index 0, where ShowDriveOf falls back to. If the mounts cannot be read, it
    // is the only entry.
    addItem(QStringLiteral("/"));
    for (const std::string& m : RemovableMedia(mounts))
        addItem(QString::fromStdString(m));
    showing_ = false;
    if (list_)
        ShowDriveOf(list_->Directory());
}

void TDriveComboBox::SetDirList(TDirectoryListBox* list)
{
    list_ = list;
    if (list_)
        list_->SetDriveCombo(this);
    Refresh();
}

std::string TDriveComboBox::Drive() const { return currentText().toStdString(); }

// The longest drive that holds the path wins: for "/media/usb/x" both "/" and "/media/usb" match,
// and the second is chosen.
void TDriveComboBox::ShowDriveOf(const std::string& path)
{
    int best = 0;
    std::size_t bestLength = 0;
    for (int i = 0; i < count(); ++i) {
        const std::string d = itemText(i).toStdString();
        if (Holds(d, path) && d.size() > bestLength) {
            best = i;
            bestLength = d.size();
        }
    }
    showing_ = true;
    setCurrentIndex(best);
    showing_ = false;
}

void TDriveComboBox::DriveChosen(int index)
{
    if (showing_ || !list_)
        return;
    // On failure the refill drops a mount point that no longer exists and sets the box back to the
    // drive of the folder still open.
    if (!list_->SetDirectory(itemText(index).toStdString()))
        Refresh();  // the medium has gone
}
