/*
 * K418 controller library interface (libk418.so).
 *
 * This is the only header through which the program reaches the controller.
 * Every record is memory that the caller provides; the library never writes
 * more than the record's size or the size the caller passes.
 *
 * Handles: a connection handle is 0 or greater; -1 means "no connection"
 * (the simulated library treats it as the most recently opened connection
 * where one is open). Buffer handles (K418InitBuffer) may stand in place of
 * the connection handle in K418Read2, K418Write2, K418Write0 and
 * K418DoIPLLin, which then queue the operation.
 */
#ifndef K418_H
#define K418_H

#include <stdint.h>

/* A build may define K418_API beforehand (a private copy of an
 * implementation gives its functions hidden visibility). */
#ifndef K418_API
#if defined(__GNUC__)
#define K418_API __attribute__((visibility("default")))
#else
#define K418_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Records ---------------------------------------------------------- */

/* Status bits, byte 0 and byte 1 (bytes 2 and 3 are reserved). */
typedef struct ControllerStatus {
    uint8_t Byte[4];
} ControllerStatus;

/* Eight signed 32-bit values, entry i for axis i. */
typedef struct AxisArray {
    int32_t Axis[8];
} AxisArray;

/* Byte i holds the letter of axis i; no terminator. */
typedef struct AxisLabels {
    char Letter[8];
} AxisLabels;

/* Bit i set while a special function is active on axis i. */
typedef struct SpecialFunctionStatus {
    uint16_t Bits;
} SpecialFunctionStatus;

/* Bit i set when axis i is referenced. */
typedef struct ReferenceInfo {
    uint16_t ReferencedAxes;
} ReferenceInfo;

/* Filled by K418GetInfo. ControllerId ends at its first zero byte or after
 * all 16 characters. */
typedef struct ControllerInfo {
    uint8_t Reserved[16];
    char ControllerId[16];
} ControllerInfo;

/* ---- Constants --------------------------------------------------------- */

/* Marks an axis that takes no part in a move / a word that is absent. */
#define K418_NO_VALUE ((int32_t)(-2147483647 - 1))

/* InterfaceKind: first argument of K418IFCInit. */
#define K418_IFC_ISA 8
#define K418_IFC_PCI 12
#define K418_IFC_USB 13
#define K418_IFC_TCPIP 14
#define K418_IFC_COM 15

/* Axis-array selectors (low byte of the per-axis register read). */
#define K418_SEL_POSITION 0x81  /* set-point position, um */
#define K418_SEL_ACTUAL 0x85    /* actual position, um */
#define K418_SEL_FOLLOWING 0xA2 /* following error, um */
#define K418_SEL_AXIS_FEED 0x91 /* axis feed, mm/min */
#define K418_SEL_ANALOG 0x93    /* analogue value, upper 16 bits signed fraction of 32768 */

/* Per-axis register low bytes (register = axis * 256 + low byte). */
#define K418_AXREG_IPL_DISTANCE 0x00  /* 32-bit write: distance for command 0x8001 */
#define K418_AXREG_SF_FEED 0x11       /* 32-bit write: joystick / handwheel feed */
#define K418_AXREG_HR_MICRONS 0x12    /* 32-bit write: handwheel ratio, micrometre part */
#define K418_AXREG_HR_INCREMENTS 0x13 /* 32-bit write: handwheel ratio, increment part */
#define K418_AXREG_ASYNC_MODE 0x51    /* 16-bit write: 0xFFFF ends an asynchronous move */
#define K418_AXREG_HR_MODE 0x54       /* 16-bit write: handwheel mode word */
#define K418_AXREG_JS_MODE 0x56       /* 16-bit write: joystick mode word */
#define K418_AXREG_POSITION 0x81      /* 32-bit read: position, um */

