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
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meridol/errors.h"

constexpr const char* HOST_SOCKET_NAME = "host.sock";
// Largest message either side accepts (a 64 KiB transfer and its fields).
constexpr uint32_t HOST_MAX_MESSAGE = 256 * 1024;
constexpr uint16_t HOST_MAX_FIELDS = 32;
// The host hands a driver a read or write in pieces of at most this many
// bytes: the largest power of two the entry points' 16-bit length holds, so
// that a driver whose own calls move a power of two no larger gets whole
// calls, and no piece ends in a partial call the caller did not ask for.
constexpr uint32_t HOST_TRANSFER_PIECE = 0x8000;
// The largest READ or WRITE of one request: as many whole pieces as a
// message holds beside its fields.
constexpr uint32_t HOST_MAX_TRANSFER =
    (HOST_MAX_MESSAGE - 4096) / HOST_TRANSFER_PIECE * HOST_TRANSFER_PIECE;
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

// Requests; the fields of each are in field:: below. Paths are canonical
// Meridol paths "X:\A\B".
enum HostOp : uint16_t {
  HOP_PING = 1,      // the host's pid and the mark programs of this boot carry
  HOP_SHUTDOWN = 2,  // ends the root's processes and the host
  HOP_WATCH = 3,     // a process of the root whose end the host watches
  HOP_FSCTL = 10,
  HOP_ATTACH = 11,
  HOP_QUERY = 12,
  HOP_DRIVEMAP = 13,
  HOP_FUSE = 14,  // the host serves the drive at the mount point
  HOP_OPEN = 20,
  HOP_READ = 21,
  HOP_WRITE = 22,
  HOP_SEEK = 23,
  HOP_CLOSE = 24,
  HOP_COMMIT = 25,
  HOP_NEWSIZE = 26,
  HOP_FILEINFO = 27,
  HOP_FILELOCKS = 28,
  HOP_FINDFIRST = 30,
  HOP_FINDNEXT = 31,
  HOP_FINDCLOSE = 32,
  HOP_MKDIR = 40,
  HOP_RMDIR = 41,
  HOP_DELETE = 42,
  HOP_MOVE = 43,
  HOP_PATHINFO = 44,
  HOP_FILEATTR = 45,
  HOP_CHDIR = 46,  // checks that the path is a directory of the drive
  HOP_FSINFO = 47,
};

// The kinds of field: a 16- or 32-bit word, bytes, a text (sent without
// NUL), and the control call's argument, a text or a file's id by its type.
enum class HostField : uint8_t { U16, U32, BYTES, TEXT, TEXT_OR_U32 };

