# SPDX-FileCopyrightText: 2026 The cryptline developers
# SPDX-License-Identifier: MIT

# Run by cpack after it has made the packages (CPACK_POST_BUILD_SCRIPTS).
#
# A .deb is an ar archive of three members (debian-binary, control.tar.gz,
# data.tar.gz).  CPack writes them to disk first and takes each member's
# mode from there, so that the builder's umask (0002 under user private
# groups) would show in the package's bytes.  This sets every member's mode
# to 100644, as dpkg-deb writes it, so that the same sources give the same
# package whoever builds it.  CPack has no setting for these modes (its
# CONTROL_STRICT_PERMISSION sets those of the files inside control.tar.gz),
# and dpkg-deb, which writes 100644 itself, would mean building the package
# without CPack's DEB generator.  An ar member's header is 60 bytes: its mode
# is 8 bytes at offset 40, its size 10 bytes at offset 48, and its data,
# padded to an even length, follows.
find_program(PERL perl REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    execute_process(COMMAND ${PERL} -e [=[
      my $path = shift;
      open(my $deb, "+<:raw", $path) or die "$path: $!\n";
      my ($magic, $header);
      read($deb, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$path: not an ar archive\n";
      while (read($deb, $header, 60) == 60) {
          my $size = substr($header, 48, 10) + 0;
          seek($deb, -20, 1) or die "$path: $!\n";
          print $deb "100644  " or die "$path: $!\n";
          seek($deb, 12 + $size + $size % 2, 1) or die "$path: $!\n";
      }
      close($deb) or die "$path: $!\n";
      ]=] ${package}
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
