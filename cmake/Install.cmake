# `cmake --install build --prefix P`: the three programs and what they need at run time, the
# public headers for game-logic modules with the launcher's own headers beneath them, and the
# CMake package (find_package(LauncherShell)) with a pkg-config file beside it.
#
#   P/bin/                                     shell-launcher, shell-devserver, shell-content
#   P/share/launcher-shell/Resources/          built-in resources and the built-in package copy
#   P/share/launcher-shell/development-keys/   the development manifest key (not for release)
#   P/share/launcher-shell/java/               the Java host and the SDK jars (when built)
#   P/include/launcher/                        the public headers; internal/ what they include
#   P/lib/cmake/LauncherShell/                 the CMake package
#   P/lib/pkgconfig/launcher-shell-module.pc   compiler flags for a module without CMake
include(CMakePackageConfigHelpers)

set(LAUNCHER_INSTALL_BINDIR bin)
set(LAUNCHER_INSTALL_INCLUDEDIR include)
set(LAUNCHER_INSTALL_DATADIR share/launcher-shell)
set(LAUNCHER_INSTALL_CMAKEDIR lib/cmake/LauncherShell)

install(TARGETS shell-launcher shell-devserver shell-content RUNTIME DESTINATION ${LAUNCHER_INSTALL_BINDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/Resources/ DESTINATION ${LAUNCHER_INSTALL_DATADIR}/Resources)
# The built-in package copy the build makes (demo/CMakeLists.txt) ships with the resources, where
# the launcher looks for it first.
install(DIRECTORY ${SHELL_DEFAULT_BUILTIN}/ DESTINATION ${LAUNCHER_INSTALL_DATADIR}/Resources/Packages/DefaultPackage)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/config/development-keys/ DESTINATION ${LAUNCHER_INSTALL_DATADIR}/development-keys)
install(DIRECTORY ${PROJECT_BINARY_DIR}/java/ DESTINATION ${LAUNCHER_INSTALL_DATADIR}/java OPTIONAL
  FILES_MATCHING PATTERN "*.jar" PATTERN "*.so")

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/launcher DESTINATION ${LAUNCHER_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
foreach(layer platform shell)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${layer} DESTINATION ${LAUNCHER_INSTALL_INCLUDEDIR}/launcher/internal
    FILES_MATCHING PATTERN "*.h")
endforeach()

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/LauncherShellConfig.cmake.in
  ${PROJECT_BINARY_DIR}/cmake/LauncherShellConfig.cmake
  INSTALL_DESTINATION ${LAUNCHER_INSTALL_CMAKEDIR}
  PATH_VARS LAUNCHER_INSTALL_INCLUDEDIR LAUNCHER_INSTALL_BINDIR LAUNCHER_INSTALL_DATADIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake/LauncherShellConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY ExactVersion)
install(FILES ${PROJECT_BINARY_DIR}/cmake/LauncherShellConfig.cmake
  ${PROJECT_BINARY_DIR}/cmake/LauncherShellConfigVersion.cmake ${CMAKE_CURRENT_LIST_DIR}/LauncherGameModule.cmake
  DESTINATION ${LAUNCHER_INSTALL_CMAKEDIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/launcher-shell-module.pc.in
  ${PROJECT_BINARY_DIR}/cmake/launcher-shell-module.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cmake/launcher-shell-module.pc DESTINATION lib/pkgconfig)