// The places of each message's fields, by name: a request's in
// field::<message>, its reply's in field::<message>::reply. Both ends build
// and read them by these names, and HOST_SHAPES gives each place its kind.
namespace field {
namespace ping::reply {
enum : size_t { HOST_PID, BOOT_MARK, COUNT };  // BOOT_MARK: NAME=VALUE
}
namespace watch {
enum : size_t { PID, COUNT };
}
// PARM and DATA are sent with the room the driver may answer into; ARG is a
// text (a name or a path) or a file's id (FSCTL_ARG_FILEHANDLE).
namespace fsctl {
enum : size_t { ARG_TYPE, ARG, FUNC, PARM, PARM_ROOM, DATA, DATA_ROOM, COUNT };
}
namespace fsctl::reply {
enum : size_t { PARM, PARM_LEN, DATA, DATA_LEN, COUNT };
}
namespace attach {
enum : size_t { DEVICE, FS_NAME, FLAG, PARMS, COUNT };
}
namespace query {
enum : size_t { DEVICE, LEVEL, ROOM, COUNT };
}
namespace query::reply {
enum : size_t { ANSWER, NEEDED, COUNT };
}
namespace drivemap::reply {
enum : size_t { MAP, COUNT };
}
namespace fuse {
enum : size_t { DEVICE, MOUNT_POINT, COUNT };
}
namespace open {
enum : size_t { PATH, OPEN_MODE, OPEN_FLAG, ATTRIBUTE, COUNT };
}
namespace open::reply {
enum : size_t { FILE_ID, ACTION, SIZE, ATTRIBUTE, COUNT };
}
namespace read {
enum : size_t { FILE_ID, LEN, COUNT };
}
namespace read::reply {
enum : size_t { DATA, COUNT };
}
namespace write {
enum : size_t { FILE_ID, DATA, COUNT };
}
namespace write::reply {
enum : size_t { WRITTEN, COUNT };
}
// DISTANCE is a signed 32-bit word.
namespace seek {
enum : size_t { FILE_ID, DISTANCE, METHOD, COUNT };
}
namespace seek::reply {
enum : size_t { POSITION, COUNT };
}
// HOP_CLOSE and HOP_COMMIT.
namespace file {
enum : size_t { FILE_ID, COUNT };
}
namespace newsize {
enum : size_t { FILE_ID, SIZE, COUNT };
}
// BUF is sent as the setting's record or empty, with its room.
namespace fileinfo {
enum : size_t { FILE_ID, FLAG, LEVEL, BUF, BUF_LEN, COUNT };
}
// HOP_FILEINFO, HOP_PATHINFO and HOP_FSINFO.
namespace info::reply {
enum : size_t { BUF, COUNT };
}
// UNLOCK and LOCK: a range (FsLockRange) or empty.
namespace filelocks {
enum : size_t { FILE_ID, UNLOCK, LOCK, TIMEOUT, FLAGS, COUNT };
}
namespace findfirst {
enum : size_t { PATTERN, ATTRIBUTE, LEVEL, BUF_LEN, MATCH, COUNT };
}
namespace findfirst::reply {
enum : size_t { SEARCH_ID, MATCH, BUF, COUNT };
}
namespace findnext {
enum : size_t { SEARCH_ID, LEVEL, BUF_LEN, MATCH, COUNT };
}
namespace findnext::reply {
enum : size_t { MATCH, BUF, COUNT };
}
namespace findclose {
enum : size_t { SEARCH_ID, COUNT };
}
// HOP_MKDIR, HOP_RMDIR, HOP_DELETE and HOP_CHDIR.
namespace name_call {
enum : size_t { PATH, COUNT };
}
namespace move {
enum : size_t { SOURCE, TARGET, COUNT };
}
namespace pathinfo {
enum : size_t { PATH, FLAG, LEVEL, BUF, BUF_LEN, COUNT };
}
namespace fileattr {
enum : size_t { PATH, FLAG, ATTRIBUTE, COUNT };
}
namespace fileattr::reply {
enum : size_t { ATTRIBUTE, COUNT };
}
// DRIVE: 0 = A.
namespace fsinfo {
enum : size_t { DRIVE, FLAG, LEVEL, BUF, BUF_LEN, COUNT };
}
}  // namespace field

// The kinds of a message's fields, in order.
struct HostFields {
  uint8_t count = 0;
  HostField kind[8] = {};
  constexpr HostFields() = default;
  constexpr HostFields(std::initializer_list<HostField> kinds) {
    for (HostField k : kinds) kind[count++] = k;
  }
};
// What a request and its reply carry. A reply carries all its fields or
// none (a failure's reply may carry none).
struct HostShape {
  HostOp op;
  HostFields request, reply;
};

