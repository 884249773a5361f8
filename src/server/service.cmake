# plonko-server (the HTTP service) and plonko-admin (the operator tool), both on the
# plonko_redis client. Everything but the two mains is the library plonko_service, which
# the tests and the fuzz target link too. The server borrows only the framework's byte
# helpers (the plonko_crypto library; the game's libraries are not linked).
find_package(Boost 1.74 REQUIRED)
set(SV ${CMAKE_CURRENT_SOURCE_DIR})
file(GLOB service_srcs CONFIGURE_DEPENDS ${SV}/*.cpp)
list(REMOVE_ITEM service_srcs ${SV}/server_main.cpp ${SV}/admin_main.cpp)
add_library(plonko_service STATIC ${service_srcs})
target_include_directories(plonko_service PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(plonko_service PUBLIC plonko_crypto plonko_redis Boost::headers Threads::Threads PkgConfig::JSONCPP
  OpenSSL::Crypto ZLIB::ZLIB plonko_b64)
# Where the game's tables are looked for when --game-data is not given: the build's asset
# tree, the committed one, an installed copy.
include(GNUInstallDirs)
target_compile_definitions(plonko_service PRIVATE
  PLONKO_DEFAULT_ASSETS_DIR="${PLONKO_ASSETS_DIR}"
  PLONKO_SOURCE_ASSETS_DIR="${PROJECT_SOURCE_DIR}/assets"
  PLONKO_INSTALLED_ASSETS_DIR="${CMAKE_INSTALL_FULL_DATADIR}/plonko")

add_executable(plonko-server ${SV}/server_main.cpp)
target_link_libraries(plonko-server PRIVATE plonko_service)
add_executable(plonko-admin ${SV}/admin_main.cpp)
target_link_libraries(plonko-admin PRIVATE plonko_service)
set_target_properties(plonko-server plonko-admin PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
# Their own install component, so installing the game (component "game") does not need them built.
install(TARGETS plonko-server plonko-admin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
