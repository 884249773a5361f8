# plonko_folder_library(NAME DIRS dir... [DEPS target...])
# One static library from every .cpp/.c under the given folders (recursively, re-globbed at
# build time), so adding a file never needs a CMake edit. A folder that has only headers so
# far becomes an INTERFACE library, so dependents link against it either way. Static
# libraries may depend on each other in a cycle; CMake repeats them on the link line.
function(plonko_folder_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} ${scope} ${ARG_DEPS})
  target_compile_definitions(${name} ${scope} PLONKO_DEFAULT_ASSETS_DIR="${PLONKO_ASSETS_DIR}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_INTERFACE_MULTIPLICITY 3)
endfunction()
