# The sources of the simulated controller's engine (the class Machine), one
# file per concern, relative to the project's root. The library builds them,
# and the fuzz targets compile them in with their own instrumentation.
set(K418_SIM_ENGINE_SOURCES
    simulator/sim_machine.cpp
    simulator/sim_queue.cpp
    simulator/sim_planner.cpp
    simulator/sim_special.cpp
    simulator/sim_registers.cpp
    simulator/sim_spindle.cpp
    simulator/sim_inputs.cpp)
