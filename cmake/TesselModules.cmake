# Build helpers that keep the layering honest.
#
# Every module gets an include root of its own under the build tree that holds
# only its own folder and, for a library module, the exported headers it owns
# (as links to the sources).  A module sees the headers of the modules it
# links and nothing else, so a file that reaches a header of a module it does
# not depend on fails to build.

# tessel_include_root(<target> <PUBLIC|PRIVATE|INTERFACE> <path>...)
#   Adds an include root holding <path>s (from the source root, spelled as the
#   #include lines spell them) to <target>.  A path is a folder, or a single
#   exported header (include/tessel/x.h, reached as <tessel/x.h>).
function(tessel_include_root target visibility)
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  foreach(path ${ARGN})
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${path})
      message(FATAL_ERROR "tessel_include_root: no ${path}")
    endif()
    # Platform headers are spelled <tessel/platform/...>, as installed.
    if(path MATCHES "^platform(/|$)")
      set(link ${root}/tessel/${path})
    elseif(path MATCHES "^include/")
      string(REGEX REPLACE "^include/" "" rel ${path})
      set(link ${root}/${rel})
    else()
      set(link ${root}/${path})
    endif()
    if(NOT EXISTS ${link})
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${link} SYMBOLIC)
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
    file(REMOVE ${dir})  # a root made before the folder had submodules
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
#   sources of platform/<name>/, seeing its own headers, those of DEPENDS and
#   the header-only helpers of platform/util.  Its objects go into the
#   tessel_platform library.
function(tessel_platform_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(target tessel_platform_${name})
  add_library(${target} OBJECT ${M_SOURCES})
  target_compile_options(${target} PRIVATE ${TESSEL_WARNINGS})
  get_property(submodules GLOBAL PROPERTY TESSEL_PLATFORM_SUBMODULES_${name})
  if(submodules)
    tessel_include_root_without(${target} PUBLIC platform/${name} ${submodules})
  else()
    tessel_include_root(${target} PUBLIC platform/${name})
  endif()
  foreach(dep ${M_DEPENDS})
    target_link_libraries(${target} PUBLIC tessel_platform_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC tessel_platform_util ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY TESSEL_PLATFORM_MODULES ${target})
endfunction()

# tessel_library_module(<name> [SOURCES <file>...] [HEADERS <header>...]
#                       [DEPENDS <module>...])
#   One folder of the library: an object library tessel_<name> built from the
#   listed sources of <name>/ (an interface library when there are none).  It
#   sees its own folder, the exported headers it owns (HEADERS, names under
#   include/tessel/), the folders and exported headers of DEPENDS and the
#   platform; nothing else.  Its objects go into the tessel library.
function(tessel_library_module name)
  cmake_parse_arguments(M "" "" "SOURCES;HEADERS;DEPENDS" ${ARGN})
  set(target tessel_${name})
  set(paths ${name})
  foreach(header ${M_HEADERS})
    list(APPEND paths include/tessel/${header})
  endforeach()
  if(M_SOURCES)
    add_library(${target} OBJECT ${M_SOURCES})
    target_compile_options(${target} PRIVATE ${TESSEL_WARNINGS})
    set(visibility PUBLIC)
    set_property(GLOBAL APPEND PROPERTY TESSEL_LIBRARY_MODULES ${target})
  else()
    add_library(${target} INTERFACE)
    set(visibility INTERFACE)
  endif()
  tessel_include_root(${target} ${visibility} ${paths})
  foreach(dep ${M_DEPENDS})
    target_link_libraries(${target} ${visibility} tessel_${dep})
  endforeach()
  target_link_libraries(${target} ${visibility} tessel_platform)
  set_property(GLOBAL APPEND PROPERTY TESSEL_LIBRARY_HEADERS ${M_HEADERS})
endfunction()

# tessel_platform_submodules(<name> <sub>...)
#   Makes the sub-folders <sub> of platform/<name>/ modules of their own: the
#   include root of tessel_platform_<name> then holds the folder's files but
#   not those sub-folders, so the module cannot include a submodule's header.
#   Call before tessel_platform_module(<name> ...).
function(tessel_platform_submodules name)
  set_property(GLOBAL PROPERTY TESSEL_PLATFORM_SUBMODULES_${name} ${ARGN})
endfunction()

# tessel_platform_submodule(<name> <sub> SOURCES <file>... [DEPENDS <module>...]
#                           [LIBS <target>...] [PRIVATE_LIBS <target>...])
#   A submodule of stand-in <name> (see tessel_platform_submodules): an object
#   library tessel_platform_<name>_<sub> built from platform/<name>/<sub>/, on
#   tessel_platform_<name> and the modules of DEPENDS (e.g. rwdb_sqlite).
function(tessel_platform_submodule name sub)
  cmake_parse_arguments(M "" "" "SOURCES;DEPENDS;LIBS;PRIVATE_LIBS" ${ARGN})
  set(target tessel_platform_${name}_${sub})
  add_library(${target} OBJECT ${M_SOURCES})
  target_compile_options(${target} PRIVATE ${TESSEL_WARNINGS})
  tessel_include_root(${target} PUBLIC platform/${name}/${sub})
  foreach(dep ${name} ${M_DEPENDS})
    target_link_libraries(${target} PUBLIC tessel_platform_${dep})
  endforeach()
  target_link_libraries(${target} PUBLIC ${M_LIBS} PRIVATE ${M_PRIVATE_LIBS})
  set_property(GLOBAL APPEND PROPERTY TESSEL_PLATFORM_MODULES ${target})
endfunction()
