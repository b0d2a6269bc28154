# Man pages, gzipped as Debian installs them. The console program's page is made by help2man from its own
# --help, so it cannot drift from the options; the window takes no options, so its page is written by hand.
find_program(HELP2MAN help2man)
find_program(GZIP gzip REQUIRED)
set(man_folder ${PROJECT_BINARY_DIR}/man)
set(man_pages)

if(BUILD_CLI)
  if(NOT HELP2MAN)
    message(FATAL_ERROR "help2man not found; scripts/install-deps.sh installs it")
  endif()
  set(include_file ${PROJECT_SOURCE_DIR}/docs/man/dbf2ext-cli.h2m)
  add_custom_command(
    OUTPUT ${man_folder}/dbf2ext-cli.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_folder}
    COMMAND ${HELP2MAN} --no-info --version-string=${PROJECT_VERSION}
            --include=${include_file} --output=${man_folder}/dbf2ext-cli.1 $<TARGET_FILE:dbf2ext-cli>
    COMMAND ${GZIP} -9nf ${man_folder}/dbf2ext-cli.1
    DEPENDS dbf2ext-cli ${include_file}
    COMMENT "Making the man page of dbf2ext-cli from its --help"
    VERBATIM)
  list(APPEND man_pages ${man_folder}/dbf2ext-cli.1.gz)
endif()

if(BUILD_GUI)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/dbf2ext.1.in ${man_folder}/dbf2ext.1 @ONLY)
  add_custom_command(
    OUTPUT ${man_folder}/dbf2ext.1.gz
    COMMAND ${GZIP} -9nkf ${man_folder}/dbf2ext.1
    DEPENDS ${man_folder}/dbf2ext.1
    VERBATIM)
  list(APPEND man_pages ${man_folder}/dbf2ext.1.gz)
endif()

if(man_pages)
  add_custom_target(man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
