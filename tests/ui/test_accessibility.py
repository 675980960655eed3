"""The reminder's windows through the accessibility bus, as a screen reader
meets them: every control one can put the focus on has a name and a role
that say what it is, Tab goes through them in the window's tab chain, and a
message box reads its text. Run by CTest with the program's path."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_session import main  # noqa: E402

ZELMORA = sys.argv[1]

CALENDAR = ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
            "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;VALUE=DATE:20200101\r\nSUMMARY:Zahnarzt\r\nEND:VEVENT\r\n"
            "END:VCALENDAR\r\n")

# (role, name, tab stop) in the order of each window's tab chain. Of a choice
# of radio buttons only the checked one is a stop.
LIST_WINDOW = [
    ("list", "fällige Termine", True),
    ("push button", "Erledigt", True),
    ("push button", "Ändern", True),
    ("push button", "ENDE", True),
    ("push button", "alle Termine", True),
]
EDIT_WINDOW = [
    ("text", "Termintext", True),
    ("radio button", "regelmäßig", False),
    ("radio button", "einmalig", True),
    ("radio button", "woechentlich", False),
    ("radio button", "monatlich", False),
    ("radio button", "jährlich", True),
    ("combo box", "Wochentag", True),
    ("text", "Datum", True),
    ("check box", "erledigt", True),
    ("text", "Meldezeit:", True),
    ("push button", "neuer Eintrag", True),
    ("push button", "Änderung speichern", True),
    ("push button", "Eintrag löschen", True),
    ("push button", "zum ersten Eintrag", True),
    ("push button", "10 Einträge zurück", True),
    ("push button", "zum vorigen Eintrag", True),
    ("push button", "zum letzten Eintrag", True),
    ("push button", "zum nächsten Eintrag", True),
    ("push button", "10 Einträge weiter", True),
    ("push button", "ENDE", True),
]
# The edit window's arrows: named by where they go, their symbol described.
ARROWS = [
    ("zum ersten Eintrag", "|<<"),
    ("10 Einträge zurück", "<<"),
    ("zum vorigen Eintrag", "<"),
    ("zum letzten Eintrag", ">>|"),
    ("zum nächsten Eintrag", ">"),
    ("10 Einträge weiter", ">>"),
]
# The menu bars' items, in their order: the blank ones are not among them.
LIST_MENU = ["Datei", "Einstellungen", "Hilfe"]
EDIT_MENU = ["Hilfe"]
HELP_WINDOW = [
    ("text", "Hilfetext", True),
    ("push button", "ENDE", True),
]
ABOUT_WINDOW = [
    ("push button", "ENDE", True),
]


def check_menu_bar(s, window, items):
    bar = next(c for c in s.descendants(window) if c.getRoleName() == "menu bar")
    names = [bar.getChildAtIndex(i).name for i in range(bar.childCount)]
    if names != items:
        raise AssertionError("%r: menu bar items %r, expected %r" % (window.name, names, items))


def bar_item(acc, name):
    try:
        return acc.getRoleName() == "menu item" and acc.name == name and acc.parent.getRoleName() == "menu bar"
    except Exception:  # gone meanwhile
        return False


def check_menu_walk(s, window, keys, name):
    """The keys open a menu of the bar: the focus is heard on the bar's item
    by its name, never on the bar itself or on an item without a name (the
    bar counts its blank items, the bus does not)."""
    s.focus_log = []
    subprocess.run(["xdotool", "key", keys], check=True)
    s.wait_for(lambda: any(bar_item(f, name) for f in s.focus_log), "%r: the focus on the bar's %r" % (window.name, name))
    for f in s.focus_log:
        if f.getRoleName() == "menu bar" or (f.getRoleName() == "menu item" and not f.name):
            raise AssertionError("%r: focus heard on %s %r" % (window.name, f.getRoleName(), f.name))
    subprocess.run(["xdotool", "key", "Escape", "Escape"], check=True)


def test(s):
    work = tempfile.mkdtemp(dir=s.root)
    with open(os.path.join(work, "k.ics"), "w") as f:
        f.write(CALENDAR)
    subprocess.run([ZELMORA, "--import", "k.ics"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    app = s.start([ZELMORA], cwd=work, name="zelmora")

    main_window = s.wait_for(lambda: s.window(app, "Termine anzeigen"), "the list window")
    s.check_window(main_window, LIST_WINDOW)
    if s.find(main_window, "label", "fällige Termine") is None:
        raise AssertionError("no title read as 'fällige Termine'")
    check_menu_bar(s, main_window, LIST_MENU)

    # Erledigt without a line: the box reads its text.
    s.press(s.find(main_window, "push button", "Erledigt"))
    box = s.wait_for(lambda: s.window(app, "Information"), "the message box")
    if box.getRoleName() != "alert":
        raise AssertionError("message box role %r" % box.getRoleName())
    text = "Bedienungsproblem: Bitte vorher den Termin markieren, der erledigt ist."
    if text not in s.label_texts(box):
        raise AssertionError("message box reads %r" % s.label_texts(box))
    s.check_window(box, [("label", text, False), ("push button", "OK", True)])
    s.press(s.find(box, "push button", "OK"))
    s.wait_for(lambda: s.window(app, "Information") is None, "the box to close")

    s.press(s.find(main_window, "push button", "Ändern"))
    edit = s.wait_for(lambda: s.window(app, "Termine ändern"), "the edit window")
    s.check_window(edit, EDIT_WINDOW)
    meldezeit = s.find(edit, "text", "Meldezeit:")
    if meldezeit.description != "Tage vor dem Termin":
        raise AssertionError("Meldezeit described as %r" % meldezeit.description)
    for name, symbol in ARROWS:
        described = s.find(edit, "push button", name).description
        if described != symbol:
            raise AssertionError("%r described as %r, not %r" % (name, described, symbol))
    check_menu_bar(s, edit, EDIT_MENU)
    if s.find(edit, "menu item", "über Zelmora") is None:
        raise AssertionError("no menu item read as 'über Zelmora' in the edit window")
    s.press(s.find(edit, "push button", "ENDE"))
    s.wait_for(lambda: s.window(app, "Termine ändern") is None, "the edit window to close")

    s.press(s.find(main_window, "menu item", "Hilfe").getChildAtIndex(0).getChildAtIndex(0))
    help_window = s.wait_for(lambda: s.window(app, "Hilfe"), "the help window")
    s.check_window(help_window, HELP_WINDOW)
    s.press(s.find(help_window, "push button", "ENDE"))

    s.press(s.find(main_window, "menu item", "über Zelmora"))
    about = s.wait_for(lambda: s.window(app, "über Zelmora"), "the About window")
    s.check_window(about, ABOUT_WINDOW)
    s.press(s.find(about, "push button", "ENDE"))

    # The list after the switch says which list it is.
    s.press(s.find(main_window, "push button", "alle Termine"))
    s.wait_for(lambda: s.find(main_window, "list", "alle Termine"), "the list named after its kind")
    s.wait_for(lambda: s.find(main_window, "label", "alle Termine"), "the title read without its spacing")
    s.check_names(main_window)
    # Behind the three blank items.
    check_menu_walk(s, main_window, "alt+h", "Hilfe")


main(test)
