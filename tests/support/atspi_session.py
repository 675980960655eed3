"""A desktop session for the accessibility tests: an X server (Xvfb), a
private session bus that starts the accessibility bus on demand
(at-spi-bus-launcher, then the registry), and a program under test that
shows its accessible tree there. What the tests read and press goes through
the accessibility bus, as a screen reader's would; Tab is a real key on the
X server (xdotool), and where the focus went is told by the bus's events.

    with TSession() as s:
        app = s.start([program], cwd=folder, name="zelmora")
        win = s.wait_for(lambda: s.window(app, "Termine anzeigen"), "the list window")
        s.check_window(win, [("list", "fällige Termine", True), ...])

Every wait is for the bus's events; the limit only ends a wait that no
event would end (a program that died), and fails it.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

LIMIT_SECONDS = 60
# Three or more single characters with blanks between them: "f ä l l i g e".
SPELLED = re.compile(r"(?:^|\s)(?:\S ){2,}\S(?=\s|$)")
# A small letter straight before a capital one: "überZelmora".
RUN_TOGETHER = re.compile(r"[a-zäöüß][A-ZÄÖÜ]")


class TSession:
    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="zelmora-atspi-")
        runtime = os.path.join(self.root, "runtime")
        os.mkdir(runtime, 0o700)
        self.procs = []
        read, write = os.pipe()
        self.procs.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0", "1024x768x24"],
            pass_fds=[write]))
        os.close(write)
        # The display number, then a newline, once the server takes clients;
        # the pipe stays open until the newline came.
        got = b""
        while b"\n" not in got:
            chunk = os.read(read, 64)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            got += chunk
        os.close(read)
        # The bus hands its environment to the accessibility bus and the
        # registry it starts: the registry makes the keys on this display.
        os.environ.update(DISPLAY=":" + got.decode().strip(), XDG_RUNTIME_DIR=runtime)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(bus)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon did not start")
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=address, QT_QPA_PLATFORM="xcb",
                          QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", LANG="C.UTF-8",
                          ASAN_OPTIONS="detect_leaks=0")
        for name in ("WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS"):
            os.environ.pop(name, None)
        # Only now: the library finds the accessibility bus through this session bus.
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.glib = GLib
        self.registry = pyatspi.Registry
        self._predicate = None
        self._looping = False
        self._result = None
        self._last_focus = None
        # Every object the focus went to, in order.
        self.focus_log = []
        self.registry.registerEventListener(self._event, "object:state-changed:focused",
                                            "object:state-changed:showing", "object:children-changed",
                                            "window:create", "window:activate", "object:property-change")
        return self

    def __exit__(self, *exc):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=LIMIT_SECONDS)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    def start(self, argv, cwd, name):
        proc = subprocess.Popen(argv, cwd=cwd)
        self.procs.append(proc)
        return self.wait_for(lambda: self.application(name), "the application " + name)

    # ---- waiting on the bus's events ----

    def _event(self, event):
        if event.type.startswith("object:state-changed:focused") and event.detail1 == 1:
            self._last_focus = event.source
            self.focus_log.append(event.source)
        if self._looping:
            self._check()

    def _check(self):
        try:
            self._result = self._predicate()
        except Exception:  # an object that went away while it was read
            self._result = None
        if self._result:
            self._looping = False
            self._loop.quit()

    def _enter(self):
        # Runs inside the loop: what came before it is looked at once more.
        self._looping = True
        self._check()
        return False

    def _limit(self):
        self._looping = False
        self._loop.quit()
        return False

    def wait_for(self, predicate, what):
        """Returns predicate()'s first true value, read again at each event."""
        self._predicate = predicate
        self._looping = False
        self._check()
        if not self._result:
            self.glib.idle_add(self._enter)
            timer = self.glib.timeout_add_seconds(LIMIT_SECONDS, self._limit)
            self._loop = self.glib.MainLoop()
            self._loop.run()
            if self._result:
                self.glib.source_remove(timer)
        self._predicate = None
        if not self._result:
            raise AssertionError("no event brought " + what)
        return self._result

    # ---- the tree ----

    def application(self, name):
        desktop = self.registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name and app.childCount > 0:
                return app
        return None

    def window(self, app, title_part):
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is not None and title_part in w.name and w.getState().contains(self.pyatspi.STATE_SHOWING):
                return w
        return None

    def descendants(self, acc):
        out = []
        for i in range(acc.childCount):
            c = acc.getChildAtIndex(i)
            if c is None:
                continue
            out.append(c)
            out.extend(self.descendants(c))
        return out

    def focusable(self, acc):
        """(role, name) of each control one can put the focus on, as shown;
        the lines of a list or a drop-down count with their control."""
        p = self.pyatspi
        out = []
        for i in range(acc.childCount):
            c = acc.getChildAtIndex(i)
            if c is None:
                continue
            s = c.getState()
            if s.contains(p.STATE_FOCUSABLE) and s.contains(p.STATE_SHOWING) and s.contains(p.STATE_SENSITIVE):
                out.append((c.getRoleName(), self.spoken_name(c)))
            else:
                out.extend(self.focusable(c))
        return out

    def check_window(self, window, controls):
        """Every focusable control is one of controls, a list of (role, name,
        tab stop) in the order of the tab chain, and Tab walks the stops in
        that order, round to the first again; every name reads as words
        (check_names)."""
        self.check_names(window)
        found = sorted(self.focusable(window))
        wanted = sorted((role, name) for role, name, _ in controls)
        if found != wanted:
            raise AssertionError("%r: controls %r, expected %r" % (window.name, found, wanted))
        stops = [(role, name) for role, name, stop in controls if stop]
        # From the control that has the focus, round once and one step more;
        # a window with a single stop has nowhere to go.
        order = self.focus_order(window, len(stops) + 1 if len(stops) > 1 else 0)
        if order[0] not in stops:
            raise AssertionError("%r: focus at start on %r" % (window.name, order[0]))
        at = stops.index(order[0])
        expected = (stops[at:] + stops[:at] + stops[at:at + 1])
        if order != expected:
            raise AssertionError("%r: focus order %r, expected %r" % (window.name, order, expected))

    def check_names(self, window):
        """What a screen reader reads in the window says words: no name
        spelled letter by letter, no two words run together, no item of a
        menu bar without a name, no button named by symbols alone. Paths
        and the lines of a list are left alone: their names are the user's."""
        faults = []
        for c in self.descendants(window):
            role, name = c.getRoleName(), c.name or ""
            if role in ("list item", "table cell") or name.startswith("/"):
                continue
            if SPELLED.search(name):
                faults.append("%s %r spelled letter by letter" % (role, name))
            if RUN_TOGETHER.search(name):
                faults.append("%s %r runs two words together" % (role, name))
            if role == "push button" and not any(ch.isalpha() for ch in name):
                faults.append("button %r named by symbols alone" % name)
            if role == "menu bar":
                for i in range(c.childCount):
                    item = c.getChildAtIndex(i)
                    if item is not None and not item.name:
                        faults.append("menu bar item %d without a name" % i)
        if faults:
            raise AssertionError("%r: %s" % (window.name, "; ".join(faults)))

    def label_texts(self, window):
        return [c.name for c in self.descendants(window) if c.getRoleName() == "label"]

    def spoken_name(self, acc):
        """What a screen reader calls the control: its name; for a drop-down
        box, whose name is its chosen text, the label it is labelled by, else
        its description."""
        if acc.getRoleName() == "combo box":
            for r in acc.getRelationSet():
                if r.getRelationType() == self.pyatspi.RELATION_LABELLED_BY and r.getNTargets() > 0:
                    return r.getTarget(0).name
            return acc.description
        return acc.name

    def focused(self, window):
        """The control with the focus; of a control and its parts that all
        say so (a button box and its button), the innermost."""
        found = None
        for c in [window] + self.descendants(window):
            state = c.getState()
            if state.contains(self.pyatspi.STATE_FOCUSED) and state.contains(self.pyatspi.STATE_FOCUSABLE):
                found = c
        return self._control(found)

    def _control(self, acc):
        # The field of an editable drop-down box has the box's focus, the
        # line of a list the list's.
        if acc is not None and acc.parent is not None and acc.parent.getRoleName() in ("combo box", "list"):
            return acc.parent
        return acc

    def find(self, window, role, name):
        for c in self.descendants(window):
            if c.getRoleName() == role and c.name == name:
                return c
        return None

    def press(self, acc):
        """The control's first action (a button's press, a menu item's click)."""
        acc.queryAction().doAction(0)

    def focus_order(self, window, stops):
        """The (role, name) of each stop Tab reaches from the focused control."""
        seen = []
        if self.focused(window) is None:
            # No window manager gives a window the keyboard when it appears:
            # the X server is told to, as a window manager would.
            subprocess.run(["xdotool", "search", "--sync", "--name", "^" + re.escape(window.name) + "$",
                            "windowfocus", "--sync"], check=True, stdout=subprocess.DEVNULL)
        here = self.wait_for(lambda: self.focused(window), "a focus in the window")
        if stops == 0:
            return [(here.getRoleName(), self.spoken_name(here))] * 2
        for _ in range(stops):
            before = (here.getRoleName(), self.spoken_name(here), here)
            seen.append(before[:2])
            self._last_focus = None
            subprocess.run(["xdotool", "key", "Tab"], check=True)
            here = self.wait_for(lambda: self._moved(window, before[2]),
                                 "%r: the focus to move on Tab from %r" % (window.name, before[:2]))
        return seen

    def _moved(self, window, before):
        # The focus event says where it went; the states of a list's lines
        # lag behind it.
        now = self._control(self._last_focus)
        return now if now is not None and now != before else None


def main(test):
    """Runs test(session) and exits 0 when it raised nothing."""
    try:
        with TSession() as s:
            test(s)
    except AssertionError as e:
        print("FAIL:", e, file=sys.stderr)
        sys.exit(1)
    print("PASS")
