# CPack pre-build script of the Debian package: turns the staged install tree
# into Debian's layout before it is packed. Manual pages are compressed (the
# second name becomes a link to the compressed page), and the zsh function
# moves to vendor-completions, the directory Debian's zsh puts on its fpath.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

set(man1 "${root}/${CPACK_QR_MANDIR}/man1")
execute_process(COMMAND gzip -9 -n -f "${man1}/quorvel-riderize.1" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not compress ${man1}/quorvel-riderize.1")
endif()
file(REMOVE "${man1}/quorvel-insights.1")
file(CREATE_LINK quorvel-riderize.1.gz "${man1}/quorvel-insights.1.gz" SYMBOLIC)

set(zshFunction "${root}/${CPACK_QR_ZSH_COMPLETION_DIR}/_quorvel-insights")
if(EXISTS "${zshFunction}")
  file(MAKE_DIRECTORY "${root}/share/zsh/vendor-completions")
  file(RENAME "${zshFunction}" "${root}/share/zsh/vendor-completions/_quorvel-insights")
  file(GLOB left "${root}/${CPACK_QR_ZSH_COMPLETION_DIR}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${root}/${CPACK_QR_ZSH_COMPLETION_DIR}")
  endif()
endif()

# Lintian takes a static position-independent executable (type DYN, no
# NEEDED entry) for a shared library without its dependencies.
if(CPACK_QR_STATIC_BINARY)
  file(WRITE "${root}/share/lintian/overrides/${CPACK_PACKAGE_NAME}"
    "# A static-pie executable, not a shared library.\n"
    "${CPACK_PACKAGE_NAME}: shared-library-lacks-prerequisites [usr/bin/quorvel-riderize]\n")
endif()

# A native package carries its changelog as doc/<package>/changelog.gz.
string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(changelog "${root}/${CPACK_QR_DOC_DIR}/changelog")
file(WRITE "${changelog}"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${CPACK_PACKAGE_VERSION}.\n\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
execute_process(COMMAND gzip -9 -n -f "${changelog}" RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Could not compress ${changelog}")
endif()
