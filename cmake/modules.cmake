# The include root of a target: a folder in the build tree holding links to the target's own
# sources under their repository paths ("kit/clock.h", "app/session/im_service.h"). A target
# exports its root alone, so it sees its own headers and those of the targets it links, and an
# include of any other module fails to compile. Each item is a folder (linked whole) or a glob of
# files in one folder (linked one by one, for a module whose sub-folders are targets of their
# own). Links are made at configure time; a new header re-runs it through CONFIGURE_DEPENDS.
function(sarn_include_root target)
  set(root ${CMAKE_BINARY_DIR}/include_roots/${target})
  foreach(item ${ARGN})
    if(IS_DIRECTORY ${item})
      set(links ${item})
    else()
      file(GLOB links CONFIGURE_DEPENDS ${item})
    endif()
    foreach(original ${links})
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${original})
      set(link ${root}/${rel})
      get_filename_component(parent ${link} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      if(NOT IS_SYMLINK ${link})
        file(CREATE_LINK ${original} ${link} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE")
    target_include_directories(${target} PRIVATE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# A project library from every source file under the given folders (recursively), exporting
# those folders as its include root. Files ending in _win.cpp are built on Windows only, files
# ending in _linux.cpp everywhere else.
function(sarn_library name kind)
  set(srcs "")
  foreach(d ${ARGN})
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h)
    list(APPEND srcs ${found})
  endforeach()
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_linux\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_win\\.cpp$")
  endif()
  add_library(${name} ${kind} ${srcs})
  sarn_include_root(${name} ${ARGN})
  sarn_warnings(${name})
endfunction()
