# Writes aacout.pc at install time, so that its paths follow the prefix the
# package is installed to (cmake --install --prefix ...), not the one the
# build was configured with. Inputs: AACOUT_PC_TEMPLATE, AACOUT_PC_OUTPUT,
# AACOUT_LIBDIR, AACOUT_INCLUDEDIR (relative to the prefix or absolute),
# PROJECT_VERSION; CMAKE_INSTALL_PREFIX comes from the install step.
set(AACOUT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${AACOUT_${kind}}")
    set(AACOUT_PC_${kind} "${AACOUT_${kind}}")
  elseif(kind STREQUAL "LIBDIR")
    set(AACOUT_PC_${kind} "\${exec_prefix}/${AACOUT_${kind}}")
  else()
    set(AACOUT_PC_${kind} "\${prefix}/${AACOUT_${kind}}")
  endif()
endforeach()
configure_file("${AACOUT_PC_TEMPLATE}" "${AACOUT_PC_OUTPUT}" @ONLY)
