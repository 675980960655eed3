#pragma once
// What a screen reader meets in the windows' menus.
//
//   QMenuBar* bar = new TMenuBar(form);          // TForm::MenuBar() makes one
//   bar->addAction(QString());                   // a blank item: shown, but not to a screen reader
//   QAction* about = menu->addAction("&überZelmora");
//   SetSpokenName(about, "über Zelmora");        // read so; the caption stays
//
// A menu bar shows the accessibility bus only the items a user can choose: those
// with a caption or a drop-down menu. Blank items, which some bars hold to set
// the others apart, stay in the bar and in its keyboard walk, but a screen
// reader neither lists them nor hears of them when the walk lands there.

#include <QMenuBar>
#include <QString>

class QAction;

// A caption as it is read: without its mnemonic marks ("&Datei" -> "Datei",
// "A&&B" -> "A&B").
QString StripMnemonic(const QString& caption);

class TMenuBar : public QMenuBar {
    Q_OBJECT
public:
    explicit TMenuBar(QWidget* parent = nullptr);

protected:
    void actionEvent(QActionEvent* e) override;

private:
    void Hovered(QAction* action);
};

// The name a screen reader reads for action in a menu, in place of its caption
// without the "&". Set it before the menu is first shown to the bus.
void SetSpokenName(QAction* action, const QString& name);
