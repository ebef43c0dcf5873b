# The hardening a distribution builds its packages with (Debian's
# dpkg-buildflags with hardening=+all): fortified libc calls, stack
# protector, stack clash protection, control-flow protection, position-
# independent executables, and a read-only relocation table bound at start.
# Included before any target, it reaches every host program and test.
# DOCCONV.COM is compiled and linked by explicit commands (platform/msdos)
# and never sees these flags.
include_guard(GLOBAL)
option(DOCCONV_HARDENING "Build the host programs with the distribution's hardening flags" ON)
if(NOT DOCCONV_HARDENING)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Not every compiler or target knows every flag (-fcf-protection is x86's).
foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "DOCCONV_CXX_HAS${flag}" known)
  check_cxx_compiler_flag(${flag} ${known})
  if(${known})
    add_compile_options(${flag})
  endif()
endforeach()
add_compile_options(-Wformat -Werror=format-security)

check_linker_flag(CXX "LINKER:-z,relro,-z,now" DOCCONV_LINKER_HAS_BIND_NOW)
if(DOCCONV_LINKER_HAS_BIND_NOW)
  add_link_options(LINKER:-z,relro,-z,now)
endif()

# Fortified calls need an optimised build (glibc warns otherwise, an error
# under -Werror). The sanitizers intercept the plain calls, not their
# fortified forms, and would miss faults behind them, so a sanitizer build
# goes without; targets that add a sanitizer themselves undefine it.
string(FIND "${CMAKE_CXX_FLAGS}" "-fsanitize" sanitized)
if(sanitized EQUAL -1 AND NOT DOCCONV_FUZZ)
  set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>")
else()
  message(STATUS "Sanitizer build: without -D_FORTIFY_SOURCE")
endif()
