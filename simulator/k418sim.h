/*
 * Control functions of the simulated K418 library (libk418.so).
 *
 * Tests and tools use these to drive the simulated machine: its clock, its
 * inputs, faults, and the call trace. The program itself never includes this
 * header. None of these calls appears in the call trace.
 */
#ifndef K418SIM_H
#define K418SIM_H

#include "k418.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Back to power-on: closes every connection, forgets every machine and
 * buffer, clears the trace and every override and failure set below,
 * switches tracing off and the manual clock off. */
K418_API void K418SimReset(void);

/* Clock: with 1, simulated time advances only through K418SimAdvance;
 * with 0 (the default) it follows the real clock. */
K418_API void K418SimSetManualClock(int32_t on);
K418_API void K418SimAdvance(uint32_t milliseconds);
/* Simulated time of the machine of the handle, in ms since it was opened. */
K418_API int64_t K418SimTimeMs(int32_t handle);
/* Milliseconds of simulated time until the machine's next event (a block or
 * dwell ends, a ramp or a special function finishes); -1 when nothing moves.
 * Lets a caller on the manual clock jump straight to the next change. */
K418_API int64_t K418SimNextEventMs(int32_t handle);

/* The next K418IFCInit of that kind answers result (negative); 0 clears. */
K418_API int32_t K418SimFailInit(int16_t kind, int32_t result);
/* What K418GetIFCErr answers from now on (0 clears). A negative code halts
 * every motion as the controller's watchdog would. */
K418_API int32_t K418SimSetIFCErr(int32_t handle, int32_t code);

/* Identification and version, for every later call. */
K418_API void K418SimSetDLLVersion(uint32_t version);
/* Exactly 16 bytes are copied into ControllerId (no terminator needed). */
K418_API void K418SimSetControllerId(const char *id16);
K418_API void K418SimSetVersionText(const char *text);
/* active 1: K418GetVerStr answers `length` (after filling what fits) instead
 * of the text's length; 0 restores normal answers. */
K418_API void K418SimSetVerStrAnswer(int32_t active, int32_t length);

/* Inputs (handle as for the library's operations). */
K418_API int32_t K418SimSetAnalogInput(int32_t handle, int32_t input,
                                       int32_t raw); /* 0..65535, 32768 centre */
K418_API int32_t K418SimSetEncoderInput(int32_t handle, int32_t input, int32_t count); /* 16-bit count */
K418_API int32_t K418SimSetOverride(int32_t handle, int32_t percent);                  /* 0..199 */
/* which: 0 minus limit switch, 1 plus limit switch, 2 reference switch. */
K418_API int32_t K418SimSetSwitch(int32_t handle, int32_t axis, int32_t which, int32_t on);

/* Faults. kind: 1 following-error fault (apFEMax), 2 fatal following error
 * (mpFEFatal), 3 general controller error. on 0 resets the fault. */
K418_API int32_t K418SimSetFault(int32_t handle, int32_t kind, int32_t on);

/* Overrides of what reads answer, for display tests. active 0 removes. */
K418_API int32_t K418SimSetStatusOverride(int32_t handle, int32_t active, const ControllerStatus *status);
K418_API int32_t K418SimSetSFStatusOverride(int32_t handle, int32_t active, uint16_t bits);
K418_API int32_t K418SimSetRefInfoOverride(int32_t handle, int32_t active, uint16_t mask);
/* Affects K418Read1, K418Read2 and K418GetAxArray (entry i of selector s is
 * register i*256+s). */
K418_API int32_t K418SimSetReadOverride(int32_t handle, uint16_t reg, int32_t active, int32_t value);

/* Replaces the text K418GetIFCErrString gives for a code (an empty text
 * allowed); null restores the library's own text. */
K418_API void K418SimSetErrorText(int32_t code, const char *text);

/* Call trace: one line per call of the controller interface, in call order,
 * e.g.  K418IFCInit(15, "COM0") = 3  or  K418IFCDone(-1) = -
 * Output pointers appear as out (or null), input arrays in brackets. */
K418_API void K418SimTraceEnable(int32_t on);
/* 1 while the in-memory trace is switched on, else 0. */
K418_API int32_t K418SimTraceIsOn(void);
K418_API void K418SimTraceClear(void);
/* Answers the length needed (without terminator) for every line since the
 * last clear, each ended by '\n'; fills at most size bytes of text
 * (zero-terminated when room allows) when text is not null. */
K418_API int32_t K418SimTraceRead(char *text, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* K418SIM_H */
