# Run by `cmake --install`: installs the desktop entry with the full path of
# the installed command in its Exec line, under the prefix of this
# installation. VANTROC_DESKTOP_IN, VANTROC_DESKTOP_STAGING, VANTROC_BINDIR
# and VANTROC_DATADIR are set before.
function(vantroc_below_prefix out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
vantroc_below_prefix(bindir "${VANTROC_BINDIR}")
vantroc_below_prefix(datadir "${VANTROC_DATADIR}")
set(command "${bindir}/vantroc")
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
# Written in a folder of this destination's own: installations into other
# prefixes may run at the same time from the same build.
string(SHA1 destination "$ENV{DESTDIR}${datadir}")
get_filename_component(name "${VANTROC_DESKTOP_IN}" NAME)
set(staged "${VANTROC_DESKTOP_STAGING}/${destination}/${name}")
file(WRITE "${staged}" "${entry}")
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${staged}")
