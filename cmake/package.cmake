# The Debian package of the program (`cpack -G DEB` in a build folder configured with
# CMAKE_INSTALL_PREFIX=/usr, README): everything the install rules put under the prefix, the
# library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillory-bidding-bot)
set(CPACK_PACKAGE_VENDOR "The Quillory Bidding Bot developers")
set(CPACK_PACKAGE_CONTACT "The Quillory Bidding Bot developers <developers@quillorybot.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bidding assistant for tutors on the Quillory marketplace")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop program that signs in to the Quillory homework-help marketplace\n"
    "in the installed browser, reads the open questions again and again and\n"
    "bids on every new question that passes the tutor's filters, optionally\n"
    "sponsoring the bid and messaging the client.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the credential store's client library,
# Qt's SVG icon engine (the window icon) and a browser to drive.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsecret-1-0, libqt5svg5")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
