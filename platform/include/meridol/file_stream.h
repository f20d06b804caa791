// Buffered streams on Meridol paths, as a C runtime gives them. Text mode
// (the default, or "t") writes CR LF for each LF and reads CR LF as LF; a
// Ctrl-Z (0x1A) read in text mode ends the file, and a text stream opened for
// appending first drops one Ctrl-Z that ends the file, so the appended lines
// follow the text. Binary mode ("b") moves bytes unchanged.
//
// Modes: "r" existing file for reading, "w" created or cut for writing, "a"
// opened or created for writing at the end; "+" adds the other direction;
// then "t" or "b". Streams are not shared between threads.
#pragma once
#include <cstddef>
#include <cstdint>

#include "meridol/errors.h"
#include "meridol/file.h"
#include "meridol/handle.h"

struct Stream;

// Opens path; null on failure, with the system's error in *rc when given
// (87 for a bad mode). sharing is one of OMODE_DENY_* (deny none by default).
Stream* stream_open(const char* path, const char* mode, APIRET* rc = nullptr,
                    uint32_t sharing = OMODE_DENY_NONE);
// A stream on an open handle (the standard handles too); the stream owns the
// handle from then on (stream_close closes it, the standard ones excepted).
Stream* stream_from_handle(HFILE h, const char* mode);
// Flushes and closes; 0, or -1 when a write or the close failed.
int stream_close(Stream* s);

size_t stream_read(void* buf, size_t size, size_t count, Stream* s);
size_t stream_write(const void* buf, size_t size, size_t count, Stream* s);
// The next character (0..255), or -1 at the end or on an error.
int stream_getc(Stream* s);
// c, or -1 on an error.
int stream_putc(int c, Stream* s);
// Reads a line with its LF into buf (at most size - 1 characters and a NUL);
// null when nothing was read.
char* stream_gets(char* buf, int size, Stream* s);
// Writes text as it stands (no LF added); -1 on an error.
int stream_puts(const char* text, Stream* s);
// The count of characters formatted, or -1 on an error.
int stream_printf(Stream* s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
int stream_flush(Stream* s);
// whence 0 start, 1 current, 2 end; 0 or -1. Clears the end-of-file mark.
int stream_seek(Stream* s, int64_t offset, int whence);
// Position in the file's bytes (CR LF counts two), or -1.
int64_t stream_tell(Stream* s);
bool stream_eof(const Stream* s);
bool stream_error(const Stream* s);
// The system's error of the stream's last failure (0 when none).
APIRET stream_last_error(const Stream* s);
HFILE stream_handle(const Stream* s);
