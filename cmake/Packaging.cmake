# The Debian package: `cpack -G DEB` in a build tree configured without tests
# and benchmarks (scripts/package, which also gives Debian's hardening flags
# and checks the result with lintian). Library dependencies come from the
# executable's shared libraries; the font that shows the dialogs' Chinese
# texts as intended is named by hand, as no library pulls it in.
include(GNUInstallDirs)

# The maintainer is whoever builds and hands out the package: the project has
# no domain or mailing list of its own, so no address is made up here. Taken,
# in this order, from VARNOLINK_MAINTAINER, from DEBFULLNAME and DEBEMAIL
# (the names Debian's own tools read), from the identity git commits with in
# this source tree, and last from the author of the tree's newest commit.
# Without any of them cpack refuses to build.
set(VARNOLINK_MAINTAINER "" CACHE STRING "The package's maintainer, as \"Name <address>\"")
set(maintainer "${VARNOLINK_MAINTAINER}")
if(NOT maintainer AND DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
endif()
if(NOT maintainer)
  find_program(GIT_EXECUTABLE git)
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} config user.name WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} config user.email WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT git_name OR NOT git_email)
      # A fresh clone on a machine where git has no identity still knows who
      # wrote the tree: the author of its newest commit.
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%an WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                      OUTPUT_VARIABLE git_name OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ae WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                      OUTPUT_VARIABLE git_email OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(git_name AND git_email)
      set(maintainer "${git_name} <${git_email}>")
    endif()
  endif()
endif()
if(maintainer)
  set(CPACK_PACKAGE_CONTACT "${maintainer}")
else()
  message(STATUS "No package maintainer: set VARNOLINK_MAINTAINER, or DEBFULLNAME and DEBEMAIL, "
                 "or git's user.name and user.email, before making the package")
endif()

set(CPACK_PACKAGE_NAME varnolink)
set(CPACK_PACKAGE_VENDOR "Varnolink developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Serial-line test terminal for the bench")
# Lines of at most 80 characters, as the package's control file wants them.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "A test terminal for one serial port. It opens the port at any baud rate the\n"
  "driver can make (8 data bits, no parity, one stop bit, no flow control) and\n"
  "sends and shows bytes in ASCII, decimal or hexadecimal notation.\n"
  "\n"
  "The operator drives the DTR and RTS lines by hand and steps through a\n"
  "command script of byte strings and DTR commands one click at a time. In\n"
  "capture mode the program answers a device's length-framed packets by itself\n"
  "and logs each of them as hexadecimal text.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming")

# The documents a Debian package carries: the machine-readable copyright file
# and, for a package that is its own upstream, changelog.gz. The changelog's
# entries name the maintainer above as the one who made the package; its
# newest version must be the project's.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^varnolink \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog.in does not begin with version ${PROJECT_VERSION}: ${changelog_head}")
endif()
set(VARNOLINK_CHANGELOG_MAINTAINER "${maintainer}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
# gzip -9n, as Debian wants documents compressed: the most compression and no
# time stamp or file name inside, so that the same text gives the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP_EXECUTABLE} -9nc changelog > changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/debian
  COMMENT "Compressing the package's changelog")
add_custom_target(vl_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
include(CPack)
