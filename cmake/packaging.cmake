# What `cmake --install` puts under the prefix, and the Debian package made from it
# (`make package`, or `cpack -G DEB` in the build folder).

install(TARGETS tandrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tandrel-gui)
  install(TARGETS tandrel-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The window in the desktop's menus, with its icon.
  install(FILES packaging/tandrel-gui.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/tandrel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# Who answers for the Debian package (its Maintainer field and changelog); a release build
# sets its own.
set(TANDREL_PACKAGE_MAINTAINER
    "The Tandrel developers <maintainers@users.noreply.c-seed-9341919e.example>"
    CACHE STRING "Name <address> of the Debian package's maintainer")

# The predictor package with its models, and the training tools of `tandrel train` beside it
# in the source tree's layout (tools/models/train_model.py and its library tools/training,
# which reads the package as ../package).
install(DIRECTORY package/ DESTINATION ${TANDREL_INSTALL_DATADIR}/package
        PATTERN "__pycache__" EXCLUDE PATTERN "*.pyc" EXCLUDE)
install(FILES tools/models/train_model.py DESTINATION ${TANDREL_INSTALL_DATADIR}/tools/models)
install(DIRECTORY tools/training DESTINATION ${TANDREL_INSTALL_DATADIR}/tools
        FILES_MATCHING PATTERN "*.py" PATTERN "__pycache__" EXCLUDE)

# The Snakemake workflow that scans many genomes; installed, it runs the tandrel beside it.
install(FILES workflow/Snakefile workflow/config.yaml workflow/samples.tsv
        DESTINATION ${TANDREL_INSTALL_DATADIR}/workflow)

# The guide with its images and validation pages, the README and its example data.
# (The scripts that made its pictures stay in the checkout.)
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        PATTERN "__pycache__" EXCLUDE PATTERN "*.py" EXCLUDE PATTERN "*.pyc" EXCLUDE)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The manual page, written from the program's own --help texts after each build, where an
# installed tree has it (build/share/man/man1); tandrel-gui(1) is the same page.
# Installed compressed, as Debian policy asks (gzip -9n: no name or time inside).
set(tandrel_man_dir "${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_MANDIR}/man1")
add_custom_command(
  OUTPUT "${tandrel_man_dir}/tandrel.1" "${tandrel_man_dir}/tandrel-gui.1"
         "${tandrel_man_dir}/tandrel.1.gz" "${tandrel_man_dir}/tandrel-gui.1.gz"
  COMMAND "${TANDREL_PYTHON}" -I -B "${PROJECT_SOURCE_DIR}/tools/docs/man_page.py"
          $<TARGET_FILE:tandrel> "${tandrel_man_dir}" "${TANDREL_INSTALL_DATADIR}"
          "${CMAKE_INSTALL_DOCDIR}"
  COMMAND gzip -9nkf "${tandrel_man_dir}/tandrel.1" "${tandrel_man_dir}/tandrel-gui.1"
  DEPENDS tandrel "${PROJECT_SOURCE_DIR}/tools/docs/man_page.py"
  COMMENT "Writing the manual page tandrel(1)"
  VERBATIM)
add_custom_target(tandrel_man ALL DEPENDS "${tandrel_man_dir}/tandrel.1")
install(FILES "${tandrel_man_dir}/tandrel.1.gz" "${tandrel_man_dir}/tandrel-gui.1.gz"
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's copyright file (Tandrel's terms and igv.js' MIT licence) and changelog.
set(tandrel_doc_build "${CMAKE_BINARY_DIR}/packaging")
configure_file(packaging/changelog.in "${tandrel_doc_build}/changelog" @ONLY)
add_custom_command(
  OUTPUT "${tandrel_doc_build}/changelog.gz"
  COMMAND gzip -9nkf "${tandrel_doc_build}/changelog"
  DEPENDS "${tandrel_doc_build}/changelog"
  COMMENT "Compressing the package's changelog"
  VERBATIM)
add_custom_target(tandrel_changelog ALL DEPENDS "${tandrel_doc_build}/changelog.gz")
install(FILES packaging/copyright "${tandrel_doc_build}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tandrel")
set(CPACK_PACKAGE_VENDOR "The Tandrel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Lines of at most 79 characters with dpkg's leading space.
set(CPACK_PACKAGE_DESCRIPTION
    "Tandrel predicts whether DNA sequences hold a replication origin, for four
yeasts. It computes 550 reproducible PseKNC and Markov features per sequence
and classifies them with the species' model, and maps origins over whole
genomes: the window tandrel-gui and the command line tandrel.")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TANDREL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TANDREL_PACKAGE_MAINTAINER}")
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
