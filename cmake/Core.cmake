# The core: run control, record files, translation. Freestanding: it reaches
# the system only through platform/platform.h, so the same sources build for
# the host and for MS-DOS. Every variant of it for the host is a library made
# by docconv_core_library; DOCCONV.COM's is compiled by platform/msdos.
include_guard(GLOBAL)
include(CheckIPOSupported)
check_ipo_supported(RESULT DOCCONV_IPO OUTPUT ipo_message)

set(DOCCONV_CORE_FLAGS -fno-exceptions -fno-rtti)
# The span path is chosen by file: a platform that lends records (the POSIX
# ones) links span.cc and a kernels file, the best there is for its
# processor: on x86-64 the SSE4.1 and AVX2 kernels, chosen at run time, in
# place of the portable kernel list. A platform that lends none (MS-DOS)
# links no_span.cc in their place, and goes record by record.
set(DOCCONV_RECORD_PATH_SOURCES
  ${PROJECT_SOURCE_DIR}/run/run.cc
  ${PROJECT_SOURCE_DIR}/records/records.cc
  ${PROJECT_SOURCE_DIR}/translate/translate.cc
  ${PROJECT_SOURCE_DIR}/translate/dotline.cc)
set(DOCCONV_X86_64 OFF)
set(docconv_kernels ${PROJECT_SOURCE_DIR}/translate/kernels.cc)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(DOCCONV_X86_64 ON)
  set(docconv_kernels ${PROJECT_SOURCE_DIR}/translate/x86_64/kernels.cc)
endif()
# The core as the host builds it.
set(DOCCONV_CORE_SOURCES ${DOCCONV_RECORD_PATH_SOURCES}
  ${PROJECT_SOURCE_DIR}/translate/span.cc ${docconv_kernels})
# The core of a platform that lends no records.
set(DOCCONV_SPANLESS_CORE_SOURCES ${DOCCONV_RECORD_PATH_SOURCES}
  ${PROJECT_SOURCE_DIR}/translate/no_span.cc)

# Release builds at -O2, which the per-byte path measures faster at than the
# release default -O3 (bench/bench.py), link-time optimised where the
# compiler can, so that the per-record calls into the platform inline. With
# link-time optimisation the link's level decides, so it is set there too.
function(docconv_optimise target)
  if(DOCCONV_IPO)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION_RELEASE ON)
  endif()
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O2>)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE $<$<CONFIG:Release>:-O2>)
  endif()
endfunction()

# docconv_core_library(NAME [THREADED] [OPTIONS flag...])
# One variant of the core, as a static library. THREADED keeps its state
# thread-local (run/state.h), for a program that converts on several threads
# at once and calls ResetState before each conversion. OPTIONS are compile
# options of this variant (a checker's, say).
function(docconv_core_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "THREADED" "" "OPTIONS")
  add_library(${name} STATIC ${DOCCONV_CORE_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${DOCCONV_CORE_FLAGS} ${arg_OPTIONS})
  if(arg_THREADED)
    target_compile_definitions(${name} PUBLIC DOCCONV_STATE=thread_local)
    # GCC's undefined-behaviour checker takes the address of a thread_local
    # variable defined in another file for a null pointer (the access itself
    # is right); code over that state leaves the null checks out under GCC.
    target_compile_options(${name} PUBLIC
      $<$<CXX_COMPILER_ID:GNU>:-fno-sanitize=null,nonnull-attribute>)
  endif()
  docconv_optimise(${name})
endfunction()
