# The sources of the simulated controller's engine (the class Machine and its
# path planner), one file per concern, relative to the project's root. The
# library builds them, and the fuzz targets compile them in with their own
# instrumentation.
set(K418_SIM_ENGINE_SOURCES
    simulator/engine/sim_machine.cpp
    simulator/engine/sim_queue.cpp
    simulator/engine/path_planner.cpp
    simulator/engine/blend_math.cpp
    simulator/engine/sim_axis_functions.cpp
    simulator/engine/sim_registers.cpp
    simulator/engine/sim_spindle.cpp
    simulator/engine/sim_inputs.cpp)
