# The sources of the simulated controller library, relative to the project's
# root: the one list that the library (simulator/CMakeLists.txt) and the fuzz
# targets (fuzz/targets.cmake, which compile them in with their own
# instrumentation) both build from.
#
#   K418_SIM_CORE_SOURCES  the library without the dialogs and without the
#                          link: the C interface, the configuration file,
#                          the reader of INI text it shares with the program's
#                          settings file, and the engine (engine/sources.cmake)
#   K418_SIM_LINK_SOURCES  the link to a controller in another process
#                          (target k418link)
#   K418_SIM_STUB_SOURCES  the dialogs' stub without a user interface
#   K418_SIM_INCLUDE_DIRS  the folders whose headers those sources include
include(${CMAKE_CURRENT_LIST_DIR}/engine/sources.cmake)

set(K418_SIM_CORE_SOURCES
    simulator/interface/k418_api.cpp
    simulator/interface/sim_remote.cpp
    simulator/config/sim_config.cpp
    support/initext.cpp
    ${K418_SIM_ENGINE_SOURCES})
set(K418_SIM_LINK_SOURCES
    simulator/link/protocol.cpp
    simulator/link/wire_calls.cpp
    simulator/link/transport.cpp
    simulator/link/link.cpp
    simulator/link/keys.cpp)
set(K418_SIM_STUB_SOURCES simulator/dialogs/dialogs_stub.cpp)
set(K418_SIM_INCLUDE_DIRS simulator/interface simulator/engine simulator/config simulator/link support)
