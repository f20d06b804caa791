// The control daemon kvmaster: start-up and registration with the NFS
// driver, the request loop over the dispatch table, the request statistics,
// and the two ways out (break and exit list).
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "meridol/errors.h"
#include "meridol/segment.h"
#include "meridol/sem.h"
#include "fsrequest/fsctrl.h"

// ---- start-up and exit ----------------------------------------------------

// The program entry: registers, configures, serves. Never returns.
[[noreturn]] void daemon_main(int argc, char** argv);

// The three areas the driver handed over at registration, kept for the life
// of the process (each selector:0; 0 before registration).
extern FarPtr FSCtrlPtr;
extern FarPtr DataBufferPtr;
extern FarPtr AuxBufferPtr;

// Drives attached through this daemon (kept by the attach handlers).
extern uint16_t AttachedDriveCount;

// The areas as mapped at registration; an invalid view and empty spans
// before.
FsCtrl fsctrl_area();
std::span<uint8_t> data_buffer();
std::span<uint8_t> aux_buffer();

// Registration with the driver: 0, or the control call's code.
// data is the 8-byte registration data area, word 0 holding the own id.
APIRET register_with_driver(std::span<uint8_t, REGISTER_DATA_SIZE> data);
// Keeps the three pointers from a successful registration's data area and
// maps the areas; false when one cannot be mapped.
bool keep_shared_areas(std::span<const uint8_t, REGISTER_DATA_SIZE> data);
// kind 1: the registration failed (messages, returns 10); kind 2: the detach
// failed (nothing, returns 0).
int report_register_error(int kind, APIRET rc, std::span<const uint8_t> data);
int report_terminating();
// The exit-list routine: the driver is told the daemon is gone, a waiting
// requester gets 95, and the daemon detaches.
void on_exit_disconnect(uint32_t how);
// Ctrl-C and Ctrl-Break: ">>>Break request", block-I/O daemons killed, exit 0.
void on_break_signal(uint16_t sig_arg, uint16_t sig_num);

// ---- the request loop -------------------------------------------------------

// A request handler reads its arguments from the shared areas through the
// kept pointers and returns the request's status.
using RequestHandler = APIRET (*)();
extern const std::array<RequestHandler, REQUEST_CODE_COUNT> RequestDispatchTable;

[[noreturn]] void serve_requests();
// One turn of the loop: waits for the hand-over, dispatches, hands the area
// back. The wait's code when it failed (95: a break handler ran).
APIRET serve_one_request(FsCtrl ctrl);
// One request of the area: the handler's status, or 50 for a code with no
// handler; the statistics around a dispatched request.
void dispatch_request(FsCtrl ctrl);

// ---- request statistics -------------------------------------------------------

constexpr const char* STATS_SEGMENT_NAME = "\\SHAREMEM\\nfs\\00000000";
constexpr const char* STATS_BEFORE_SEM = "\\SEM\\nfs\\00000000";
constexpr const char* STATS_AFTER_SEM = "\\SEM\\nfs\\00000001";
constexpr uint32_t STATS_SEGMENT_SIZE = 600;

// A named system semaphore, created or, when another program still holds
// one of that name, opened; 0 (after "Semaphore allocation service error.")
// when neither works.
HSYSSEM make_shared_sem(const char* name);

// Around each dispatched request: the code published in the statistics
// segment (made on the first call) with a pulse of the before semaphore,
// then cleared with a pulse of the after one.
void allocshr(uint16_t code);
void stats_request_done();

// ---- block-I/O daemons ---------------------------------------------------------

void BiodStart();
void kill_biods();
