// The conversation between a program (libmeridol) and the kernel host of its
// root, over the Unix stream socket "host.sock" of the root's run folder.
// One connection per process; the host takes the caller's process id from
// the socket's peer credentials and notices the process's end when the
// connection closes.
//
// Every message is a header and `count` fields; a field is a 32-bit length
// and that many bytes. Requests carry an operation in `code`, replies the
// system's error number. Integers are little-endian. A request is answered
// by exactly one reply before the next request is read.
#pragma once
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meridol/errors.h"

constexpr const char* HOST_SOCKET_NAME = "host.sock";
// Largest message either side accepts (a 64 KiB transfer and its fields).
constexpr uint32_t HOST_MAX_MESSAGE = 256 * 1024;
constexpr uint16_t HOST_MAX_FIELDS = 32;
// The largest transfer of one call a driver makes for a read or write
// (NFS version 2 moves at most 8192 bytes a call; smaller transfer sizes
// divide it).
constexpr uint32_t HOST_DRIVE_TRANSFER = 8192;
// The host hands a driver a read or write in pieces of at most this many
// bytes (the entry points' length is 16 bits): whole transfers, so that no
// piece ends in a partial call the caller did not ask for, and as many as
// four block-I/O daemons take at once.
constexpr uint32_t HOST_TRANSFER_PIECE = 4 * HOST_DRIVE_TRANSFER;
// The largest READ or WRITE of one request: as many whole pieces as a
// message holds beside its fields.
constexpr uint32_t HOST_MAX_TRANSFER = (HOST_MAX_MESSAGE - 4096) / HOST_TRANSFER_PIECE * HOST_TRANSFER_PIECE;
static_assert(HOST_TRANSFER_PIECE <= 0xFFFF && HOST_MAX_TRANSFER >= HOST_TRANSFER_PIECE);

// Cuts a transfer of len bytes into pieces of at most piece bytes and hands
// each to move(at, want, &got) in turn, until a piece fails or
// ended(got, want, done) says the transfer is over. A failure after some
// bytes moved is no failure: what moved counts. *done is what moved.
template <typename Move, typename Ended>
APIRET host_pieces(uint32_t len, uint32_t piece, uint32_t* done, Move move, Ended ended) {
  *done = 0;
  while (*done < len) {
    const uint32_t want = std::min(len - *done, piece);
    uint32_t got = 0;
    if (APIRET rc = move(*done, want, &got)) return *done ? APIRET(NO_ERROR) : rc;
    got = std::min(got, want);  // never more than the room it had
    *done += got;
    if (ended(got, want, *done)) break;
  }
  return NO_ERROR;
}

#pragma pack(push, 1)
struct HostMsgHeader {
  uint32_t length;  // bytes after the header
  uint16_t code;    // HostOp in a request, the error number in a reply
  uint16_t count;   // number of fields
};
#pragma pack(pop)
static_assert(sizeof(HostMsgHeader) == 8);

// Requests. The fields of each are listed as (name type); a reply lists its
// fields after "->". Paths are canonical Meridol paths "X:\A\B".
enum HostOp : uint16_t {
  HOP_PING = 1,         // -> (host pid u32)(boot mark str: NAME=VALUE programs of this boot carry)
  HOP_SHUTDOWN = 2,     // ends the root's processes and the host
  HOP_WATCH = 3,        // (pid u32): a process of the root whose end the host watches
  HOP_FSCTL = 10,       // (arg_type u16)(arg str|file id u32)(func u16)(parm bytes)(parm_buf_len u16)
                        // (data bytes)(data_buf_len u16) -> (parm bytes)(parm_len u16)(data bytes)(data_len u16)
  HOP_ATTACH = 11,      // (device str)(fs name str)(flag u16)(parms bytes)
  HOP_QUERY = 12,       // (device str)(level u16)(buf_len u32) -> (answer bytes)(needed u32)
  HOP_DRIVEMAP = 13,    // -> (map u32)
  HOP_FUSE = 14,        // (device str)(mount point str): the host serves the drive there
  HOP_OPEN = 20,        // (path)(open_mode u32)(open_flag u16)(attribute u16)
                        // -> (file id u32)(action u16)(size u32)(attribute u16)
  HOP_READ = 21,        // (file id u32)(len u32) -> (data bytes)
  HOP_WRITE = 22,       // (file id u32)(data bytes) -> (written u32)
  HOP_SEEK = 23,        // (file id u32)(distance i32)(method u16) -> (position u32)
  HOP_CLOSE = 24,       // (file id u32)
  HOP_COMMIT = 25,      // (file id u32)
  HOP_NEWSIZE = 26,     // (file id u32)(size u32)
  HOP_FILEINFO = 27,    // (file id u32)(flag u16)(level u16)(buf bytes)(buf_len u16) -> (buf bytes)
  HOP_FILELOCKS = 28,   // (file id u32)(unlock range: 0 or 8 bytes)(lock range: 0 or 8 bytes)
                        // (timeout u32)(flags u32)
  HOP_FINDFIRST = 30,   // (pattern path)(attribute u16)(level u16)(buf_len u16)(count u16)
                        // -> (search id u32)(count u16)(buf bytes)
  HOP_FINDNEXT = 31,    // (search id u32)(level u16)(buf_len u16)(count u16) -> (count u16)(buf bytes)
  HOP_FINDCLOSE = 32,   // (search id u32)
  HOP_MKDIR = 40,       // (path)
  HOP_RMDIR = 41,       // (path)
  HOP_DELETE = 42,      // (path)
  HOP_MOVE = 43,        // (source path)(target path)
  HOP_PATHINFO = 44,    // (path)(flag u16)(level u16)(buf bytes)(buf_len u16) -> (buf bytes)
  HOP_FILEATTR = 45,    // (path)(flag u16)(attribute u16) -> (attribute u16)
  HOP_CHDIR = 46,       // (path): checks that path is a directory of the drive
  HOP_FSINFO = 47,      // (drive u16, 0 = A)(flag u16)(level u16)(buf bytes)(buf_len u16) -> (buf bytes)
};

