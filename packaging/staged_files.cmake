# Run by cpack on the staging tree before each package is made
# (CPACK_PRE_BUILD_SCRIPTS):
# - every directory 0755 and every file 0644 or, if executable, 0755: what the
#   packages hold, whatever the umask of the build was;
# - every time the commit's (SOURCE_DATE_EPOCH), for the generators that
#   take the files' own: rpmbuild only lowers later ones to it;
# - the .comment section (the compilers' names and versions, from every
#   object linked) left out of each ELF binary and of each object in the
#   static library.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
file(CHMOD ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
foreach(path ${staged})
  if(IS_SYMLINK ${path})
    continue()
  elseif(IS_DIRECTORY ${path})
    file(CHMOD ${path} PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    continue()
  endif()
  file(READ ${path} magic LIMIT 4 HEX)
  # An ELF file or an archive of them (the static library).
  if(magic STREQUAL "7f454c46" OR magic STREQUAL "213c6172")
    execute_process(COMMAND ${CPACK_MORVENTA_OBJCOPY} --remove-section=.comment ${path} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  execute_process(COMMAND test -x ${path} RESULT_VARIABLE not_executable)
  if(not_executable)
    file(CHMOD ${path} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  else()
    file(CHMOD ${path} PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
execute_process(COMMAND touch --no-dereference --date=@$ENV{SOURCE_DATE_EPOCH} ${CPACK_TEMPORARY_DIRECTORY} ${staged}
                COMMAND_ERROR_IS_FATAL ANY)
