# Writes the pages as they are installed: each page of PAGES (paths below
# SOURCE_DIR) into the same path below OUT_DIR, with its links to a file
# that is installed under another name (RENAMED, FROM=TO, both paths below
# the documentation folder, which is laid out as the source tree is) led
# to that name, so that they hold where the pages are installed.
#   cmake -DSOURCE_DIR=... -DOUT_DIR=... -DPAGES=a;b -DRENAMED=from=to;... -P InstalledPages.cmake
foreach(page IN LISTS PAGES)
  file(READ ${SOURCE_DIR}/${page} text)
  get_filename_component(folder ${SOURCE_DIR}/${page} DIRECTORY)
  foreach(pair IN LISTS RENAMED)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    file(RELATIVE_PATH old ${folder} ${SOURCE_DIR}/${from})
    file(RELATIVE_PATH new ${folder} ${SOURCE_DIR}/${to})
    string(REPLACE "](${old})" "](${new})" text "${text}")
    string(REPLACE "](${old}#" "](${new}#" text "${text}")
  endforeach()
  file(WRITE ${OUT_DIR}/${page} "${text}")
endforeach()
