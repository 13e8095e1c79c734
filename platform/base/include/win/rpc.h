#pragma once
// The RPC runtime's identifier service: new universally unique identifiers.

#include <win/types.h>

using UUID = GUID;
using RPC_STATUS = LONG;
#define RPC_S_OK 0
#define RPC_S_INVALID_ARG 87

// A new random (version 4) identifier; RPC_S_INVALID_ARG for a null pointer.
RPC_STATUS UuidCreate(UUID* uuid);
