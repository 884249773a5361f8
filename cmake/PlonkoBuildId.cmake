# cmake -DSOURCE_DIR=... -DOUT=.../plonko_build_id.h -P PlonkoBuildId.cmake
# Writes the source revision as PLONKO_BUILD_ID ("abc1234", "abc1234-dirty", or "unknown" outside a
# git checkout), touching the header only when the id changed so nothing rebuilds needlessly.
set(id unknown)
find_program(GIT git)
if(GIT)
  # Read-only git commands (no index refresh, no lock), since other builds and commits may run at the
  # same time in this checkout.
  set(ENV{GIT_OPTIONAL_LOCKS} 0)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=10 HEAD
    OUTPUT_VARIABLE out RESULT_VARIABLE rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
    set(id ${out})
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} diff-index --quiet HEAD --
      RESULT_VARIABLE dirty OUTPUT_QUIET ERROR_QUIET)
    if(NOT dirty EQUAL 0)
      string(APPEND id -dirty)
    endif()
  endif()
endif()
set(text "#pragma once\n#define PLONKO_BUILD_ID \"${id}\"\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
