# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

"""The readers of executables, of any architecture, through readelf."""

import os
import re

from harness import EXE, stdout_of


def readelf(*options, path=EXE):
    """What readelf shows of an executable (of any architecture)."""
    return stdout_of("readelf", "--wide", *options, path)


def elf_header(path=EXE):
    """The executable's ELF header, as readelf names its fields."""
    return dict(re.findall(r"^\s*([^:\n]+):\s*(.*?)\s*$",
                           readelf("--file-header", path=path), re.M))


def debian_arch():
    """The Debian architecture the build is for: a cross build's, as its
    toolchain file names it, else this machine's."""
    return os.environ.get("CRYPTLINE_DEBIAN_ARCH") or stdout_of("dpkg", "--print-architecture").strip()


def elf_identity(path=EXE):
    """What an ELF header says of the machine a file is for: machine,
    class, byte order, and the ABI words of its flags (armhf's hard-float,
    armel's soft-float, ppc64el's ELFv2, ...)."""
    header = elf_header(path)
    abi = [word for word in header["Flags"].split(", ") if "ABI" in word or "abi" in word]
    return header["Machine"], header["Class"], header["Data"], abi


def c_library(arch):
    """The C library of a Debian architecture, where multiarch puts it (as
    dpkg-architecture says)."""
    # -f: dpkg-buildpackage's DEB_HOST_* in the environment must not answer.
    multiarch = stdout_of("dpkg-architecture", "-f", "-a", arch, "-qDEB_HOST_MULTIARCH").strip()
    for folder in ("/usr/lib", "/lib"):
        path = os.path.join(folder, multiarch, "libc.so.6")
        if os.path.exists(path):
            return path
    raise AssertionError(f"no C library of {arch} in /usr/lib/{multiarch}")


# A line of `readelf --dyn-syms`: number, value, size, type, binding,
# visibility, then ppc64's "[<localentry>: 8]" where it has one, section
# index and name.
_SYMBOL = re.compile(r"^\s*\d+:\s+\S+\s+\S+\s+(?P<type>\S+)\s+\S+\s+\S+"
                     r"(?:\s+\[[^]]*\])?\s+(?P<ndx>\S+)\s+(?P<name>\S+)")


def dynamic_functions(path=EXE, defined=False):
    """The names of the functions `path` imports (or, with `defined`,
    exports), without their versions."""
    names = set()
    for line in readelf("--dyn-syms", path=path).splitlines():
        symbol = _SYMBOL.match(line)
        if symbol and symbol["type"] == "FUNC" and (symbol["ndx"] != "UND") == defined:
            names.add(re.sub(r"@.*", "", symbol["name"]))
    return names
