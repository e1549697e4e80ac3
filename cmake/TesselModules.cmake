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
  tessel_include_root(${target} PUBLIC platform/${name})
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
