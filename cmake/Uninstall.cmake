# Removes every file and link listed in an install manifest
# (QR_INSTALL_MANIFEST), below the same DESTDIR as the install (the manifest
# lists paths without it), then the package's own documentation directory
# when it is left empty. Shared directories such as bin/ are never removed.
if(NOT QR_INSTALL_MANIFEST OR NOT EXISTS "${QR_INSTALL_MANIFEST}")
  message(FATAL_ERROR "No install manifest at '${QR_INSTALL_MANIFEST}': nothing was installed from this build tree")
endif()

file(STRINGS "${QR_INSTALL_MANIFEST}" installed)
foreach(listed IN LISTS installed)
  set(path "$ENV{DESTDIR}${listed}")
  if(IS_SYMLINK "${path}" OR EXISTS "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
    if(IS_SYMLINK "${path}" OR EXISTS "${path}")
      message(FATAL_ERROR "Could not remove ${path}")
    endif()
    get_filename_component(dir "${path}" DIRECTORY)
    get_filename_component(dirName "${dir}" NAME)
    if(dirName STREQUAL "quorvel-riderize")
      file(GLOB remaining "${dir}/*")
      if(NOT remaining)
        file(REMOVE_RECURSE "${dir}")
      endif()
    endif()
  endif()
endforeach()
