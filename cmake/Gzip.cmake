# Files installed gzip-compressed, as Debian wants manual pages and the
# changelog: at the highest level and without the source's name and time
# stamp, so the same file always gives the same bytes.
include_guard(GLOBAL)
find_program(DOCCONV_GZIP gzip REQUIRED)

# docconv_install_gzipped(FILE DESTINATION) installs FILE.gz, made at build
# time, into DESTINATION.
function(docconv_install_gzipped file destination)
  get_filename_component(file ${file} ABSOLUTE)
  get_filename_component(name ${file} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
    COMMAND ${DOCCONV_GZIP} -n -9 -f ${copy}
    DEPENDS ${file}
    COMMENT "Compressing ${name}"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "gzip_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()
