# Run by CPack on the staged files before it builds the .deb files: strips the
# programs, the shared library and the Python module as Debian's own packages
# are stripped, their symbols and debug information and the .comment and
# .note sections with them (the debug information is not shipped in a
# separate package). A shared object keeps the dynamic symbols it exports.
file(GLOB_RECURSE staged_files "${CPACK_TEMPORARY_DIRECTORY}/*")
set(staged_programs ${staged_files})
list(FILTER staged_programs INCLUDE REGEX "/bin/[^/]+$")
set(staged_libraries ${staged_files})
list(FILTER staged_libraries INCLUDE REGEX "\\.so\\.[0-9]+\\.[0-9]+\\.[0-9]+$|/dist-packages/[^/]+\\.so$")
if(NOT staged_programs)
  message(FATAL_ERROR "no programs found under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(program IN LISTS staged_programs staged_libraries)
  if(IS_SYMLINK "${program}")
    continue()
  endif()
  execute_process(COMMAND "${CPACK_IMGSCALE_STRIP}" --remove-section=.comment --remove-section=.note
                          --strip-unneeded "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
