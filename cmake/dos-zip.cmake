# Lays out the files of DOCCONV.ZIP: DOCCONV.COM, and its manual and README
# from docs/ with CR LF line ends.
file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
file(COPY ${COM} DESTINATION ${OUT_DIR})
foreach(name DOCCONV.TXT README.TXT)
  file(READ ${SOURCE_DIR}/docs/${name} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${OUT_DIR}/${name} "${text}")
endforeach()
