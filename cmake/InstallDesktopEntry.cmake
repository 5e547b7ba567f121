# Run by `cmake --install`: writes the desktop entry with the full path of the
# installed command in its Exec line, under the prefix of this installation.
# VANTROC_DESKTOP_IN, VANTROC_DESKTOP_OUT and VANTROC_BINDIR are set before.
if(IS_ABSOLUTE "${VANTROC_BINDIR}")
  set(command "${VANTROC_BINDIR}/vantroc")
else()
  set(command "${CMAKE_INSTALL_PREFIX}/${VANTROC_BINDIR}/vantroc")
endif()
# The entry's own quoting: a path with anything but plain characters is quoted,
# with backslash, quote, backquote and dollar escaped by a backslash, every
# backslash then doubled as in any value of the file, and "%" doubled.
if(command MATCHES "[^A-Za-z0-9/._+-]")
  string(REPLACE "\\" "\\\\\\\\" command "${command}")
  string(REGEX REPLACE "([\"`$])" "\\\\\\\\\\1" command "${command}")
  string(REPLACE "%" "%%" command "${command}")
  set(command "\"${command}\"")
endif()
file(READ "${VANTROC_DESKTOP_IN}" entry)
string(REPLACE "\nExec=vantroc " "\nExec=${command} " entry "${entry}")
file(WRITE "${VANTROC_DESKTOP_OUT}" "${entry}")
