# The fuzz targets, shared by the libFuzzer build (fuzz/CMakeLists.txt) and
# the corpus replay tests (tests/fuzz/CMakeLists.txt).
#
#   K418_FUZZ_<name>_HARNESS  the target's own sources in fuzz/
#   K418_FUZZ_<name>_CODE     the project sources it exercises, compiled into
#                             the fuzzer with coverage and the sanitizers
#   K418_FUZZ_<name>_LIBS     what the replay links instead of the sources
#                             (empty: the replay compiles the sources too)
#   K418_FUZZ_<name>_QT       set for a target that needs Qt Core
#
# The corpus of target <name> is fuzz/corpus/<name>. No target needs Qt
# except numfmt, which needs Qt Core only; the controller library is the
# static, Qt-free simulated core. The link's sources need OpenSSL's libcrypto
# (the keys' HMAC), which fuzz/CMakeLists.txt links to every target.

set(K418_FUZZ_NAMES parse strconv numfmt inifile config wordstream library link_client link_server)

include(${CMAKE_CURRENT_LIST_DIR}/../simulator/engine/sources.cmake)
set(_k418_fuzz_sim simulator/interface/k418_api.cpp simulator/config/sim_config.cpp simulator/interface/sim_remote.cpp
    ${K418_SIM_ENGINE_SOURCES} simulator/dialogs/dialogs_stub.cpp simulator/link/protocol.cpp
    simulator/link/transport.cpp simulator/link/link.cpp simulator/link/keys.cpp simulator/link/wire_calls.cpp)
set(K418_FUZZ_INCLUDES cnc controller simulator/interface simulator/engine simulator/config simulator/link
    support fuzz)

set(K418_FUZZ_parse_HARNESS fuzz_cnc_parse.cpp)
set(K418_FUZZ_parse_CODE cnc/k418_cnc.cpp ${_k418_fuzz_sim})
set(K418_FUZZ_parse_LIBS k418cnc_obj k418core)

set(K418_FUZZ_strconv_HARNESS fuzz_strconv.cpp)
set(K418_FUZZ_strconv_CODE support/strconv.cpp)
set(K418_FUZZ_strconv_LIBS k418support_core)

set(K418_FUZZ_numfmt_HARNESS fuzz_numfmt.cpp)
set(K418_FUZZ_numfmt_CODE support/numfmt.cpp)
set(K418_FUZZ_numfmt_LIBS k418support)
set(K418_FUZZ_numfmt_QT ON)

set(K418_FUZZ_inifile_HARNESS fuzz_inifile.cpp)
set(K418_FUZZ_inifile_CODE support/inifile.cpp support/strconv.cpp)
set(K418_FUZZ_inifile_LIBS k418support_core)

set(K418_FUZZ_config_HARNESS fuzz_config.cpp)
set(K418_FUZZ_config_CODE simulator/config/sim_config.cpp)
set(K418_FUZZ_config_LIBS k418core)

set(K418_FUZZ_wordstream_HARNESS fuzz_wordstream.cpp)
set(K418_FUZZ_wordstream_CODE ${_k418_fuzz_sim})
set(K418_FUZZ_wordstream_LIBS k418core)

set(K418_FUZZ_library_HARNESS fuzz_library.cpp)
set(K418_FUZZ_library_CODE ${_k418_fuzz_sim})
set(K418_FUZZ_library_LIBS k418core)

# The link's frame reader and payload decoders, one target per reading side:
# link_client reads what the server sends (the library's side), link_server
# what the library sends (the server's side).
foreach(_side client server)
  set(K418_FUZZ_link_${_side}_HARNESS fuzz_link_${_side}.cpp link_reader_check.cpp)
  set(K418_FUZZ_link_${_side}_CODE simulator/link/protocol.cpp simulator/link/keys.cpp)
  set(K418_FUZZ_link_${_side}_LIBS k418link)
endforeach()
