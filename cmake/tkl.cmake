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

# tkl_add_unit(<name> SOURCES ... [LINUX ...] [APPLE ...] [WINDOWS ...] [DEPS ...])
# Builds the static library tkl_<name> from app/<name>. Platform lists are added
# only on their platform; DEPS are linked publicly.
function(tkl_add_unit name)
  cmake_parse_arguments(U "" "" "SOURCES;LINUX;APPLE;WINDOWS;DEPS" ${ARGN})
  set(srcs ${U_SOURCES})
  if(APPLE)
    list(APPEND srcs ${U_APPLE})
  elseif(WIN32)
    list(APPEND srcs ${U_WINDOWS})
  else()
    list(APPEND srcs ${U_LINUX})
  endif()
  add_library(tkl_${name} STATIC ${srcs})
  target_include_directories(tkl_${name} PUBLIC ${PROJECT_SOURCE_DIR}/app)
  target_link_libraries(tkl_${name} PUBLIC ${U_DEPS})
  tkl_warnings(tkl_${name})
endfunction()
