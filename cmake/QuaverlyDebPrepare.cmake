# Run by cpack once the packages' files are installed in their staging folders (one per
# component), before the packages are made. For each Debian package it strips the ELF files
# there as Debian does (symbols a program does not need, the compilers' notes and comments),
# and sets its Depends to what dpkg-shlibdeps finds for them (libqinet.so being the quaverly
# package's own) followed by the packages of the programs they run
# (CPACK_QUAVERLY_RUNS_<component>). CPack's own dpkg-shlibdeps run is not used: it would also
# give the package maintainer scripts that call ldconfig for libqinet.so, a private library in
# /usr/lib/quaverly/ that ldconfig never sees.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(QUAVERLY_SHLIBDEPS dpkg-shlibdeps)
if(NOT QUAVERLY_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps is missing: install dpkg-dev")
endif()
find_program(QUAVERLY_STRIP strip)
if(NOT QUAVERLY_STRIP)
  message(FATAL_ERROR "strip is missing: install binutils")
endif()

foreach(component ${CPACK_QUAVERLY_COMPONENTS})
  set(root "${CPACK_TEMPORARY_DIRECTORY}/${component}")
  if(NOT IS_DIRECTORY "${root}")
    continue()  # not made this time (CPACK_COMPONENTS_ALL names the others)
  endif()
  set(elf_files)
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/*")
  foreach(file ${files})
    if(NOT IS_SYMLINK "${file}")
      file(READ "${file}" magic LIMIT 4 HEX)
      if(magic STREQUAL "7f454c46")
        list(APPEND elf_files "${file}")
      endif()
    endif()
  endforeach()
  foreach(file ${elf_files})
    execute_process(
      COMMAND "${QUAVERLY_STRIP}" --remove-section=.comment --remove-section=.note
              --strip-unneeded "${file}"
      RESULT_VARIABLE result
      ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "strip ${file} failed: ${errors}")
    endif()
  endforeach()

  # dpkg-shlibdeps reads debian/control in its working folder (an empty one serves) and finds
  # the package's root, for $ORIGIN, by its DEBIAN folder; both are gone again before packaging.
  set(work "${root}/../shlibdeps-${component}")
  file(MAKE_DIRECTORY "${work}/debian" "${root}/DEBIAN")
  file(TOUCH "${work}/debian/control")
  execute_process(
    COMMAND "${QUAVERLY_SHLIBDEPS}" -O ${elf_files}
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE substvars
    ERROR_VARIABLE warnings
    RESULT_VARIABLE result)
  file(REMOVE_RECURSE "${work}" "${root}/DEBIAN")
  if(NOT result EQUAL 0 OR NOT substvars MATCHES "shlibs:Depends=([^\n]+)")
    message(FATAL_ERROR "dpkg-shlibdeps failed for ${component} (${result}):\n${warnings}")
  endif()
  set(depends "${CMAKE_MATCH_1}")
  if(CPACK_QUAVERLY_RUNS_${component})
    set(depends "${CPACK_QUAVERLY_RUNS_${component}}, ${depends}")
  endif()
  string(TOUPPER "${component}" upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}")
  # The one warning every run gives: libqinet.so's name has no version, as a private library's
  # need not.
  string(REGEX REPLACE "[^\n]*library name 'libqinet.so'\n" "" warnings "${warnings}")
  if(warnings)
    message(STATUS "${warnings}")
  endif()
endforeach()
