# Installing and the Debian package.
#
# `cmake --install build --prefix P` puts the program files (the shape of build/stage without
# the test world) into P/lib/quaverly/: quaverly, trawlex, libqinet.so, the pictures, the
# translations in translations/, and in plugins/ the site plug-ins, login.so, corvan.so,
# skinkit.so, searchdialog.so and converter.
# P/bin/quaverly links to the program; the desktop entry, the icon, the AppStream metadata, the
# manual page, the copyright and the changelog go where a desktop and Debian look for them.
# Nothing is written into a user's data folder: the program links the files of P/lib/quaverly/
# into it when it starts.
#
# `cd build && cpack -G DEB` installs the same into /usr and makes quaverly_VERSION_amd64.deb,
# its dependencies found by dpkg-shlibdeps from the programs and plug-ins, plus ffmpeg (the
# converter runs ffprobe).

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
install(TARGETS ${programs} RUNTIME DESTINATION ${QUAVERLY_INSTALL_DIR})
install(TARGETS qinet LIBRARY DESTINATION ${QUAVERLY_INSTALL_DIR}
        PERMISSIONS ${library_permissions})
install(FILES ${PROJECT_SOURCE_DIR}/ui/data/loader.gif ${PROJECT_SOURCE_DIR}/ui/data/back.png
              ${PROJECT_SOURCE_DIR}/ui/data/load.GIF
        DESTINATION ${QUAVERLY_INSTALL_DIR})
install(TARGETS ${plugins} LIBRARY DESTINATION ${QUAVERLY_INSTALL_DIR}/plugins
        PERMISSIONS ${library_permissions})
install(TARGETS converter RUNTIME DESTINATION ${QUAVERLY_INSTALL_DIR}/plugins)
# The program's translations (.qm, made by the build), in translations/ beside it.
get_property(qm_files GLOBAL PROPERTY QUAVERLY_QM_FILES)
install(FILES ${qm_files} DESTINATION ${QUAVERLY_INSTALL_DIR}/translations
        PERMISSIONS ${library_permissions})
# Full RELRO, as Debian links its programs: every symbol bound at load, then read-only.
foreach(target ${programs} qinet ${plugins} converter)
  target_link_options(${target} PRIVATE "LINKER:-z,relro,-z,now")
endforeach()

# Small files made at build time: the compressed manual page and changelog (gzip -n: no name
# or time inside, so the package is the same on every build) and the AppStream metadata.
set(generated "${CMAKE_BINARY_DIR}/packaging")
set(metainfo "${generated}/example.quaverly.Quaverly.metainfo.xml")
configure_file("${QUAVERLY_PACKAGING_DIR}/example.quaverly.Quaverly.metainfo.xml.in"
               "${metainfo}" @ONLY)
set(gzipped)
foreach(file quaverly.1 changelog)
  add_custom_command(
    OUTPUT "${generated}/${file}.gz"
    COMMAND gzip -9 -n -c "${QUAVERLY_PACKAGING_DIR}/${file}" > "${generated}/${file}.gz"
    DEPENDS "${QUAVERLY_PACKAGING_DIR}/${file}"
    COMMENT "Compressing packaging/${file}")
  list(APPEND gzipped "${generated}/${file}.gz")
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${gzipped})

install(FILES "${generated}/quaverly.1.gz" DESTINATION share/man/man1)
install(FILES "${generated}/changelog.gz" "${QUAVERLY_PACKAGING_DIR}/copyright"
        DESTINATION share/doc/quaverly)
install(FILES "${metainfo}" DESTINATION share/metainfo)
# The icon at every size a desktop asks for (tools/artwork draws them).
install(FILES "${PROJECT_SOURCE_DIR}/ui/images/icon.png"
        DESTINATION share/icons/hicolor/256x256/apps RENAME quaverly.png)
foreach(side 16 22 24 32 48 64 128)
  install(FILES "${PROJECT_SOURCE_DIR}/ui/images/icons/quaverly-${side}.png"
          DESTINATION share/icons/hicolor/${side}x${side}/apps RENAME quaverly.png)
endforeach()
# The picture the AppStream metadata shows of the program, also kept with its documentation.
install(FILES "${QUAVERLY_PACKAGING_DIR}/screenshot.png" DESTINATION share/doc/quaverly)

# bin/quaverly and the desktop entry.
install(CODE "set(QUAVERLY_PACKAGING_DIR \"${QUAVERLY_PACKAGING_DIR}\")
              set(QUAVERLY_INSTALL_DIR ${QUAVERLY_INSTALL_DIR})")
install(SCRIPT "${CMAKE_CURRENT_LIST_DIR}/QuaverlyInstallLauncher.cmake")

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quaverly)
set(CPACK_PACKAGE_VENDOR "The Quaverly developers")
set(CPACK_PACKAGE_CONTACT "Quaverly developers <maintainers@quaverly.example>")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "music video finder for the desktop")
set(CPACK_PACKAGE_DESCRIPTION_FILE "${QUAVERLY_PACKAGING_DIR}/description")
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
set(CPACK_QUAVERLY_RUNS "ffmpeg, libssl3")
include(CPack)
