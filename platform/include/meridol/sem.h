// Semaphores. A RAM semaphore is a 32-bit word in memory that may be shared
// between processes (a segment with a selector or a named shared segment);
// a system semaphore "\SEM\..." is a named object that vanishes when the last
// process holding it ends, however it ends.
//
// Time-outs are in milliseconds: -1 waits for ever, 0 does not wait.
// An interrupted wait (a break signal) returns ERROR_INTERRUPT (95); a wait
// that runs out returns ERROR_SEM_TIMEOUT.
#pragma once
#include <cstdint>

#include "meridol/errors.h"

using RamSem = uint32_t;

APIRET ram_sem_set(volatile RamSem* sem);
// Clears the semaphore and releases every waiter, even one whose semaphore is
// set again before it has run.
APIRET ram_sem_clear(volatile RamSem* sem);
// Waits until the semaphore is cleared (returns at once when it is clear).
APIRET ram_sem_wait(volatile RamSem* sem, int32_t timeout_ms);
// Mutual exclusion: sets the semaphore when it is clear, else waits for it to
// clear and tries again. ram_sem_clear releases it.
APIRET ram_sem_request(volatile RamSem* sem, int32_t timeout_ms);

using HSYSSEM = uint32_t;

// Creates "\SEM\name"; ERROR_ALREADY_EXISTS when a live one exists. The new
// semaphore is clear.
APIRET sys_sem_create(const char* name, HSYSSEM* sem);
// Opens an existing live semaphore; ERROR_SEM_NOT_FOUND when there is none.
APIRET sys_sem_open(const char* name, HSYSSEM* sem);
APIRET sys_sem_close(HSYSSEM sem);
APIRET sys_sem_set(HSYSSEM sem);
APIRET sys_sem_clear(HSYSSEM sem);
APIRET sys_sem_wait(HSYSSEM sem, int32_t timeout_ms);
APIRET sys_sem_request(HSYSSEM sem, int32_t timeout_ms);
