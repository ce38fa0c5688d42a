# tavrel_module(NAME [DEPS target...] [SOURCES file...])
#
# Makes the folder of the calling CMakeLists.txt one static library. Its
# headers are included as "<folder under src>/<file>.h" (e.g. "io/ang/ang_format.h").
#
# The layering is enforced by the include paths: a module's include root (a
# folder in the build tree) holds a link to the module's own folder only, and a
# module sees the roots of the modules it links (PUBLIC, so transitively) and
# nothing else. An include of a module that is not among its declared
# dependencies - one against the direction of the layers - does not compile.
#
# Without SOURCES every .cpp and .h of the folder (not of its sub-folders) is
# taken.
set(TAVREL_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../src)
get_filename_component(TAVREL_SOURCE_ROOT ${TAVREL_SOURCE_ROOT} ABSOLUTE)

function(tavrel_module name)
  cmake_parse_arguments(M "" "" "DEPS;SOURCES" ${ARGN})
  if(M_SOURCES)
    set(sources ${M_SOURCES})
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_library(${name} STATIC ${sources})
  tavrel_include_root(${name} PUBLIC)
  if(M_DEPS)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  endif()
endfunction()

# Gives `target` (a module or a program) the include root of the calling
# folder, with the given scope.
function(tavrel_include_root target scope)
  file(RELATIVE_PATH folder ${TAVREL_SOURCE_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
