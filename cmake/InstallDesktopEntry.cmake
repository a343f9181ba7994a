# Run when installing (cmake --install, or CPack staging the package): writes
# the launcher's desktop entry with the program's installed path, which is
# known only now. Expects QV_DESKTOP_TEMPLATE, QV_BINDIR and QV_DATADIR.
set(program "${CMAKE_INSTALL_PREFIX}/${QV_BINDIR}/quaver")
# A quoted argument of "Exec": inside the quotes these four take a
# backslash and "%" is doubled; then, as in every string value, each
# backslash is escaped once more.
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "\"" "\\\"" program "${program}")
string(REPLACE "`" "\\`" program "${program}")
string(REPLACE "$" "\\$" program "${program}")
string(REPLACE "%" "%%" program "${program}")
string(REPLACE "\\" "\\\\" program "${program}")
set(QV_DESKTOP_EXEC "\"${program}\"")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${QV_DATADIR}/applications/quaver.desktop")
message(STATUS "Installing: ${entry}")
configure_file(${QV_DESKTOP_TEMPLATE} ${entry} @ONLY)
