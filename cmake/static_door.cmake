# The door as one static position-independent executable: the C library linked in beside the C++
# runtime and the curses, terminfo, telnet and zlib archives (scrawl_archives, set by the caller).
#
# Why: a door runs once per node, and every shared object costs each process pages of its own: the
# loader's and the C library's relocated data and their writable data, touched at start in every
# process. Linked in, only the parts the door calls are there, their code is shared by all nodes like
# the door's own, and the loader's work is gone (no libraries to find, map and relocate). The door keeps
# its hardening: a static PIE is loaded at a random address like any PIE, its relocated data is made
# read-only before main (RELRO, with immediate binding), and the stack stays non-executable.
#
# The linker warns that getaddrinfo (--connect HOST:PORT) in a static program needs the C library's
# shared modules at run time. Host names are looked up in /etc/hosts and DNS by code linked in; only a
# source in /etc/nsswitch.conf beyond those (mdns, for one) is loaded from the system, and it must then
# be of the C library's version the door was built with. Numeric addresses need no lookup at all.
#
# What it gives up: a preloaded library (LD_PRELOAD) cannot reach a static program, and a security
# update of the C library reaches the door when it is rebuilt. The Debian package keeps every library
# shared (PORTCULLIS_LINK_C_LIBRARIES_IN OFF), so that the distribution's updates reach it.
#
# The end-to-end tests that run the door under a preloaded clock use scrawl_preloadable, the same door
# linked against the shared C library; scrawl_preloadable_target names whichever door they should run.

set(scrawl_preloadable_target scrawl)
if(NOT PORTCULLIS_LINK_STATIC_PIE)
  return()
endif()

include(CheckLinkerFlag)
check_linker_flag(CXX -static-pie PORTCULLIS_HAVE_STATIC_PIE)
if(NOT PORTCULLIS_HAVE_STATIC_PIE)
  message(STATUS "scrawl: no static PIE link here (the C library's archive is missing?): the C library stays shared")
  return()
endif()

add_executable(scrawl_preloadable EXCLUDE_FROM_ALL app/main.cpp)
target_link_libraries(scrawl_preloadable PRIVATE scrawl_app portcullis portcullis_posix ${scrawl_archives})
target_link_options(scrawl_preloadable PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
set(scrawl_preloadable_target scrawl_preloadable)

# The platform library is linked by its archive alone: the shared curses, terminfo and telnet libraries
# it names for other programs cannot be part of a static link, and their archives are on the line.
set_property(TARGET scrawl PROPERTY LINK_LIBRARIES scrawl_app portcullis "$<TARGET_FILE:portcullis_posix>"
                                                   ${scrawl_archives})
add_dependencies(scrawl portcullis_posix)
# In place of -static-libstdc++ and -static-libgcc, which a static link implies: the driver follows
# -static-libstdc++ with -Bdynamic, and the C library would then be linked shared after all.
set_property(TARGET scrawl PROPERTY LINK_OPTIONS -static-pie -Wl,-z,relro,-z,now)