// Builds one message.
class HostMsg {
 public:
  explicit HostMsg(uint16_t code);
  HostMsg& u16(uint16_t v);
  HostMsg& u32(uint32_t v);
  HostMsg& bytes(std::span<const uint8_t> b);
  HostMsg& bytes(const void* p, size_t n);
  HostMsg& str(std::string_view s);  // sent without NUL
  // Appends a bytes field of n bytes and answers where they lie, for the
  // caller to fill in place before it adds another field.
  uint8_t* bytes_room(size_t n);
  // Cuts the last field, made by bytes_room, to its first n bytes.
  void cut_last(size_t n);
  // Header and fields, ready to send.
  const std::vector<uint8_t>& wire();
  // The same, handed over without a copy; the message is empty after it.
  std::vector<uint8_t> take_wire() { return std::move(buf_); }

 private:
  // Adds fields to the header's count and sets its length.
  void counted(int fields);
  std::vector<uint8_t> buf_;
  size_t last_field_ = 0;  // where the data of the last bytes_room field starts
};

// Reads the fields of a received message; every accessor is bounds-checked
// and answers a default (0, empty) for a missing or short field, so a
// malformed message can never read outside what was received.
class HostMsgReader {
 public:
  // Parses body (the bytes after the header); false when the fields do not
  // add up to the body or exceed HOST_MAX_FIELDS.
  bool parse(uint16_t code, uint16_t count, std::span<const uint8_t> body);
  uint16_t code() const { return code_; }
  size_t count() const { return fields_.size(); }
  bool has(size_t i, size_t len) const { return i < fields_.size() && fields_[i].size() == len; }
  uint16_t u16(size_t i) const;
  uint32_t u32(size_t i) const;
  std::span<const uint8_t> bytes(size_t i) const;
  std::string str(size_t i) const;

 private:
  uint16_t code_ = 0;
  std::vector<std::span<const uint8_t>> fields_;
};

// A received reply: its fields and the storage they point into. Not copied,
// since a copy's fields would still point into the first one's storage.
struct HostReply : HostMsgReader {
  HostReply() = default;
  HostReply(const HostReply&) = delete;
  HostReply& operator=(const HostReply&) = delete;
  std::vector<uint8_t> storage;
};

// Sends a whole message on fd (no SIGPIPE); false on any failure.
bool host_send(int fd, const std::vector<uint8_t>& wire);
// Receives one message into storage and parses it into out. false at end of
// stream, on a failure, or for a malformed or oversized message.
bool host_recv(int fd, std::vector<uint8_t>* storage, HostMsgReader* out);
inline bool host_recv(int fd, HostReply* out) { return host_recv(fd, &out->storage, out); }
// Receives one reply as host_recv does, except that a successful reply of
// one bytes field that fits into lands there, without a copy: *landed is
// then its length and out has no fields. Any other reply fills out as
// host_recv would, with *landed 0.
bool host_recv_into(int fd, std::span<uint8_t> into, size_t* landed, HostReply* out);

// Sends req on this process's connection to the host of its root (made on
// first use) and waits for the reply. Returns the reply's error number, or
// ERROR_NOT_SUPPORTED when no host answers (the connection is then made
// again on the next call).
APIRET host_call(HostMsg& req, HostReply* reply);
// The same, the reply received by host_recv_into.
APIRET host_call_into(HostMsg& req, std::span<uint8_t> into, size_t* landed, HostReply* reply);

// The host's socket path of the current root ("" without a root).
std::string host_socket_path();

// The level-1 answer of an attachment query (see meridol/fsctl.h): the
// header, then the driver's answer as it gave it (its first word is the
// attach data length), or an empty attach data part when there is none.
std::vector<uint8_t> attach_query_record(uint16_t type, std::string_view device,
                                         std::string_view fs_name,
                                         std::span<const uint8_t> driver_answer);

// The upper-case letter of a drive name "X:" (either case), or 0 when name
// is not exactly a letter and a colon.
char drive_letter_of(std::string_view name);
