// Framing of the host conversation: shared by libmeridol and the host.
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "meridol/handover.h"
#include "meridol/hostcall.h"
#include "meridol/root.h"

namespace {

// Field lengths and 32-bit fields are little-endian words.
void store32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  b.resize(b.size() + 4);
  store32(b.data() + b.size() - 4, v);
}

}  // namespace

HostMsg::HostMsg(uint16_t code, const HostFields* shape, bool reply)
    : shape_(shape), reply_(reply) {
  // Room for the header and the small fields of most messages at once.
  buf_.reserve(64);
  buf_.resize(sizeof(HostMsgHeader));
  HostMsgHeader h{0, code, 0};
  std::memcpy(buf_.data(), &h, sizeof h);
}

namespace {
const HostFields* request_shape(uint16_t op) {
  const HostShape* s = host_shape(op);
  return s ? &s->request : nullptr;
}
const HostFields* reply_shape(uint16_t op) {
  const HostShape* s = host_shape(op);
  return s ? &s->reply : nullptr;
}
}  // namespace

HostMsg::HostMsg(HostOp op) : HostMsg(op, request_shape(op), false) {}
HostMsg::HostMsg(HostOp op, APIRET rc) : HostMsg(rc, reply_shape(op), true) {}

HostMsg HostMsg::bare(APIRET rc) {
  static const HostFields none;
  return HostMsg(rc, &none, true);
}

HostMsg HostMsg::unchecked(uint16_t code) {
  HostMsg m(code, nullptr, false);
  m.checked_ = false;
  return m;
}

void HostMsg::place(size_t at, HostField kind) {
  const size_t next = fields_++;
  if (!checked_) return;
  if (!shape_ || at != next || next >= shape_->count) {
    astray_ = true;
    return;
  }
  const HostField want = shape_->kind[next];
  // A text is bytes too; the control call's argument is a text or an id.
  const bool fits =
      want == kind || (want == HostField::BYTES && kind == HostField::TEXT) ||
      (want == HostField::TEXT_OR_U32 && (kind == HostField::TEXT || kind == HostField::U32));
  if (!fits) astray_ = true;
}

bool HostMsg::fits() const {
  if (!checked_) return true;
  if (astray_) return false;
  const size_t want = shape_ ? shape_->count : 0;
  return fields_ == want || (reply_ && fields_ == 0);
}

void HostMsg::counted(int fields) {
  HostMsgHeader h;
  std::memcpy(&h, buf_.data(), sizeof h);
  h.count = uint16_t(h.count + fields);
  h.length = uint32_t(buf_.size() - sizeof h);
  std::memcpy(buf_.data(), &h, sizeof h);
}

namespace {
// Appends a field's length and answers where its data starts.
size_t open_field(std::vector<uint8_t>& b, size_t n) {
  put32(b, uint32_t(n));
  const size_t at = b.size();
  b.resize(at + n);
  return at;
}
}  // namespace

HostMsg& HostMsg::bytes(size_t at, const void* p, size_t n) {
  place(at, HostField::BYTES);
  const size_t data = open_field(buf_, n);
  if (n) std::memcpy(buf_.data() + data, p, n);
  counted(1);
  return *this;
}

uint8_t* HostMsg::bytes_room(size_t at, size_t n) {
  place(at, HostField::BYTES);
  last_field_ = open_field(buf_, n);
  counted(1);
  return buf_.data() + last_field_;
}

void HostMsg::cut_last(size_t n) {
  if (last_field_ < 4 || last_field_ + n > buf_.size()) return;
  buf_.resize(last_field_ + n);
  store32(buf_.data() + last_field_ - 4, uint32_t(n));
  counted(0);
}

HostMsg& HostMsg::bytes(size_t at, std::span<const uint8_t> b) {
  return bytes(at, b.data(), b.size());
}

HostMsg& HostMsg::str(size_t at, std::string_view s) {
  place(at, HostField::TEXT);
  const size_t data = open_field(buf_, s.size());
  if (!s.empty()) std::memcpy(buf_.data() + data, s.data(), s.size());
  counted(1);
  return *this;
}

HostMsg& HostMsg::u16(size_t at, uint16_t v) {
  place(at, HostField::U16);
  const size_t data = open_field(buf_, 2);
  buf_[data] = uint8_t(v);
  buf_[data + 1] = uint8_t(v >> 8);
  counted(1);
  return *this;
}

HostMsg& HostMsg::u32(size_t at, uint32_t v) {
  place(at, HostField::U32);
  const size_t data = open_field(buf_, 4);  // before data(): the field may move the buffer
  store32(buf_.data() + data, v);
  counted(1);
  return *this;
}

const std::vector<uint8_t>& HostMsg::wire() { return buf_; }

