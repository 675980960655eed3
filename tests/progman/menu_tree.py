# Prints the applications menu as a desktop builds it (pyxdg's reading of the
# menu rules), one line a submenu or entry: "Zelmora/Liesmich: xdg-open ...".
# Reads a bare applications.menu that merges the user's applications-merged
# folder, so only what the server wrote shows.
import os
import sys
import tempfile

BASE = """<!DOCTYPE Menu PUBLIC "-//freedesktop//DTD Menu 1.0//EN"
 "http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd">
<Menu><Name>Applications</Name><DefaultAppDirs/><DefaultDirectoryDirs/><DefaultMergeDirs/>
<Menu><Name>Other</Name><OnlyUnallocated/><Include><All/></Include></Menu></Menu>
"""


def walk(menu, path):
    import xdg.Menu

    for e in menu.getEntries():
        if isinstance(e, xdg.Menu.Menu):
            walk(e, path + [e.getName()])
        elif isinstance(e, xdg.Menu.MenuEntry):
            print("/".join(path + [e.DesktopEntry.getName()]) + ": " + e.DesktopEntry.getExec())


with tempfile.TemporaryDirectory() as sysdir:
    os.makedirs(os.path.join(sysdir, "menus"))
    base = os.path.join(sysdir, "menus", "applications.menu")
    with open(base, "w") as f:
        f.write(BASE)
    os.environ["XDG_CONFIG_DIRS"] = sysdir
    os.environ["XDG_DATA_DIRS"] = os.path.join(sysdir, "none")
    import xdg.Menu  # reads the XDG folders when imported

    walk(xdg.Menu.parse(base), [])
