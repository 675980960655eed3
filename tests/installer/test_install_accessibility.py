"""The installer's windows through the accessibility bus, as a screen reader
meets them: every control one can put the focus on has a name and a role
that say what it is, Tab goes through them in the window's tab chain, and
the question on cancelling reads its text. Run by CTest with the program's
path."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from atspi_session import main  # noqa: E402

INSTALL = sys.argv[1]
TITLE = "QX Install 1.01"

# (role, name, tab stop) in the order of each window's tab chain; a drop-down
# box by what it says it is.
WELCOME = [
    ("push button", "Start", True),
]
FOLDERS = [
    ("list", "Ziel: Verzeichnis", True),
    ("combo box", "Ziel: Laufwerk", True),
    ("push button", "neues Verz. anlegen", True),
    ("list", "Quelle: Verzeichnis", True),
    ("combo box", "Quelle: Laufwerk", True),
    ("text", "neues Verzeichnis:", True),
    ("push button", "weiter", True),
    ("push button", "abbrechen", True),
]
COPY = [
    ("push button", "Installation starten", True),
    ("push button", "abbrechen", True),
    ("push button", "zurück", True),
]


def showing_with(s, app, role, name):
    """The installer's window that shows this control (all three share a title)."""
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and w.name == TITLE and w.getState().contains(s.pyatspi.STATE_SHOWING) \
                and s.find(w, role, name) is not None:
            return w
    return None


def test(s):
    work = tempfile.mkdtemp(dir=s.root)
    os.environ["WINDIR"] = os.path.join(work, "win")
    app = s.start([INSTALL], cwd=work, name="install")

    welcome = s.wait_for(lambda: showing_with(s, app, "push button", "Start"), "the welcome window")
    s.check_window(welcome, WELCOME)
    if s.find(welcome, "label", "Zelmora") is None:
        raise AssertionError("no title read as 'Zelmora'")
    s.press(s.find(welcome, "push button", "Start"))

    folders = s.wait_for(lambda: showing_with(s, app, "push button", "weiter"), "the folder window")
    s.check_window(folders, FOLDERS)
    s.press(s.find(folders, "push button", "weiter"))
    # Both lists start in the folder the installer runs in: it asks first.
    question = s.wait_for(lambda: s.window(app, "Bestätigen"), "the question on the medium's folder")
    if not any(t.endswith("Trotzdem dorthin installieren ?") for t in s.label_texts(question)):
        raise AssertionError("question reads %r" % s.label_texts(question))
    s.press(s.find(question, "push button", "Ja"))

    copy = s.wait_for(lambda: showing_with(s, app, "push button", "Installation starten"), "the copy window")
    s.check_window(copy, COPY)

    s.press(s.find(copy, "push button", "abbrechen"))
    box = s.wait_for(lambda: s.window(app, "Bestätigen"), "the question")
    text = "Wirklich die Installation abbrechen ?"
    if box.getRoleName() != "alert" or text not in s.label_texts(box):
        raise AssertionError("question %r reads %r" % (box.getRoleName(), s.label_texts(box)))
    s.check_window(box, [("label", text, False), ("push button", "Ja", True), ("push button", "Nein", True)])
    s.press(s.find(box, "push button", "Nein"))
    s.wait_for(lambda: s.window(app, "Bestätigen") is None, "the question to close")


main(test)
