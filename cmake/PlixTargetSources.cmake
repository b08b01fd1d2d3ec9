# plix_target_sources(<target> [PRIVATE|PUBLIC|INTERFACE] <file.plix>...
#                     [NO_LINE_DIRECTIVES] [NO_RULE1])
#
# Transpiles each .plix file at build time and adds the generated C++ file to <target>.
# A file is given relative to the current source directory (or as an absolute path); its
# C++ lands in ${CMAKE_CURRENT_BINARY_DIR}/plix_generated/<target>/ under the same relative
# path, so two util.plix in different folders never collide. Each file is regenerated only
# when it or the plix executable changed. By default plix runs with -g, so compiler errors
# point at PLIX lines; NO_LINE_DIRECTIVES drops -g and NO_RULE1 passes --no-rule1.
#
# The executable comes from the target plix::plix: the imported one of an installed package,
# or the alias of the built target when plix is part of the same build.

include_guard(GLOBAL)

# The path of `file` (absolute) below the generated root, without a leading "/": its path
# relative to the current source directory, or, for files outside it, a mangled absolute path.
function(_plix_generated_relative_path file out_var)
  cmake_path(IS_PREFIX CMAKE_CURRENT_SOURCE_DIR "${file}" NORMALIZE _in_source)
  cmake_path(IS_PREFIX CMAKE_CURRENT_BINARY_DIR "${file}" NORMALIZE _in_binary)
  if(_in_source)
    cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" OUTPUT_VARIABLE _relative)
  elseif(_in_binary)
    cmake_path(RELATIVE_PATH file BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" OUTPUT_VARIABLE _relative)
    set(_relative "_binary/${_relative}")
  else()
    string(REGEX REPLACE "^[/\\]+|:" "" _relative "${file}")
    set(_relative "_absolute/${_relative}")
  endif()
  set(${out_var} "${_relative}" PARENT_SCOPE)
endfunction()

function(plix_target_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 _plix "NO_LINE_DIRECTIVES;NO_RULE1" "" "")
  set(_files ${_plix_UNPARSED_ARGUMENTS})
  set(_scope PRIVATE)
  if(_files)
    list(GET _files 0 _first)
    if(_first MATCHES "^(PRIVATE|PUBLIC|INTERFACE)$")
      set(_scope "${_first}")
      list(REMOVE_AT _files 0)
    endif()
  endif()

  if(NOT TARGET "${target}")
    message(FATAL_ERROR "plix_target_sources: no target named '${target}'")
  endif()
  if(NOT TARGET plix::plix)
    message(FATAL_ERROR "plix_target_sources: the target plix::plix is missing; "
                        "call find_package(plix) or add the plix source tree first")
  endif()
  if(NOT _files)
    message(FATAL_ERROR "plix_target_sources: no .plix files given for '${target}'")
  endif()

  set(_options --no-animation)
  if(NOT _plix_NO_LINE_DIRECTIVES)
    list(APPEND _options -g)
  endif()
  if(_plix_NO_RULE1)
    list(APPEND _options --no-rule1)
  endif()

  set(_generated_root "${CMAKE_CURRENT_BINARY_DIR}/plix_generated/${target}")
  set(_generated_files "")
  foreach(_file IN LISTS _files)
    if(NOT _file MATCHES "\\.plix$")
      message(FATAL_ERROR "plix_target_sources: '${_file}' is not a .plix file")
    endif()
    cmake_path(ABSOLUTE_PATH _file BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
               OUTPUT_VARIABLE _input)
    _plix_generated_relative_path("${_input}" _relative)
    cmake_path(REPLACE_EXTENSION _relative LAST_ONLY ".cpp" OUTPUT_VARIABLE _relative_cpp)
    set(_output "${_generated_root}/${_relative_cpp}")
    cmake_path(GET _output PARENT_PATH _output_dir)
    cmake_path(GET _input PARENT_PATH _input_dir)

    add_custom_command(
      OUTPUT "${_output}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${_output_dir}"
      COMMAND plix::plix ${_options} "${_input}" -o "${_output}"
      DEPENDS "${_input}" plix::plix
      COMMENT "Transpiling PLIX ${_relative}"
      VERBATIM)
    # Quoted includes in the .plix file resolve next to it, as they would for a .cpp there.
    set_property(SOURCE "${_output}" TARGET_DIRECTORY "${target}" APPEND PROPERTY INCLUDE_DIRECTORIES "${_input_dir}")
    list(APPEND _generated_files "${_output}")
  endforeach()

  target_sources("${target}" ${_scope} ${_generated_files})
endfunction()
