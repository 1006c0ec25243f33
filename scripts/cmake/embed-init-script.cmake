# Writes the C++ source that holds INIT_SCRIPT: the bridge, then the guard, as one raw string.
# Inputs: BRIDGE, GUARD (script paths), MAKER_DOMAIN, OUTPUT.
foreach(var BRIDGE GUARD MAKER_DOMAIN OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed-init-script: ${var} is not set")
  endif()
endforeach()

# The domain lands inside a JavaScript string literal; only a plain lower-case host name may.
if(NOT MAKER_DOMAIN MATCHES "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
  message(FATAL_ERROR "embed-init-script: unusable maker domain '${MAKER_DOMAIN}'")
endif()

file(READ "${BRIDGE}" bridge)
file(READ "${GUARD}" guard)
string(REPLACE "@ZELVO_MAKER_DOMAIN@" "${MAKER_DOMAIN}" bridge "${bridge}")
set(script "${bridge}\n${guard}")

set(delimiter "zvjs")
string(FIND "${script}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "embed-init-script: the scripts contain the raw-string delimiter")
endif()

set(source "// Generated from desktop-bridge.js and launcher-guard.js; edit those.\n")
string(APPEND source "#include \"page_script/page_script.h\"\n\n")
string(APPEND source "namespace page_script {\n\n")
string(APPEND source "const std::string_view INIT_SCRIPT = R\"${delimiter}(${script})${delimiter}\";\n\n")
string(APPEND source "} // namespace page_script\n")

# Leave the file alone when nothing changed, so dependants are not rebuilt.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL source)
  file(WRITE "${OUTPUT}" "${source}")
endif()
