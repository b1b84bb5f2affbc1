# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The sandboxes that tests/launch.py runs some tests in, made by bwrap
before the test's own code starts.  They change the environment a test
meets, never the text of what it runs, nor Debian's own configuration of
a reader.

A sandbox is a list of layers, (what it makes, the words that make it),
each built on those before it, so that where this machine refuses one,
refusal() names the first that failed, from what was tried:

  - for_full_disk(): tests/test_full_disk.py, in the machine as it is, with
    a tmpfs of FULL_DISK_SIZE bytes on the scratch folder's `disk`.
  - for_journey(): tests/test_journey.py, the docs' blocks.  The machine's
    file systems are all read-only there (/run and /tmp are empty ones of
    the sandbox's own), so that a block that writes anywhere else fails,
    naming the path.  / and /etc are read-only file systems of the sandbox's
    own too, each holding the machine's files and folders, bound one by one,
    so that they are root's as on the machine, even in a user namespace,
    where the machine's root is nobody: cryptline-users refuses a user file
    in a folder that another user owns, or below one.  What may be written:
    the places that places() lists, each a folder of the scratch bound where
    the guides' blocks and the readers write, and holding what Debian puts
    there (the readers' configuration, as their packages installed it, and
    their logs, empty, with the owner and mode Debian gives them); a copy of
    the build, bound where the build is and at the tree's build-release; the
    readers' files that lie alone in a folder (readers.Reader.files), each a
    file of the scratch bound there, holding what Debian put there; the
    folders of the links that start a service at boot, as this machine has
    them, but with the readers' services off, as tools/install-packages
    leaves those it installed (a guide's reload block turns its reader's
    on); and the scratch folder itself.  /var/log is one of the sandbox's own too,
    read-only, holding nothing but the readers' logs bound there.  The
    machine's accounts are its own, those of readers.MACHINE_ACCOUNTS and
    EXPIRED_ACCOUNT, and those the readers' guides add.  It has a network of
    its own (loopback alone) and processes of its own: when the test ends,
    however it ends, the kernel ends every process of it, the readers'
    servers included, and takes every mount down.  As root it is run as
    root; as a user, in a user namespace of its own, where the user is root
    and the group www-data.

Every sandbox dies with the process that starts it (--die-with-parent)."""

import ctypes
import grp
import hashlib
import os
import re
import shutil
import sys

import docs
from harness import BUILD_DIR, call, skip, stdout_of
from readers import (EXPIRED_ACCOUNT, EXPIRED_AGES, MACHINE_ACCOUNTS, READERS, displaced_by,
                     service_of)

# The small file system of for_full_disk(), in bytes.
FULL_DISK_SIZE = 16 * 1024

# The build directory that the README's blocks name.
RELEASE_DIR = "build-release"
# Where `cmake --install` installs, by CMake's default, as the README's
# build-release is configured.
INSTALL_PREFIX = "/usr/local"
# The one group of the journey's user namespace, as a user runs it: nginx's,
# which reads the nginx guide's user file.
NAMESPACE_GROUP = "www-data"
# The accounts files the sandbox gives, as the machine's with
# MACHINE_ACCOUNTS added.
ACCOUNTS = ("/etc/passwd", "/etc/group", "/etc/shadow")
# The machine's own certificate and key, which ssl-cert makes on every
# Debian, and Dovecot's configuration names.
SNAKEOIL = ("/etc/ssl/certs/ssl-cert-snakeoil.pem", "/etc/ssl/private/ssl-cert-snakeoil.key")
# The folders of the links that start a service at boot, which Debian's
# tools make and remove (update-rc.d, systemctl) and tools/boot-services
# reads.
BOOT_LINKS = ("/etc/systemd/system", *(f"/etc/rc{level}.d" for level in "0123456S"))
# The machine's folder of logs, which the sandbox makes one of its own,
# empty but for the readers' logs bound there, and read-only: a reader may
# log to a file of its own there (vsftpd), which the machine need not have
# yet, and which a bind needs in place.
LOGS = "/var/log"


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


# -- the journey's places ------------------------------------------------------

def here():
    """The readers whose guides the journey follows on this machine: all
    but one that would remove another package (readers.displaced_by)."""
    return [reader for reader in READERS if not displaced_by(reader)]


def wanted():
    """The folders the journey's sandbox lets be written, [(path, why)]:
    those the guides' blocks write in (read off their blocks), each
    reader's configuration and state, the install prefix, and those of the
    machine's certificate, which the sandbox makes its own of."""
    site = docs.site()
    folders = [(os.path.dirname(site.users), "the user file"),
               (os.path.dirname(site.file), "the site's server block"),
               (os.path.dirname(site.certificate), "the site's certificate"),
               (os.path.dirname(site.key), "the site's key"),
               (os.path.dirname(site.root), "the site's folder"),
               (INSTALL_PREFIX, "what `cmake --install` installs")]
    folders += [(os.path.dirname(path), "the machine's certificate, which Dovecot's "
                 "configuration names") for path in SNAKEOIL]
    folders += [(path, "the links that start a service at boot, which a guide's "
                 "`systemctl enable` makes") for path in BOOT_LINKS]
    for reader in here():
        folders.append((reader.configuration, f"{reader.name}'s configuration"))
        folders += [(path, f"what {reader.name} writes as it runs") for path in reader.state]
        for name in reader.configurations:
            files = docs.reader_files(name)
            folders.append((os.path.dirname(files.file), f"the configuration of {name}"))
            if files.users:
                folders.append((os.path.dirname(files.users), f"the user file of {name}"))
    return folders


def inside(path, folder):
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def check_wanted():
    """Stops the test where a folder of wanted() is not on this machine:
    each must be, as on a user's with the readers installed, else the
    guides' blocks would fail there too."""
    made = [reader.configuration for reader in here()]
    for path, why in wanted():
        # (A folder that a guide's block makes in its reader's configuration
        # is made in that place of the sandbox.)
        if not os.path.isdir(path) and not any(inside(path, folder) for folder in made):
            sys.exit(f"sandbox: expected the folder of {why}, {path}, on this machine (where "
                     "the readers are installed): it is not here, so the guides' blocks that "
                     "write there would fail on a user's machine too")


def places():
    """The places of the journey's sandbox, [(path, why)]: each folder of
    wanted() that no other holds, each bound to a folder of the scratch."""
    folders = wanted()
    found = {}
    for path, why in folders:
        if not any(inside(path, other) and path != other for other, _ in folders):
            found.setdefault(path, why)
    return sorted(found.items())


def backing(scratch, path):
    """The folder (or file) of the scratch that is bound at `path`."""
    return os.path.join(scratch, "places", path.strip("/").replace("/", "_"))


def pristine(scratch, path):
    """The folder (or file) of the scratch that holds what Debian put at
    `path`, from which reset() fills its place."""
    return os.path.join(scratch, "debian", path.strip("/").replace("/", "_"))


def _md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def debian_files(reader):
    """The files Debian puts in `reader`'s configuration folder, and those
    of its files alone in a folder (reader.files) that Debian puts there:
    those that the records of its packages list (dpkg's conffiles, ucf's
    registry), and those its scripts make (reader.made).  Returns them, and
    those of them that are missing or no longer as Debian installed them."""
    files, changed = [], []
    for package in reader.debian:
        listed = call(["dpkg-query", "-W", "-f=${Conffiles}\n", package],
                      capture_output=True, text=True)
        for line in listed.out.splitlines():
            path, md5, *flags = line.split()
            if not (inside(path, reader.configuration) or path in reader.files) \
                    or "obsolete" in flags:
                continue
            files.append(path)
            if not os.path.exists(path) or (os.access(path, os.R_OK) and _md5(path) != md5):
                changed.append(path)
        if shutil.which("ucfq"):
            registered = call(["ucfq", "--with-colons", package], capture_output=True, text=True)
            for line in registered.out.splitlines():
                path, _, exists, differs = line.rsplit(":", 3)
                if inside(path, reader.configuration):
                    files.append(path)
                    # (ucf cannot tell of a file this user may not read.)
                    if exists != "Yes" or (os.access(path, os.R_OK) and differs != "No"):
                        changed.append(path)
    for path in reader.made:
        files.append(path)
        if not os.path.lexists(path):
            changed.append(path)
    return files, changed


def copy_owned(source, copy, empty=False):
    """Copies the file `source` to `copy` as shutil.copy2 does (or, if
    `empty`, makes `copy` an empty file of its mode), and, as the machine's
    root, with its owner and group too (a user can give a file none but
    their own)."""
    if empty:
        with open(copy, "wb"):
            pass
        shutil.copystat(source, copy)
    else:
        shutil.copy2(source, copy, follow_symlinks=False)
    if real_root():
        info = os.lstat(source)
        os.lchown(copy, info.st_uid, info.st_gid)


def folders_of(package, folder):
    """The folders that `package` installs within `folder`."""
    return [path for path in stdout_of("dpkg", "-L", package).splitlines()
            if inside(path, folder) and os.path.isdir(path)]


def copy_debian(scratch, found):
    """Copies into the scratch what Debian puts in each place of `found` on
    a fresh machine with the readers installed, and every folder of
    wanted(): what reset() fills the places with.  Stops, skipping the
    test, where the machine's configuration of a reader is not as Debian
    installed it."""
    def copy_of(path):
        """Where `path` is copied to in the scratch."""
        (place,) = [p for p, _ in found if inside(path, p)]
        return os.path.join(pristine(scratch, place), os.path.relpath(path, place))

    changed = []
    # (A folder that a guide's block makes is not there before it.)
    for path, _ in wanted():
        if os.path.isdir(path):
            os.makedirs(copy_of(path), exist_ok=True)
    os.makedirs(os.path.join(scratch, "debian"), exist_ok=True)
    for reader in here():
        files, differ = debian_files(reader)
        changed += differ
        for package in reader.debian:
            for folder in folders_of(package, reader.configuration):
                os.makedirs(copy_of(folder), exist_ok=True)
        for path in files:
            if path in reader.files:
                shutil.copy2(path, pristine(scratch, path))
            # (A file that a user may not read is of a reader that runs only
            # as root.)
            elif os.access(path, os.R_OK) or os.path.islink(path):
                os.makedirs(os.path.dirname(copy_of(path)), exist_ok=True)
                # A file where it writes as it runs is its log, which its
                # scripts make empty: what it holds here is this machine's.
                copy_owned(path, copy_of(path),
                           empty=any(inside(path, folder) for folder in reader.state))
        for link, target in reader.links.items():
            os.makedirs(os.path.dirname(copy_of(link)), exist_ok=True)
            os.symlink(target, copy_of(link))
    for path in BOOT_LINKS:
        shutil.copytree(path, copy_of(path), symlinks=True, dirs_exist_ok=True)
        for reader in here():
            if reader.start:
                leave_off(copy_of(path), service_of(reader))
    if changed:
        skip(f"the readers' configuration is not as Debian installed it here: "
             f"{', '.join(sorted(set(changed)))} (dpkg's and ucf's records say so); the "
             "guides' set-ups are checked on Debian's own configuration")
    # The machine's certificate, as ssl-cert's postinst makes one: the
    # sandbox's own, since a user may not read the machine's key (and an
    # image may have dropped it).
    certificate, key = map(copy_of, SNAKEOIL)
    call(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
          "-noenc", "-days", "2", "-subj", "/CN=localhost", "-keyout", key, "-out", certificate],
         check=True, capture_output=True, env=dict(os.environ, OPENSSL_CONF="/dev/null"))
    # Each folder of the copy has the mode of the machine's, as Debian made
    # it, whatever the test's umask (Debian 13 gives a user 0002): a user
    # file in a folder that others may write, cryptline-users refuses.
    for place, _ in found:
        top = pristine(scratch, place)
        for folder, _, _ in os.walk(top):
            machine = os.path.normpath(os.path.join(place, os.path.relpath(folder, top)))
            if os.path.isdir(machine) and not os.path.islink(machine):
                os.chmod(folder, os.stat(machine).st_mode & 0o7777)


