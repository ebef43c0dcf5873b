# Installation, the Debian package, and the zip for DOS users.
include(GNUInstallDirs)
set(DOCCONV_COM_FILE ${PROJECT_BINARY_DIR}/DOCCONV.COM)

include(${PROJECT_SOURCE_DIR}/cmake/Gzip.cmake)
set(CPACK_PACKAGE_CONTACT "The docconv developers <dev@docconv.invalid>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://docconv.invalid/")

install(TARGETS docconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (--strip, and cpack) also drops the compiler's
# .comment and .note sections, as Debian's own stripping does.
foreach(program docconv docconv-tree)
  if(TARGET ${program} AND CMAKE_STRIP)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
  endif()
endforeach()
if(TARGET docconv_com)
  install(FILES ${DOCCONV_COM_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/docconv)
endif()

# The documentation directory: the README and the pages it links to (in
# docs/ beside it, so that its links hold), the licence as Debian's
# machine-readable copyright file, and the changelog, which must have an
# entry for this version. The changelog is installed compressed, as
# changelog.gz beside the README: the pages' links to it are led there.
file(GLOB doc_pages RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/docs/*.md)
set(pages README.md ${doc_pages})
set(pages_dir ${PROJECT_BINARY_DIR}/installed-pages)
list(TRANSFORM pages PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE page_sources)
list(TRANSFORM pages PREPEND ${pages_dir}/ OUTPUT_VARIABLE page_outputs)
add_custom_command(OUTPUT ${page_outputs}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT_DIR=${pages_dir}
          "-DPAGES=${pages}" "-DRENAMED=docs/changelog=changelog.gz"
          -P ${PROJECT_SOURCE_DIR}/cmake/InstalledPages.cmake
  DEPENDS ${page_sources} ${PROJECT_SOURCE_DIR}/cmake/InstalledPages.cmake
  COMMENT "Writing the pages as installed"
  VERBATIM)
add_custom_target(installed-pages ALL DEPENDS ${page_outputs})
install(FILES ${pages_dir}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
list(FILTER page_outputs EXCLUDE REGEX "/README\\.md$")
install(FILES ${page_outputs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/changelog)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" found "${license}")
set(copyright_holders "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*\n(Permission )" "\\1" license_text "${license}")
string(STRIP "${license_text}" license_text)
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text " ${license_text}")
if(NOT copyright_holders OR NOT license_text MATCHES "^ Permission ")
  message(FATAL_ERROR "LICENSE has no copyright line or licence text for the copyright file")
endif()
configure_file(${PROJECT_SOURCE_DIR}/docs/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(STRINGS ${PROJECT_SOURCE_DIR}/docs/changelog latest LIMIT_COUNT 1)
if(NOT latest MATCHES "^docconv \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "docs/changelog does not begin with an entry for ${PROJECT_VERSION}")
endif()
docconv_install_gzipped(${PROJECT_SOURCE_DIR}/docs/changelog ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME docconv)
set(CPACK_PACKAGE_VENDOR "The docconv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert MS-DOS era word-processor documents for a target word processor")
set(CPACK_PACKAGE_DESCRIPTION
  "docconv converts documents of an MS-DOS era word processor byte by byte
into the convention of a target word processor: it clears the high bit that
marks word ends, maps control bytes, writes hard line ends as 0x14 CR LF and
soft ones as CR LF, and rewrites dot-command lines. The target is a file for
that word processor, not plain text. docconv-tree converts whole folders of
such documents in parallel, whatever their host names, with progress and a
report; docconv-tree --to text writes readable text instead, one line a
paragraph with LF line ends. The package also holds DOCCONV.COM, the same
converter built for MS-DOS.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

# DOCCONV.ZIP: the DOS build, its own manual as plain text with CR LF line
# ends, and a short README, every name 8.3.
if(TARGET docconv_com)
  set(zip_dir ${PROJECT_BINARY_DIR}/dos-zip)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/DOCCONV.ZIP
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -DCOM=${DOCCONV_COM_FILE} -DOUT_DIR=${zip_dir}
            -P ${PROJECT_SOURCE_DIR}/cmake/dos-zip.cmake
    COMMAND ${CMAKE_COMMAND} -E chdir ${zip_dir}
            ${CMAKE_COMMAND} -E tar cf ${PROJECT_BINARY_DIR}/DOCCONV.ZIP --format=zip
            DOCCONV.COM DOCCONV.TXT README.TXT
    DEPENDS docconv_com ${PROJECT_SOURCE_DIR}/cmake/dos-zip.cmake
            ${PROJECT_SOURCE_DIR}/docs/DOCCONV.TXT ${PROJECT_SOURCE_DIR}/docs/README.TXT
    VERBATIM)
  add_custom_target(dos-zip ALL DEPENDS ${PROJECT_BINARY_DIR}/DOCCONV.ZIP)
endif()
