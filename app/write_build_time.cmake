# Writes <OUTPUT> with the time of this build as the programs' banner gives it:
#   cmake -DOUTPUT=<file> -P write_build_time.cmake
string(TIMESTAMP month "%b")
string(TIMESTAMP day "%d")
string(TIMESTAMP year "%Y")
string(TIMESTAMP time "%H:%M:%S")
# The compiler's __DATE__ pads the day with a blank ("Jan  1 2025").
string(REGEX REPLACE "^0" " " day "${day}")
file(WRITE "${OUTPUT}.new"
  "#pragma once\n"
  "// Written by app/write_build_time.cmake when the programs were built.\n"
  "inline constexpr const char* kProgramBuildDate = \"${month} ${day} ${year}\";\n"
  "inline constexpr const char* kProgramBuildTime = \"${time}\";\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
