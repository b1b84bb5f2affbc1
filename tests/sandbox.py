# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The sandbox the docs' blocks run in (tests/test_journey.py): namespaces of
the test's own, which change the environment the blocks meet and never
their text.  Everything it provides is in PROVIDED; every other file
system of the machine is read-only in it, so that a block that writes
anywhere else fails, naming the path.

A test file calls enter() before anything else: it runs the file again in
new mount, network and process namespaces (in a user namespace of its own
when not root, where the user is root and the group www-data), and there
sets the sandbox up.  When the test ends, however it ends, the kernel ends
every process of it (nginx included) and takes every mount down.  Where
the namespaces cannot be had, the test is skipped, with the reason."""

import ctypes
import fcntl
import grp
import os
import socket
import struct
import subprocess
import sys

INSIDE = "CRYPTLINE_TEST_SANDBOX"


def _real_root():
    """Whether this process is the machine's root, rather than root of a
    user namespace: its namespace maps every user id to itself."""
    with open("/proc/self/uid_map", encoding="ascii") as f:
        return os.geteuid() == 0 and f.read().split() == ["0", "0", "4294967295"]


REAL_ROOT = _real_root()

# What the sandbox provides, and nothing else: (path, what it is there, why).
#   tmpfs: an empty file system of the sandbox's own, mounted over the path;
#   layer: the path as it is, with what the blocks write there kept in the
#          sandbox;
#   hosts: /etc/hosts naming the README's site as this namespace's loopback,
#          where the test's nginx listens on port 443.
# And beside these: the test's own scratch folder, `systemctl` (a stand-in
# where no systemd runs, journey.SYSTEMCTL), and `build-release`, which
# the blocks name, the build under test.
PROVIDED = [
    ("/etc/nginx", "tmpfs", "the user file, the site's server block, nginx's configuration"),
    ("/etc/ssl", "tmpfs", "the site's certificate and key, the one authority curl trusts"),
    ("/var/www", "tmpfs", "the site's document root"),
    ("/var/log/nginx", "tmpfs", "nginx's log"),
    ("/usr/local", "tmpfs", "what `cmake --install` installs"),
    (os.environ.get("CRYPTLINE_BUILD_DIR", ""), "layer",
     "the build under test: `cmake --install` writes its manifest there"),
    ("/etc/hosts", "hosts", "the site is 127.0.0.1"),
]

# mount_setattr(2): 442 in the table most architectures share; MIPS counts
# from an offset of its own.
_SYS_MOUNT_SETATTR = {"mips64": 5442, "mips": 4442}.get(os.uname().machine, 442)
_AT_FDCWD = -100
_AT_RECURSIVE = 0x8000
_MOUNT_ATTR_RDONLY = 0x1
_SIOCGIFFLAGS, _SIOCSIFFLAGS, _IFF_UP = 0x8913, 0x8914, 0x1

_libc = ctypes.CDLL(None, use_errno=True)


class _MountAttr(ctypes.Structure):
    _fields_ = [("attr_set", ctypes.c_uint64), ("attr_clr", ctypes.c_uint64),
                ("propagation", ctypes.c_uint64), ("userns_fd", ctypes.c_uint64)]


def _read_only(path, read_only=True, recursive=False):
    """Makes the mount at `path` (and those under it, if `recursive`)
    read-only, or writable again."""
    flag = _MOUNT_ATTR_RDONLY
    attr = _MountAttr(flag, 0) if read_only else _MountAttr(0, flag)
    if _libc.syscall(_SYS_MOUNT_SETATTR, _AT_FDCWD, os.fsencode(path),
                     _AT_RECURSIVE if recursive else 0, ctypes.byref(attr),
                     ctypes.sizeof(attr)) != 0:
        error = ctypes.get_errno()
        raise OSError(error, f"mount_setattr {path}: {os.strerror(error)}")


def mount(*args, command="mount"):
    """Runs mount (or umount) with `args`; raises OSError if it fails."""
    done = subprocess.run([command, *args], capture_output=True, text=True, check=False,
                          start_new_session=True)
    if done.returncode != 0:
        raise OSError(f"{command} {' '.join(args)}: {done.stderr.strip()}")


def _loopback_up():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH14x", b"lo", 0)
        flags = struct.unpack("16sH14x", fcntl.ioctl(s, _SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, _SIOCSIFFLAGS, struct.pack("16sH14x", b"lo", flags | _IFF_UP))


def _skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(77)


def enter():
    """Runs this test file again inside the namespaces, unless it already
    runs there; skips it where they cannot be had."""
    if os.environ.get(INSIDE) == "1":
        return
    unshare = ["unshare", "--mount", "--propagation", "private", "--net", "--pid", "--fork",
               "--kill-child", "--mount-proc"]
    if os.geteuid() != 0:
        try:
            www_data = grp.getgrnam("www-data").gr_gid
        except KeyError:
            _skip("no group www-data to give the user file to")
        unshare[1:1] = ["--user", "--map-user=0", f"--map-group={www_data}"]
    probe = subprocess.run([*unshare, "true"], capture_output=True, text=True, check=False,
                           start_new_session=True)
    if probe.returncode != 0:
        _skip(f"no namespaces for the sandbox: {probe.stderr.strip()}")
    os.environ[INSIDE] = "1"
    os.execvp(unshare[0], [*unshare, sys.executable, *sys.argv])


def set_up(scratch, site_name):
    """Inside the namespaces, as their root: provides what PROVIDED lists,
    in `scratch`, then makes every other file system read-only.  Skips the
    test where that cannot be done (a chroot, whose root is no mount)."""
    try:
        _loopback_up()
        writable = [scratch]
        mount("--bind", scratch, scratch)
        for path, kind, _ in PROVIDED:
            if not os.path.lexists(path):
                _skip(f"no {path} to mount over (is nginx installed?)")
            if kind == "layer":
                layer = os.path.join(scratch, "layer")
                os.mkdir(layer)
                mount("-t", "tmpfs", "cryptline-sandbox", layer)
                for folder in ("upper", "work"):
                    os.mkdir(os.path.join(layer, folder))
                mount("-t", "overlay", "-o", f"lowerdir={path},upperdir={layer}/upper,"
                      f"workdir={layer}/work", "cryptline-sandbox", path)
                writable += [layer, path]
            elif kind == "hosts":
                hosts = os.path.join(scratch, "hosts")
                with open(hosts, "w", encoding="ascii") as f:
                    f.write(f"127.0.0.1\tlocalhost {site_name}\n::1\tlocalhost\n")
                mount("--bind", hosts, path)
        _read_only("/", recursive=True)
        for path in writable:
            _read_only(path, read_only=False)
    except OSError as error:
        _skip(f"cannot set the sandbox up here: {error}")


def fresh_places():
    """Mounts an empty file system over each tmpfs place of PROVIDED, over
    what an earlier call left there; returns a function that takes them
    away again."""
    places = [path for path, kind, _ in PROVIDED if kind == "tmpfs"]
    for path in places:
        mount("-t", "tmpfs", "-o", "mode=0755", "cryptline-sandbox", path)
    return lambda: [mount(path, command="umount") for path in reversed(places)]
