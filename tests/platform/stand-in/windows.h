// A stand-in for the Windows system header: the names the project shares with it, defined
// the way the real header defines them (macros and a pointer handle).
#pragma once
#include <cstdint>

typedef void* HANDLE;
typedef intptr_t LONG_PTR;
typedef unsigned long DWORD;
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define WM_USER 0x0400
