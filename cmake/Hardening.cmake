# The hardening of the POSIX program, as Debian's packages have it: code
# that is position-independent (PIE), stack protection, fortified C library
# calls in optimised builds, relocations read-only once resolved at start
# (RELRO, BIND_NOW). The C++ run-time is linked into the program
# (tessaro_static_runtime), so that it needs of the system only the C
# library, as old as docs/README.md states, and the unwinder of libgcc_s.so.1
# (its interface of GCC 4.2, which every such system has). Sanitizer builds
# and Windows keep their own settings.
if(WIN32 OR MSVC)
  function(tessaro_static_runtime target)
  endfunction()
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
add_link_options(-Wl,-z,relro -Wl,-z,now)
if(NOT TESSARO_SANITIZE)
  # -U first: a compiler that defines it already would warn of a redefinition.
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE>"
                      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-D_FORTIFY_SOURCE=2>")
endif()

# Links the C++ run-time into `target` statically, leaving out what the
# program never reaches (--gc-sections: the C++ run-time's random_device
# would otherwise ask for glibc 2.36). libgcc's helpers are linked in as
# always; its unwinder stays the system's libgcc_s.so.1, since the static
# one (-static-libgcc) asks for glibc 2.35 (_dl_find_object).
function(tessaro_static_runtime target)
  if(NOT TESSARO_SANITIZE)
    target_link_options(${target} PRIVATE -static-libstdc++ -Wl,--gc-sections)
  endif()
endfunction()