uint16_t HostMsg::code() const {
  HostMsgHeader h;
  std::memcpy(&h, buf_.data(), sizeof h);
  return h.code;
}

namespace {
bool fields_fit(const HostFields& shape, const HostMsgReader& m) {
  if (m.count() != shape.count) return false;
  for (size_t i = 0; i < shape.count; ++i) {
    const size_t len = m.bytes(i).size();
    const HostField k = shape.kind[i];
    if ((k == HostField::U16 && len != 2) || (k == HostField::U32 && len != 4)) return false;
  }
  return true;
}
}  // namespace

bool host_request_fits(const HostMsgReader& req) {
  const HostFields* shape = request_shape(req.code());
  return shape ? fields_fit(*shape, req) : req.count() == 0;
}

bool host_reply_fits(HostOp op, const HostMsgReader& reply) {
  const HostFields* shape = reply_shape(op);
  return reply.count() == 0 || (shape && fields_fit(*shape, reply));
}

bool HostMsgReader::parse(uint16_t code, uint16_t count, std::span<const uint8_t> body) {
  code_ = code;
  fields_.clear();
  if (count > HOST_MAX_FIELDS) return false;
  size_t at = 0;
  for (uint16_t i = 0; i < count; ++i) {
    if (body.size() - at < 4) return false;
    const uint32_t len = load32(body.data() + at);
    at += 4;
    if (len > body.size() - at) return false;
    fields_.push_back(body.subspan(at, len));
    at += len;
  }
  return at == body.size();
}

uint16_t HostMsgReader::u16(size_t i) const {
  if (i >= fields_.size() || fields_[i].size() < 2) return 0;
  return uint16_t(fields_[i][0] | fields_[i][1] << 8);
}

uint32_t HostMsgReader::u32(size_t i) const {
  if (i >= fields_.size() || fields_[i].size() < 4) return 0;
  return load32(fields_[i].data());
}

std::span<const uint8_t> HostMsgReader::bytes(size_t i) const {
  if (i >= fields_.size()) return {};
  return fields_[i];
}

std::string HostMsgReader::str(size_t i) const {
  auto b = bytes(i);
  std::string s(reinterpret_cast<const char*>(b.data()), b.size());
  // A name ends at its first NUL, whatever the sender put after it.
  if (auto z = s.find('\0'); z != std::string::npos) s.resize(z);
  return s;
}

bool host_send(int fd, const std::vector<uint8_t>& wire) {
  size_t done = 0;
  while (done < wire.size()) {
    ssize_t n = ::send(fd, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(n);
  }
  return true;
}

namespace {
// paced: the read starts a message, whose wait keeps the socket's pace.
bool read_full(int fd, void* p, size_t n, bool paced = false) {
  auto* b = static_cast<uint8_t*>(p);
  size_t done = 0;
  while (done < n) {
    ssize_t r = handover_recv(fd, b + done, n - done, 0, paced && done == 0);
    if (r == 0) return false;
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(r);
  }
  return true;
}

// Reads a header; false when its body would be larger than any message.
bool read_header(int fd, HostMsgHeader* h) {
  return read_full(fd, h, sizeof *h, true) && h->length <= HOST_MAX_MESSAGE;
}

// Reads the body into storage, its first bytes (front) already read, and
// parses it into out.
bool read_body(int fd, const HostMsgHeader& h, std::span<const uint8_t> front,
               std::vector<uint8_t>* storage, HostMsgReader* out) {
  const size_t have = front.size();
  storage->resize(h.length);
  if (have) std::memcpy(storage->data(), front.data(), have);
  if (h.length > have && !read_full(fd, storage->data() + have, h.length - have)) return false;
  return out->parse(h.code, h.count, *storage);
}
}  // namespace

bool host_recv_into(int fd, std::span<uint8_t> into, size_t* landed, HostReply* out) {
  *landed = 0;
  HostMsgHeader h;
  if (!read_header(fd, &h)) return false;
  uint8_t prefix[4];
  if (h.code != NO_ERROR || h.count != 1 || h.length < sizeof prefix)
    return read_body(fd, h, {}, &out->storage, out);
  if (!read_full(fd, prefix, sizeof prefix)) return false;
  const uint32_t len = load32(prefix);
  if (len != h.length - sizeof prefix || len > into.size())
    return read_body(fd, h, prefix, &out->storage, out);
  if (len && !read_full(fd, into.data(), len)) return false;
  *landed = len;
  return out->parse(h.code, 0, {});
}

bool host_recv(int fd, std::vector<uint8_t>* storage, HostMsgReader* out) {
  HostMsgHeader h;
  return read_header(fd, &h) && read_body(fd, h, {}, storage, out);
}

std::string host_socket_path() {
  const std::string& run = run_dir();
  if (run.empty()) return {};
  return run + "/" + HOST_SOCKET_NAME;
}
