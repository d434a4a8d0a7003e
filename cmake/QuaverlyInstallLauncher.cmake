# Run by `cmake --install` and by cpack, after the program files: bin/quaverly, a link to the
# program, and the desktop entry, whose command is bin/quaverly's full path under the prefix
# the install is made for. Needs QUAVERLY_PACKAGING_DIR and QUAVERLY_INSTALL_DIR.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(exec "${CMAKE_INSTALL_PREFIX}/bin/quaverly")
# A command with more than letters, digits and / . _ + - is quoted: inside the quotes " ` $ and
# \ get a \ before them, then the entry's own escaping doubles every \ and every %.
if(NOT exec MATCHES "^[A-Za-z0-9/._+-]+$")
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${exec}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "%" "%%" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
set(QUAVERLY_EXEC "${exec}")
set(entry "${root}/share/applications/quaverly.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${QUAVERLY_PACKAGING_DIR}/quaverly.desktop.in" "${entry}" @ONLY)
file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

message(STATUS "Installing: ${root}/bin/quaverly -> ../${QUAVERLY_INSTALL_DIR}/quaverly")
file(MAKE_DIRECTORY "${root}/bin")
file(REMOVE "${root}/bin/quaverly")
file(CREATE_LINK "../${QUAVERLY_INSTALL_DIR}/quaverly" "${root}/bin/quaverly" SYMBOLIC)
