# Run by CPack on the staged files before it builds the .deb files: compresses
# the manual pages and the changelogs with gzip -9n, as Debian policy asks.
# Each package's files are staged in a folder of their own.
file(GLOB_RECURSE staged_files "${CPACK_TEMPORARY_DIRECTORY}/*")
set(staged_docs ${staged_files})
list(FILTER staged_docs INCLUDE REGEX "/share/man/[^/]+/[^/]+\\.[1-9]$|/share/doc/[^/]+/changelog$")
if(NOT staged_docs)
  message(FATAL_ERROR "no manual pages or changelog found under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(doc IN LISTS staged_docs)
  execute_process(COMMAND gzip -9nf "${doc}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
