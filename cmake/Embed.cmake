# Text files embedded in the program at build time, as a header holding one
#   inline constexpr std::string_view NAME = R"...";
#
#   zelvo_embed_text(<target> NAME <identifier> HEADER <path> FILES <file>...
#                    [NAMESPACE <namespace>] [REPLACE <placeholder> <value>]...)
#
# The text is the files' contents joined by one newline, each placeholder replaced by its
# value. The header is generated under the target's binary directory at <path>, which the
# target gets as a private include directory; it is regenerated when a file changes and left
# alone when its text is the same.
#
# Run as a script (cmake -P) this file writes one such header; the function runs it so.

if(CMAKE_SCRIPT_MODE_FILE)
  foreach(var NAME OUTPUT FILES)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "zelvo_embed_text: ${var} is not set")
    endif()
  endforeach()
  # Lists come in with '|' for ';', which a command line would split on.
  string(REPLACE "|" ";" files "${FILES}")
  string(REPLACE "|" ";" replacements "${REPLACE}")

  set(text "")
  set(sources "")
  set(first TRUE)
  foreach(file IN LISTS files)
    file(READ "${file}" content)
    if(first)
      set(text "${content}")
      set(first FALSE)
    else()
      string(APPEND text "\n${content}")
      string(APPEND sources " and ")
    endif()
    get_filename_component(file_name "${file}" NAME)
    string(APPEND sources "${file_name}")
  endforeach()
  while(replacements)
    list(POP_FRONT replacements placeholder value)
    string(REPLACE "${placeholder}" "${value}" text "${text}")
  endwhile()

  set(delimiter "zvtext")
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "zelvo_embed_text: ${sources} contain the raw-string delimiter")
  endif()

  set(header "#pragma once\n// Generated from ${sources}; edit those.\n#include <string_view>\n\n")
  if(NAMESPACE)
    string(APPEND header "namespace ${NAMESPACE} {\n\n")
  endif()
  string(APPEND header "inline constexpr std::string_view ${NAME} = R\"${delimiter}(${text})${delimiter}\";\n")
  if(NAMESPACE)
    string(APPEND header "\n} // namespace ${NAMESPACE}\n")
  endif()

  set(old "")
  if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
  endif()
  if(NOT old STREQUAL header)
    file(WRITE "${OUTPUT}" "${header}")
  endif()
  return()
endif()

set(ZELVO_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(zelvo_embed_text target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;HEADER;NAMESPACE" "FILES;REPLACE")
  if(NOT arg_NAME OR NOT arg_HEADER OR NOT arg_FILES)
    message(FATAL_ERROR "zelvo_embed_text: NAME, HEADER and FILES are required")
  endif()
  list(LENGTH arg_REPLACE replace_count)
  math(EXPR odd "${replace_count} % 2")
  if(odd)
    message(FATAL_ERROR "zelvo_embed_text: REPLACE takes pairs of placeholder and value")
  endif()
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/embedded)
  set(output ${generated}/${arg_HEADER})
  set(files "")
  foreach(file IN LISTS arg_FILES)
    get_filename_component(file "${file}" ABSOLUTE)
    list(APPEND files "${file}")
  endforeach()
  string(REPLACE ";" "|" files_arg "${files}")
  string(REPLACE ";" "|" replace_arg "${arg_REPLACE}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND}
            -DNAME=${arg_NAME}
            -DNAMESPACE=${arg_NAMESPACE}
            -DOUTPUT=${output}
            -DFILES=${files_arg}
            -DREPLACE=${replace_arg}
            -P ${ZELVO_EMBED_SCRIPT}
    DEPENDS ${files} ${ZELVO_EMBED_SCRIPT}
    COMMENT "Embedding ${arg_HEADER}"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})
  target_include_directories(${target} PRIVATE ${generated})
endfunction()