namespace host_shape_kinds {
// W a 16-bit word, D a 32-bit word, B bytes, T a text.
constexpr HostField W = HostField::U16, D = HostField::U32, B = HostField::BYTES,
                    T = HostField::TEXT;
inline constexpr HostShape HOST_SHAPES[] = {
    {HOP_PING, {}, {D, T}},
    {HOP_SHUTDOWN, {}, {}},
    {HOP_WATCH, {D}, {}},
    {HOP_FSCTL, {W, HostField::TEXT_OR_U32, W, B, W, B, W}, {B, W, B, W}},
    {HOP_ATTACH, {T, T, W, B}, {}},
    {HOP_QUERY, {T, W, D}, {B, D}},
    {HOP_DRIVEMAP, {}, {D}},
    {HOP_FUSE, {T, T}, {}},
    {HOP_OPEN, {T, D, W, W}, {D, W, D, W}},
    {HOP_READ, {D, D}, {B}},
    {HOP_WRITE, {D, B}, {D}},
    {HOP_SEEK, {D, D, W}, {D}},
    {HOP_CLOSE, {D}, {}},
    {HOP_COMMIT, {D}, {}},
    {HOP_NEWSIZE, {D, D}, {}},
    {HOP_FILEINFO, {D, W, W, B, W}, {B}},
    {HOP_FILELOCKS, {D, B, B, D, D}, {}},
    {HOP_FINDFIRST, {T, W, W, W, W}, {D, W, B}},
    {HOP_FINDNEXT, {D, W, W, W}, {W, B}},
    {HOP_FINDCLOSE, {D}, {}},
    {HOP_MKDIR, {T}, {}},
    {HOP_RMDIR, {T}, {}},
    {HOP_DELETE, {T}, {}},
    {HOP_MOVE, {T, T}, {}},
    {HOP_PATHINFO, {T, W, W, B, W}, {B}},
    {HOP_FILEATTR, {T, W, W}, {W}},
    {HOP_CHDIR, {T}, {}},
    {HOP_FSINFO, {W, W, W, B, W}, {B}},
};
}  // namespace host_shape_kinds
using host_shape_kinds::HOST_SHAPES;

// The place of a request code's shape in HOST_SHAPES, or the table's size
// for a code that is no request.
constexpr size_t host_shape_at(uint16_t op) {
  size_t i = 0;
  while (i < std::size(HOST_SHAPES) && HOST_SHAPES[i].op != op) ++i;
  return i;
}
// The shape of a request code, or null for a code that is no request.
inline const HostShape* host_shape(uint16_t op) {
  const size_t i = host_shape_at(op);
  return i < std::size(HOST_SHAPES) ? &HOST_SHAPES[i] : nullptr;
}

// Every name's count is its message's in the table.
namespace host_shape_check {
constexpr bool counts(HostOp op, size_t request, size_t reply) {
  const size_t i = host_shape_at(op);
  return i < std::size(HOST_SHAPES) && HOST_SHAPES[i].request.count == request &&
         HOST_SHAPES[i].reply.count == reply;
}
static_assert(counts(HOP_PING, 0, field::ping::reply::COUNT));
static_assert(counts(HOP_SHUTDOWN, 0, 0));
static_assert(counts(HOP_WATCH, field::watch::COUNT, 0));
static_assert(counts(HOP_FSCTL, field::fsctl::COUNT, field::fsctl::reply::COUNT));
static_assert(counts(HOP_ATTACH, field::attach::COUNT, 0));
static_assert(counts(HOP_QUERY, field::query::COUNT, field::query::reply::COUNT));
static_assert(counts(HOP_DRIVEMAP, 0, field::drivemap::reply::COUNT));
static_assert(counts(HOP_FUSE, field::fuse::COUNT, 0));
static_assert(counts(HOP_OPEN, field::open::COUNT, field::open::reply::COUNT));
static_assert(counts(HOP_READ, field::read::COUNT, field::read::reply::COUNT));
static_assert(counts(HOP_WRITE, field::write::COUNT, field::write::reply::COUNT));
static_assert(counts(HOP_SEEK, field::seek::COUNT, field::seek::reply::COUNT));
static_assert(counts(HOP_CLOSE, field::file::COUNT, 0) &&
              counts(HOP_COMMIT, field::file::COUNT, 0));
static_assert(counts(HOP_NEWSIZE, field::newsize::COUNT, 0));
static_assert(counts(HOP_FILEINFO, field::fileinfo::COUNT, field::info::reply::COUNT));
static_assert(counts(HOP_FILELOCKS, field::filelocks::COUNT, 0));
static_assert(counts(HOP_FINDFIRST, field::findfirst::COUNT, field::findfirst::reply::COUNT));
static_assert(counts(HOP_FINDNEXT, field::findnext::COUNT, field::findnext::reply::COUNT));
static_assert(counts(HOP_FINDCLOSE, field::findclose::COUNT, 0));
static_assert(counts(HOP_MKDIR, field::name_call::COUNT, 0) &&
              counts(HOP_RMDIR, field::name_call::COUNT, 0) &&
              counts(HOP_DELETE, field::name_call::COUNT, 0) &&
              counts(HOP_CHDIR, field::name_call::COUNT, 0));
static_assert(counts(HOP_MOVE, field::move::COUNT, 0));
static_assert(counts(HOP_PATHINFO, field::pathinfo::COUNT, field::info::reply::COUNT));
static_assert(counts(HOP_FILEATTR, field::fileattr::COUNT, field::fileattr::reply::COUNT));
static_assert(counts(HOP_FSINFO, field::fsinfo::COUNT, field::info::reply::COUNT));
static_assert(std::size(HOST_SHAPES) == 28, "a message without its names");
}  // namespace host_shape_check

