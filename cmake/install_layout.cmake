# Where an installed Tandrel keeps its files, relative to the folder of its programs, and a
# build tree laid out the same way, so that build/bin/tandrel finds build/share/... exactly
# as /usr/bin/tandrel finds /usr/share/...: one lookup, no path of the build tree in a program.
include(GNUInstallDirs)

set(TANDREL_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/tandrel")

# The predictor package, the training tools, the genome viewer and the guide, as seen from the
# programs' folder.
file(RELATIVE_PATH TANDREL_PACKAGE_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/tandrel/package")
file(RELATIVE_PATH TANDREL_TOOLS_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/tandrel/tools")
file(RELATIVE_PATH TANDREL_VIEWER_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DATADIR}/tandrel/igv")
file(RELATIVE_PATH TANDREL_GUIDE_FROM_BIN "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_DOCDIR}")

# The build tree as a prefix: links into the source tree, so that an edit of the package or
# the guide needs no rebuild.
function(tandrel_link_into_build_tree relative_to_bin source)
  cmake_path(ABSOLUTE_PATH relative_to_bin BASE_DIRECTORY "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}"
             NORMALIZE OUTPUT_VARIABLE link)
  cmake_path(GET link PARENT_PATH parent)
  file(MAKE_DIRECTORY "${parent}")
  if(IS_SYMLINK "${link}" OR NOT EXISTS "${link}")
    file(CREATE_LINK "${source}" "${link}" SYMBOLIC)
  endif()
endfunction()
tandrel_link_into_build_tree("${TANDREL_PACKAGE_FROM_BIN}" "${PROJECT_SOURCE_DIR}/package")
tandrel_link_into_build_tree("${TANDREL_TOOLS_FROM_BIN}" "${PROJECT_SOURCE_DIR}/tools")
tandrel_link_into_build_tree("${TANDREL_GUIDE_FROM_BIN}" "${PROJECT_SOURCE_DIR}/docs")
