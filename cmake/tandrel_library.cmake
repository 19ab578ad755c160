# tandrel_library(<name> SOURCES <files...> [PUBLIC <targets...>] [PRIVATE <targets...>])
# One library per job: tandrel_<name> (alias tandrel::<name>) whose public headers are
# src/<name>/include/<name>/*.hpp, included as "<name>/header.hpp". Only that include root is
# exported, so a library reaches another one's headers only by linking it. Each public header
# is also compiled alone (tandrel_<name>_headers), so that none leans on what its includer
# happened to include first.
function(tandrel_library name)
  cmake_parse_arguments(ARG "" "INCLUDE_ROOT" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  if(NOT ARG_INCLUDE_ROOT)
    set(ARG_INCLUDE_ROOT ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  set(target tandrel_${name})
  add_library(${target} STATIC ${ARG_SOURCES})
  add_library(tandrel::${name} ALIAS ${target})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${ARG_INCLUDE_ROOT}>
                             PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_PUBLIC} PRIVATE tandrel_warnings ${ARG_PRIVATE})

  file(GLOB_RECURSE headers RELATIVE ${ARG_INCLUDE_ROOT} CONFIGURE_DEPENDS
       ${ARG_INCLUDE_ROOT}/*.hpp)
  set(checks "")
  foreach(header IN LISTS headers)
    string(MAKE_C_IDENTIFIER "${header}" stem)
    set(check ${CMAKE_CURRENT_BINARY_DIR}/header_check/${stem}.cpp)
    set(content "#include \"${header}\"  // compiles alone\n")
    if(EXISTS ${check})
      file(READ ${check} old)
    else()
      set(old "")
    endif()
    if(NOT old STREQUAL content)
      file(WRITE ${check} "${content}")
    endif()
    list(APPEND checks ${check})
  endforeach()
  if(checks)
    add_library(${target}_headers OBJECT ${checks})
    target_link_libraries(${target}_headers PRIVATE ${target} tandrel_warnings)
  endif()
endfunction()
