# What `cmake --install` puts on a machine and how CPack packs it: the wall door for sysops (component
# "door": the program, its sample settings, its documents and its manual page) and the runtime for door
# authors (component "development": the libraries, their headers, the CMake and pkg-config files and the
# runtime's manual page). Nothing the project's own tests need is installed; the simulated machine is,
# because a door author tests a door of their own on it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PORTCULLIS_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Portcullis)
set(PORTCULLIS_HEADER_DIR ${CMAKE_INSTALL_INCLUDEDIR}/portcullis)
# The documents belong to the door's package, named after the door rather than the project.
set(SCRAWL_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/scrawl)

# The libraries name their headers from the top of the source tree ("door/door.hpp"), so the installed
# headers keep that tree under include/portcullis/ and that directory is what users put on their path.
foreach(library portcullis portcullis_posix portcullis_sim)
  set_property(TARGET ${library} PROPERTY INTERFACE_INCLUDE_DIRECTORIES
               "$<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>" "$<INSTALL_INTERFACE:${PORTCULLIS_HEADER_DIR}>")
endforeach()
# The public headers are C++20, and a door that includes them is compiled as such.
target_compile_features(portcullis PUBLIC cxx_std_20)
set_target_properties(portcullis PROPERTIES EXPORT_NAME runtime)
set_target_properties(portcullis_posix PROPERTIES EXPORT_NAME linux)
set_target_properties(portcullis_sim PROPERTIES EXPORT_NAME simulated_machine)

