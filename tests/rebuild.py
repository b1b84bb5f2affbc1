# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""python3 tests/rebuild.py SETTINGS BUILD

Builds the Debian package of the sources in the current folder, in the
folder BUILD there, as the build that wrote SETTINGS (tests/CMakeLists.txt,
build-settings.json) was configured: its generator, build type, compiler,
flags, toolchain, options and install directories, with the path of its
sources replaced by this folder's in each, as dpkg-buildflags maps it in
-ffile-prefix-map for a build here; the tests off.  The reproducible test
runs it where reprotest copied the sources, and in a copy of its own.
Needs nothing but Python's standard library."""

import json
import os
import subprocess
import sys


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: python3 tests/rebuild.py SETTINGS BUILD")
    with open(sys.argv[1], encoding="utf-8") as f:
        settings = json.load(f)
    here, build = os.getcwd(), os.path.abspath(sys.argv[2])
    arguments = [a.replace(settings["source_dir"], here) for a in settings["arguments"]]
    for command in ([settings["cmake"], "-S", here, "-B", build, *arguments,
                     "-DBUILD_TESTING=OFF"],
                    [settings["cmake"], "--build", build],
                    [settings["cpack"], "-G", "DEB", "-B", build]):
        print("rebuild.py:", *command, flush=True)
        subprocess.run(command, check=True, cwd=build if command[0] == settings["cpack"] else here)


if __name__ == "__main__":
    main()
