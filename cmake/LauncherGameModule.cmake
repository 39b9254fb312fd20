# Building game-logic modules and packing content for the launcher shell. Included by the shell's
# own build and by the installed package (LauncherShellConfig.cmake); both define the target
# LauncherShell::Module (the public headers and what they need) and the program
# LauncherShell::shell-content before including this file.

# launcher_add_game_module(NAME SOURCES src... [OUTPUT_DIRECTORY dir])
#
# Builds the game-logic module NAME from its sources as <dir>/Scripts/HotUpdate.dll (default dir:
# <current binary folder>/NAME). The module sees the public headers (#include "launcher/...") and
# leaves the engine's and the shell's symbols to the program that loads it, so nothing is linked
# into it but the C++ runtime.
function(launcher_add_game_module name)
  cmake_parse_arguments(ARG "" "OUTPUT_DIRECTORY" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "launcher_add_game_module(${name}): SOURCES is empty")
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/${name})
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE LauncherShell::Module)
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME HotUpdate SUFFIX ".dll"
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}/Scripts
    POSITION_INDEPENDENT_CODE ON)
endfunction()

# launcher_add_content(NAME SOURCE dir OUTPUT dir VERSION text SIGNING_KEY file
#                      [MODULE target] [BUILTIN dir] [SETTINGS file])
#
# Packs the content source folder SOURCE with shell-content into OUTPUT (the folder a content
# server serves) as version VERSION, its manifest signed with SIGNING_KEY; MODULE's
# Scripts/HotUpdate.dll goes in as the asset "Scripts/HotUpdate.dll", stripped of what it does not
# link by. BUILTIN gets the same files (the copy that ships beside the program); SETTINGS names
# the deployment settings whose bundle cipher encrypts the bundles the rules mark. The target NAME
# builds it as part of `all`.
function(launcher_add_content name)
  cmake_parse_arguments(ARG "" "SOURCE;OUTPUT;VERSION;SIGNING_KEY;MODULE;BUILTIN;SETTINGS" "" ${ARGN})
  foreach(required SOURCE OUTPUT VERSION SIGNING_KEY)
    if(NOT ARG_${required})
      message(FATAL_ERROR "launcher_add_content(${name}): ${required} is required")
    endif()
  endforeach()
  set(staging ${CMAKE_CURRENT_BINARY_DIR}/${name}-source)
  set(commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${staging} ${ARG_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${ARG_SOURCE} ${staging})
  set(depends)
  if(ARG_MODULE)
    list(APPEND commands
      COMMAND ${CMAKE_COMMAND} -E make_directory ${staging}/Scripts
      COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${ARG_MODULE}> ${staging}/Scripts/HotUpdate.dll.bytes)
    if(CMAKE_STRIP)
      list(APPEND commands COMMAND ${CMAKE_STRIP} --strip-unneeded ${staging}/Scripts/HotUpdate.dll.bytes)
    endif()
    list(APPEND depends ${ARG_MODULE})
  endif()
  set(tool --source ${staging} --out ${ARG_OUTPUT} --version ${ARG_VERSION} --signing-key ${ARG_SIGNING_KEY})
  if(ARG_BUILTIN)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E rm -rf ${ARG_BUILTIN})
    list(APPEND tool --builtin ${ARG_BUILTIN})
  endif()
  if(ARG_SETTINGS)
    list(APPEND tool --settings ${ARG_SETTINGS})
  endif()
  file(GLOB_RECURSE source_files CONFIGURE_DEPENDS ${ARG_SOURCE}/*)
  add_custom_command(OUTPUT ${ARG_OUTPUT}/DefaultPackage.version
    ${commands}
    COMMAND LauncherShell::shell-content ${tool}
    DEPENDS ${source_files} ${depends} LauncherShell::shell-content
    COMMENT "Packing the content of ${name}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${ARG_OUTPUT}/DefaultPackage.version)
endfunction()
