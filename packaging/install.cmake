# Installs lumbra-update with its desktop entry and icon, and packs it as a .deb.
include(GNUInstallDirs)

install(TARGETS lumbra-update RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lumbra-update.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lumbra-update.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lumbra-update-64.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps
        RENAME lumbra-update.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumbra-update)
set(CPACK_PACKAGE_VENDOR "Lumbra")
set(CPACK_PACKAGE_CONTACT "Lumbra developers <dev@lumbra.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Replaces the firmware of a Lumbra data logger through a serial port")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The Qt 6 runtime (the xcb platform plugin is packaged apart) and libudev.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6core6 (>= 6.4), qt6-qpa-plugins (>= 6.4), libudev1, libstdc++6, libc6")
include(CPack)
