#pragma once
// Everything of the platform base, as <windows.h> gathers it on Windows.
#include <win/comm.h>
#include <win/hresult.h>
#include <win/kernel.h>
#include <win/profile.h>
#include <win/registry.h>
#include <win/shell.h>
#include <win/types.h>
