# Installing and the Debian packages.
#
# `cmake --install build --prefix P` puts the program files (the shape of build/stage without
# the test world) into P/lib/quaverly/: quaverly, trawlex, libqinet.so, the pictures, the
# translations in translations/, and in plugins/ the site plug-ins, login.so, corvan.so,
# skinkit.so, searchdialog.so and converter.
# P/bin/quaverly links to the program; the desktop entry, the icon, the AppStream metadata, the
# manual page, the copyright and the changelog go where a desktop and Debian look for them.
# Nothing is written into a user's data folder: the program links the files of P/lib/quaverly/
# into it when it starts. That is the component "quaverly".
#
# The component "central" is the central server as a service: P/sbin/quaverly-central, its
# systemd unit, /etc/quaverly/central.conf, its manual page, copyright and changelog. A plain
# install leaves it out; `cmake --install build --component central --prefix /usr` installs it.
#
# `cd build && cpack -G DEB` installs each component into /usr and makes one package of each:
# quaverly_VERSION_amd64.deb (its dependencies found by dpkg-shlibdeps from the programs and
# plug-ins, plus ffmpeg: the converter runs ffprobe) and quaverly-central_VERSION_amd64.deb
# (with the scripts that enable and start its unit, as debhelper's do).

set(QUAVERLY_INSTALL_DIR lib/quaverly)
set(QUAVERLY_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging")

# The package's version is the changelog's latest: the two must agree.
file(STRINGS "${QUAVERLY_PACKAGING_DIR}/changelog" changelog)
list(GET changelog 0 latest_entry)
if(NOT latest_entry MATCHES "^quaverly \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog's latest entry (${latest_entry}) is not version "
                      "${PROJECT_VERSION}: add an entry for it")
endif()
# The AppStream release date is the latest entry's date ("Sun, 13 Dec 2026 ..." becomes
# 2026-12-13).
list(FILTER changelog INCLUDE REGEX "^ -- ")
list(GET changelog 0 latest_trailer)
if(NOT latest_trailer MATCHES "  [A-Za-z]+, ([0-9]+) ([A-Za-z]+) ([0-9]+) ")
  message(FATAL_ERROR "packaging/changelog: no date in \"${latest_trailer}\"")
endif()
set(release_year "${CMAKE_MATCH_3}")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months "${CMAKE_MATCH_2}" month_index)
math(EXPR release_month "101 + ${month_index}")
math(EXPR release_day "100 + ${CMAKE_MATCH_1}")
string(SUBSTRING "${release_month}" 1 2 release_month)
string(SUBSTRING "${release_day}" 1 2 release_day)
set(QUAVERLY_RELEASE_DATE "${release_year}-${release_month}-${release_day}")

# The program files.
set(programs quaverly trawlex)
set(plugins wrenlo tarvik osprel kestane lunbi pelvar login corvan skinkit searchdialog)
set(library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(TARGETS ${programs} RUNTIME DESTINATION ${QUAVERLY_INSTALL_DIR} COMPONENT quaverly)
install(TARGETS qinet LIBRARY DESTINATION ${QUAVERLY_INSTALL_DIR}
        PERMISSIONS ${library_permissions} COMPONENT quaverly)
install(FILES ${PROJECT_SOURCE_DIR}/ui/data/loader.gif ${PROJECT_SOURCE_DIR}/ui/data/back.png
              ${PROJECT_SOURCE_DIR}/ui/data/load.GIF
        DESTINATION ${QUAVERLY_INSTALL_DIR} COMPONENT quaverly)
install(TARGETS ${plugins} LIBRARY DESTINATION ${QUAVERLY_INSTALL_DIR}/plugins
        PERMISSIONS ${library_permissions} COMPONENT quaverly)
install(TARGETS converter RUNTIME DESTINATION ${QUAVERLY_INSTALL_DIR}/plugins COMPONENT quaverly)
# The program's translations (.qm, made by the build), in translations/ beside it.
get_property(qm_files GLOBAL PROPERTY QUAVERLY_QM_FILES)
install(FILES ${qm_files} DESTINATION ${QUAVERLY_INSTALL_DIR}/translations
        PERMISSIONS ${library_permissions} COMPONENT quaverly)
# Full RELRO, as Debian links its programs: every symbol bound at load, then read-only.
foreach(target ${programs} qinet ${plugins} converter quaverly-central)
  target_link_options(${target} PRIVATE "LINKER:-z,relro,-z,now")
endforeach()

# Small files made at build time: the compressed manual page and changelog (gzip -n: no name
# or time inside, so the package is the same on every build) and the AppStream metadata.
set(generated "${CMAKE_BINARY_DIR}/packaging")
set(metainfo "${generated}/example.quaverly.Quaverly.metainfo.xml")
configure_file("${QUAVERLY_PACKAGING_DIR}/example.quaverly.Quaverly.metainfo.xml.in"
               "${metainfo}" @ONLY)
set(gzipped)
foreach(file quaverly.1 changelog central/quaverly-central.8)
  get_filename_component(name "${file}" NAME)
  add_custom_command(
    OUTPUT "${generated}/${name}.gz"
    COMMAND gzip -9 -n -c "${QUAVERLY_PACKAGING_DIR}/${file}" > "${generated}/${name}.gz"
    DEPENDS "${QUAVERLY_PACKAGING_DIR}/${file}"
    COMMENT "Compressing packaging/${file}")
  list(APPEND gzipped "${generated}/${name}.gz")
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${gzipped})

