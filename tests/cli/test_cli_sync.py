#!/usr/bin/python3
"""zelmora --sync end to end: a real CalDAV server (radicale), the real
vdirsyncer pairing a calendar folder with it, and a CalDAV client standing
for the phone.

Usage: test_cli_sync.py ZELMORA_PROGRAM CUT_SYNC_PROGRAM
"""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import caldav
import ctypes
import signal

ZELMORA = None
CUT_SYNC = None  # zelmora's options with a sync cut off after N changes


def ics(uid, summary, start, extra="", alarm="TRIGGER:-P3D"):
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Telefon//DE", "BEGIN:VEVENT", "UID:" + uid,
             "DTSTAMP:20260101T000000Z", "DTSTART;VALUE=DATE:" + start, "SUMMARY:" + summary]
    lines += [line for line in extra.split("\n") if line]
    if alarm:
        lines += ["BEGIN:VALARM", "ACTION:DISPLAY", "DESCRIPTION:" + summary, alarm, "END:VALARM"]
    lines += ["END:VEVENT", "END:VCALENDAR"]
    return "\r\n".join(lines) + "\r\n"


class Radicale:
    """The server on a port of its own choosing, with a temporary storage."""

    def __init__(self, folder):
        self.proc = subprocess.Popen(
            ["/usr/bin/radicale", "--config", "", "--server-hosts", "127.0.0.1:0",
             "--storage-filesystem-folder", os.path.join(folder, "storage"), "--auth-type", "none",
             "--logging-level", "info"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.log = []
        self.port = None
        self.drain = None
        # It says its port, then that it is ready to answer.
        for line in self.proc.stderr:
            self.log.append(line)
            m = re.search(r"Listening on '\[?127\.0\.0\.1\]?:(\d+)'", line)
            if m:
                self.port = int(m.group(1))
            if "ready" in line:
                break
        if self.port is None:
            self.stop()
            raise RuntimeError("radicale did not start:\n" + "".join(self.log))
        # Read on, so that a full pipe never stops the server.
        self.drain = threading.Thread(target=lambda: self.log.extend(self.proc.stderr), daemon=True)
        self.drain.start()
        self.url = "http://127.0.0.1:%d/" % self.port

    def stop(self):
        self.proc.terminate()
        self.proc.wait()
        if self.drain:
            self.drain.join()
        self.proc.stderr.close()


class World:
    """One row's calendar on the server, its folder paired by vdirsyncer, and
    the data file."""

    count = 0

    def __init__(self, server, root):
        World.count += 1
        self.name = "kal%d" % World.count
        self.dir = os.path.join(root, self.name)
        self.vdir = os.path.join(self.dir, "vdir")
        os.makedirs(self.vdir)
        self.data = os.path.join(self.dir, "ZELMORA.DAT")
        self.url = server.url
        client = caldav.DAVClient(url=server.url, username="user", password="x")
        self.phone = client.principal().make_calendar(name=self.name, cal_id=self.name)
        self.config = os.path.join(self.dir, "vdirsyncer.conf")
        with open(self.config, "w") as f:
            f.write(f"""[general]
status_path = "{self.dir}/status/"

[pair telefon]
a = "ordner"
b = "server"
collections = null

[storage ordner]
type = "filesystem"
path = "{self.vdir}/"
fileext = ".ics"

[storage server]
type = "caldav"
url = "{server.url}user/{self.name}/"
username = "user"
password = "x"
""")
        self.vdirsyncer("discover", "telefon")

    def vdirsyncer(self, *args):
        r = subprocess.run(["/usr/bin/vdirsyncer", "-c", self.config] + list(args), stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError("vdirsyncer %s: %s%s" % (args, r.stdout, r.stderr))
        return r

    def resolve_conflicts_with_zelmora(self):
        """vdirsyncer asks Zelmora about an event changed on both sides, as the README sets it up."""
        with open(self.config) as f:
            text = f.read()
        with open(self.config, "w") as f:
            f.write(text.replace("collections = null\n", 'collections = null\nconflict_resolution = '
                                 '["command", "%s", "--file", "%s", "--sync-conflict"]\n' % (ZELMORA, self.data)))

    def zelmora(self, *args, env=None, program=None):
        e = dict(os.environ)
        e.update(env or {})
        return subprocess.run((program or [ZELMORA]) + ["--file", self.data] + list(args),
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, env=e, cwd=self.dir)

    def sync(self, expect_rc=0, env=None, cut_after=None):
        program = [CUT_SYNC, str(cut_after)] if cut_after is not None else None
        r = self.zelmora("--sync", self.vdir, env=env, program=program)
        if r.returncode != expect_rc:
            raise AssertionError("--sync: %d\n%s%s" % (r.returncode, r.stdout, r.stderr))
        return r

    def all(self):
        return self.zelmora("--all").stdout

    def enter(self, text):
        """Appointments entered in Zelmora (through its import, which saves as the edit window does)."""
        path = os.path.join(self.dir, "neu.ics")
        with open(path, "w") as f:
            f.write(text)
        r = self.zelmora("--import", path)
        assert r.returncode == 0, r.stderr

    def retext_in_zelmora(self, record, text):
        """Changes an appointment's text in the data file, as the edit window would."""
        with open(self.data, "r+b") as f:
            f.seek(120 * record + 17)
            raw = text.encode("cp1252")
            f.write(bytes([len(raw)]) + raw.ljust(80, b"\0"))

    def folder(self):
        files = {}
        for n in os.listdir(self.vdir):
            with open(os.path.join(self.vdir, n), "rb") as f:
                files[n] = f.read()
        return files

    def phone_events(self):
        return sorted((e.data for e in self.phone.events()), key=lambda d: d)


class Watch:
    """Events of files made or renamed in a folder (inotify), to wait on them."""

    IN_MOVED_TO, IN_CREATE, IN_CLOSE_WRITE = 0x80, 0x100, 0x8

    def __init__(self, folder):
        self.libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(
                self.fd, folder.encode(), self.IN_MOVED_TO | self.IN_CREATE | self.IN_CLOSE_WRITE) < 0:
            raise OSError(ctypes.get_errno(), "inotify")

    def until(self, condition):
        """Returns once condition() holds, checking it after each event."""
        while not condition():
            os.read(self.fd, 4096)

    def close(self):
        os.close(self.fd)


class Window:
    """The reminder's window on the row's data file (offscreen), with its
    own runtime folder and WIN.INI."""

    def __init__(self, w, folder_setting=None):
        self.runtime = os.path.join(w.dir, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        windir = os.path.join(w.dir, "win")
        os.makedirs(windir)
        if folder_setting:
            with open(os.path.join(windir, "WIN.INI"), "w") as f:
                f.write("[Zelmora]\nKalenderordner=%s\n" % folder_setting)
        self.env = {"QT_QPA_PLATFORM": "offscreen", "XDG_RUNTIME_DIR": self.runtime, "WINDIR": windir}
        watch = Watch(self.runtime)
        e = dict(os.environ)
        e.update(self.env)
        self.log = open(os.path.join(w.dir, "fenster.txt"), "w")
        self.proc = subprocess.Popen([ZELMORA], cwd=w.dir, env=e, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=self.log)
        # It listens once its socket is there.
        watch.until(lambda: os.listdir(self.runtime) or self.proc.poll() is not None)
        watch.close()
        assert self.proc.poll() is None, "the window ended"

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait()
        self.log.close()


def today(offset=0):
    return (datetime.date.today() + datetime.timedelta(days=offset)).strftime("%Y%m%d")


def short(day):
    return datetime.datetime.strptime(day, "%Y%m%d").strftime("%d.%m.%y")


# ---- the rows ----

def made_in_zelmora_reaches_the_phone(w):
    w.enter(ics("z1", "Miete", "20270105", "RRULE:FREQ=MONTHLY", "TRIGGER:-P5D"))
    r = w.sync()
    assert r.stdout == "Abgeglichen: 1 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n", r.stdout + r.stderr
    w.vdirsyncer("sync")
    events = w.phone_events()
    assert len(events) == 1, events
    assert "SUMMARY:Miete" in events[0] and "RRULE:FREQ=MONTHLY" in events[0], events[0]
    assert "TRIGGER:-P5D" in events[0], events[0]
    # Nothing changed: nothing to do.
    assert w.sync().stdout == "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n"


def made_changed_done_and_deleted_on_the_phone_comes_back(w):
    w.phone.save_event(ics("p1", "Zahnarzt", today(1)))
    w.vdirsyncer("sync")
    assert w.sync().stdout == "Abgeglichen: 1 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n"
    assert w.all() == short(today(1)) + " Zahnarzt\n", w.all()
    assert w.zelmora("--due").stdout == short(today(1)) + " Zahnarzt\n"
    # It keeps the phone's UID, also in an export.
    assert "UID:p1\n" in w.zelmora("--export", "-").stdout

    event = w.phone.event_by_uid("p1")
    event.data = event.data.replace("SUMMARY:Zahnarzt", "SUMMARY:Zahnarzt Dr. Hagen")
    event.save()
    w.vdirsyncer("sync")
    assert w.sync().stdout == "Abgeglichen: 0 neu, 1 geändert, 0 gelöscht, 0 Konflikte.\n"
    assert w.all() == short(today(1)) + " Zahnarzt Dr. Hagen\n", w.all()

    event = w.phone.event_by_uid("p1")
    event.data = event.data.replace("END:VALARM", "ACKNOWLEDGED:20260101T000000Z\r\nEND:VALARM")
    event.save()
    w.vdirsyncer("sync")
    assert w.sync().stdout == "Abgeglichen: 0 neu, 1 geändert, 0 gelöscht, 0 Konflikte.\n"
    assert w.zelmora("--due").stdout == "", "done on the phone, still due"

    w.phone.event_by_uid("p1").delete()
    w.vdirsyncer("sync", "--force-delete")  # the server's last event: vdirsyncer asks first
    # and so does Zelmora: every appointment of the last run is gone from the folder.
    r = w.sync(expect_rc=1)
    assert r.stderr.endswith("--force-delete\n"), r.stderr
    assert w.all() == short(today(1)) + " Zahnarzt Dr. Hagen\n", w.all()
    r = w.zelmora("--sync", w.vdir, "--force-delete")
    assert r.stdout == "Abgeglichen: 0 neu, 0 geändert, 1 gelöscht, 0 Konflikte.\n", r.stdout + r.stderr
    assert w.all() == ""


def done_in_zelmora_reaches_the_phone(w):
    w.phone.save_event(ics("p2", "Abgabe", today(1)))
    w.vdirsyncer("sync")
    w.sync()
    # Marked done in the data file as the main window does: the done flag.
    with open(w.data, "r+b") as f:
        f.seek(116)
        f.write(b"\x01")
    assert w.sync().stdout == "Abgeglichen: 0 neu, 1 geändert, 0 gelöscht, 0 Konflikte.\n"
    w.vdirsyncer("sync")
    assert "ACKNOWLEDGED" in w.phone_events()[0]


def a_conflict_keeps_both_versions(w):
    w.enter(ics("z2", "Steuer", "20270531", "RRULE:FREQ=YEARLY"))
    w.sync()
    w.vdirsyncer("sync")
    event = w.phone.events()[0]
    event.data = event.data.replace("SUMMARY:Steuer", "SUMMARY:Steuer (Telefon)")
    event.save()
    w.vdirsyncer("sync")
    w.retext_in_zelmora(0, "Steuer (Zelmora)")
    r = w.sync()
    assert r.stdout == "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 1 Konflikt.\n", r.stdout + r.stderr
    m = re.fullmatch(r"Konflikt: \"Steuer \(Telefon\)\" wurde in Zelmora und im Kalenderordner geändert; "
                     r"die Fassung des Ordners liegt in (.+)\.\n", r.stderr)
    assert m, r.stderr
    with open(m.group(1), encoding="utf-8") as f:
        assert "SUMMARY:Steuer (Telefon)" in f.read()
    assert os.path.dirname(m.group(1)) == w.dir
    w.vdirsyncer("sync")
    assert "SUMMARY:Steuer (Zelmora)" in w.phone_events()[0]
    assert w.all() == "31.05.27 Steuer (Zelmora)\n"


def a_daily_event_from_the_phone_stays_untouched(w):
    daily = ics("p3", "Tabletten", "20270101", "RRULE:FREQ=DAILY")
    w.phone.save_event(daily)
    w.vdirsyncer("sync")
    before = w.folder()
    r = w.sync()
    assert r.stdout == "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n"
    assert re.fullmatch(r"Nicht abgeglichen: \"Tabletten\" \(.+\.ics\): Wiederholung FREQ=DAILY.*\.\n",
                        r.stderr), r.stderr
    # Told once, not in every run.
    r = w.sync()
    assert r.stdout == "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n"
    assert r.stderr == "", r.stderr
    assert w.all() == ""
    assert w.folder() == before
    w.vdirsyncer("sync")
    assert "FREQ=DAILY" in w.phone_events()[0]


def a_sync_cut_off_is_finished_by_the_next(w):
    w.enter(ics("z3", "Eins", "20270101") + ics("z4", "Zwei", "20270102") + ics("z5", "Drei", "20270103"))
    for uid, text in (("p4", "Vier"), ("p5", "Fünf"), ("p6", "Sechs")):
        w.phone.save_event(ics(uid, text, "20270204"))
    w.vdirsyncer("sync")
    state = w.data + ".sync"
    # Cut in the files, after the first new appointment, between two of them.
    for cut in (1, 3, 2):
        r = w.sync(expect_rc=1, cut_after=cut)
        assert not os.path.exists(state), "the state of a cut-off run was written"
    r = w.sync()
    assert r.stderr == "", r.stderr
    assert sorted(w.all().splitlines()) == sorted(["01.01.27 Eins", "02.01.27 Zwei", "03.01.27 Drei",
                                                   "04.02.27 Vier", "04.02.27 Fünf", "04.02.27 Sechs"]), w.all()
    assert len([n for n in os.listdir(w.vdir) if n.endswith(".ics")]) == 6, os.listdir(w.vdir)
    w.vdirsyncer("sync")
    assert len(w.phone_events()) == 6
    assert w.sync().stdout == "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n"


def with_the_window_open_a_sync_goes_through_it(w):
    window = Window(w)
    try:
        w.phone.save_event(ics("p7", "Elternabend", "20270310"))
        w.vdirsyncer("sync")
        r = w.sync(env=window.env)
        assert r.stdout == "Abgeglichen: 1 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n", r.stdout + r.stderr
        assert r.stderr == ""
        assert w.all() == "10.03.27 Elternabend\n"
    finally:
        window.stop()


def an_emptied_folder_deletes_nothing_until_the_user_says_so(w):
    window = Window(w)
    try:
        for uid, text in (("p9", "Chor"), ("p10", "Turnen")):
            w.phone.save_event(ics(uid, text, "20270520"))
        w.vdirsyncer("sync")
        assert w.sync(env=window.env).stdout == "Abgeglichen: 2 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n"
        # A share not mounted at the moment: the folder is there, its files are not.
        for n in os.listdir(w.vdir):
            os.remove(os.path.join(w.vdir, n))
        r = w.sync(expect_rc=1, env=window.env)
        assert r.stdout == "", r.stdout
        assert "fehlen alle 2 Termine des letzten Abgleichs" in r.stderr, r.stderr
        assert sorted(w.all().splitlines()) == ["20.05.27 Chor", "20.05.27 Turnen"], w.all()
        # Handed to the window with the option, it deletes.
        r = w.zelmora("--sync", w.vdir, "--force-delete", env=window.env)
        assert r.stdout == "Abgeglichen: 0 neu, 0 geändert, 2 gelöscht, 0 Konflikte.\n", r.stdout + r.stderr
        assert w.all() == ""
    finally:
        window.stop()


def readme_blocks():
    """The indented blocks of the README's section on syncing with the phone."""
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md"),
              encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Syncing with the phone"):]
    section = section.split("\n## ")[0]
    blocks, block = [], []
    for line in section.split("\n") + ["end"]:
        if line.startswith("    ") or (block and line == ""):
            block.append(line[4:])
        elif block:
            blocks.append("\n".join(block).strip() + "\n")
            block = []
    return blocks


def replaced(text, pairs):
    for old, new in pairs:
        assert old in text, "the README no longer says " + old
        text = text.replace(old, new)
    return text


def the_readme_set_up_works_as_written(w):
    """The README's configuration and commands, with this server's URL and
    login, a password command in place of the keyring, and this row's
    folders, in a configuration folder that XDG_CONFIG_HOME names."""
    blocks = readme_blocks()
    config = next(b for b in blocks if "[general]" in b)
    commands = next(b for b in blocks if "MKCALENDAR" in b)
    url = w.url + "user/readme/"
    vdir = os.path.join(w.dir, "kalender")
    config = replaced(config, [
        ('"~/.local/share/vdirsyncer/status/"', '"%s/status-readme/"' % w.dir),
        ('"~/.local/share/zelmora/kalender/"', '"%s/"' % vdir),
        ("https://kalender.example.org/ich/termine/", url),
        ('username = "ich"', 'username = "user"'),
        ('["command", "secret-tool", "lookup", "service", "zelmora-caldav"]', '["command", "echo", "x"]'),
        ('["command", "zelmora", "--file", "/home/ich/ZELMORA.DAT"', '["command", "%s", "--file", "%s"' % (ZELMORA, w.data)),
    ])
    xdg = os.path.join(w.dir, "xdg")
    os.makedirs(os.path.join(xdg, "vdirsyncer"))
    with open(os.path.join(xdg, "vdirsyncer", "config"), "w") as f:
        f.write(config)
    env = dict(os.environ, XDG_CONFIG_HOME=xdg)
    for line in commands.splitlines():
        line = line.split("#")[0].strip()
        if not line or line.startswith("secret-tool"):
            continue  # the keyring: the password command above stands for it
        line = replaced(line, [("~/.local/share/zelmora/kalender", vdir)] if line.startswith("mkdir") else
                        [("--user ich", "--user user:x --fail --silent --show-error"),
                         ("https://kalender.example.org/ich/termine/", url)] if line.startswith("curl") else [])
        r = subprocess.run(line, shell=True, cwd=w.dir, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True)
        assert r.returncode == 0, "%s: %s%s" % (line, r.stdout, r.stderr)
    phone = caldav.DAVClient(url=url, username="user", password="x").calendar(url=url)
    phone.save_event(ics("p11", "Zeugnisse", "20270625"))
    r = subprocess.run(["/usr/bin/vdirsyncer", "sync"], env=env, stdin=subprocess.DEVNULL, capture_output=True,
                       text=True)
    assert r.returncode == 0, r.stdout + r.stderr
    r = w.zelmora("--sync", vdir)
    assert r.stdout == "Abgeglichen: 1 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n", r.stdout + r.stderr
    assert w.all() == "25.06.27 Zeugnisse\n", w.all()


def the_window_syncs_when_the_folder_changes(w):
    window = Window(w, folder_setting=w.vdir)
    try:
        watch = Watch(w.dir)
        w.phone.save_event(ics("p8", "Sperrmüll", "20270412"))
        w.vdirsyncer("sync")
        watch.until(lambda: w.all() == "12.04.27 Sperrmüll\n")
        watch.close()
    finally:
        window.stop()


def a_value_written_back_with_its_type_stops_neither_the_window_nor_the_rest(w):
    # The entered date as another calendar may write the property back.
    w.phone.save_event(ics("p12", "Eingetragen", "20270104",
                           "RRULE:FREQ=WEEKLY;BYDAY=MO\nX-ZELMORA-ENTERED;VALUE=DATE:20270102"))
    w.vdirsyncer("sync")
    window = Window(w, folder_setting=w.vdir)
    try:
        watch = Watch(w.dir)
        w.phone.save_event(ics("p13", "Laterne", "20271111"))
        w.vdirsyncer("sync")
        watch.until(lambda: "Eingetragen" in w.all() and "Laterne" in w.all() or window.proc.poll() is not None)
        watch.close()
        assert window.proc.poll() is None, "the window ended"
    finally:
        window.stop()


def a_record_without_a_date_is_left_alone(w):
    w.enter(ics("z6", "Kaputt", "20270101"))
    w.sync()
    before = w.folder()
    # The entered date damaged in the file, as an old bug or a disk error leaves it.
    with open(w.data, "r+b") as f:
        f.seek(101)
        f.write(b"\x0a31.02.20x7")
    for _ in range(2):
        r = w.sync()
        assert r.stderr == 'Ohne gültiges Datum nicht abgeglichen: "Kaputt"\n', r.stderr
        assert r.stdout == "Abgeglichen: 0 neu, 0 geändert, 0 gelöscht, 0 Konflikte.\n", r.stdout
    assert w.folder() == before


def an_edit_here_keeps_what_the_phone_said_beyond_it(w):
    zone = ("BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
            "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n")
    event = ics("p9", "Встреча с Иваном 🎉", "20270201", "LOCATION:Moskau").replace(
        "DTSTART;VALUE=DATE:20270201", "DTSTART;TZID=Europe/Berlin:20270201T100000\r\n"
        "DTEND;TZID=Europe/Berlin:20270203T110000").replace("BEGIN:VEVENT", zone + "BEGIN:VEVENT")
    w.phone.save_event(event)
    w.vdirsyncer("sync")
    r = w.sync()
    assert r.stderr == ('Zeichen außerhalb von Windows-1252 durch "?" ersetzt: "??????? ? ?????? ?"\n'
                        'Mehrtägig, nur der erste Tag übernommen: "??????? ? ?????? ?"\n'), r.stderr
    assert w.sync().stderr == "", "told again"
    # The Meldezeit changed in the data file, as the edit window saves it.
    with open(w.data, "r+b") as f:
        f.seek(114)
        f.write((5).to_bytes(2, "little"))
    r = w.sync()
    assert r.stdout == "Abgeglichen: 0 neu, 1 geändert, 0 gelöscht, 0 Konflikte.\n", r.stdout + r.stderr
    w.vdirsyncer("sync")
    on_phone = w.phone.event_by_uid("p9").data
    for kept in ("SUMMARY:Встреча с Иваном 🎉", "DTSTART;TZID=Europe/Berlin:20270201T100000",
                 "DTEND;TZID=Europe/Berlin:20270203T110000", "LOCATION:Moskau", "TRIGGER:-P5D"):
        assert kept in on_phone, kept + " not in\n" + on_phone
    assert "TRIGGER:-P3D" not in on_phone, on_phone


def a_change_on_both_sides_between_vdirsyncer_runs_keeps_both(w):
    w.resolve_conflicts_with_zelmora()
    w.enter(ics("z7", "Arzt", "20270610"))
    w.sync()
    w.vdirsyncer("sync")
    event = w.phone.events()[0]
    event.data = event.data.replace("SUMMARY:Arzt", "SUMMARY:Arzt (Telefon)")
    event.save()
    # Changed in the window too, which writes the folder at once.
    w.retext_in_zelmora(0, "Arzt (Zelmora)")
    w.sync()
    r = w.vdirsyncer("sync")
    line = re.search(r'Konflikt: "Arzt \(Telefon\)" wurde in Zelmora und auf dem Server geändert; '
                     r'die Fassung des Servers liegt in (.+)\.\n', r.stdout + r.stderr)
    assert line, r.stdout + r.stderr
    assert os.path.dirname(line.group(1)) == w.dir
    with open(line.group(1), encoding="utf-8") as f:
        assert "SUMMARY:Arzt (Telefon)" in f.read()
    assert "SUMMARY:Arzt (Zelmora)" in w.phone_events()[0]
    # The next sync (the window's) tells it once more, then no more.
    r = w.sync()
    assert r.stderr == line.group(0), r.stderr
    assert w.sync().stderr == ""
    assert w.all() == "10.06.27 Arzt (Zelmora)\n"


ROWS = [
    made_in_zelmora_reaches_the_phone,
    made_changed_done_and_deleted_on_the_phone_comes_back,
    done_in_zelmora_reaches_the_phone,
    a_conflict_keeps_both_versions,
    a_daily_event_from_the_phone_stays_untouched,
    a_record_without_a_date_is_left_alone,
    a_sync_cut_off_is_finished_by_the_next,
    with_the_window_open_a_sync_goes_through_it,
    an_emptied_folder_deletes_nothing_until_the_user_says_so,
    the_readme_set_up_works_as_written,
    the_window_syncs_when_the_folder_changes,
    a_value_written_back_with_its_type_stops_neither_the_window_nor_the_rest,
    an_edit_here_keeps_what_the_phone_said_beyond_it,
    a_change_on_both_sides_between_vdirsyncer_runs_keeps_both,
]


class SyncThroughAServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="zelmora-sync-")
        cls.server = Radicale(cls.root)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def test_rows(self):
        for row in ROWS:
            with self.subTest(row.__name__):
                row(World(self.server, self.root))


if __name__ == "__main__":
    ZELMORA = sys.argv.pop(1)
    CUT_SYNC = sys.argv.pop(1)
    unittest.main()
