# Installation, the Debian package, and the zip for DOS users.
include(GNUInstallDirs)
set(DOCCONV_COM_FILE ${PROJECT_BINARY_DIR}/DOCCONV.COM)

install(TARGETS docconv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
if(TARGET docconv_com)
  install(FILES ${DOCCONV_COM_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/docconv)
endif()

set(CPACK_PACKAGE_NAME docconv)
set(CPACK_PACKAGE_VENDOR "The docconv developers")
set(CPACK_PACKAGE_CONTACT "The docconv developers <dev@docconv.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert MS-DOS era word-processor documents to plain text")
set(CPACK_PACKAGE_DESCRIPTION
  "docconv converts documents of an MS-DOS era word processor byte by byte:
it clears the high bit that marks word ends, maps control bytes, writes hard
line ends as 0x14 CR LF and soft ones as CR LF, and rewrites dot-command
lines. docconv-tree converts whole folders of such documents in parallel,
whatever their host names, with progress and a report. The package also
holds DOCCONV.COM, the same converter built for MS-DOS.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://docconv.invalid/")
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
