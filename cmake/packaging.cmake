# `cpack -G DEB` in the build folder makes a Debian package of what `cmake --install` puts in place, under
# /usr. dpkg-shlibdeps reads the programs' libraries (Qt 6, the C++ runtime) and declares the packages that
# hold them; the core is linked in statically, so it needs no package of its own.
set(DBF2EXT_PACKAGE_CONTACT "dbf2ext maintainers <maintainers@users.noreply.c-seed-8832beaa.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dbf2ext)
set(CPACK_PACKAGE_CONTACT "${DBF2EXT_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn xBase tables into Firebird external tables")
# Lines of Debian's width; cpack indents them and marks the empty one.
set(CPACK_PACKAGE_DESCRIPTION
    "dbf2ext turns xBase tables (.dbf) into the two things an InterBase-family
database such as Firebird needs to read them as external tables: a data file of
fixed-length records, byte for byte, and a SQL script declaring the table over
it, with a typed copy on request that decodes the values and carries the memos
of .dbt and .fpt files as BLOBs. It reads the tables of
dBASE III, dBASE IV, FoxBASE, FoxPro, Visual FoxPro and Clipper.
Character fields can be recoded between the Cyrillic code pages 1251 and 866.

The package holds the window (dbf2ext) and the console program for batches
(dbf2ext-cli), with their man pages and a bash completion.")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, firebird3.0-server")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
