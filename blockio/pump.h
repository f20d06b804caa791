// kvpump, the block-I/O daemon: one process per pipe, serving the READ and
// WRITE orders of kvmaster with an NFS client per announced mount.
#pragma once
#include <cstdint>
#include <cstdio>

#include "meridol/handle.h"

// Process-wide state of the pump.
extern char own_name[20];       // "NFS-Biod 1": prefix of the error lines
extern char machine_name[256];  // for the AUTH_UNIX credentials
extern FILE* trace_file;        // open with -d only
extern HFILE pipe_handle;

// The program: 0 when kvmaster closes the pipe between two orders, 1 when
// the pipe breaks or ends in the middle of one, 100 for the usage text.
int biod_main(int argc, char** argv);
void apply_nfs_priority();
// The server end of the pipe, connected; HFILE_NONE when it cannot be made.
HFILE open_biod_pipe(const char* name);

void biod_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void biod_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reads len bytes of the order in hand, whole: false when the pipe broke or
// ended first (the stream is then out of step and the pump must end).
bool read_field(void* buf, uint32_t len);
// Writes a reply whole; false when the pipe is gone.
bool write_reply(const void* buf, uint32_t len);

// The actions, after the action word: each reads the rest of its order and
// writes its reply, if it has one. false when the pipe is gone.
bool biod_mount();
bool biod_umount();
bool biod_read();
bool biod_write();
