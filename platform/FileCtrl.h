#pragma once
// The file controls: a directory list and a drive box that moves it.
//
//   DirectoryListBox1 = Place(new TDirectoryListBox(Client()), "DirectoryListBox1", 20, 80, 181, 146);
//   DirectoryListBox1->SetDirLabel(PathLabel1);
//   DriveComboBox1 = Place(new TDriveComboBox(Client()), "DriveComboBox1", 20, 266, 177, 19);
//   DriveComboBox1->SetDirList(DirectoryListBox1);
//   std::string dir = DirectoryListBox1->Directory();     // "/home/anna" or "/"
//
// Paths use "/" as the delimiter; "drives" are the root "/" and the mounted
// removable media (mount points under /media, /run/media and /mnt). A list's
// directory is always a canonical path (symbolic links resolved), the form in
// which the kernel reports the running program's path.

#include <QComboBox>
#include <QListWidget>

#include <string>
#include <vector>

class QLabel;
class TDriveComboBox;

// The list shows the path of its directory from the root down, one opened
// folder per line, indented by depth, and below it the directory's
// subfolders (hidden ones, whose names begin with ".", left out), sorted by
// name without regard to case. A line is opened (becomes the directory) by a
// double click of the left button or by Enter; a highlighted line alone
// changes nothing. Lines are ItemHeight() pixels high, and the list's height
// is cut to whole lines (integral height).
class TDirectoryListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    // The current directory: no trailing "/" except at the root "/". At
    // creation the process's current directory.
    std::string Directory() const { return directory_; }
    // Moves the list (and its label and drive box) to path, made canonical;
    // a path that is no reachable directory leaves everything as it was and
    // yields false.
    bool SetDirectory(const std::string& path);

    // The label that shows Directory(), shortened from the front to fit its
    // width ("/…/b/c"); the whole path is its tool tip.
    void SetDirLabel(QLabel* label);
    void SetDriveCombo(TDriveComboBox* drive) { drive_ = drive; }

    int ItemHeight() const { return 16; }

    // The line's directory as it would be opened.
    std::string ItemPath(int row) const;

signals:
    void DirectoryChanged();

protected:
    // With the focus the list draws a frame in the highlight colour over its
    // border: its chosen line is always there and highlighted, so the style's
    // focus mark on that line cannot be seen.
    bool event(QEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Fill();
    void UpdateLabel();
    void OpenRow(int row);

    std::string directory_;
    std::vector<std::string> paths_;  // the directory of each line
    QLabel* dirLabel_ = nullptr;
    TDriveComboBox* drive_ = nullptr;
};

// The drives in a drop-down box: "/" first, then the mounted removable media
// by mount point. Choosing one moves the list to it; it shows the drive of
// its list's directory (the longest mount point that holds it).
class TDriveComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    void SetDirList(TDirectoryListBox* list);
    // The chosen drive's mount point ("/", "/media/usb").
    std::string Drive() const;
    // Reads the mounted media again and shows the list's drive.
    void Refresh();
    // Shows the drive that holds path, without moving the list.
    void ShowDriveOf(const std::string& path);

    // The mount points of removable media in mounts (the text of
    // /proc/self/mounts), sorted, with "\040"-style escapes undone.
    static std::vector<std::string> RemovableMedia(const std::string& mounts);

private:
    void DriveChosen(int index);

    TDirectoryListBox* list_ = nullptr;
    bool showing_ = false;
};
