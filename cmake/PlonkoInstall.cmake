# Installing the game and packaging it.
#
# `cmake --install <build> --prefix P` lays the game out the way a Linux desktop expects:
#   P/bin/plonko                                    the program
#   P/share/plonko/                                 the asset tree (found relative to the program)
#   P/share/applications/<id>.desktop               the menu entry
#   P/share/icons/hicolor/<n>x<n>/apps/<id>.png     the icon, drawn by plonko-assetgen at each size
#   P/share/metainfo/<id>.metainfo.xml              the AppStream description for software centres
#   P/share/doc/plonko/README.md
# These rules are the install component "game" (`cmake --install <build> --component game`); the online
# service installs its own programs outside it, for operators' machines.
# `cpack -G DEB` (in the build directory) turns the same layout under /usr into a Debian package whose
# dependencies come from the program's shared libraries (dpkg-shlibdeps).
include(GNUInstallDirs)

set(PLONKO_VERSION 1.0.0)
set(PLONKO_RELEASE_DATE 2026-12-25)
# Where the screenshots named in the metainfo are published (software centres download them from there).
set(PLONKO_SCREENSHOT_URL "https://plonko.corvane.com/screenshots" CACHE STRING
    "Address of the folder holding menu.png, play.png and results.png for the AppStream metainfo")
if(NOT PLONKO_APP_ID)
  set(PLONKO_APP_ID com.corvane.plonko)
endif()

# The build id is the source revision, taken at build time (not at configure time, which would go
# stale with every commit); the header is rewritten only when it changes.
set(build_id_header ${CMAKE_BINARY_DIR}/generated/plonko_build_id.h)
add_custom_target(plonko_build_id
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DOUT=${build_id_header}
          -P ${PROJECT_SOURCE_DIR}/cmake/PlonkoBuildId.cmake
  BYPRODUCTS ${build_id_header}
  COMMENT "" VERBATIM)

if(TARGET plonko)
  # The install paths (hosts/desktop/InstallPaths.cpp) are compiled into the desktop host library.
  file(RELATIVE_PATH assets_from_bindir /p/${CMAKE_INSTALL_BINDIR} /p/${CMAKE_INSTALL_DATADIR}/plonko)
  target_compile_definitions(plonko_desktop PRIVATE PLONKO_VERSION="${PLONKO_VERSION}"
    PLONKO_INSTALL_ASSETS_FROM_BINDIR="${assets_from_bindir}")

  install(TARGETS plonko RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT game)
  install(DIRECTORY ${PLONKO_ASSETS_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/plonko COMPONENT game)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/${PLONKO_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT game)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${PLONKO_APP_ID}.metainfo.xml.in
                 ${CMAKE_BINARY_DIR}/packaging/${PLONKO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/${PLONKO_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT game)
  install(DIRECTORY ${PLONKO_ICON_DIR}/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons COMPONENT game)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT game)
endif()

# The package holds the game component only.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};plonko;game;/")
set(CPACK_PACKAGE_NAME plonko)
set(CPACK_PACKAGE_VERSION ${PLONKO_VERSION})
set(CPACK_PACKAGE_VENDOR "Corvane")
# Who the package names as its maintainer: a setting, so whoever publishes the package puts their own.
set(PLONKO_PACKAGE_MAINTAINER "Plonko developers" CACHE STRING "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT "${PLONKO_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "casual physics puzzle game with falling cube pieces")
set(CPACK_PACKAGE_DESCRIPTION "Pieces of four cubes fall as rigid bodies into a container, tumble and settle;
eight cubes at one height clear a row. Levels, a tutorial, daily tasks,
achievements and a shop around the play.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# SDL loads the OpenGL library of the X11 and Wayland drivers at run time, so dpkg-shlibdeps cannot see
# it; the rest of Depends comes from the program's shared libraries.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
