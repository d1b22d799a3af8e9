# Fails when the launcher's link map shows any part of the C++ exception runtime: the
# launcher's own code reports errors by result, and its strings and arrays never throw.
file(READ "${MAP}" map)
string(REGEX MATCHALL "libstdc\\+\\+\\.a\\((eh_[a-z_]+|functexcept|new_op[a-z]*|stdexcept|cow-stdexcept)\\.o\\)|libgcc_eh\\.a\\([^)]+\\)" found "${map}")
if(found)
  list(REMOVE_DUPLICATES found)
  message(FATAL_ERROR "the launcher links the exception runtime: ${found}")
endif()
message(STATUS "${MAP}: no part of the exception runtime")
