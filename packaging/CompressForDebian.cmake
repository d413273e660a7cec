# Run by CPack on the staged files before it builds the .deb: compresses the
# manual pages and the changelog with gzip -9n, as Debian policy asks.
file(GLOB_RECURSE staged_docs
     "${CPACK_TEMPORARY_DIRECTORY}/*/share/man/*.[1-9]"
     "${CPACK_TEMPORARY_DIRECTORY}/*/share/doc/*/changelog")
if(NOT staged_docs)
  message(FATAL_ERROR "no manual pages or changelog found under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(doc IN LISTS staged_docs)
  execute_process(COMMAND gzip -9nf "${doc}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