install(FILES "${generated}/quaverly.1.gz" DESTINATION share/man/man1 COMPONENT quaverly)
install(FILES "${generated}/changelog.gz" "${QUAVERLY_PACKAGING_DIR}/copyright"
        DESTINATION share/doc/quaverly COMPONENT quaverly)
install(FILES "${metainfo}" DESTINATION share/metainfo COMPONENT quaverly)
# The icon at every size a desktop asks for (tools/artwork draws them).
install(FILES "${PROJECT_SOURCE_DIR}/ui/images/icon.png"
        DESTINATION share/icons/hicolor/256x256/apps RENAME quaverly.png COMPONENT quaverly)
foreach(side 16 22 24 32 48 64 128)
  install(FILES "${PROJECT_SOURCE_DIR}/ui/images/icons/quaverly-${side}.png"
          DESTINATION share/icons/hicolor/${side}x${side}/apps RENAME quaverly.png
          COMPONENT quaverly)
endforeach()
# The picture the AppStream metadata shows of the program, also kept with its documentation.
install(FILES "${QUAVERLY_PACKAGING_DIR}/screenshot.png" DESTINATION share/doc/quaverly
        COMPONENT quaverly)

# bin/quaverly and the desktop entry.
install(CODE "set(QUAVERLY_PACKAGING_DIR \"${QUAVERLY_PACKAGING_DIR}\")
              set(QUAVERLY_INSTALL_DIR ${QUAVERLY_INSTALL_DIR})"
        COMPONENT quaverly)
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QuaverlyInstallLauncher.cmake" COMPONENT quaverly)

# The central server's component: the program (the staged `central`, linked again without the
# stage's run path), its unit, its configuration, its manual page and documents.
set(central_files "${QUAVERLY_PACKAGING_DIR}/central")
install(TARGETS quaverly-central RUNTIME DESTINATION sbin COMPONENT central EXCLUDE_FROM_ALL)
install(FILES "${central_files}/quaverly-central.service" DESTINATION lib/systemd/system
        COMPONENT central EXCLUDE_FROM_ALL)
install(FILES "${central_files}/central.conf" DESTINATION /etc/quaverly
        COMPONENT central EXCLUDE_FROM_ALL)
install(FILES "${generated}/quaverly-central.8.gz" DESTINATION share/man/man8
        COMPONENT central EXCLUDE_FROM_ALL)
install(FILES "${generated}/changelog.gz" "${QUAVERLY_PACKAGING_DIR}/copyright"
        DESTINATION share/doc/quaverly-central COMPONENT central EXCLUDE_FROM_ALL)

# The Debian packages, one per component.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL quaverly central)
set(CPACK_PACKAGE_NAME quaverly)
set(CPACK_PACKAGE_VENDOR "The Quaverly developers")
set(CPACK_PACKAGE_CONTACT "Quaverly developers <maintainers@quaverly.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_DEBIAN_QUAVERLY_PACKAGE_NAME quaverly)
set(CPACK_DEBIAN_CENTRAL_PACKAGE_NAME quaverly-central)
set(CPACK_DEBIAN_CENTRAL_PACKAGE_SECTION net)
set(CPACK_DEBIAN_CENTRAL_PACKAGE_RECOMMENDS "")
set(CPACK_DEBIAN_CENTRAL_PACKAGE_SUGGESTS "postgresql, sqlite3")
set(CPACK_DEBIAN_CENTRAL_PACKAGE_CONTROL_EXTRA
    "${central_files}/conffiles;${central_files}/postinst;${central_files}/prerm;${central_files}/postrm")
# Each package's summary (its description's first line) and description.
file(READ "${QUAVERLY_PACKAGING_DIR}/description" quaverly_description)
file(READ "${central_files}/description" central_description)
set(CPACK_COMPONENT_QUAVERLY_DESCRIPTION
    "music video finder for the desktop\n${quaverly_description}")
set(CPACK_COMPONENT_CENTRAL_DESCRIPTION
    "central server of the Quaverly music video finder\n${central_description}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.quaverly.example/")
# xdg-utils opens the default web browser; Qt's own German texts (a text box's edit menu).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The programs and plug-ins stripped as Debian strips them, and Depends: what dpkg-shlibdeps
# finds for them and the packages of the programs they run and of the library the converter
# loads when it first needs it (QuaverlyDebPrepare.cmake).
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/QuaverlyDebPrepare.cmake")
set(CPACK_QUAVERLY_COMPONENTS quaverly central)
set(CPACK_QUAVERLY_RUNS_quaverly "ffmpeg, libssl3")
include(CPack)