# The door.
install(TARGETS scrawl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT door)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/scrawl\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()" COMPONENT door)
install(FILES app/scrawl.cfg DESTINATION ${CMAKE_INSTALL_DATADIR}/scrawl COMPONENT door)
install(FILES README.md DESTINATION ${SCRAWL_DOC_DIR} COMPONENT door)
file(GLOB PORTCULLIS_BBS_PAGES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/docs/bbs/*.md)
if(PORTCULLIS_BBS_PAGES)
  install(FILES ${PORTCULLIS_BBS_PAGES} DESTINATION ${SCRAWL_DOC_DIR}/bbs COMPONENT door)
endif()

# Manual pages and the Debian changelog carry the version of the project() call, so the version is
# written in one place. They are compressed as Debian installs them; `cmake --install` gets the same.
# The release date is written here too, once, in the two forms the pages and the changelog use.
set(PORTCULLIS_RELEASE_DATE "2026-12-24")
set(PORTCULLIS_RELEASE_STAMP "Thu, 24 Dec 2026 00:00:00 +0000")
set(PORTCULLIS_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/installed)
configure_file(man/scrawl.1.in ${PORTCULLIS_GENERATED_DIR}/scrawl.1 @ONLY)
configure_file(man/portcullis.3.in ${PORTCULLIS_GENERATED_DIR}/portcullis.3 @ONLY)
configure_file(packaging/changelog.in ${PORTCULLIS_GENERATED_DIR}/changelog @ONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
set(PORTCULLIS_COMPRESSED_FILES)
foreach(generated scrawl.1 portcullis.3 changelog)
  add_custom_command(OUTPUT ${PORTCULLIS_GENERATED_DIR}/${generated}.gz
                     COMMAND ${GZIP_PROGRAM} -9nkf ${PORTCULLIS_GENERATED_DIR}/${generated}
                     DEPENDS ${PORTCULLIS_GENERATED_DIR}/${generated}
                     COMMENT "Compressing ${generated}")
  list(APPEND PORTCULLIS_COMPRESSED_FILES ${PORTCULLIS_GENERATED_DIR}/${generated}.gz)
endforeach()
add_custom_target(installed_documents ALL DEPENDS ${PORTCULLIS_COMPRESSED_FILES})
install(FILES ${PORTCULLIS_GENERATED_DIR}/scrawl.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT door)
install(FILES ${PORTCULLIS_GENERATED_DIR}/portcullis.3.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
        COMPONENT development)

# Each package carries its copyright and changelog in its own documentation directory.
set(PORTCULLIS_DEV_PACKAGE libportcullis-dev)
install(FILES packaging/copyright ${PORTCULLIS_GENERATED_DIR}/changelog.gz DESTINATION ${SCRAWL_DOC_DIR}
        COMPONENT door)
install(FILES packaging/copyright ${PORTCULLIS_GENERATED_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PORTCULLIS_DEV_PACKAGE} COMPONENT development)
install(FILES docs/api.md DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PORTCULLIS_DEV_PACKAGE}
        COMPONENT development)
install(DIRECTORY examples/hello-door examples/guess-door
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${PORTCULLIS_DEV_PACKAGE}/examples COMPONENT development)

# The libraries and the headers a door includes: the door operations, the session record, the sysop's
# local screen and its windows (drawing for the sysop alone, a status line of the door's own), running a
# program with the session suspended, and the simulated machine's controls, each with the project
# headers it includes in turn (found by reading them, so a new include is installed with it). Headers
# nothing public includes stay the runtime's own.
install(TARGETS portcullis portcullis_posix portcullis_sim EXPORT PortcullisTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# A stripped install (`cmake --install --strip`, and the Debian package) takes the debugging sections
# and the compilers' comments out of the archives as Debian does for its -dev packages; the symbols a
# door links against stay.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(archive libportcullis.a libportcullis_posix.a libportcullis_sim.a)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                              --enable-deterministic-archives
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/\${archive}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()" COMPONENT development)
set(PORTCULLIS_PUBLIC_HEADERS door/door.hpp door/console/console.hpp door/console/window.hpp door/spawn/spawn.hpp
                              platform/sim/sim.hpp platform/sim/test_kit.hpp)
set(pending ${PORTCULLIS_PUBLIC_HEADERS})
while(pending)
  list(POP_FRONT pending header)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
  file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/${header} include_lines REGEX "^#include \"(door|platform)/")
  foreach(line ${include_lines})
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
    if(NOT included IN_LIST PORTCULLIS_PUBLIC_HEADERS)
      list(APPEND PORTCULLIS_PUBLIC_HEADERS ${included})
      list(APPEND pending ${included})
    endif()
  endforeach()
endwhile()
foreach(header ${PORTCULLIS_PUBLIC_HEADERS})
  get_filename_component(header_directory ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${PORTCULLIS_HEADER_DIR}/${header_directory} COMPONENT development)
endforeach()

install(EXPORT PortcullisTargets NAMESPACE Portcullis:: DESTINATION ${PORTCULLIS_CMAKE_DIR} COMPONENT development)
configure_package_config_file(packaging/PortcullisConfig.cmake.in ${PORTCULLIS_GENERATED_DIR}/PortcullisConfig.cmake
                              INSTALL_DESTINATION ${PORTCULLIS_CMAKE_DIR})
write_basic_package_version_file(${PORTCULLIS_GENERATED_DIR}/PortcullisConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${PORTCULLIS_GENERATED_DIR}/PortcullisConfig.cmake ${PORTCULLIS_GENERATED_DIR}/PortcullisConfigVersion.cmake
        DESTINATION ${PORTCULLIS_CMAKE_DIR} COMPONENT development)

# pkg-config: "portcullis" for a door on Linux, "portcullis-sim" for its tests on the simulated machine.
# The libraries are static, so what they link against is listed in Requires, not Requires.private.
# The files name the prefix from where they lie, so the same files serve /usr, /usr/local and a tree
# unpacked anywhere else.
file(RELATIVE_PATH PORTCULLIS_PC_TO_PREFIX /root/${CMAKE_INSTALL_LIBDIR}/pkgconfig /root)
configure_file(packaging/portcullis.pc.in ${PORTCULLIS_GENERATED_DIR}/portcullis.pc @ONLY)
configure_file(packaging/portcullis-sim.pc.in ${PORTCULLIS_GENERATED_DIR}/portcullis-sim.pc @ONLY)
install(FILES ${PORTCULLIS_GENERATED_DIR}/portcullis.pc ${PORTCULLIS_GENERATED_DIR}/portcullis-sim.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# The Debian packages: scrawl_<version>_<arch>.deb for sysops, libportcullis-dev_<version>_<arch>.deb for
# door authors.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME scrawl)
set(CPACK_PACKAGE_VENDOR "The Portcullis developers")
set(CPACK_PACKAGE_CONTACT "Portcullis developers <portcullis@murkhold.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL door development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_DOOR_PACKAGE_NAME scrawl)
set(CPACK_DEBIAN_DOOR_PACKAGE_SECTION misc)
set(CPACK_COMPONENT_DOOR_DESCRIPTION
    "graffiti wall door for bulletin-board systems\n\
Murkhold Scrawlery is a door a BBS starts for one caller on one node: a\n\
stone wall drawn in CP437 block graphics with the ten latest entries written\n\
over it, to which the caller adds one line. It reads the BBS's drop file\n\
(DOOR.SYS, DOOR32.SYS, DORINFOn.DEF, CHAIN.TXT, SFDOORS.DAT, CALLINFO.BBS,\n\
EXITINFO.BBS), talks to the caller over a telnet socket, a serial device or\n\
standard input and output, mirrors the session on the sysop's console and\n\
writes the drop file back.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${PORTCULLIS_DEV_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libncurses-dev, libtelnet-dev, pkgconf | pkg-config")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "door runtime for bulletin-board systems (static library and headers)\n\
Portcullis runs a BBS door for one caller: it reads the drop file, drives\n\
the caller's line (telnet socket, serial device or standard input and\n\
output) with ANSI or AVATAR colour, mirrors the session on the sysop's\n\
console with a status line and hotkeys, and writes the drop file back.\n\
This package holds the static libraries, the headers, the CMake package and\n\
pkg-config files, the simulated machine for testing a door without a BBS,\n\
and an example door with its test.")
include(CPack)