def leave_off(folder, service):
    """In `folder`, the copy of a folder of BOOT_LINKS, `service` is off at
    boot, as tools/install-packages leaves a service that it installed: its
    init script's start links are stop links (as update-rc.d's `disable`
    leaves them), and no link leads to its systemd unit (as systemctl's
    `disable` leaves none)."""
    for entry in os.scandir(folder):
        if entry.is_symlink() and re.fullmatch(rf"S\d\d{re.escape(service)}", entry.name):
            os.rename(entry.path, os.path.join(folder, "K" + entry.name[1:]))
        elif entry.is_dir(follow_symlinks=False):
            for link in os.scandir(entry.path):
                if link.is_symlink() and os.path.basename(os.readlink(link.path)) in (
                        f"{service}.service", f"{service}.socket"):
                    os.unlink(link.path)


def lone_files():
    """The readers' files that lie alone in a folder (Reader.files), which
    the sandbox binds one by one.  Stops the test where one lies outside
    LOGS and is not on this machine: a bind needs it in place."""
    found = sorted({path for reader in here() for path in reader.files})
    for path in found:
        if not inside(path, LOGS) and not os.path.isfile(path):
            sys.exit(f"sandbox: expected {path} on this machine (where the readers are "
                     "installed): it is not here, so the guides' blocks that write there "
                     "would fail on a user's machine too")
    return found


