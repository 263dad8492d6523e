# cmake -DPage=FILE -P VexoManSubOptions.cmake
# help2man sets a command's own options (indented under the command in --help) at the level of
# the commands, where they read as options of the program. Each run of option entries that
# follows a command's entry is indented under that command.
file(READ ${Page} Text)
string(REGEX REPLACE "(\n\\.TP\n[a-z][^\n]*\n[^\n]*)((\n\\.TP\n\\\\fB\\\\-[^\n]*\n[^\n]*)+)" "\\1\n.RS\\2\n.RE" Text "${Text}")
file(WRITE ${Page} "${Text}")
