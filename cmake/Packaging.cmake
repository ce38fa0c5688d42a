# Man pages and the Debian package. Included by the top CMakeLists.txt after
# the programs are defined.
include(GNUInstallDirs)

# Man pages tavrel-cli(1) and tavrel(1), made at build time by help2man from
# the programs' --help and installed gzipped to share/man/man1. tavrel-cli's
# page also gets a COMMANDS section with the --help of each command
# (ManPageCommands.cmake). A build without help2man goes on without them; a
# sanitizer build makes none by default (its programs are not for installing).
if(TAVREL_SANITIZE)
  option(TAVREL_BUILD_MAN "Make the man pages (help2man)" OFF)
else()
  option(TAVREL_BUILD_MAN "Make the man pages (help2man)" ON)
endif()
find_program(TAVREL_HELP2MAN help2man)
find_program(TAVREL_GZIP gzip)
set(TAVREL_MAN_PAGES)
if(TAVREL_BUILD_MAN AND (NOT TAVREL_HELP2MAN OR NOT TAVREL_GZIP))
  message(STATUS "help2man or gzip not found: no man pages (Debian: apt install help2man)")
elseif(TAVREL_BUILD_MAN)
  set(man_dir ${CMAKE_BINARY_DIR}/man)
  file(MAKE_DIRECTORY ${man_dir})
  # --version-string: the version from the project, not from a --version run.
  set(help2man ${TAVREL_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION})
  if(TARGET tavrel-cli)
    set(commands ${man_dir}/tavrel-cli.commands)
    add_custom_command(OUTPUT ${man_dir}/tavrel-cli.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${CMAKE_COMMAND} -DCLI=$<TARGET_FILE:tavrel-cli> -DOUT=${commands}
              -P ${CMAKE_CURRENT_LIST_DIR}/ManPageCommands.cmake
      COMMAND ${help2man} "--name=EBSD orientation maps: grain detection, statistics, pictures, conversion"
              --include=${commands} --output=${man_dir}/tavrel-cli.1 $<TARGET_FILE:tavrel-cli>
      COMMAND ${TAVREL_GZIP} -9nf ${man_dir}/tavrel-cli.1
      DEPENDS tavrel-cli ${CMAKE_CURRENT_LIST_DIR}/ManPageCommands.cmake
      COMMENT "Man page tavrel-cli(1)" VERBATIM)
    list(APPEND TAVREL_MAN_PAGES ${man_dir}/tavrel-cli.1.gz)
  endif()
  if(TARGET tavrel)
    add_custom_command(OUTPUT ${man_dir}/tavrel.1.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${man_dir}
      COMMAND ${help2man} "--name=detect the grains of an EBSD map and mark their boundaries"
              --output=${man_dir}/tavrel.1 $<TARGET_FILE:tavrel>
      COMMAND ${TAVREL_GZIP} -9nf ${man_dir}/tavrel.1
      DEPENDS tavrel
      COMMENT "Man page tavrel(1)" VERBATIM)
    list(APPEND TAVREL_MAN_PAGES ${man_dir}/tavrel.1.gz)
  endif()
  if(TAVREL_MAN_PAGES)
    add_custom_target(tavrel-man-pages ALL DEPENDS ${TAVREL_MAN_PAGES})
    install(FILES ${TAVREL_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# The licence (BSD-3-Clause): LICENSE, and the package's copyright file where
# Debian policy wants it, /usr/share/doc/tavrel/copyright.
set(TAVREL_COPYRIGHT ${CMAKE_BINARY_DIR}/copyright)
add_custom_command(OUTPUT ${TAVREL_COPYRIGHT}
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE -DOUT=${TAVREL_COPYRIGHT}
          -P ${CMAKE_CURRENT_LIST_DIR}/DebianCopyright.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_CURRENT_LIST_DIR}/DebianCopyright.cmake
  COMMENT "Debian copyright file from LICENSE" VERBATIM)
add_custom_target(tavrel-copyright ALL DEPENDS ${TAVREL_COPYRIGHT})
install(FILES ${TAVREL_COPYRIGHT} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrel)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrel)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)

# The README with the reference in docs/, and the sample project to try the
# programs on (copied first: "GO" writes the project's subsets file next to it).
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrel)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrel/docs)
install(FILES ${CMAKE_SOURCE_DIR}/examples/nickel.cpr ${CMAKE_SOURCE_DIR}/examples/nickel.crc
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tavrel/examples)

# The Debian package: `cpack -G DEB` (or the target `package`) in the build
# folder makes tavrel_<version>_<arch>.deb of everything installed above and
# in src/. Its dependencies are those dpkg-shlibdeps finds for the programs
# (Qt 6, libpng, the C and C++ runtimes) plus the Qt platform plugins, which
# the desktop program needs to open a window.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tavrel developers <tavrel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "grain boundaries of EBSD orientation maps")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tavrel reads EBSD orientation maps (projects .cpr + .crc, TSL .ang and CTF .ctf\n"
    "files), computes the misorientation of every pixel to its neighbours under the\n"
    "crystal symmetry of its phase, segments the map into grains and stores every\n"
    "grain-boundary pixel in a subset named GB of the project. It comes as a desktop\n"
    "program (tavrel) and a command-line tool (tavrel-cli) that also measures grains,\n"
    "draws pictures of maps and converts between the formats.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcairo2 and libhdf5 come through the shared-library dependencies; the
# labels of pictures need a font that fontconfig finds, which no library
# depends on, and the LZF filter is a plugin HDF5 loads at run time, with the
# LZF library it needs.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, hdf5-plugin-lzf, liblzf1")
if(TARGET tavrel)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CPACK_DEBIAN_PACKAGE_DEPENDS}, qt6-qpa-plugins")
endif()
# The Python module (python/): the system's Python, whose version it is built
# for, and numpy.
if(TARGET _tavrel)
  if(CPACK_DEBIAN_PACKAGE_DEPENDS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ")
  endif()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS "${TAVREL_PYTHON_DEPENDS}")
endif()
include(CPack)
