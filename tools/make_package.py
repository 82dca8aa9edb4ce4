#!/usr/bin/env python3
"""Writes the install zip: both modules, a short readme and the host's pluginst.inf.

usage: make_package.py VERSION MODULE32 MODULE64 OUT.zip
       make_package.py --sizes ZIP      (prints what the zip holds, with the sizes)

A file manager that installs plugins from a zip reads pluginst.inf; a 64-bit
one takes ravlet.wfx64 beside ravlet.wfx.
"""
import os
import sys
import time
import zipfile

# One line, no semicolon (some readers of .inf files take it for a comment).
DESCRIPTION = "Task manager: the running processes as files, with reports, termination and a window inspector"

README = """ravlet {version} - a task manager inside your file manager

The plugin shows the processes running on the machine as the files of one
virtual directory, "Task manager". Copy a file out to get a plain-text report
on the process, delete it to terminate the process, open it (Enter) for the
window inspector, and Alt+Enter for the executable's properties.

ravlet.wfx    the module for a 32-bit file manager
ravlet.wfx64  the module for a 64-bit file manager

Installing: a file manager that installs plugins from a zip with
pluginst.inf offers to when you open this zip, and a 64-bit one takes
ravlet.wfx64 by itself. One that installs through an "add plugin" command
(cm_AddPlugin) takes the zip's path: type "cm_AddPlugin" and the zip's full
path into its command line. By hand: copy both files into one folder of their
own, then in the plugin settings add ravlet.wfx as a file-system plugin (a
64-bit file manager loads the .wfx64 beside it).

On 64-bit Windows the 32-bit module cannot list the modules of a 64-bit
process (that report's module table stays empty); use the 64-bit module with
a 64-bit file manager.
"""


def crlf(text):
    """Windows line ends; the texts are plain ASCII."""
    return text.replace("\n", "\r\n").encode("ascii")


def plugin_inf(version):
    return crlf("[plugininstall]\n"
                f"description={DESCRIPTION}\n"
                "type=wfx\n"
                "file=ravlet.wfx\n"
                "defaultdir=ravlet\n"
                f"version={version}\n")


def print_sizes(path):
    """The zip's entries with their sizes, as the file manager unpacks them."""
    with zipfile.ZipFile(path) as archive:
        entries = archive.infolist()
    print(f"{path}: {os.path.getsize(path) // 1024} KB, holding")
    for info in entries:
        print(f"  {info.filename:<13} {round(info.file_size / 1024):>4} KB ({info.file_size} bytes)")


def main(argv):
    if len(argv) == 3 and argv[1] == "--sizes":
        print_sizes(argv[2])
        return
    if len(argv) != 5:
        sys.exit(__doc__.strip().splitlines()[2])
    version, module32, module64, out = argv[1:]
    entries = [("ravlet.wfx", open(module32, "rb").read()),
               ("ravlet.wfx64", open(module64, "rb").read()),
               ("readme.txt", crlf(README.format(version=version))),
               ("pluginst.inf", plugin_inf(version))]
    stamp = time.localtime(max(os.path.getmtime(module32), os.path.getmtime(module64)))[:6]
    # Written aside and renamed, so that a reader never sees half a zip.
    partial = out + ".partial"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    os.replace(partial, out)


if __name__ == "__main__":
    main(sys.argv)
