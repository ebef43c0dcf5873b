# Checks the text files of DOCCONV.ZIP as written in the tree: printable
# ASCII only, no line longer than 79 columns (an 80th character would make
# TYPE on an 80-column screen wrap into an empty line), and a manual that
# names every console line DOCCONV.COM can print and nothing of the host
# program.
#   cmake -DSOURCE_DIR=... -P dos-text.cmake
set(problems "")
string(REPEAT "[^\r\n]" 80 too_long)
foreach(name DOCCONV.TXT README.TXT)
  file(READ ${SOURCE_DIR}/docs/${name} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  if(text MATCHES "[^\n -~]")
    string(APPEND problems "${name}: a byte other than printable ASCII or a line end\n")
  endif()
  string(REGEX MATCH "^(.*\n)?[^\n]*${too_long}" before "${text}")
  if(before)
    string(REGEX MATCHALL "\n" lines "${CMAKE_MATCH_1}")
    list(LENGTH lines number)
    math(EXPR number "${number} + 1")
    string(APPEND problems "${name}: line ${number} is longer than 79 columns\n")
  endif()
endforeach()

file(READ ${SOURCE_DIR}/docs/DOCCONV.TXT manual)
file(STRINGS ${SOURCE_DIR}/run/run.cc texts REGEX "MakeText\\(\"[A-Z]")
file(STRINGS ${SOURCE_DIR}/platform/msdos/crt0.cc processor_text REGEX "\\.ascii \"")
list(APPEND texts ${processor_text})
foreach(line IN LISTS texts)
  string(REGEX REPLACE ".*(MakeText\\(|\\.ascii )\"([^\"\\]*).*" "\\2" message "${line}")
  string(FIND "${manual}" "${message}" at)
  if(at EQUAL -1)
    string(APPEND problems "DOCCONV.TXT does not tell of \"${message}\"\n")
  endif()
endforeach()
foreach(host_only DOCCONV_DRIVE docconv-tree)
  string(FIND "${manual}" "${host_only}" at)
  if(NOT at EQUAL -1)
    string(APPEND problems "DOCCONV.TXT speaks of the host program's ${host_only}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()
