# Build metadata for "/version", read from the git checkout when the build is configured, and
# the support settings. Outside a checkout (a source archive) the git values are fixed texts.
# The configure step reruns when the checked-out commit changes.
# KORVANE_SUPPORT_EMAIL and KORVANE_SUPPORT_SITE are cache variables of the top directory.

find_package(Git QUIET)
set(KORVANE_BUILD_SHA "unknown")
set(KORVANE_BUILD_BRANCH "unknown")
set(KORVANE_BUILD_VERSION "000000.0-gunknown")
if(GIT_FOUND)
  # Only a checkout of these sources counts, not one that merely contains them.
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE top
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" src_real)
  if(top)
    file(REAL_PATH "${top}" top)
  endif()
endif()
if(GIT_FOUND AND top STREQUAL src_real)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE sha RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0 AND sha MATCHES "^[0-9a-f]+$")
    set(KORVANE_BUILD_SHA ${sha})
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --abbrev-ref HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE KORVANE_BUILD_BRANCH
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Version: year and month of the commit (UTC), "." and the number of earlier commits of
    # that month on this history, "-g" and seven digits of the commit id.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC
        ${GIT_EXECUTABLE} log --format=%cd --date=format-local:%Y%m HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE months ERROR_QUIET)
    string(REGEX MATCHALL "[0-9]+" months "${months}")
    list(GET months 0 month)
    set(n 0)
    foreach(m IN LISTS months)
      if(m STREQUAL month)
        math(EXPR n "${n} + 1")
      endif()
    endforeach()
    math(EXPR n "${n} - 1")
    string(SUBSTRING ${sha} 0 7 short)
    set(KORVANE_BUILD_VERSION "${month}.${n}-g${short}")
    # Rerun the configure step when HEAD moves.
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE head_file
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} symbolic-ref -q HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE head_ref
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(watch ${head_file})
    if(head_ref)
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --git-path ${head_ref}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE ref_file
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      list(APPEND watch ${ref_file})
    endif()
    foreach(f IN LISTS watch)
      if(NOT IS_ABSOLUTE ${f})
        set(f ${PROJECT_SOURCE_DIR}/${f})
      endif()
      if(EXISTS ${f})
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
      endif()
    endforeach()
  endif()
endif()
# The form of date(1) in the C locale: "Mon Jan 16 16:56:27 UTC 2023", the day padded with a blank.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u "+%a %b %e %H:%M:%S UTC %Y"
  OUTPUT_VARIABLE KORVANE_BUILD_DATE OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  string(TIMESTAMP KORVANE_BUILD_DATE "%a %b %d %H:%M:%S UTC %Y" UTC)
endif()
if(DEFINED ENV{USER} AND NOT "$ENV{USER}" STREQUAL "")
  set(KORVANE_BUILD_USER "$ENV{USER}")
else()
  execute_process(COMMAND id -un OUTPUT_VARIABLE KORVANE_BUILD_USER
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()

# The values as C string literal contents.
foreach(v KORVANE_BUILD_VERSION KORVANE_BUILD_DATE KORVANE_BUILD_BRANCH KORVANE_BUILD_SHA
    KORVANE_BUILD_USER KORVANE_SUPPORT_EMAIL KORVANE_SUPPORT_SITE)
  string(REPLACE "\\" "\\\\" esc "${${v}}")
  string(REPLACE "\"" "\\\"" esc "${esc}")
  string(REGEX REPLACE "[\r\n]" " " esc "${esc}")
  if(v MATCHES "^KORVANE_SUPPORT")
    set(${v}_C "${esc}")
  else()
    set(${v} "${esc}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/buildinfo.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/buildinfo.cpp @ONLY)
