# The list of exported functions, read from the linker version script
# src/api/aacout.map (its "global:" names). The ELF version script and the
# Windows module-definition file are both derived from that one list.
function(aacout_read_exports map_file out_var)
  file(READ "${map_file}" map_text)
  string(REGEX REPLACE "#[^\n]*" "" map_text "${map_text}")
  string(REGEX MATCH "global:([^}]*)local:" global_block "${map_text}")
  if(NOT global_block)
    message(FATAL_ERROR "${map_file}: no 'global:' ... 'local:' block")
  endif()
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t\n]*;" entries "${CMAKE_MATCH_1}")
  set(names "")
  # Each match ends in ';', a list separator: the empty items are skipped.
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "[ \t\n;]" "" entry "${entry}")
    if(NOT entry STREQUAL "")
      list(APPEND names "${entry}")
    endif()
  endforeach()
  list(SORT names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# Writes a module-definition file exporting the listed functions under their
# plain names (the functions are __cdecl: no decoration to strip).
function(aacout_write_def_file out_file)
  set(text "; Exports of the aacout DLL, generated from src/api/aacout.map.\nEXPORTS\n")
  foreach(name IN LISTS ARGN)
    string(APPEND text "    ${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${out_file}" CONTENT "${text}" @ONLY)
endfunction()
