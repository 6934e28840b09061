// C++ names for the codes and registers of the controller interface.
#pragma once

#include "k418.h"

#include <cstdint>

namespace k418 {

constexpr int32_t NoValue = K418_NO_VALUE;
constexpr int AxisCount = 8;

enum InterfaceKind : int16_t {
    ifcISA = K418_IFC_ISA,
    ifcPCI = K418_IFC_PCI,
    ifcUSB = K418_IFC_USB,
    ifcTCPIP = K418_IFC_TCPIP,
    ifcCOM = K418_IFC_COM,
};

// Restart codes, named by what they do; the menu's captions show the
// number behind 0xFF00 in hex (Restart1 = 0xFF01, ..., Restart15 = 0xFF15).
namespace RestartCode {
constexpr int32_t ClearErrors = 0xFF01;
constexpr int32_t ClearErrorsAndReferences = 0xFF02;
constexpr int32_t EndAll = 0xFF03;
constexpr int32_t EndInterpolation = 0xFF05;
constexpr int32_t EndSpecialFunctions = 0xFF11;
constexpr int32_t SpindleOff = 0xFF12;
constexpr int32_t EndDwell = 0xFF13;
constexpr int32_t ForgetSpindle = 0xFF14;
constexpr int32_t Reset = 0xFF15;
constexpr int32_t PageClosed = EndAll;
// Every code the controller takes; any other is refused.
constexpr int32_t All[] = {ClearErrors, ClearErrorsAndReferences, EndAll, EndInterpolation, EndSpecialFunctions,
                           SpindleOff, EndDwell, ForgetSpindle, Reset};
}  // namespace RestartCode

// A result saying that the link to the controller (TCP/IP, COM) is gone:
// every later call fails the same way until Init connects anew.
constexpr bool LinkLost(int32_t result)
{
    return result == K418_ERR_TIMEOUT || result == K418_ERR_LINK;
}

// Per-axis register number.
constexpr uint16_t AxisRegister(int axis, int lowByte)
{
    return static_cast<uint16_t>(axis * 256 + lowByte);
}

// Status bits (the interface header's names).
namespace Status0 {
constexpr uint8_t LimitSwitch = K418_ST0_LIMIT_SWITCH;
constexpr uint8_t GeneralError = K418_ST0_GENERAL_ERROR;
constexpr uint8_t QueueFull = K418_ST0_QUEUE_FULL;
constexpr uint8_t FollowingError = K418_ST0_FOLLOWING_ERROR;
constexpr uint8_t BlocksPresent = K418_ST0_BLOCKS_PRESENT;
constexpr uint8_t FollowingErrorFatal = K418_ST0_FOLLOWING_FATAL;
constexpr uint8_t ErrorBits = K418_ST0_ERROR_BITS;
constexpr uint8_t StopBits = K418_ST0_STOP_BITS;
}  // namespace Status0
namespace Status1 {
constexpr uint8_t SpecialFunction = K418_ST1_SPECIAL_FUNCTION;
constexpr uint8_t Interpolation = K418_ST1_INTERPOLATION;
}  // namespace Status1

// The axis mode word of a jog, joystick, handwheel or asynchronous move:
// feed-mode item 0 ("in %") gives percent of MaxFeed, item 1 mm/min, and no
// item (any other index) the off word; the option boxes add their bits.
constexpr uint16_t AxisModeWord(int feedModeItem, bool limitErrorsOff, bool overrideOff)
{
    uint16_t word = feedModeItem == 0   ? K418_MODE_PERCENT
                    : feedModeItem == 1 ? K418_MODE_MM_MIN
                                        : K418_MODE_OFF;
    if (limitErrorsOff)
        word |= K418_MODE_LIMIT_ERRORS_OFF;
    if (overrideOff)
        word |= K418_MODE_OVERRIDE_OFF;
    return word;
}

}  // namespace k418
