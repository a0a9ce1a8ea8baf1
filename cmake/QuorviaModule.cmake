# qv_module(<name> [DEPENDS libs...] [UI_DEPENDS libs...])
#
# Builds the folder's logic into qv_<name> and its windows (files whose name holds
# ends in Window, Dialog, Tab, Widget or Ui) into qv_<name>_ui. Only the _ui library links
# QtWidgets, so a logic file that includes a widget header does not compile.
function(qv_module name)
  cmake_parse_arguments(ARG "" "" "DEPENDS;UI_DEPENDS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  set(logic_sources "")
  set(ui_sources "")
  foreach(src IN LISTS all_sources)
    get_filename_component(base ${src} NAME)
    if(base MATCHES "(Window|Dialog|Tab|Widget|Ui)\\.(cpp|h)$")
      list(APPEND ui_sources ${src})
    else()
      list(APPEND logic_sources ${src})
    endif()
  endforeach()

  if(NOT logic_sources)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/qv_${name}_empty.cpp "// no logic sources yet\n")
    set(logic_sources ${CMAKE_CURRENT_BINARY_DIR}/qv_${name}_empty.cpp)
  endif()
  add_library(qv_${name} STATIC ${logic_sources})
  target_include_directories(qv_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(qv_${name} PUBLIC Qt6::Core ${ARG_DEPENDS})
  target_compile_options(qv_${name} PRIVATE -Wall -Wextra)
  qv_logic_target(qv_${name})

  if(ui_sources)
    add_library(qv_${name}_ui STATIC ${ui_sources})
    target_link_libraries(qv_${name}_ui PUBLIC qv_${name} Qt6::Widgets ${ARG_UI_DEPENDS})
    target_compile_options(qv_${name}_ui PRIVATE -Wall -Wextra)
  else()
    add_library(qv_${name}_ui INTERFACE)
    target_link_libraries(qv_${name}_ui INTERFACE qv_${name} ${ARG_UI_DEPENDS})
  endif()
endfunction()

# qv_needs_shipped_files(<target>)
#
# The target reads what the build packs into the program folder (the design templates,
# sector.dat), so building it packs them first: a program built alone on a fresh clone
# must not meet a data folder without a design.
function(qv_needs_shipped_files target)
  add_dependencies(${target} templates qv_resources)
endfunction()

# qv_logic_target(<target>...)
#
# Marks targets that hold logic only: qv_check_logic_boundary() refuses them any path to QtWidgets.
function(qv_logic_target)
  set_property(GLOBAL APPEND PROPERTY QV_LOGIC_TARGETS ${ARGN})
endfunction()

# Collects, depth first, the link dependencies of target into the caller's
# <out_var>: a list of "<path>|<dependency>" where <path> is how it was reached
# ("qv_editor -> qv_catalog -> Qt6::Sql"). Generator expressions are looked into
# for the targets they name.
function(_qv_walk_links target path out_var)
  get_property(seen GLOBAL PROPERTY _QV_WALK_SEEN)
  if(target IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY _QV_WALK_SEEN ${target})
  set(found ${${out_var}})
  list(APPEND found "${path}")

  get_target_property(type ${target} TYPE)
  set(links "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    list(APPEND links ${interface})
  endif()

  foreach(item IN LISTS links)
    # $<LINK_ONLY:Qt6::Core>, $<BUILD_INTERFACE:x>, ...: the names inside.
    string(REGEX REPLACE "\\$<[A-Z_]+:" "" item "${item}")
    string(REPLACE ">" "" item "${item}")
    if(TARGET ${item})
      get_target_property(aliased ${item} ALIASED_TARGET)
      if(aliased)
        set(item ${aliased})
      endif()
      _qv_walk_links(${item} "${path} -> ${item}" found)
    endif()
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# qv_check_logic_boundary()
#
# Run once at the end of the configuration: no logic target may link QtWidgets, directly
# or through any library it links, nor have a QtWidgets folder among its include folders.
# Windows live in the qv_<folder>_ui libraries only.
function(qv_check_logic_boundary)
  get_property(targets GLOBAL PROPERTY QV_LOGIC_TARGETS)
  foreach(target IN LISTS targets)
    set_property(GLOBAL PROPERTY _QV_WALK_SEEN "")
    set(paths "")
    _qv_walk_links(${target} ${target} paths)
    foreach(path IN LISTS paths)
      string(REGEX REPLACE ".* -> " "" reached "${path}")
      if(reached MATCHES "^Qt6?::Widgets$|^Qt6::Widgets")
        message(FATAL_ERROR "${target} holds logic but links QtWidgets: ${path}\n"
                            "Windows belong in the _ui libraries; logic must build without them.")
      endif()
      if(TARGET ${reached})
        get_target_property(includes ${reached} INTERFACE_INCLUDE_DIRECTORIES)
        if(reached STREQUAL target)
          get_target_property(own ${reached} INCLUDE_DIRECTORIES)
          list(APPEND includes ${own})
        endif()
        foreach(folder IN LISTS includes)
          if(folder MATCHES "/QtWidgets(/|>|$)")
            message(FATAL_ERROR "${target} holds logic but has QtWidgets among its include folders "
                                "(${folder}, through ${path})\n"
                                "Windows belong in the _ui libraries; logic must build without them.")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
endfunction()
