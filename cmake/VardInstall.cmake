# What `make install` and the Debian package put where. vard finds its headers
# as <program folder>/../share/vard/include, so the programs go to bin and the
# data beside it under share whatever the prefix.
include(GNUInstallDirs)

set(VARD_INSTALL_INCLUDEDIR share/vard/include)
set(VARD_INSTALL_DOCDIR share/doc/vard)

install(TARGETS vard korvel RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/lib/ DESTINATION ${VARD_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.tvh")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${VARD_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${VARD_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN man EXCLUDE)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${VARD_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/vard.1 ${PROJECT_SOURCE_DIR}/docs/man/korvel.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# `make package`: a Debian package that installs the same under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vard)
set(CPACK_PACKAGE_VERSION 0.92)
set(CPACK_PACKAGE_CONTACT "vard developers <vard@localhost>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "vard developers <vard@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "sound synthesis language compiler and tracker-module converter")
set(CPACK_PACKAGE_DESCRIPTION
    "vard compiles programs in the Tarvian sound-synthesis language to native code block by block and renders them to sound files or the sound card, steered by a Standard MIDI File; korvel converts four-channel tracker modules into a MIDI file and a Tarvian program that plays them.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs link (asmjit, PortAudio, libsndfile, JACK, RtMidi)
# become the package's dependencies through dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The build keeps its debugging information; the package does not need it.
set(CPACK_STRIP_FILES ON)
include(CPack)