/* Global registers. */
#define K418_REG_IPL_EXECUTE 0x8001    /* command: linear move from 0x9000 and the 0x00 registers */
#define K418_REG_SPINDLE_OUT 0x8410    /* 32-bit write: spindle outputs at next block start / end */
#define K418_REG_DWELL 0x8481          /* 32-bit read: dwell time, ms */
#define K418_REG_IPL_FEED 0x9000       /* 32-bit write: feed for command 0x8001 */
#define K418_REG_SPINDLE_SPEED 0x9010  /* 32-bit write: spindle speed, U/min */
#define K418_REG_OVERRIDE 0x9084       /* 32-bit read: override in upper 16 bits, 32768 = 100 % */
#define K418_REG_SPINDLE_ACTUAL 0x9091 /* 32-bit read: actual spindle speed, U/min */
#define K418_REG_HR_UPDOWN 0xD80E      /* 16-bit write: handwheel page up-down value */
#define K418_REG_TRACKBAR 0xD81E       /* 16-bit write: track bar value 0..1023 */
#define K418_REG_ENCODER_BASE 0xD880   /* 16-bit read: encoder count of input n (0..15) */
#define K418_REG_ANALOG_BASE 0xD890    /* 16-bit read: AD value of input n (0..15) */
/* This library's extension, not a register of the controller: the count of
 * interpolation blocks (K418DoIPLLin, K418DoIPLCW, K418DoIPLCCW and command
 * 0x8001) whose motion has ended since the connection was opened, read as a
 * 32-bit value with K418Read2 (word streams and buffers read it too). A
 * block counts once it has reached its end point, so a block cut short (by a
 * restart code, a stop at a limit switch or travel limit, a fault, a new
 * configuration) never counts, nor do the blocks dropped behind it; dwells
 * (K418DoDelay) are not counted. A block that moves nothing counts as it
 * starts. 0 after K418IFCInit opens the connection; no restart code resets it. */
#define K418_REG_BLOCKS_DONE 0x8482

/* Status bits of ControllerStatus byte 0 (K418GetStatus). */
#define K418_ST0_LIMIT_SWITCH 0x01      /* a limit switch was reached */
#define K418_ST0_GENERAL_ERROR 0x02     /* general error (latched) */
#define K418_ST0_QUEUE_FULL 0x04        /* interpolation queue full */
#define K418_ST0_FOLLOWING_ERROR 0x10   /* following error above FEMax */
#define K418_ST0_BLOCKS_PRESENT 0x20    /* blocks waiting or running */
#define K418_ST0_FOLLOWING_FATAL 0x40   /* following error above FEFatal: motion stopped */
/* The bits that the status column reports as an error. */
#define K418_ST0_ERROR_BITS (K418_ST0_LIMIT_SWITCH | K418_ST0_GENERAL_ERROR | K418_ST0_FOLLOWING_ERROR)
/* The bits after which the machine stands and blocks no longer run. */
#define K418_ST0_STOP_BITS (K418_ST0_LIMIT_SWITCH | K418_ST0_GENERAL_ERROR | K418_ST0_FOLLOWING_FATAL)

/* Status bits of ControllerStatus byte 1. */
#define K418_ST1_SPECIAL_FUNCTION 0x01 /* a special function is active */
#define K418_ST1_INTERPOLATION 0x10    /* "Start Interpolation": the cycle is on */

/* AxisModeWord bits (low byte). */
#define K418_MODE_PERCENT 0x0003
#define K418_MODE_MM_MIN 0x0001
#define K418_MODE_LIMIT_ERRORS_OFF 0x0010 /* "ES aus" */
#define K418_MODE_OVERRIDE_OFF 0x0020     /* "Poti aus" */
#define K418_MODE_OFF 0xFFFF

/* K418DoAxisAsync option bits (upper byte). */
#define K418_ASYNC_INPUT_SHIFT 8     /* bits 8-10: potentiometer input AND 7 */
#define K418_ASYNC_MODULO_SHIFT 11   /* bits 11-12: modulo option */
#define K418_ASYNC_INPUT_HIGH 0x2000 /* potentiometer input > 7 */
#define K418_ASYNC_ABSOLUTE 0x8000

/* Restart codes used by the program. */
#define K418_RESTART_PAGE 0xFF03

