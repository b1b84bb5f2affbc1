# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The sandboxes that tests/launch.py runs some tests in, made by bwrap
before the test's own code starts.  They change the environment a test
meets, never the text of what it runs.

A sandbox is a list of layers, (what it makes, the words that make it),
each built on those before it, so that where this machine refuses one,
refusal() names the first that failed, from what was tried:

  - for_full_disk(): tests/test_full_disk.py, in the machine as it is, with
    a tmpfs of FULL_DISK_SIZE bytes on the scratch folder's `disk`.
  - for_journey(): tests/test_journey.py, the docs' blocks.  The machine's
    file systems are all read-only there (/run and /tmp are empty ones of
    the sandbox's own), so that a block that writes anywhere else fails,
    naming the path.  What may be written: the places
    that places() lists, each a folder of the scratch bound where the
    README's blocks write; a copy of the build, bound where the build is
    (`cmake --install` writes its manifest there); and the scratch folder
    itself, where it is in the build tree.  It has a network of its own (loopback alone) and processes of
    its own: when the test ends, however it ends, the kernel ends every
    process of it, nginx included, and takes every mount down.  As root it
    is run as root; as a user, in a user namespace of its own, where the
    user is root and the group www-data.

Every sandbox dies with the process that starts it (--die-with-parent)."""

import grp
import os
import shutil
import sys

import docs
from harness import BUILD_DIR, call, skip

# The small file system of for_full_disk(), in bytes.
FULL_DISK_SIZE = 16 * 1024

# What nginx itself needs, as Debian builds it: its configuration folder
# (the test writes its own nginx.conf there) and its log folder.
NGINX_PLACES = [("/etc/nginx", "nginx's configuration, which is the test's own"),
                ("/var/log/nginx", "nginx's log")]
# The README's configuration blocks of the other readers of the user file,
# whose folders the journey's sandbox provides (docs.reader_files()).
READER_CONFIGURATIONS = ["dovecot-2.3", "dovecot-2.4", "pam-service"]
# The build directory that the README's blocks name.
RELEASE_DIR = "build-release"
# Where `cmake --install` installs, by CMake's default.
INSTALL_PREFIX = ("/usr/local", "what `cmake --install` installs")


def refusal(layers):
    """What this machine refuses of the sandbox `layers`: the first layer
    that fails, tried with those before it, and what the tool said; None if
    it allows them all.  One try of the whole command would not tell as
    much: bwrap makes all its namespaces in one clone(), and where that is
    refused says `Creating new namespace failed` whichever namespace it
    was (a network namespace, say, where the others are allowed)."""
    who = "root" if os.geteuid() == 0 else "a user"
    words = []
    for what, more in layers:
        words += more
        done = call([*words, "true"], capture_output=True, text=True)
        if done.status != 0:
            return (f"the sandbox was refused: {what} ({' '.join(more)}), tried as {who}, "
                    f"failed: {done.err.strip() or f'exit status {done.status}'}")
    return None


def command(layers):
    """The command that makes the sandbox, up to the program it runs."""
    return [word for _, words in layers for word in words]


def for_full_disk(scratch):
    """The machine as it is, and a tmpfs of FULL_DISK_SIZE bytes on
    `scratch`/disk (as root, or as this user in a user namespace of its
    own)."""
    disk = os.path.join(scratch, "disk")
    os.mkdir(disk)
    user = [] if os.geteuid() == 0 else ["--unshare-user"]
    return [(f"namespaces of the test's own{', a user namespace among them' if user else ''}",
             ["bwrap", *user, "--dev-bind", "/", "/"]),
            (f"a tmpfs of {FULL_DISK_SIZE} bytes mounted there",
             ["--size", str(FULL_DISK_SIZE), "--tmpfs", disk]),
            ("a sandbox that dies with the test", ["--die-with-parent", "--"])]


def places(site):
    """What the journey's sandbox provides, [(path, why)], read off the
    README's site (docs.site()): the folders its blocks write in, then
    nginx's own and the install prefix.  Nested ones come after the folder
    that holds them.  Each must exist on this machine, as on a user's with
    nginx installed: else the README's blocks would fail there too, and the
    test stops, saying which."""
    wanted = [(os.path.dirname(site.users), "the user file"),
              (os.path.dirname(site.file), "the site's server block"),
              (os.path.dirname(site.certificate), "the site's certificate"),
              (os.path.dirname(site.key), "the site's key"),
              (site.root, "the site's document root"),
              *NGINX_PLACES, INSTALL_PREFIX]
    for name in READER_CONFIGURATIONS:
        files = docs.reader_files(name)
        wanted += [(os.path.dirname(files.users), f"the user file of {name}"),
                   (os.path.dirname(files.file), f"the configuration of {name}")]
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


def journey_tree(scratch):
    """The folder of the journey's sandbox that stands for a user's clone
    of cryptline, with the build under test as its build-release."""
    return os.path.join(scratch, "tree")


def for_journey(scratch):
    """The journey's sandbox, its places backed by folders of `scratch`.  A
    user gets a user namespace from unshare, where they are root and their
    group is www-data, and bwrap runs there as root: bwrap's own user
    namespace would hold no capability over its network, where nginx listens
    on port 443."""
    layers = []
    if os.geteuid() != 0:
        try:
            www_data = grp.getgrnam("www-data").gr_gid
        except KeyError:
            skip("no group www-data to give the user file to (is nginx installed?)")
        layers.append(("a user namespace, where the user is root and the group www-data",
                       ["unshare", "--user", "--map-user=0", f"--map-group={www_data}", "--"]))
    binds = []
    for path, _ in places(docs.site()):
        os.makedirs(backing(scratch, path), mode=0o755)
        binds += ["--bind", backing(scratch, path), path]
    # The copy leaves out the folder of the tests' scratch folders, this
    # one's among them, which is bound where it is, inside the copy.
    build = os.path.join(scratch, "build")
    scratches = os.path.dirname(scratch)
    shutil.copytree(BUILD_DIR, build, symlinks=True,
                    ignore=lambda folder, names: [name for name in names
                                                  if os.path.join(folder, name) == scratches])
    # The tree the blocks run in, as a user's clone: the copy is bound at
    # its build-release too, rather than linked there, since a link to
    # BUILD_DIR from inside it would make a path that CMake, run from it,
    # takes the physical path for a prefix of, and loops on.
    tree = journey_tree(scratch)
    os.makedirs(os.path.join(tree, RELEASE_DIR))
    os.symlink(os.path.join(docs.SOURCE_DIR, "tools"), os.path.join(tree, "tools"))
    return [*layers,
            # /run and /tmp are empty file systems of the sandbox's own, as
            # Dovecot writes in both (its base_dir, and doveconf's temporary
            # file); the source tree is seen again where it is, should it be
            # in /tmp.
            ("mount and process namespaces, the machine read-only, a /dev, /proc, /run "
             "and /tmp of their own", ["bwrap", "--unshare-pid", "--ro-bind", "/", "/", "--dev",
                                       "/dev", "--proc", "/proc", "--tmpfs", "/run",
                                       "--tmpfs", "/tmp", "--ro-bind", docs.SOURCE_DIR,
                                       docs.SOURCE_DIR]),
            ("a network namespace with loopback up", ["--unshare-net"]),
            # Inside, the copy is seen at BUILD_DIR alone: at its own place
            # in the scratch folder, itself in the copy, it would hold itself.
            ("the places the test may write, bound",
             ["--bind", build, BUILD_DIR, "--bind", scratch, scratch, "--tmpfs", build,
              "--bind", build, os.path.join(tree, RELEASE_DIR), *binds]),
            ("a sandbox that dies with the test", ["--die-with-parent", "--"])]


def empty(site):
    """Empties every place of the journey's sandbox, as a fresh machine has
    it (a nested place stays, empty, where it is bound)."""
    provided = [path for path, _ in places(site)]
    for path in provided:
        for entry in os.scandir(path):
            if entry.path in provided:
                continue
            if entry.is_dir(follow_symlinks=False):
                shutil.rmtree(entry.path)
            else:
                os.unlink(entry.path)
