# The Debian package: `cpack -G DEB` in a build tree configured without tests
# and benchmarks (scripts/package). Library dependencies come from the
# executable's shared libraries; the font that shows the dialogs' Chinese
# texts as intended is named by hand, as no library pulls it in.
set(CPACK_PACKAGE_NAME varnolink)
set(CPACK_PACKAGE_VENDOR "Varnolink developers")
set(CPACK_PACKAGE_CONTACT "Varnolink developers <varnolink@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Serial-line test terminal for the bench")
set(CPACK_PACKAGE_DESCRIPTION
    "Opens one serial port at any baud rate and sends and shows bytes in ASCII, decimal or hexadecimal notation; drives DTR and RTS by hand, steps through command scripts and, in capture mode, answers and logs a device's length-framed packets.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming")
include(CPack)
