# What `cmake --install` puts under the prefix, and the Debian package made from it
# (`make package`, or `cpack -G DEB` in the build folder).

install(TARGETS tandrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tandrel-gui)
  install(TARGETS tandrel-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The predictor package with its models, and the training tools of `tandrel train` beside it
# in the source tree's layout (tools/models/train_model.py and its library tools/training,
# which reads the package as ../package).
install(DIRECTORY package/ DESTINATION ${TANDREL_INSTALL_DATADIR}/package
        PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE)
install(FILES tools/models/train_model.py DESTINATION ${TANDREL_INSTALL_DATADIR}/tools/models)
install(DIRECTORY tools/training DESTINATION ${TANDREL_INSTALL_DATADIR}/tools
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

# The guide with its images and validation pages, the README and its example data.
# (The scripts that made its pictures stay in the checkout.)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        PATTERN "__pycache__" EXCLUDE PATTERN "*.py" EXCLUDE PATTERN "*.pyc" EXCLUDE)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The manual page, written from the program's own --help texts after each build, where an
# installed tree has it (build/share/man/man1); tandrel-gui(1) is the same page.
set(tandrel_man_dir "${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_MANDIR}/man1")
add_custom_command(
  OUTPUT "${tandrel_man_dir}/tandrel.1" "${tandrel_man_dir}/tandrel-gui.1"
  COMMAND "${TANDREL_PYTHON}" -I -B "${PROJECT_SOURCE_DIR}/tools/docs/man_page.py"
          $<TARGET_FILE:tandrel> "${tandrel_man_dir}" "${TANDREL_INSTALL_DATADIR}"
          "${CMAKE_INSTALL_DOCDIR}"
  DEPENDS tandrel "${PROJECT_SOURCE_DIR}/tools/docs/man_page.py"
  COMMENT "Writing the manual page tandrel(1)"
  VERBATIM)
add_custom_target(tandrel_man ALL DEPENDS "${tandrel_man_dir}/tandrel.1")
install(FILES "${tandrel_man_dir}/tandrel.1" "${tandrel_man_dir}/tandrel-gui.1"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tandrel")
set(CPACK_PACKAGE_VENDOR "The Tandrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "Tandrel predicts whether DNA sequences hold a replication origin, for four yeasts. \
It computes 550 reproducible PseKNC and Markov features per sequence and classifies them \
with the species' model: the window tandrel-gui and the command line tandrel.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "The Tandrel developers")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
# The libraries (Qt, libpython, OpenMP, zlib) from the binaries; the interpreter for
# `tandrel models` and `train`, and the libraries that training needs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3 (>= 3.11)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-numpy, python3-sklearn, xdg-utils")
include(CPack)