// Builds one message, field by field at the places its shape names. A
// field of another kind or place than its shape's marks the message as
// astray: host_call refuses it before it is sent.
class HostMsg {
 public:
  // A request, checked against op's request shape.
  explicit HostMsg(HostOp op);
  // op's reply with the error number rc, checked against op's reply shape.
  HostMsg(HostOp op, APIRET rc);
  // A reply of no fields: a failure's, or one whose shape has none.
  static HostMsg bare(APIRET rc);
  // Any code and fields, checked against nothing (the framing's own tests,
  // a caller that means to break the conversation).
  static HostMsg unchecked(uint16_t code);

  HostMsg& u16(size_t at, uint16_t v);
  HostMsg& u32(size_t at, uint32_t v);
  HostMsg& bytes(size_t at, std::span<const uint8_t> b);
  HostMsg& bytes(size_t at, const void* p, size_t n);
  HostMsg& str(size_t at, std::string_view s);  // sent without NUL
  // Appends a bytes field of n bytes and answers where they lie, for the
  // caller to fill in place before it adds another field.
  uint8_t* bytes_room(size_t at, size_t n);
  // Cuts the last field, made by bytes_room, to its first n bytes.
  void cut_last(size_t n);
  // True when every field stands at its place with its kind and none is
  // missing (a reply may also have none).
  bool fits() const;
  uint16_t code() const;
  // Header and fields, ready to send.
  const std::vector<uint8_t>& wire();
  // The same, handed over without a copy; the message is empty after it.
  std::vector<uint8_t> take_wire() { return std::move(buf_); }

 private:
  HostMsg(uint16_t code, const HostFields* shape, bool reply);
  // Checks the next field's place and kind.
  void place(size_t at, HostField kind);
  // Adds fields to the header's count and sets its length.
  void counted(int fields);
  std::vector<uint8_t> buf_;
  size_t last_field_ = 0;  // where the data of the last bytes_room field starts
  const HostFields* shape_ = nullptr;
  bool checked_ = true;
  bool reply_ = false;
  bool astray_ = false;
  uint8_t fields_ = 0;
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

// True when a received request has the fields of its code's shape (a code
// that is no request has no shape and fits none but fieldless messages).
bool host_request_fits(const HostMsgReader& req);
// True when a reply to op carries its shape's fields, or none.
bool host_reply_fits(HostOp op, const HostMsgReader& reply);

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
// again on the next call). A request that does not fit its shape is
// refused before it is sent (ERROR_INVALID_PARAMETER), as is a reply that
// strays from its own (ERROR_INVALID_DATA).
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
