# Installation layout and the Debian package.
#
# `cmake --install` (any prefix, DESTDIR honoured) puts the executable under
# both of its names, the completion scripts where each shell looks for them by
# command name, and the manual page. `cpack -G DEB` packages the same layout
# under /usr.

include(GNUInstallDirs)

set(QR_COMPLETION_SOURCE_DIR ${PROJECT_SOURCE_DIR}/src/app/completion)
set(QR_ZSH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/zsh/site-functions"
    CACHE STRING "Directory, relative to the prefix, for the zsh completion function")
set(QR_PACKAGE_MAINTAINER "quorvel-riderize maintainers <maintainers@quorvel.io>"
    CACHE STRING "Maintainer field of the Debian package")

set(QR_BASH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")
set(QR_FISH_COMPLETION_DIR "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d")
set(QR_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/quorvel-riderize")

# Directories the install creates are world-readable whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The manual page carries the version text of this build.
configure_file(${PROJECT_SOURCE_DIR}/doc/quorvel-riderize.1.in
               ${PROJECT_BINARY_DIR}/doc/quorvel-riderize.1 @ONLY)

# Second names are relative symbolic links made in the build tree and
# installed as links, so they stay valid under DESTDIR and in the package.
set(QR_LINK_DIR ${PROJECT_BINARY_DIR}/install-links)
function(qr_make_link target name)
  file(MAKE_DIRECTORY ${QR_LINK_DIR})
  file(CREATE_LINK ${target} ${QR_LINK_DIR}/${name} SYMBOLIC)
endfunction()
qr_make_link(quorvel-riderize quorvel-insights)
qr_make_link(quorvel-riderize.1 quorvel-insights.1)
qr_make_link(quorvel-riderize quorvel-insights.bash)
qr_make_link(quorvel-insights.fish quorvel-riderize.fish)

install(TARGETS quorvel-riderize RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QR_LINK_DIR}/quorvel-insights DESTINATION ${CMAKE_INSTALL_BINDIR})

# bash-completion loads a file named after the command being completed; the
# script registers both names, so the second name is a link to the first.
install(FILES ${QR_COMPLETION_SOURCE_DIR}/quorvel-insights.bash
        DESTINATION ${QR_BASH_COMPLETION_DIR} RENAME quorvel-riderize)
install(FILES ${QR_LINK_DIR}/quorvel-insights.bash
        DESTINATION ${QR_BASH_COMPLETION_DIR} RENAME quorvel-insights)

# zsh binds every name listed on the function's #compdef line.
install(FILES ${QR_COMPLETION_SOURCE_DIR}/_quorvel-insights DESTINATION ${QR_ZSH_COMPLETION_DIR})

# fish autoloads <command>.fish from its vendor directory.
install(FILES ${QR_COMPLETION_SOURCE_DIR}/quorvel-insights.fish
              ${QR_LINK_DIR}/quorvel-riderize.fish
        DESTINATION ${QR_FISH_COMPLETION_DIR})

install(FILES ${PROJECT_BINARY_DIR}/doc/quorvel-riderize.1
              ${QR_LINK_DIR}/quorvel-insights.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/doc/copyright
        DESTINATION ${QR_DOC_DIR})

# Removes what the last install put in place, as listed in its manifest.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -D QR_INSTALL_MANIFEST=${PROJECT_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing the installed files")

# Debian package (the DEB generator installs under /usr).
set(CPACK_PACKAGE_NAME quorvel-riderize)
string(REGEX REPLACE "^v" "" QR_PACKAGE_VERSION "${QR_VERSION}")
if(NOT QR_PACKAGE_VERSION MATCHES "^[0-9]")
  set(QR_PACKAGE_VERSION ${PROJECT_VERSION})
endif()
set(CPACK_PACKAGE_VERSION ${QR_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_PACKAGE_CONTACT "${QR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "AWS security assessment in a container with one command")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shipped binary is static: it needs no library, and the package depends
# on none. Sanitizer builds link shared runtimes, which dpkg-shlibdeps finds.
if(QR_SANITIZE STREQUAL "")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_QR_STATIC_BINARY ON)
else()
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_QR_STATIC_BINARY OFF)
endif()
# The architecture the binary was built for, also when cross-compiled (cpack
# would otherwise ask dpkg for the build machine's).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
# The tool drives whichever engine it finds, so none is required to install it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "docker.io | podman")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"quorvel-riderize drives docker or podman to start an assessment container
with the user's ~/.aws directory mounted read-only, runs a Steampipe
assessment package inside it, copies the CSV report into the current
directory and leaves the assessment dashboard running on port 9194.

The command is installed under two names, quorvel-riderize and
quorvel-insights, with completion for bash, zsh and fish.")
# Debian keeps manual pages compressed and reads zsh functions from
# vendor-completions; the pre-build script adapts the staged tree.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianLayout.cmake)
set(CPACK_QR_ZSH_COMPLETION_DIR ${QR_ZSH_COMPLETION_DIR})
set(CPACK_QR_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_QR_DOC_DIR ${QR_DOC_DIR})
# `cpack --config CPackSourceConfig.cmake` packs the sources, not build trees.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/dist/" "/tests/e2e/work/")
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
