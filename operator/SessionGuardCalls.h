// The system calls of the Windows session guards, as a table a test replaces with a recording
// double: keeping the system awake (the thread's execution state, which holds as long as the
// calling thread lives or calls again) and the reason a window gives for blocking the end of
// the session. Window handles are passed as numbers, so the table needs no system header.
#pragma once
#include <cstdint>

namespace lumbra {

// The execution-state flags the guards ask for (the values of ES_CONTINUOUS and
// ES_SYSTEM_REQUIRED).
constexpr uint32_t cKeepStateContinuous = 0x80000000u;
constexpr uint32_t cKeepSystemAwake = 0x00000001u;

struct SessionGuardCalls {
    // SetThreadExecutionState: the previous state, 0 when it failed.
    uint32_t (*setThreadExecutionState)(uint32_t flags);
    // ShutdownBlockReasonCreate and ShutdownBlockReasonDestroy: false when they failed (the
    // reason is in the thread's last error).
    bool (*blockReasonCreate)(std::uintptr_t window, const wchar_t* reason);
    bool (*blockReasonDestroy)(std::uintptr_t window);
};

// The table the guards call through (the system's calls unless a test replaced them).
SessionGuardCalls& sessionGuardCalls();

} // namespace lumbra
