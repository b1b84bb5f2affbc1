# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The sandbox that the docs' blocks run in (tests/test_journey.py): bwrap
runs the test in namespaces of its own, which change the environment the
blocks meet and never their text.

In it, the machine's file systems are all read-only, so that a block that
writes anywhere else fails, naming the path.  What it provides, and nothing
else, is what places() lists: each a folder of the test's scratch, bound
where the README's blocks write.  It has a network of its own (loopback
alone) and processes of its own: when the test ends, however it ends, the
kernel ends every process of it, nginx included, and takes every mount
down.  As root it is run as root; as a user, in a user namespace of its
own, where the user is root and the group www-data (see command())."""

import grp
import os
import shutil
import sys

from harness import BUILD_DIR, skip

# What nginx itself needs, as Debian builds it: its configuration folder
# (the test writes its own nginx.conf there) and its log folder.
NGINX_PLACES = [("/etc/nginx", "nginx's configuration, which is the test's own"),
                ("/var/log/nginx", "nginx's log")]
# Where `cmake --install` installs, by CMake's default.
INSTALL_PREFIX = ("/usr/local", "what `cmake --install` installs")


def places(site):
    """What the sandbox provides, [(path, why)], read off the README's site
    (journey.site()): the folders its blocks write in, then nginx's own and
    the install prefix.  Nested ones come after the folder that holds them.
    Each must exist on this machine, as on a user's with nginx installed:
    else the README's blocks would fail there too, and the test stops,
    saying which."""
    wanted = [(os.path.dirname(site.users), "the user file"),
              (os.path.dirname(site.file), "the site's server block"),
              (os.path.dirname(site.certificate), "the site's certificate"),
              (os.path.dirname(site.key), "the site's key"),
              (site.root, "the site's document root"),
              *NGINX_PLACES, INSTALL_PREFIX]
    found = {}
    for path, why in wanted:
        if not os.path.isdir(path):
            sys.exit(f"sandbox: expected the folder of {why}, {path}, on this machine (where "
                     "nginx is installed): it is not here, so the README's blocks that "
                     "write there would fail on a user's machine too")
        found.setdefault(path, why)
    return sorted(found.items())


def real_root():
    """Whether this process is the machine's root, rather than root of a
    user namespace: its namespace maps every user id to itself."""
    with open("/proc/self/uid_map", encoding="ascii") as f:
        return os.geteuid() == 0 and f.read().split() == ["0", "0", "4294967295"]


def backing(scratch, path):
    """The folder of the scratch that is bound at `path`."""
    return os.path.join(scratch, "places", path.strip("/").replace("/", "_"))


def command(scratch, site):
    """The command that makes the sandbox (for harness.main()), its places
    backed by folders of `scratch`, which stays writable too.  The build
    under test is a copy of its own, bound where the build is (`cmake
    --install` writes its manifest there).  A user gets a user namespace
    from unshare, where they are root and their group is www-data, and
    bwrap runs there as root: bwrap's own user namespace would hold no
    capability over its network, where nginx listens on port 443."""
    user = []
    if os.geteuid() != 0:
        try:
            www_data = grp.getgrnam("www-data").gr_gid
        except KeyError:
            skip("no group www-data to give the user file to (is nginx installed?)")
        user = ["unshare", "--user", "--map-user=0", f"--map-group={www_data}", "--"]
    binds = []
    for path, _ in places(site):
        os.makedirs(backing(scratch, path), mode=0o755)
        binds += ["--bind", backing(scratch, path), path]
    build = os.path.join(scratch, "build")
    shutil.copytree(BUILD_DIR, build, symlinks=True)
    return [*user, "bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
            "--unshare-net", "--unshare-pid", "--bind", scratch, scratch, *binds,
            "--bind", build, BUILD_DIR, "--die-with-parent", "--"]


def empty(site):
    """Empties every place, as a fresh machine has it (a nested place stays,
    empty, where it is bound)."""
    provided = [path for path, _ in places(site)]
    for path in provided:
        for entry in os.scandir(path):
            if entry.path in provided:
                continue
            if entry.is_dir(follow_symlinks=False):
                shutil.rmtree(entry.path)
            else:
                os.unlink(entry.path)
