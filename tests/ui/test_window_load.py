"""The reminder's window opens where the system refuses executable memory
files: in a pid namespace of its own with vm.memfd_noexec=2, for the layout
that cmake --install makes and for the medium's one program file alone in
its folder. The running window maps no memory file, and its windows come
from the file the layout names (the private folder, or the user's cache).

    test_window_load.py CMAKE BUILD_DIR ONE_FILE_PROGRAM

Needs root (the namespace and the setting); ends with 77, skipped, and the
reason otherwise. Waits on the window's appearance (xdotool --sync); the
limit only ends a wait that nothing would end and fails it.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

LIMIT_SECONDS = 60
SKIP = 77


def skip(reason):
    print("skipped: " + reason)
    sys.exit(SKIP)


def fail(text):
    print("FAILED: " + text)
    sys.exit(1)


# A shell in a new pid namespace (with its own /proc) that makes memory
# files non-executable there, then becomes the command; it is killed when
# unshare ends.
NAMESPACE = ["unshare", "-p", "-f", "--mount-proc", "--kill-child", "sh", "-c",
             'echo 2 > /proc/sys/vm/memfd_noexec && exec "$0" "$@"']


def check_namespace():
    if os.geteuid() != 0:
        skip("needs root for a pid namespace with vm.memfd_noexec=2")
    if not os.path.exists("/proc/sys/vm/memfd_noexec"):
        skip("this kernel has no vm.memfd_noexec (Linux 6.3 or later)")
    probe = subprocess.run(
        NAMESPACE + [sys.executable, "-c", "import os; os.memfd_create('x', 0x10)"],
        capture_output=True, text=True)
    if "Permission denied" not in probe.stderr:
        skip("the namespace does not refuse executable memory files: " + probe.stderr.strip())


def start_xvfb():
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-nolisten", "tcp", "-screen", "0",
                             "1024x768x24"], pass_fds=[write])
    os.close(write)
    got = b""
    while b"\n" not in got:
        chunk = os.read(read, 64)
        if not chunk:
            fail("Xvfb did not start")
        got += chunk
    os.close(read)
    return xvfb, ":" + got.decode().strip()


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def open_window(name, program, folder, home, expect_object):
    """Starts program in folder within the namespace on an X server of its
    own, waits for its visible window and checks what it maps; returns the
    problems found."""
    xvfb, display = start_xvfb()
    try:
        return check_window(name, program, folder, home, display, expect_object)
    finally:
        xvfb.terminate()
        xvfb.wait()


def check_window(name, program, folder, home, display, expect_object):
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, 0o700, exist_ok=True)
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "XDG_CACHE_HOME", "QT_QPA_PLATFORM")}
    env.update(DISPLAY=display, HOME=home, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb",
               LANG="C.UTF-8")
    log = os.path.join(home, name + ".log")
    with open(log, "w") as out:
        shell = subprocess.Popen(NAMESPACE + [program], cwd=folder, env=env, stdout=out, stderr=out)
    problems = []
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--class", "zelmora"],
                               env=env, capture_output=True, timeout=LIMIT_SECONDS)
        if found.returncode != 0:
            problems.append("%s: no window (%s)" % (name, open(log).read().strip()))
            return problems
        # unshare forks the namespace's first process, which became the program.
        inner = children(shell.pid)
        if len(inner) != 1:
            problems.append("%s: the program's process is not found below %d" % (name, shell.pid))
            return problems
        with open("/proc/%d/maps" % inner[0]) as f:
            maps = f.read()
        # The X server hands its shared images to the client as its own
        # memory files ("memfd:xorg", data); any other is the program's.
        memfd = [line for line in maps.splitlines()
                 if "memfd:" in line and ("/memfd:xorg " not in line or "x" in line.split()[1])]
        if memfd:
            problems.append("%s: the window maps a memory file:\n%s" % (name, "\n".join(memfd)))
        if expect_object not in maps:
            problems.append("%s: %s is not mapped:\n%s" % (name, expect_object, maps))
    except subprocess.TimeoutExpired:
        problems.append("%s: no window within the limit (%s)" % (name, open(log).read().strip()))
    finally:
        # unshare waits out a SIGTERM for its child, and the first process
        # of a namespace takes only SIGKILL from outside; --kill-child ends
        # the program with unshare.
        shell.kill()
        shell.wait()
    if not os.path.exists(os.path.join(folder, "ZELMORA.DAT")):
        problems.append("%s: the window made no ZELMORA.DAT" % name)
    return problems


def main():
    cmake, build, one_file = sys.argv[1:4]
    check_namespace()
    root = tempfile.mkdtemp(prefix="zelmora-load-")
    try:
        prefix = os.path.join(root, "installed")
        subprocess.run([cmake, "--install", build, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL)
        installed = glob.glob(os.path.join(prefix, "lib*", "**", "zelmora", "zelmora-window.so"),
                              recursive=True)
        if len(installed) != 1:
            fail("the install holds no one zelmora-window.so: %r" % installed)
        medium = os.path.join(root, "target")
        os.mkdir(medium)
        shutil.copy(one_file, os.path.join(medium, "ZELMORA.EXE"))
        cases = [
            ("installed", os.path.join(prefix, "bin", "zelmora"), os.path.realpath(installed[0])),
            ("one file", os.path.join(medium, "ZELMORA.EXE"),
             os.path.join(root, "home-one file", ".cache", "zelmora", "zelmora-window-")),
        ]
        problems = []
        for name, program, expect in cases:
            home = os.path.join(root, "home-" + name)
            folder = os.path.join(root, "work-" + name)
            os.makedirs(home, 0o700)
            os.mkdir(folder)
            problems += open_window(name, program, folder, home, expect)
        if problems:
            fail("\n".join(problems))
        print("the window opened from both layouts with vm.memfd_noexec=2")
    finally:
        shutil.rmtree(root, ignore_errors=True)


main()
