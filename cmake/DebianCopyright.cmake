# Writes the Debian package's copyright file (machine-readable format 1.0,
# as Debian policy 12.5 asks) with the licence text of LICENSE.
#   cmake -DLICENSE=<LICENSE> -DOUT=<copyright> -P DebianCopyright.cmake
file(READ ${LICENSE} text)
# The licence text without its title and copyright lines: from the first
# "Redistribution" on, each line indented by one blank, blank lines as " .".
string(FIND "${text}" "Redistribution" start)
string(SUBSTRING "${text}" ${start} -1 body)
string(STRIP "${body}" body)
string(REPLACE "\n\n" "\n.\n" body "${body}")
string(REPLACE "\n" "\n " body "${body}")
file(WRITE ${OUT}
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: tavrel\n"
  "Source: the Tavrel sources\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the Tavrel developers\n"
  "License: BSD-3-clause\n"
  "\n"
  "License: BSD-3-clause\n"
  " ${body}\n")
