// libmeridol's side of the host connection (private to libmeridol).
#pragma once
#include <cstdint>

#include "meridol/handle.h"
#include "meridol/hostcall.h"

// The host's id of an open file of a driver drive, 0 for any other handle.
uint32_t remote_file_id(HFILE h);
