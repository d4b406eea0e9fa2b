# Helpers shared by every unit of the project.

set(TKL_INSTALL_DATADIR "${CMAKE_INSTALL_DATADIR}/tarnwicklabqk")

function(tkl_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /permissive-)
    if(TKL_WERROR)
      target_compile_options(${target} PRIVATE /WX)
    endif()
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                              -Wnon-virtual-dtor -Wold-style-cast
                                              -Woverloaded-virtual -Wimplicit-fallthrough)
    if(TKL_WERROR)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()

# tkl_windows_sources(<target> <source>...)
# Notes the sources that <target> compiles on Windows, whatever system this
# build is for: the cross-compile check of the test suite (tests/cross_compile)
# compiles them all with MinGW-w64 against the target's include directories
# and definitions.
function(tkl_windows_sources target)
  foreach(source IN LISTS ARGN)
    if(source MATCHES "\\.(c|cc|cpp|cxx)$")
      get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      set_property(GLOBAL APPEND PROPERTY TKL_WINDOWS_SOURCES "${target}|${CMAKE_CURRENT_BINARY_DIR}|${source}")
    endif()
  endforeach()
endfunction()

# tkl_add_unit(<name> SOURCES ... [LINUX ...] [APPLE ...] [WINDOWS ...] [DEPS ...])
# Builds the static library tkl_<name> from app/<name>. Platform lists are added
# only on their platform; DEPS are linked publicly. WINDOWS_LIST, when given,
# is what the unit compiles on Windows (for the cross-compile check).
function(tkl_add_unit name)
  cmake_parse_arguments(U "" "" "SOURCES;LINUX;APPLE;WINDOWS;DEPS;WINDOWS_LIST" ${ARGN})
  set(srcs ${U_SOURCES})
  if(APPLE)
    list(APPEND srcs ${U_APPLE})
  elseif(WIN32)
    list(APPEND srcs ${U_WINDOWS})
  else()
    list(APPEND srcs ${U_LINUX})
  endif()
  add_library(tkl_${name} STATIC ${srcs})
  if(U_WINDOWS_LIST)
    tkl_windows_sources(tkl_${name} ${U_WINDOWS_LIST})
  else()
    tkl_windows_sources(tkl_${name} ${U_SOURCES} ${U_WINDOWS})
  endif()
  target_include_directories(tkl_${name} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(tkl_${name} PUBLIC ${U_DEPS})
  tkl_warnings(tkl_${name})
endfunction()

# tkl_add_unit_glob(<name> [DEPS ...])
# Like tkl_add_unit, with the sources found in the unit's folder by their names:
# *.cpp everywhere, *_posix.cpp off Windows, *_x11.cpp and *_linux.cpp on Linux,
# *_win.cpp on Windows, *_mac.cpp and *_mac.mm on macOS.
function(tkl_add_unit_glob name)
  cmake_parse_arguments(U "" "" "DEPS" ${ARGN})
  file(GLOB all_cpp CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(common ${all_cpp})
  list(FILTER common EXCLUDE REGEX "_(posix|x11|linux|win|mac)\\.cpp$")
  file(GLOB posix CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_posix.cpp)
  file(GLOB x11 CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_x11.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*_linux.cpp)
  file(GLOB win CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_win.cpp)
  file(GLOB mac CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_mac.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*_mac.mm)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(WIN32)
    set(platform_srcs ${win})
  elseif(APPLE)
    set(platform_srcs ${posix} ${mac})
  else()
    set(platform_srcs ${posix} ${x11})
  endif()
  if(NOT common AND NOT platform_srcs)
    # Headers only so far: an interface library keeps dependents building.
    add_library(tkl_${name} INTERFACE)
    target_include_directories(tkl_${name} INTERFACE ${PROJECT_SOURCE_DIR}/app)
    target_link_libraries(tkl_${name} INTERFACE ${U_DEPS})
    return()
  endif()
  tkl_add_unit(${name} SOURCES ${common} ${platform_srcs} ${headers} DEPS ${U_DEPS}
               WINDOWS_LIST ${common} ${win})
endfunction()
