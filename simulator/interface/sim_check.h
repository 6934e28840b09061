/*
 * Shortcuts of a program check's wait on a machine opened by
 * K418SimOpenMachine. They are not part of the library's exported interface:
 * only the program's own model of the machine, which the check runs on, and
 * the tests of the simulated engine call them.
 */
#ifndef K418SIM_CHECK_H
#define K418SIM_CHECK_H

#include "k418sim.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One round of a program check's wait on a machine opened by
 * K418SimOpenMachine, in one call: advances its clock by what
 * K418SimNextEventMs answers (at least 1 ms), then fills status and special
 * (either may be null) with what K418GetStatus and K418GetSFStatus answer at
 * the new time, without a trace line. Answers the milliseconds advanced; -1,
 * with nothing advanced or filled, when nothing moves or the handle reaches no
 * such machine. */
K418_API int64_t K418SimAdvanceToNextEvent(int32_t handle, ControllerStatus *status,
                                           SpecialFunctionStatus *special);

/* The first round of such a wait in one call: fills status with what
 * K418GetStatus answers now; when its first byte has a bit of `busy` set and
 * none of `stop`, advances the clock as K418SimAdvanceToNextEvent does and
 * fills status with the answer at the new time. Without a trace line.
 * Answers 0 when it did not advance, the milliseconds advanced, or -1 when it
 * should have advanced but nothing moves (status holds the answer now); -1,
 * with nothing filled, when status is null or the handle reaches no such
 * machine. */
K418_API int64_t K418SimStatusOrAdvance(int32_t handle, uint8_t busy, uint8_t stop, ControllerStatus *status);

/* For a program check on a machine opened by K418SimOpenMachine: the
 * travel limits of its configuration no longer cut an interpolation block
 * short, so that every block runs to its programmed end and the machine goes
 * on as the program says (the check finds the moves beyond the limits itself
 * and tells where a real machine would stop). Everything else of the
 * configuration stays; a configuration loaded later brings its limits back.
 * Answers K418_OK, or K418_ERR_HANDLE for any other handle. */
K418_API int32_t K418SimLiftTravelLimits(int32_t handle);

/* The MaxFeed of each axis of such a machine's configuration, in mm/min
 * rounded down to a whole number (a feed F exceeds it when F is greater).
 * Answers K418_OK; K418_ERR_ARGUMENT for a null maxFeed, K418_ERR_HANDLE for
 * any other handle. */
K418_API int32_t K418SimGetMaxFeeds(int32_t handle, AxisArray *maxFeed);

#ifdef __cplusplus
}
#endif

#endif /* K418SIM_CHECK_H */
