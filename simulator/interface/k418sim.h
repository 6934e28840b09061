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
/* As K418SimAdvance, in microseconds: a replay of recorded calls sets the
 * clock to each call's recorded time. */
K418_API void K418SimAdvanceUs(uint32_t microseconds);
/* The library's clock, us: on the manual clock what K418SimAdvance and
 * K418SimAdvanceUs have added up, on the real clock that plus the time since
 * the clock was last switched. Machines count their time from this clock
 * (those of K418SimOpenMachine excepted), so a recorder that notes it before
 * each call lets a replay give every call the same machine time. */
K418_API int64_t K418SimClockUs(void);
/* The library's clock at which the calling thread's last call of the
 * interface read it (machine time is read inside the library's lock, in the
 * order the calls reach the machines), us; -1 when no call on this thread
 * read it since the last K418SimCallClockUs, which clears it. A recorder
 * asks it after each call, so that a replay gives every call exactly the
 * time it had. */
K418_API int64_t K418SimCallClockUs(void);
/* Simulated time of the machine of the handle, in ms since it was opened. */
K418_API int64_t K418SimTimeMs(int32_t handle);
/* Milliseconds of simulated time until the machine's next event (a block or
 * dwell ends, a ramp or a special function finishes); -1 when nothing moves.
 * Lets a caller on the manual clock jump straight to the next change. */
K418_API int64_t K418SimNextEventMs(int32_t handle);

/* Links: with 1 (the default) K418IFCInit of TCP/IP and COM connects to a
 * controller in another process (k418simd) as the section [Interface] of the
 * interface file names it; with 0 these kinds reach simulated machines inside
 * the process, as PCI, ISA and USB always do. Connections already open keep
 * their way. K418SimReset leaves this setting alone. */
K418_API void K418SimSetLinks(int32_t on);
/* The file whose [Interface] section K418IFCInit reads for TCP/IP and COM;
 * null or empty: the k418.ini beside the library, or when there is none, the
 * one in <library folder>/../share/k418/. K418SimReset leaves it. */
K418_API void K418SimSetInterfaceFile(const char *path);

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

/* Inputs (handle as for the library's operations). On a TCP/IP or COM
 * connection to a server these, the faults and K418SimSetIFCErr reach the
 * server's machine over the link (the other control functions answer
 * K418_ERR_HANDLE there). */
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

/* Machines of their own: a program check runs on one beside the program's
 * connection, in the same process and on any thread, without touching the
 * program's machine, its clock or its trace. */

/* Opens a connection to a fresh machine (default configuration, axes at 0,
 * cycle stopped) that no K418IFCInit reaches and handle -1 never means. Its
 * time is a manual clock of its own that only K418SimAdvanceMachine moves;
 * K418SimAdvance and K418SimSetManualClock leave it alone. traced 0 keeps the
 * calls with its handle out of the call trace (in memory and in the file),
 * 1 traces them like any other. K418IFCDone closes the connection and frees
 * the machine; K418SimReset does too. Answers the handle (>= 0). */
K418_API int32_t K418SimOpenMachine(int32_t traced);
/* Advances the clock of a machine opened by K418SimOpenMachine;
 * K418_ERR_HANDLE for any other handle. */
K418_API int32_t K418SimAdvanceMachine(int32_t handle, uint32_t milliseconds);

/* The travel limits of each axis from the machine's configuration (um); an
 * axis without limits (a modulo axis) answers K418_NO_VALUE in both. */
K418_API int32_t K418SimGetTravelLimits(int32_t handle, AxisArray *minimum, AxisArray *maximum);

/* What K418GetIFCErrString answers and fills for a code, without a trace
 * line: for a check that keeps out of the program's trace. */
K418_API int32_t K418SimErrorText(int32_t code, char *text, int32_t size);

/* One block that a machine's interpolation queue accepted. */
#define K418SIM_BLOCK_LINEAR 0
#define K418SIM_BLOCK_CW 1
#define K418SIM_BLOCK_CCW 2
#define K418SIM_BLOCK_DWELL 3
typedef struct {
    int32_t Kind;     /* K418SIM_BLOCK_... */
    int32_t Feed;     /* mm/min as given, 0 = rapid; a dwell's time in ms */
    int64_t Start[8]; /* absolute set-points where the block starts, um */
    int64_t End[8];   /* and where it ends (a dwell: both where it stands) */
    int32_t PlaneX;   /* arcs: the axes of the circle's plane */
    int32_t PlaneY;
    int64_t CentreX; /* arcs: the absolute centre, um */
    int64_t CentreY;
} K418SimBlock;
typedef void (*K418SimBlockObserver)(void *context, const K418SimBlock *block);
/* From now on observer(context, block) is called for every block that the
 * machine of the handle accepts (refused blocks are not seen), on the thread
 * whose call queued it and while the library is locked: the observer must
 * not call the library. Null removes the observer. */
K418_API int32_t K418SimSetBlockObserver(int32_t handle, K418SimBlockObserver observer, void *context);

#ifdef __cplusplus
}
#endif

#endif /* K418SIM_H */