def reset():
    """Fills every place of the journey's sandbox with what Debian put
    there, and nothing else, as on a fresh machine with the readers
    installed.  Run inside the sandbox."""
    scratch = os.environ["TMPDIR"]
    for path, _ in places():
        for entry in os.scandir(path):
            if entry.is_dir(follow_symlinks=False):
                shutil.rmtree(entry.path)
            else:
                os.unlink(entry.path)
        shutil.copytree(pristine(scratch, path), path, symlinks=True, dirs_exist_ok=True,
                        copy_function=copy_owned)
    # A bound file is written anew where it is: a file put in its place
    # would not be seen there.
    for path in lone_files():
        with open(path, "wb") as f:
            if os.path.exists(pristine(scratch, path)):
                with open(pristine(scratch, path), "rb") as debian:
                    shutil.copyfileobj(debian, f)


# -- the journey's accounts ----------------------------------------------------

def _hashed(password):
    """`password` hashed as Debian's passwd hashes one (SHA-512 will do)."""
    libcrypt = ctypes.CDLL("libcrypt.so.1")
    libcrypt.crypt.restype = ctypes.c_char_p
    libcrypt.crypt.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    return libcrypt.crypt(password, b"$6$journeyjourney$")


def write_accounts(folder):
    """The accounts files of the journey's sandbox, in `folder`: the
    machine's accounts and groups, MACHINE_ACCOUNTS and EXPIRED_ACCOUNT
    (her ages EXPIRED_AGES), and the account that
    each reader's guide adds for the users of its file (docs.account(),
    whose block the sandbox does not run), each with a group of its own;
    every other account's password locked.  The shadow file is
    readable by all: a PAM of a process that is not root checks a password
    through unix_chkpwd, which is setgid shadow, and no setgid program
    gains its group in a sandbox (no_new_privs)."""
    added = [docs.account(reader) for reader in READERS if reader.account]
    machine = {**MACHINE_ACCOUNTS, EXPIRED_ACCOUNT[0]: EXPIRED_ACCOUNT[1]}
    names = {name.decode() for name in machine} | set(added)
    with open("/etc/passwd", encoding="utf-8") as f:
        passwd = [line for line in f if line.split(":")[0] not in names]
    with open("/etc/group", encoding="utf-8") as f:
        group = [line for line in f if line.split(":")[0] not in names]
    shadow = [f"{line.split(':')[0]}:*:20000:0:99999:7:::\n" for line in passwd]
    for number, (name, password) in enumerate(machine.items(), 61000):
        ages = ("{lastday}:0:{maxdays}:7:{inactive}".format(**EXPIRED_AGES)
                if name == EXPIRED_ACCOUNT[0] else "20000:0:99999:7:")
        name = name.decode()
        passwd.append(f"{name}:x:{number}:{number}::/nonexistent:/usr/sbin/nologin\n")
        group.append(f"{name}:x:{number}:\n")
        shadow.append(f"{name}:{_hashed(password).decode()}:{ages}::\n")
    for number, name in enumerate(added, 61000 + len(machine)):
        passwd.append(f"{name}:x:{number}:{number}::/nonexistent:/usr/sbin/nologin\n")
        group.append(f"{name}:x:{number}:\n")
        shadow.append(f"{name}:!:20000:0:99999:7:::\n")
    for path, lines in zip(ACCOUNTS, (passwd, group, shadow)):
        with open(os.path.join(folder, os.path.basename(path)), "w", encoding="utf-8") as f:
            f.writelines(lines)
        os.chmod(os.path.join(folder, os.path.basename(path)), 0o644)