/* Result codes: 0 is success. Texts come from K418GetIFCErrString. */
#define K418_OK 0
#define K418_ERR_HANDLE (-1)       /* no such connection */
#define K418_ERR_TIMEOUT (-2)      /* interface did not answer */
#define K418_ERR_INTERFACE (-3)    /* unknown interface kind or parameter */
#define K418_ERR_ARGUMENT 1        /* argument out of range */
#define K418_ERR_QUEUE_FULL 2      /* interpolation queue full */
#define K418_ERR_RADIUS 3          /* arc start and end radius differ */
#define K418_ERR_PLANE 4           /* invalid arc plane */
#define K418_ERR_COUNT 5           /* axis count other than 8 */
#define K418_ERR_REGISTER 6        /* unknown register or wrong access width */
#define K418_ERR_BUFFER 7          /* unknown or freed buffer handle */
#define K418_ERR_BUFFER_FULL 8     /* buffer or word stream exceeds its capacity */
#define K418_ERR_CONFIG_FILE 9     /* configuration file missing */
#define K418_ERR_CONFIG_SYNTAX 10  /* configuration file malformed */
#define K418_ERR_FAULT 11          /* controller in fault state */
#define K418_ERR_AXIS 12           /* axis number out of range */
#define K418_ERR_NOT_REFERENCED 13 /* axis busy or not available for this function */
#define K418_ERR_NO_GUI 14         /* the library's dialogs need a running GUI application */
#define K418_ERR_BUFFER_SIZE (-4)  /* K418InitBuffer: capacity out of range (1..65536 words) */
#define K418_ERR_BUSY (-10)        /* TCP/IP, COM: the controller serves another program */
#define K418_ERR_LINK (-11)        /* TCP/IP, COM: the link to the controller is lost */
#define K418_ERR_OBSERVER (-12) /* TCP/IP, COM: connected as an observer only */

/* ---- Operations -------------------------------------------------------- */

K418_API uint32_t K418DLLVersion(void);

/* parameter: a number, or for K418_IFC_COM the address of a text "COMn". */
K418_API int32_t K418IFCInit(int16_t kind, intptr_t parameter);
K418_API void K418IFCDone(int32_t handle);

K418_API int32_t K418GetInfo(int32_t handle, ControllerInfo *info);
/* Writes at most size characters (including a terminating zero when it fits);
 * answers the length of the version text. */
K418_API int32_t K418GetVerStr(int32_t handle, char *text, int32_t size);
K418_API int32_t K418XmtCFG(int32_t handle, const char *path);

K418_API int32_t K418ExecCfgDlg(int32_t handle, char *path);
K418_API int32_t K418ExecTstDlg(int32_t handle, int32_t mode);

K418_API int32_t K418GetIFCErr(int32_t handle);
/* Answers the length of the code's text; fills at most size bytes of text
 * (zero-terminated when room allows) when text is not null. */
K418_API int32_t K418GetIFCErrString(int32_t code, char *text, int32_t size);

K418_API int32_t K418GetStatus(int32_t handle, ControllerStatus *status);
K418_API int32_t K418GetSFStatus(int32_t handle, SpecialFunctionStatus *status);
K418_API int32_t K418GetRefInfo(int32_t handle, ReferenceInfo *info);
K418_API int32_t K418GetAxLabels(int32_t handle, AxisLabels *labels);
K418_API int32_t K418GetAxArray(int32_t handle, uint16_t selector, AxisArray *values);
K418_API int32_t K418VIst(int32_t handle);

K418_API int32_t K418Read1(int32_t handle, uint16_t reg, uint16_t *value);
K418_API int32_t K418Read2(int32_t handle, uint16_t reg, int32_t *value);
K418_API int32_t K418Write0(int32_t handle, uint16_t reg);
K418_API int32_t K418Write1(int32_t handle, uint16_t reg, uint16_t value);
K418_API int32_t K418Write2(int32_t handle, uint16_t reg, int32_t value);
K418_API int32_t K418SetAchsReg(int32_t handle, uint16_t selector, uint8_t axis, int32_t value);

K418_API int32_t K418DoIPLLin(int32_t handle, int32_t count, const int32_t *positions, int32_t feed,
                              int32_t absolute);
K418_API int32_t K418DoIPLCW(int32_t handle, int32_t count, const int32_t *positions, int32_t feed,
                             int32_t absolute, uint8_t planeX, uint8_t planeY, int32_t centreX,
                             int32_t centreY);
K418_API int32_t K418DoIPLCCW(int32_t handle, int32_t count, const int32_t *positions, int32_t feed,
                              int32_t absolute, uint8_t planeX, uint8_t planeY, int32_t centreX,
                              int32_t centreY);

