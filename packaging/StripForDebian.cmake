# Run by CPack on the staged files before it builds the .deb: strips the
# programs as Debian's own packages are stripped, their symbols and debug
# information and the .comment and .note sections with them (the debug
# information is not shipped in a separate package).
file(GLOB staged_programs "${CPACK_TEMPORARY_DIRECTORY}/*/bin/*")
if(NOT staged_programs)
  message(FATAL_ERROR "no programs found under ${CPACK_TEMPORARY_DIRECTORY}")
endif()
foreach(program IN LISTS staged_programs)
  execute_process(COMMAND "${CPACK_IMGSCALE_STRIP}" --remove-section=.comment --remove-section=.note
                          --strip-unneeded "${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
