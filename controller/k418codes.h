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

// Restart codes: 0xFF00 plus the number shown in the item's caption (hex).
namespace RestartCode {
constexpr int32_t Restart1 = 0xFF01;
constexpr int32_t Restart2 = 0xFF02;
constexpr int32_t Restart3 = 0xFF03;
constexpr int32_t Restart5 = 0xFF05;
constexpr int32_t Restart11 = 0xFF11;
constexpr int32_t Restart12 = 0xFF12;
constexpr int32_t Restart13 = 0xFF13;
constexpr int32_t Restart14 = 0xFF14;
constexpr int32_t Restart15 = 0xFF15;
constexpr int32_t PageClosed = Restart3;
}  // namespace RestartCode

// Per-axis register number.
constexpr uint16_t AxisRegister(int axis, int lowByte)
{
    return static_cast<uint16_t>(axis * 256 + lowByte);
}

// Status bits.
namespace Status0 {
constexpr uint8_t LimitSwitch = 0x01;
constexpr uint8_t GeneralError = 0x02;
constexpr uint8_t QueueFull = 0x04;
constexpr uint8_t FollowingError = 0x10;
constexpr uint8_t BlocksPresent = 0x20;
constexpr uint8_t FollowingErrorFatal = 0x40;
}  // namespace Status0
namespace Status1 {
constexpr uint8_t SpecialFunction = 0x01;
constexpr uint8_t Interpolation = 0x10;
}  // namespace Status1

}  // namespace k418
