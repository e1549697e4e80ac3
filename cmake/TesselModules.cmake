# Build helpers that keep the layering honest.
#
# Every module gets an include root of its own under the build tree that holds
# only its own folder (as a link to the sources).  A module sees the headers of
# the modules it links and nothing else, so a file that reaches a header of a
# module it does not depend on fails to build.

# tessel_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <folder>...)
#   Adds an include root holding <folder>s (paths from the source root, spelled
#   as the #include lines spell them) to <target>.
function(tessel_include_root target visibility)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  foreach(folder ${ARGN})
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${folder})
      message(FATAL_ERROR "tessel_include_root: no folder ${folder}")
    endif()
    # Platform headers are spelled <tessel/platform/...>, as installed.
    if(folder MATCHES "^platform(/|$)")
      set(link ${root}/tessel/${folder})
    else()
      set(link ${root}/${folder})
    endif()
    if(NOT EXISTS ${link})
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${link} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${visibility} $<BUILD_INTERFACE:${root}>)
endfunction()

# tessel_include_root_without(<target> <PUBLIC|PRIVATE|INTERFACE> <folder> <sub>...)
#   As tessel_include_root for one platform folder, but the root holds each
#   entry of <folder> except the sub-folders <sub>.
function(tessel_include_root_without target visibility folder)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  set(dir ${root}/tessel/${folder})
  set(left_out ${ARGN})
  if(IS_SYMLINK ${dir})
    file(REMOVE ${dir})  # a root made before the folder had parts
  endif()
  file(MAKE_DIRECTORY ${dir})
  file(GLOB entries CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/${folder}
       ${PROJECT_SOURCE_DIR}/${folder}/*)
  foreach(entry ${entries})
    if(NOT entry IN_LIST left_out AND NOT EXISTS ${dir}/${entry})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${entry} ${dir}/${entry} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} ${visibility} $<BUILD_INTERFACE:${root}>)
endfunction()

# tessel_platform_module(<name> SOURCES <file>... [DEPENDS <module>...]
#                        [LIBS <target>...] [PRIVATE_LIBS <target>...])
#   One stand-in: an object library tessel_platform_<name> built from the listed
#   sources of platform/<name>/, seeing its own headers and those of DEPENDS.
#   Its objects go into the tessel_platform library.
function(tessel_platform_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(target tessel_platform_${name})
  add_library(${target} OBJECT ${M_SOURCES})
  target_compile_options(${target} PRIVATE ${TESSEL_WARNINGS})
  get_property(parts GLOBAL PROPERTY TESSEL_PLATFORM_PARTS_${name})
  if(parts)
    tessel_include_root_without(${target} PUBLIC platform/${name} ${parts})
  else()
    tessel_include_root(${target} PUBLIC platform/${name})
  endif()
  foreach(dep ${M_DEPENDS})
    target_link_libraries(${target} PUBLIC tessel_platform_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY TESSEL_PLATFORM_MODULES ${target})
endfunction()

# tessel_sources(<folder sources>...)
#   Adds the listed sources of the current folder to the tessel library.
function(tessel_sources)
  target_sources(tessel PRIVATE ${ARGN})
endfunction()

# tessel_platform_parts(<name> <part>...)
#   Makes the sub-folders <part> of platform/<name>/ modules of their own: the
#   include root of tessel_platform_<name> then holds the folder's files but
#   not those sub-folders, so the module cannot include a part's header.
#   Call before tessel_platform_module(<name> ...).
function(tessel_platform_parts name)
  set_property(GLOBAL PROPERTY TESSEL_PLATFORM_PARTS_${name} ${ARGN})
endfunction()

# tessel_platform_part(<name> <part> SOURCES <file>... [DEPENDS <module>...]
#                      [LIBS <target>...] [PRIVATE_LIBS <target>...])
#   A part of stand-in <name> (see tessel_platform_parts): an object library
#   tessel_platform_<name>_<part> built from platform/<name>/<part>/, on
#   tessel_platform_<name> and the modules of DEPENDS (e.g. rwdb_sqlite).
function(tessel_platform_part name part)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(target tessel_platform_${name}_${part})
  add_library(${target} OBJECT ${M_SOURCES})
  target_compile_options(${target} PRIVATE ${TESSEL_WARNINGS})
  tessel_include_root(${target} PUBLIC platform/${name}/${part})
  foreach(dep ${name} ${M_DEPENDS})
    target_link_libraries(${target} PUBLIC tessel_platform_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY TESSEL_PLATFORM_MODULES ${target})
endfunction()
