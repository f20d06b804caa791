// Buffered text and binary streams over handles.
#include "meridol/file_stream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// At most one buffer holds data at a time: output calls run drop_reads before adding to wbuf, and
// raw_get flushes wbuf before it refills rbuf. Once set at the end of input, eof stops stream_getc
// until stream_seek clears it, while err lasts until the stream is closed.
struct Stream {
  HFILE h = HFILE_NONE;
  bool text = true;
  bool can_read = false;
  bool can_write = false;
  bool append = false;
  bool eof = false;
  bool err = false;
  APIRET last = NO_ERROR;
  std::vector<char> rbuf = std::vector<char>(4096);
  size_t rpos = 0, rlen = 0;  // unread raw bytes are rbuf[rpos, rlen)
  std::string wbuf;           // raw bytes not yet written
};

namespace {

constexpr int kCtrlZ = 0x1A;
constexpr size_t kFlushAt = 4096;

struct ModeBits {
  uint32_t open_flags = 0;
  uint32_t access = 0;
  bool text = true, can_read = false, can_write = false, append = false;
};

// The first letter picks the open flags; after it one '+' and one of 't' or 'b' may follow in
// either order, so "rb+" and "r+b" mean the same and "wtb" is refused. Text is the default. On
// false, *m may be partly filled.
bool parse_mode(const char* mode, ModeBits* m) {
  if (!mode) return false;
  switch (mode[0]) {
    case 'r':
      m->open_flags = OPENF_OPEN_EXISTING;
      m->can_read = true;
      break;
    case 'w':
      m->open_flags = OPENF_REPLACE_EXISTING | OPENF_CREATE_NEW;
      m->can_write = true;
      break;
    case 'a':
      m->open_flags = OPENF_OPEN_EXISTING | OPENF_CREATE_NEW;
      m->can_write = true;
      m->append = true;
      break;
    default: return false;
  }
  bool kind_seen = false, plus_seen = false;
  for (const char* p = mode + 1; *p; ++p) {
    if (*p == '+' && !plus_seen) {
      plus_seen = true;
      m->can_read = m->can_write = true;
    } else if ((*p == 't' || *p == 'b') && !kind_seen) {
      kind_seen = true;
      m->text = *p == 't';
    } else {
      return false;
    }
  }
  m->access = m->can_read && m->can_write ? OMODE_READWRITE
              : m->can_write              ? OMODE_WRITE
                                          : OMODE_READ;
  return true;
}

// The flag outlives later successes, so stream_close still reports a write that failed earlier.
void fail(Stream* s, APIRET rc) {
  s->err = true;
  s->last = rc;
}

bool flush_writes(Stream* s) {
  if (s->wbuf.empty()) return true;
  // The handle may have been moved by a seek or a read since the last flush, so the end is found
  // again before appended bytes go out.
  if (s->append) {
    int64_t pos = 0;
    sys_seek(s->h, 0, 2, &pos);
  }
  uint32_t done = 0;
  const APIRET rc = sys_write(s->h, s->wbuf.data(), static_cast<uint32_t>(s->wbuf.size()), &done);
  // A short write without an error code counts as failure and is recorded as ERROR_DISK_FULL.
  const bool ok = rc == NO_ERROR && done == s->wbuf.size();
  // Cleared on failure too, so the same bytes are not written again by the next flush or by
  // stream_close.
  s->wbuf.clear();
  if (!ok) fail(s, rc ? rc : APIRET{ERROR_DISK_FULL});
  return ok;
}

// Gives back unread bytes to the file, so that the handle's position is the
// stream's.
bool drop_reads(Stream* s) {
  // After a refill of 10 bytes of which 5 were taken, the handle stands at 10 and the stream at 5,
  // so the seek goes back by 5 from the current position.
  const size_t unread = s->rlen - s->rpos;
  s->rpos = s->rlen = 0;
  if (unread == 0) return true;
  int64_t pos = 0;
  const APIRET rc = sys_seek(s->h, -static_cast<int64_t>(unread), 1, &pos);
  if (rc) fail(s, rc);
  return rc == NO_ERROR;
}

// The next raw byte, or -1.
int raw_get(Stream* s) {
  if (s->rpos == s->rlen) {
    // Pending output must reach the file first, or the read would start at a position that does
    // not yet count it.
    if (!flush_writes(s)) return -1;
    uint32_t got = 0;
    const APIRET rc = sys_read(s->h, s->rbuf.data(), static_cast<uint32_t>(s->rbuf.size()), &got);
    s->rpos = 0;
    s->rlen = got;
    if (rc) {
      fail(s, rc);
      return -1;
    }
    if (got == 0) {
      s->eof = true;
      return -1;
    }
  }
  return static_cast<unsigned char>(s->rbuf[s->rpos++]);
}

// Stepping back works even when raw_get had to refill, since the byte returned is then at index 0
// of the new buffer. At the end of the file it sets eof, which stream_getc has to undo.
int raw_peek(Stream* s) {
  const int c = raw_get(s);
  if (c >= 0) --s->rpos;
  return c;
}

// A total of 4095 bytes stays in memory and 4096 is written at once; a failure may therefore
// concern bytes accepted by earlier calls.
bool put_raw(Stream* s, const char* p, size_t n) {
  s->wbuf.append(p, n);
  return s->wbuf.size() < kFlushAt || flush_writes(s);
}

Stream* make(HFILE h, const ModeBits& m) {
  auto* s = new Stream;
  s->h = h;
  s->text = m.text;
  s->can_read = m.can_read;
  s->can_write = m.can_write;
  s->append = m.append;
  return s;
}

// A text file to be appended to: one Ctrl-Z at its end goes.
void drop_final_ctrl_z(HFILE h) {
  // An empty file has no byte before its end, so the seek fails and nothing is cut. Otherwise end
  // is the offset of the last byte, which is also the size without it.
  int64_t end = 0;
  if (sys_seek(h, -1, 2, &end) != NO_ERROR) return;
  char c = 0;
  uint32_t got = 0;
  if (sys_read(h, &c, 1, &got) == NO_ERROR && got == 1 && c == kCtrlZ)
    sys_set_file_size(h, static_cast<uint32_t>(end));
}

}  // namespace

