# Run by CPack after it has built the .deb files: finishes libimgscale0's.
# CPack gives a package with a shared library in /usr/lib postinst and postrm
# scripts that call ldconfig; Debian runs ldconfig from a trigger instead
# (the package's `triggers` file), so they are dropped, and a symbols file,
# the exported symbols at the version that introduced them, is added so that
# packages built against the library depend on what they use.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${deb}" NAME)
  if(NOT name MATCHES "^libimgscale[0-9]+_")
    continue()
  endif()
  set(root "${CPACK_TEMPORARY_DIRECTORY}/finish-library")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${root}" COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE "${root}/DEBIAN/postinst" "${root}/DEBIAN/postrm")
  file(GLOB library "${root}/usr/lib/*/libimgscale.so.*.*.*" "${root}/usr/lib/libimgscale.so.*.*.*")
  execute_process(COMMAND nm --dynamic --defined-only "${library}" OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^ \n]+@@?[A-Z_0-9]+" symbols "${symbols}")
  list(TRANSFORM symbols REPLACE "@@" "@")
  list(SORT symbols)
  execute_process(COMMAND dpkg-deb --field "${deb}" Package Version OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "Package: ([^\n]+)" _ "${fields}")
  set(package "${CMAKE_MATCH_1}")
  string(REGEX MATCH "Version: ([^\n]+)" _ "${fields}")
  set(version "${CMAKE_MATCH_1}")
  set(lines "libimgscale.so.0 ${package} #MINVER#\n* Build-Depends-Package: libimgscale-dev\n")
  foreach(symbol IN LISTS symbols)
    string(APPEND lines " ${symbol} ${version}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/symbols" "${lines}")
  file(CHMOD "${root}/DEBIAN/symbols" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${root}" "${deb}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
