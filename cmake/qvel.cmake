# Build helpers shared by every component.
#
# qvel_library(NAME [DEPS lib...]): a static library of every *.cpp in the
#   current directory; its public headers live under include/.
# qvel_add_subdirectories(): adds each child directory that has a CMakeLists.txt,
#   so a new family needs no edit of its parent.

set(QVEL_INCLUDE_DIR ${CMAKE_SOURCE_DIR}/include)

function(qvel_library name)
  cmake_parse_arguments(Q "" "" "DEPS;SOURCES" ${ARGN})
  if(NOT Q_SOURCES)
    file(GLOB Q_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_library(${name} STATIC ${Q_SOURCES})
  target_include_directories(${name} PUBLIC ${QVEL_INCLUDE_DIR} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  if(Q_DEPS)
    target_link_libraries(${name} PUBLIC ${Q_DEPS})
  endif()
endfunction()

function(qvel_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# qvel_core_family(NAME [DEPS ...]): the library qlibc_NAME of one core family,
# registered into the qlibc aggregate.
function(qvel_core_family name)
  qvel_library(qlibc_${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QVEL_CORE_FAMILIES qlibc_${name})
endfunction()
