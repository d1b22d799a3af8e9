# Fails when the bytes of FILE hold the table marker (E3 21 6B 3D) at any offset at all:
# a bare launcher must never be able to find a package table in its own code or data.
file(READ "${FILE}" hex HEX)
# One space before every byte, so that a match can only start on a byte boundary.
string(REGEX REPLACE "(..)" " \\1" spaced "${hex}")
string(FIND "${spaced}" " e3 21 6b 3d" at)
if(NOT at EQUAL -1)
  math(EXPR offset "${at} / 3")
  message(FATAL_ERROR "${FILE} holds the table marker's bytes at offset ${offset}")
endif()
message(STATUS "${FILE}: no table marker in its bytes")
