// Names that the Windows system headers define: the invalid-handle mark, the first message
// number free for programs, and the device-change broadcast. On Windows they come from
// <windows.h> and <dbt.h>; elsewhere this header gives them with the same values, so that
// every header of the project compiles with or without the system's headers before it.
#pragma once
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
// windows.h must come first.
#include <dbt.h>

// An open serial port: the system's handle.
using PortHandle = HANDLE;

// A handle made from a small number, for test doubles that hand out handles of their own.
inline PortHandle handleFromNumber(uint32_t n) {
    return reinterpret_cast<PortHandle>(static_cast<uintptr_t>(n));
}
#else
// An open serial port: a file descriptor.
using PortHandle = uint32_t;
inline constexpr PortHandle INVALID_HANDLE_VALUE = 0xFFFFFFFFu;

// A handle made from a small number, for test doubles that hand out handles of their own.
constexpr PortHandle handleFromNumber(uint32_t n) {
    return n;
}

inline constexpr uint32_t WM_USER = 0x0400;

inline constexpr uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr uint32_t DBT_DEVTYP_VOLUME = 2;
inline constexpr uint32_t DBT_DEVTYP_PORT = 3;

struct DEV_BROADCAST_HDR {
    uint32_t dbch_size;
    uint32_t dbch_devicetype;
    uint32_t dbch_reserved;
};
#endif