Stream* stream_open(const char* path, const char* mode, APIRET* rc, uint32_t sharing) {
  APIRET ignored = 0;
  if (!rc) rc = &ignored;
  ModeBits m;
  // Sharing bits outside the mask are refused because the value is later combined with the access
  // bits and could change them.
  if (!path || !parse_mode(mode, &m) || (sharing & ~OMODE_SHARE_MASK)) {
    *rc = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  HFILE h = HFILE_NONE;
  uint32_t action = 0;
  // Reading back what was appended needs read access on the handle.
  const uint32_t access = m.append && m.text ? OMODE_READWRITE : m.access;
  *rc = sys_open(path, &h, &action, 0, 0, m.open_flags, access | sharing);
  // A file that may be written but not read can still be appended to; the check for a final Ctrl-Z
  // then finds nothing to read and leaves the file alone.
  if (*rc == ERROR_ACCESS_DENIED && access != m.access)
    *rc = sys_open(path, &h, &action, 0, 0, m.open_flags, m.access | sharing);
  if (*rc == ERROR_OPEN_FAILED) *rc = ERROR_FILE_NOT_FOUND;  // "r" of a missing file
  if (*rc) return nullptr;
  if (m.append && m.text) drop_final_ctrl_z(h);
  return make(h, m);
}

// The mode sets only how the stream behaves: its open flags go unused, and no final Ctrl-Z is
// removed as stream_open does for text appends.
Stream* stream_from_handle(HFILE h, const char* mode) {
  ModeBits m;
  if (!parse_mode(mode, &m) || !handle_get(h)) return nullptr;
  return make(h, m);
}

int stream_close(Stream* s) {
  if (!s) return -1;
  // Frees the stream on each path out, including a failed flush or close.
  std::unique_ptr<Stream> owner(s);
  bool ok = flush_writes(s) && !s->err;
  // Handles 0 to 2 are left open for the rest of the process.
  if (s->h >= 3 && sys_close(s->h) != NO_ERROR) ok = false;
  return ok ? 0 : -1;
}

int stream_getc(Stream* s) {
  if (!s || !s->can_read || s->eof) return -1;
  int c = raw_get(s);
  if (!s->text || c < 0) return c;
  if (c == kCtrlZ) {
    --s->rpos;  // it stays the end, read after read
    s->eof = true;
    return -1;
  }
  // Only the pair CR LF becomes one newline; a CR before anything else is returned as it is, and
  // the peeked byte stays unread.
  if (c == '\r' && raw_peek(s) == '\n') {
    ++s->rpos;
    c = '\n';
  }
  s->eof = false;  // a peek that met the end does not end this character
  return c;
}

int stream_putc(int c, Stream* s) {
  if (!s || !s->can_write) return -1;
  // Read-ahead has to be given back before the byte is buffered, or it would land after data the
  // caller has not seen yet.
  if (!drop_reads(s)) return -1;
  const char ch = static_cast<char>(c);
  const bool ok = s->text && ch == '\n' ? put_raw(s, "\r\n", 2) : put_raw(s, &ch, 1);
  return ok ? static_cast<unsigned char>(ch) : -1;
}

// Counts whole elements: with size 4 and 10 characters left, the result is 2 although all 10 are
// stored and consumed. A product that overflows size_t gives 0.
size_t stream_read(void* buf, size_t size, size_t count, Stream* s) {
  if (!s || !buf || size == 0) return 0;
  char* out = static_cast<char*>(buf);
  const size_t total = size * count;
  if (count != 0 && total / count != size) return 0;
  size_t n = 0;
  while (n < total) {
    const int c = stream_getc(s);
    if (c < 0) break;
    out[n++] = static_cast<char>(c);
  }
  return n / size;
}

size_t stream_write(const void* buf, size_t size, size_t count, Stream* s) {
  if (!s || !buf || size == 0) return 0;
  const char* in = static_cast<const char*>(buf);
  const size_t total = size * count;
  if (count != 0 && total / count != size) return 0;
  if (!s->can_write || !drop_reads(s)) return 0;
  if (!s->text) return put_raw(s, in, total) ? count : 0;
  size_t done = 0;
  // Progress counts the caller's bytes, so "a\n" is 2 here although 3 raw bytes are buffered.
  while (done < total) {
    if (stream_putc(static_cast<unsigned char>(in[done]), s) < 0) break;
    ++done;
  }
  return done / size;
}

// Stores at most size - 1 characters and keeps the newline; a longer line continues in the next
// call. A null result means that nothing was stored.
char* stream_gets(char* buf, int size, Stream* s) {
  if (!s || !buf || size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    const int c = stream_getc(s);
    if (c < 0) break;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buf[n] = '\0';
  return n == 0 ? nullptr : buf;
}

int stream_puts(const char* text, Stream* s) {
  if (!text) return -1;
  const size_t len = std::strlen(text);
  return stream_write(text, 1, len, s) == len ? 0 : -1;
}

int stream_printf(Stream* s, const char* fmt, ...) {
  if (!s || !fmt) return -1;
  char small[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return -1;
  if (static_cast<size_t>(n) < sizeof small)
    return stream_write(small, 1, n, s) == static_cast<size_t>(n) ? n : -1;
  // Output of 512 characters or more did not fit, so it is formatted again with a fresh argument
  // list, the first one being used up.
  std::vector<char> big(static_cast<size_t>(n) + 1);
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  return stream_write(big.data(), 1, n, s) == static_cast<size_t>(n) ? n : -1;
}

int stream_flush(Stream* s) {
  if (!s) return -1;
  return flush_writes(s) ? 0 : -1;
}

int stream_seek(Stream* s, int64_t offset, int whence) {
  if (!s || whence < 0 || whence > 2) return -1;
  // Both buffers are emptied first, so that an offset relative to the current position counts from
  // where the stream is.
  if (!flush_writes(s) || !drop_reads(s)) return -1;
  int64_t pos = 0;
  const APIRET rc = sys_seek(s->h, offset, whence, &pos);
  if (rc) {
    // A refused seek is recorded but does not set err, so it does not make stream_close fail.
    s->last = rc;
    return -1;
  }
  s->eof = false;
  return 0;
}

// Counts raw bytes, so a CR LF read as one newline adds 2. With 34 bytes read ahead and 33 unread,
// the answer is 1.
int64_t stream_tell(Stream* s) {
  if (!s || !flush_writes(s)) return -1;
  int64_t pos = 0;
  if (sys_seek(s->h, 0, 1, &pos) != NO_ERROR) return -1;
  return pos - static_cast<int64_t>(s->rlen - s->rpos);
}

bool stream_eof(const Stream* s) { return s && s->eof; }
bool stream_error(const Stream* s) { return s && s->err; }
APIRET stream_last_error(const Stream* s) { return s ? s->last : ERROR_INVALID_HANDLE; }
HFILE stream_handle(const Stream* s) { return s ? s->h : HFILE_NONE; }
