# Fails when a file of the core includes anything beyond the freestanding
# headers, the core's own headers and the platform's two (and, in an
# architecture's folder of translate/, the compiler's intrinsics).
file(GLOB_RECURSE core_files
  ${SOURCE_DIR}/run/*.h ${SOURCE_DIR}/run/*.cc
  ${SOURCE_DIR}/records/*.h ${SOURCE_DIR}/records/*.cc
  ${SOURCE_DIR}/translate/*.h ${SOURCE_DIR}/translate/*.cc)
set(bad "")
foreach(file IN LISTS core_files)
  file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "<(stdint|stddef)\\.h>|\"(run|records|translate)/([a-z0-9_]+/)?[a-z0-9_]+\\.h\"|\"platform/(platform|spans)\\.h\"")
      continue()
    endif()
    # An architecture's kernels may use the compiler's intrinsics header
    # for its instructions; they call nothing of a library.
    if(file MATCHES "/translate/x86_64/" AND line MATCHES "<immintrin\\.h>")
      continue()
    endif()
    string(APPEND bad "${file}: ${line}\n")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "the core includes more than freestanding headers:\n${bad}")
endif()
