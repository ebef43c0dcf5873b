# Tells the size of DOCCONV.COM and how much of its 64 KiB segment the
# program takes with its zero-initialised data and stack; fails when the
# image, loaded at 100h after the Program Segment Prefix, would not fit, or
# when it is larger than the size it is held to (raised only for a change
# that is worth the bytes).
set(image_budget 9100)
file(SIZE ${IMAGE} image_bytes)
file(STRINGS ${MAP} stack_line REGEX "__stack_top = \\.")
string(REGEX MATCH "0x[0-9a-fA-F]+" stack_top "${stack_line}")
if(NOT stack_top)
  message(FATAL_ERROR "no __stack_top in ${MAP}")
endif()
math(EXPR stack_top "${stack_top}" OUTPUT_FORMAT DECIMAL)
math(EXPR segment_bytes "${stack_top}")
if(segment_bytes GREATER_EQUAL 65536 OR image_bytes GREATER 65280)
  message(FATAL_ERROR "DOCCONV.COM does not fit the tiny model: ${segment_bytes} bytes")
endif()
if(image_bytes GREATER image_budget)
  message(FATAL_ERROR "DOCCONV.COM is ${image_bytes} bytes, over its budget of ${image_budget}")
endif()
message(STATUS "DOCCONV.COM: ${image_bytes} bytes; with PSP, data and stack ${segment_bytes} of 65536 bytes")
