# The one version of every program, the plug-in and the packages: the project's version, and when
# the source is a git checkout that is not exactly at the tag v<version>, the commits and the
# commit: before that tag exists, "1.0.0~git119.g450d9f0" (the commits since the start: builds
# on the way to 1.0.0), after it "1.0.0+git5.g1a2b3c4" (the commits since the tag); ".dirty" with
# uncommitted changes. Debian orders them the way they were made: 1.0.0~git119 < 1.0.0 <
# 1.0.0+git5 < 1.0.1~git130.
set(KORAV_VERSION ${PROJECT_VERSION})
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=7 HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE korav_git_hash
    RESULT_VARIABLE korav_git_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(korav_git_rc EQUAL 0)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags --match "v${PROJECT_VERSION}" --long
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE korav_git_describe
      RESULT_VARIABLE korav_git_rc OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(korav_git_rc EQUAL 0 AND korav_git_describe MATCHES "-([0-9]+)-g[0-9a-f]+$")
      set(korav_git_count ${CMAKE_MATCH_1})
      set(korav_git_sep "+")
    else()
      set(korav_git_sep "~")
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-list --count HEAD
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE korav_git_count
        OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} status --porcelain --untracked-files=no
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE korav_git_changes
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT korav_git_count STREQUAL "0")
      set(KORAV_VERSION "${KORAV_VERSION}${korav_git_sep}git${korav_git_count}.g${korav_git_hash}")
    endif()
    if(korav_git_changes)
      if(korav_git_count STREQUAL "0")
        set(KORAV_VERSION "${KORAV_VERSION}+dirty")
      else()
        set(KORAV_VERSION "${KORAV_VERSION}.dirty")
      endif()
    endif()
  endif()
endif()
message(STATUS "Korav version ${KORAV_VERSION}")