# -- the journey's sandbox -----------------------------------------------------

def real_root():
    """Whether this process is the machine's root, rather than root of a
    user namespace: its namespace maps every user id to itself."""
    with open("/proc/self/uid_map", encoding="ascii") as f:
        return os.geteuid() == 0 and f.read().split() == ["0", "0", "4294967295"]


def machine_read_only():
    """The words that give the sandbox the machine's files, read-only: a
    / and an /etc of its own, which the sandbox's root owns, each holding
    the machine's entries, bound one by one (a link made anew), but for
    those that bwrap makes (/dev, /proc)."""
    words = []
    for top in ("/", "/etc"):
        if top != "/":
            words += ["--tmpfs", top]
        for name in sorted(os.listdir(top)):
            path = os.path.join(top, name)
            if path in ("/etc", "/dev", "/proc"):
                continue
            if os.path.islink(path):
                words += ["--symlink", os.readlink(path), path]
            else:
                words += ["--ro-bind", path, path]
    return words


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
            group = grp.getgrnam(NAMESPACE_GROUP).gr_gid
        except KeyError:
            skip(f"no group {NAMESPACE_GROUP} to give the user file to (is nginx installed?)")
        layers.append((f"a user namespace, where the user is root and the group "
                       f"{NAMESPACE_GROUP}",
                       ["unshare", "--user", "--map-user=0", f"--map-group={group}", "--"]))
    check_wanted()
    found = places()
    copy_debian(scratch, found)
    binds = []
    state = {path for reader in here() for path in reader.state}
    for path, _ in found:
        os.makedirs(backing(scratch, path), mode=0o755)
        if path in state and real_root():
            # Owned as Debian made it, for the reader's own user to write in.
            info = os.stat(path)
            os.chown(backing(scratch, path), info.st_uid, info.st_gid)
            os.chmod(backing(scratch, path), info.st_mode & 0o7777)
        binds += ["--bind", backing(scratch, path), path]
    for path in lone_files():
        with open(backing(scratch, path), "wb"):
            pass
        binds += ["--bind", backing(scratch, path), path]
    accounts = os.path.join(scratch, "accounts")
    os.mkdir(accounts)
    write_accounts(accounts)
    for path in ACCOUNTS:
        binds += ["--ro-bind", os.path.join(accounts, os.path.basename(path)), path]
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
            # file), and so is LOGS, made read-only once the readers' logs
            # are bound there; the source tree is seen again where it is,
            # should it be in /tmp.
            ("mount and process namespaces, the machine read-only in a / and /etc of their "
             f"own, a /dev, /proc, /run, /tmp and {LOGS} of their own",
             ["bwrap", "--unshare-pid", *machine_read_only(), "--dev", "/dev", "--proc",
              "/proc", "--tmpfs", "/run", "--tmpfs", "/tmp", "--tmpfs", LOGS, "--ro-bind",
              docs.SOURCE_DIR, docs.SOURCE_DIR]),
            ("a network namespace with loopback up", ["--unshare-net"]),
            # Inside, the copy is seen at BUILD_DIR alone: at its own place
            # in the scratch folder, itself in the copy, it would hold itself.
            ("the places the test may write, bound",
             ["--bind", build, BUILD_DIR, "--bind", scratch, scratch, "--tmpfs", build,
              "--bind", build, os.path.join(tree, RELEASE_DIR), *binds, "--remount-ro", LOGS,
              "--remount-ro", "/etc", "--remount-ro", "/"]),
            ("a sandbox that dies with the test", ["--die-with-parent", "--"])]
