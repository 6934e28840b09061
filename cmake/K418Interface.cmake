# Reads the function declarations of a C header of the controller interface
# (controller/k418.h and headers written like it) and writes what the build
# derives from them, so that the list of functions has one home: the header.
#
#   k418_interface_functions(<header> <out-var>)
#       Every declaration "K418_API <type> <name>(<parameters>);" as one
#       entry "<name>|<type>|<parameters>" (blanks collapsed, "void" for no
#       parameters), in the header's order.
#
# Run as a script it writes one file:
#
#   cmake -DMODE=<mode> -DOUT=<file> -DHEADERS=<h1;h2;...> [-DPREFIX=<p>] -P K418Interface.cmake
#
#   MODE=names     the names, one a line
#   MODE=xmacro    one line "K418_FUNCTION(<name>)" a function, for a list
#                  that C++ code expands as it needs (an enum, a table)
#   MODE=map       a linker version script exporting exactly those functions
#   MODE=rename    a header to include before everything else in the sources
#                  of a second copy of the library: each function becomes
#                  PREFIX<name without "K418">, hidden, and the namespace
#                  k418sim becomes PREFIXsim, so that the copy shares no
#                  symbol with the library
#   MODE=declare   declarations of the functions under those names
#   MODE=standin   the source of a stand-in library: every function records
#                  its name and arguments and answers plainly

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(k418_interface_functions header out)
  file(READ "${header}" text)
  # Comments out: each block comment's end becomes one marker character, so
  # that a comment is "/*", anything but the marker, the marker (the header
  # has no "//" or "/*" inside a string).
  string(ASCII 1 mark)
  string(REPLACE "*/" "${mark}" plain "${text}")
  string(REGEX REPLACE "/\\*[^${mark}]*${mark}" " " plain "${plain}")
  if(plain MATCHES "/\\*")
    message(FATAL_ERROR "${header}: comment without end")
  endif()
  string(REGEX REPLACE "//[^\n]*" "" plain "${plain}")
  # Preprocessor lines out, everything on one line.
  string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" plain "${plain}")
  string(REGEX REPLACE "[ \t\r\n]+" " " plain "${plain}")
  # Up to the ';' (not included: it would part the list).
  string(REGEX MATCHALL "K418_API [^;{}]+" decls "${plain}")
  set(result "")
  foreach(d IN LISTS decls)
    if(NOT d MATCHES "^K418_API (.*[ *])([A-Za-z_][A-Za-z0-9_]*) ?\\((.*)\\) ?$")
      message(FATAL_ERROR "${header}: cannot read the declaration '${d}'")
    endif()
    string(STRIP "${CMAKE_MATCH_1}" type)
    set(name "${CMAKE_MATCH_2}")
    string(STRIP "${CMAKE_MATCH_3}" params)
    string(REPLACE " *" "*" params "${params}")
    string(REPLACE "*" " *" params "${params}")
    string(REPLACE " ," "," params "${params}")
    if(params STREQUAL "")
      set(params "void")
    endif()
    list(APPEND result "${name}|${type}|${params}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# The entries of several headers.
function(_k418_read headers out)
  set(all "")
  foreach(h IN LISTS headers)
    k418_interface_functions("${h}" entries)
    list(APPEND all ${entries})
  endforeach()
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

# One parameter "const int32_t *positions" as its type and name.
function(_k418_param p type_out name_out)
  string(STRIP "${p}" p)
  if(NOT p MATCHES "^(.*[ *])([A-Za-z_][A-Za-z0-9_]*)$")
    message(FATAL_ERROR "cannot read the parameter '${p}'")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" t)
  set(${type_out} "${t}" PARENT_SCOPE)
  set(${name_out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
endfunction()

# The short name of a function: without its "K418".
function(_k418_short name out)
  string(REGEX REPLACE "^K418" "" s "${name}")
  set(${out} "${s}" PARENT_SCOPE)
endfunction()

# The stand-in's body of one function.
function(_k418_standin_function entry out)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 type)
  list(GET parts 2 params)
  set(args "")
  set(log "")
  set(fill "")
  set(names "")
  if(NOT params STREQUAL "void")
    string(REPLACE "," ";" plist "${params}")
    foreach(p IN LISTS plist)
      _k418_param("${p}" t n)
      list(APPEND names "${n}")
    endforeach()
    set(i 0)
    foreach(p IN LISTS plist)
      _k418_param("${p}" t n)
      math(EXPR next "${i} + 1")
      list(LENGTH names count)
      set(following "")
      if(next LESS count)
        list(GET names ${next} following)
      endif()
      if(NOT log STREQUAL "")
        string(APPEND log "    line += \", \";\n")
      endif()
      if(t STREQUAL "const char *")
        string(APPEND log "    line += Text(${n});\n")
      elseif(t MATCHES "^const (u?int(8|16|32)_t) \\*$" AND "count" IN_LIST names)
        string(APPEND log "    line += Values(${n}, count);\n")
      elseif(t MATCHES "\\*$")
        string(APPEND log "    line += ${n} != nullptr ? \"out\" : \"null\";\n")
        if(t STREQUAL "char *" AND following STREQUAL "size")
          # A text into the caller's memory, bounded by the size given.
          string(APPEND fill "    result = PutText(${n}, size);\n")
        elseif(t MATCHES "^[A-Z][A-Za-z]* \\*$" OR n STREQUAL "value")
          # A record (or a register's value): zero.
          string(APPEND fill "    if (${n} != nullptr)\n        std::memset(${n}, 0, sizeof *${n});\n")
        endif()
      elseif(t MATCHES "^u?int(8|16|32|64|ptr)_t$")
        string(APPEND log "    line += std::to_string(${n});\n")
      else()
        string(APPEND log "    line += \"?\";\n")
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
  endif()
  # Plain answers: a handle from Init, a buffer handle from InitBuffer, a
  # version number, and else zero (or the length of a text written).
  if(name STREQUAL "K418IFCInit")
    set(answer "1")
  elseif(name STREQUAL "K418InitBuffer")
    set(answer "0x1000")
  elseif(name STREQUAL "K418DLLVersion")
    set(answer "0x0100")
  else()
    set(answer "0")
  endif()
  set(body "extern \"C\" ${type} ${name}(${params})\n{\n")
  string(APPEND body "    std::string line = \"${name}(\";\n${log}    line += ')';\n")
  if(type STREQUAL "void")
    string(APPEND body "${fill}    Record(line + \" = -\");\n}\n")
  else()
    string(APPEND body "    ${type} result = ${answer};\n${fill}")
    string(APPEND body "    Record(line + \" = \" + std::to_string(result));\n    return result;\n}\n")
  endif()
  set(${out} "${body}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED MODE)
  _k418_read("${HEADERS}" entries)
  if(NOT entries)
    message(FATAL_ERROR "no functions in ${HEADERS}")
  endif()
  set(names "")
  foreach(e IN LISTS entries)
    string(REGEX REPLACE "\\|.*" "" n "${e}")
    list(APPEND names "${n}")
  endforeach()
  set(banner "Generated by cmake/K418Interface.cmake from the interface headers; do not edit.")

  if(MODE STREQUAL "names")
    list(JOIN names "\n" content)
    set(content "${content}\n")

  elseif(MODE STREQUAL "xmacro")
    set(content "/* ${banner} */\n")
    foreach(n IN LISTS names)
      string(APPEND content "K418_FUNCTION(${n})\n")
    endforeach()

  elseif(MODE STREQUAL "map")
    set(content "/* ${banner} */\n{\n  global:\n")
    foreach(n IN LISTS names)
      string(APPEND content "    ${n};\n")
    endforeach()
    string(APPEND content "  local: *;\n};\n")

  elseif(MODE STREQUAL "rename")
    set(content "/* ${banner} */\n#pragma once\n#define K418_API __attribute__((visibility(\"hidden\")))\n")
    string(APPEND content "#define k418sim ${PREFIX}sim\n")
    foreach(n IN LISTS names)
      _k418_short("${n}" s)
      string(APPEND content "#define ${n} ${PREFIX}${s}\n")
    endforeach()

  elseif(MODE STREQUAL "declare")
    set(content "/* ${banner} */\n#pragma once\n\n")
    foreach(h IN LISTS HEADERS)
      get_filename_component(base "${h}" NAME)
      string(APPEND content "#include \"${base}\"\n")
    endforeach()
    string(APPEND content "\n#ifdef __cplusplus\nextern \"C\" {\n#endif\n\n")
    foreach(e IN LISTS entries)
      string(REPLACE "|" ";" parts "${e}")
      list(GET parts 0 n)
      list(GET parts 1 t)
      list(GET parts 2 p)
      _k418_short("${n}" s)
      string(APPEND content "__attribute__((visibility(\"hidden\"))) ${t} ${PREFIX}${s}(${p});\n")
    endforeach()
    string(APPEND content "\n#ifdef __cplusplus\n}\n#endif\n")

  elseif(MODE STREQUAL "standin")
    set(content "// ${banner}
//
// A stand-in for the controller library: every function of the interface
// writes one line with its name, its arguments and its answer to the file
// that the environment variable K418STANDIN_LOG names (nothing without it)
// and answers plainly: a handle from K418IFCInit, short texts, zero records.
// It never writes more than the sizes its caller gives.
#include \"k418.h\"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {

void Record(const std::string &line)
{
    static std::mutex mutex;
    static std::FILE *const file = [] {
        const char *path = std::getenv(\"K418STANDIN_LOG\");
        return path != nullptr && *path != '\\0' ? std::fopen(path, \"a\") : nullptr;
    }();
    if (file == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(mutex);
    std::fputs(line.c_str(), file);
    std::fputc('\\n', file);
    std::fflush(file);
}

std::string Text(const char *text)
{
    if (text == nullptr)
        return \"null\";
    // At most 256 characters of the caller's text.
    return '\"' + std::string(text, strnlen(text, 256)) + '\"';
}

template <class T>
std::string Values(const T *values, int32_t count)
{
    if (values == nullptr)
        return \"null\";
    std::string s = \"[\";
    for (int32_t i = 0; i < count && i < 64; ++i) {
        if (i > 0)
            s += \", \";
        s += std::to_string(values[i]);
    }
    return s + ']';
}

// \"K418\" into at most size bytes, zero-terminated when room allows;
// answers the text's length.
int32_t PutText(char *text, int32_t size)
{
    static const char kText[] = \"K418\";
    if (text != nullptr && size > 0) {
        const auto n = static_cast<size_t>(size) < sizeof kText ? static_cast<size_t>(size) : sizeof kText;
        std::memcpy(text, kText, n);
    }
    return static_cast<int32_t>(sizeof kText - 1);
}

}  // namespace

")
    foreach(e IN LISTS entries)
      _k418_standin_function("${e}" body)
      string(APPEND content "${body}\n")
    endforeach()

  else()
    message(FATAL_ERROR "unknown MODE '${MODE}'")
  endif()

  # Written only when it changes, so that nothing is rebuilt for nothing.
  set(old "")
  if(EXISTS "${OUT}")
    file(READ "${OUT}" old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE "${OUT}" "${content}")
  endif()
endif()

# In a project: a build step that writes <out> in <mode> from <headers>
# (absolute paths) whenever one of them or this file changes.
#
#   k418_generate_from_interface(<mode> <out> HEADERS <h>... [PREFIX <p>])
set(K418_INTERFACE_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
function(k418_generate_from_interface mode out)
  cmake_parse_arguments(G "" "PREFIX" "HEADERS" ${ARGN})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DMODE=${mode} -DOUT=${out} "-DHEADERS=${G_HEADERS}" -DPREFIX=${G_PREFIX}
            -P ${K418_INTERFACE_SCRIPT}
    DEPENDS ${G_HEADERS} ${K418_INTERFACE_SCRIPT}
    COMMENT "Generating ${out} from the interface headers"
    VERBATIM)
endfunction()