/* Special functions move one axis each, while the cycle runs.
 *
 * Feeds. A feed in percent (mode bits 0-1 = 3) is percent of the axis's
 * MaxFeed from the configuration, at most 100 %; one in mm/min (bits 0-1 =
 * 1) at most MaxFeed. A larger feed is limited: the axis runs at its
 * MaxFeed (in the direction the sign gives) and the call answers as it
 * would for a feed within the limit (K418_OK); no feed is refused for
 * being too large. The override potentiometer (0 to 199 %, register
 * K418_REG_OVERRIDE) and an asynchronous move's potentiometer input then
 * scale the limited feed, and what they give is again held to MaxFeed: at
 * 50 % a jog at 1000 % runs at half MaxFeed, at 199 % a jog at 100 % runs
 * at MaxFeed. Option 0x20 ("Poti aus") leaves the scaling out. Every axis
 * speeds up and slows down with at most its Accel, also when a feed, the
 * override or an input changes during the move; only the stops at a limit
 * switch, the reference switch, a fault or a lost interface and at a new
 * configuration are immediate.
 * - K418DoAxisRef: the axis's RefFeed, at most MaxFeed; no override.
 * - K418DoAxisHand (jog): feed signed, its sign the direction, in percent
 *   or mm/min after mode; 0, or mode K418_MODE_OFF, ends the jog.
 * - K418DoAxisAsync: feed above 0 (otherwise K418_ERR_ARGUMENT), in
 *   percent or mm/min after bits 0-1 of options.
 * - Joystick (register K418_AXREG_JS_MODE) and handwheel
 *   (K418_AXREG_HR_MODE): the feed of K418_AXREG_SF_FEED, in percent or
 *   mm/min after the mode word; the joystick scales it by its deflection;
 *   a handwheel feed of 0 stands for MaxFeed.
 * Interpolation (K418DoIPLLin, K418DoIPLCW, K418DoIPLCCW, command 0x8001)
 * takes its feed in mm/min (0: rapid, the fastest the axes allow, slowed
 * by an override below 100 %); the feed times the override is held so
 * that no moving axis passes its MaxFeed or Accel. */
K418_API int32_t K418DoAxisRef(int32_t handle, uint8_t axis);
K418_API int32_t K418DoAxisHand(int32_t handle, int32_t axis, int32_t feed, uint16_t mode);
K418_API int32_t K418DoAxisAsync(int32_t handle, uint8_t axis, int32_t position, int32_t feed,
                                 uint16_t options);
K418_API int32_t K418DoDelay(int32_t handle, int32_t milliseconds, int32_t reserved);

K418_API int32_t K418ZyklusStart(int32_t handle);
K418_API int32_t K418ZyklusStop(int32_t handle);
K418_API int32_t K418Restart(int32_t handle, int32_t code);

/* memory: application memory of at least `words` 16-bit words, or null for
 * library memory. Answers a buffer handle (>= 0x1000) or a negative code. */
K418_API int32_t K418InitBuffer(int32_t handle, uint16_t *memory, int32_t words, int32_t mode);
K418_API int32_t K418ClearBuffer(int32_t buffer);
K418_API int32_t K418FlushBuffer(int32_t buffer);
K418_API int32_t K418FreeBuffer(int32_t buffer);
/* Copies at most `words` 16-bit words of a library-memory buffer to target. */
K418_API int32_t K418GetBuffer(int32_t buffer, void *target, int32_t words, int32_t reserved);
K418_API int32_t K418XmtBuffer(int32_t handle, uint16_t *words, int32_t count);

#ifdef __cplusplus
}

static_assert(sizeof(ControllerStatus) == 4, "ControllerStatus is 4 bytes");
static_assert(sizeof(AxisArray) == 32, "AxisArray is 32 bytes");
static_assert(sizeof(AxisLabels) == 8, "AxisLabels is 8 bytes");
static_assert(sizeof(SpecialFunctionStatus) == 2, "SpecialFunctionStatus is 2 bytes");
static_assert(sizeof(ReferenceInfo) == 2, "ReferenceInfo is 2 bytes");
static_assert(sizeof(ControllerInfo) == 32, "ControllerInfo is 32 bytes");
static_assert(sizeof(intptr_t) == sizeof(void *), "IFC parameter is pointer-wide");
#else
_Static_assert(sizeof(ControllerStatus) == 4, "ControllerStatus is 4 bytes");
_Static_assert(sizeof(AxisArray) == 32, "AxisArray is 32 bytes");
_Static_assert(sizeof(AxisLabels) == 8, "AxisLabels is 8 bytes");
_Static_assert(sizeof(SpecialFunctionStatus) == 2, "SpecialFunctionStatus is 2 bytes");
_Static_assert(sizeof(ReferenceInfo) == 2, "ReferenceInfo is 2 bytes");
_Static_assert(sizeof(ControllerInfo) == 32, "ControllerInfo is 32 bytes");
#endif

#endif /* K418_H */
