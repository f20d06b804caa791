// kvpump's four actions: MOUNT makes an NFS client for a mount id, UNMOUNT
// destroys it, READ and WRITE carry one chunk between the server and
// DataBuffer through the far pointer of the order.
//
// Every READ and WRITE order is answered, with the error form when it cannot
// be served: kvmaster waits for one reply per order.
#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "meridol/netsock.h"
#include "meridol/segment.h"
#include "nfsproto/pump_orders.h"
#include "nfsproto/far_heap.h"
#include "nfsproto/nfscall.h"
#include "nfsproto/xdr_nfs.h"
#include "pump.h"

namespace {

using nfsproto::FarPtr;

// Carries out the orders that the main loop dispatches, keeping one RPC client per mount id in
// ClientSlots. A MOUNT must fill a slot before READ or WRITE can use it, and the client stays
// until an UNMOUNT or the next MOUNT of that id. READ and WRITE check the order's far pointer,
// install the same check as the resolver for the NFS call, and then transfer. An action returns
// false only when the pipe fails; a refused order returns true so that the loop goes on.
constexpr uint16_t kSelHeapBit = 0x8000;  // the pump's own far heap

RpcClient ClientSlots[BIOD_MOUNT_SLOTS];

// DataBuffer is the only place a chunk may go to or come from: a segment of
// exactly its size, never the pump's own far heap.
void* data_buffer_addr(FarPtr p, uint32_t len) {
  const SEL sel = far_sel(p);
  if ((sel & kSelHeapBit) != 0 || seg_size(sel) != BIOD_DATA_BUFFER_SIZE) return nullptr;
  // Widening the offset keeps the sum from wrapping at 16 bits: 0xFF00 plus 0x200 is 0x10100, not
  // 0x100. Callers cap len at NFS2_MAXDATA first, so the 32-bit sum cannot wrap either.
  if (uint32_t(far_off(p)) + len > BIOD_DATA_BUFFER_SIZE) return nullptr;
  return far_to_ptr(p, len);
}

// Asks for zero bytes just to validate the address, then reports the room left up to the end of
// the segment. On null, avail is not written.
void* resolve_data_buffer(FarPtr p, uint32_t* avail) {
  void* a = data_buffer_addr(p, 0);
  if (a != nullptr) *avail = BIOD_DATA_BUFFER_SIZE - far_off(p);
  return a;
}

void use_data_buffer_resolver() {
  static bool installed = false;
  if (!installed) nfsproto::far_set_resolver(resolve_data_buffer);
  installed = true;
}

// The last MOUNT's wait and retries serve every client; the call layer caps
// the doubled wait.
void keep_rpc_settings(uint16_t wait, uint16_t retries) {
  // The settings are signed 16-bit, so 40000 is clamped to 32767 instead of turning negative. A
  // wait of 0 becomes 1, while 0 retries stays 0.
  CallSettings.rpc_wait = int16_t(wait == 0 ? 1 : (wait > 0x7FFF ? 0x7FFF : wait));
  CallSettings.rpc_retries = int16_t(retries > 0x7FFF ? 0x7FFF : retries);
}

bool lookup_host(const char* host, in_addr* addr) {
  for (int tries = 0; tries < 2; ++tries) {
    hostent* h = netsock::gethostbyname(host);
    // Only an IPv4 answer is accepted, because exactly sizeof *addr bytes are copied from it.
    if (h != nullptr && h->h_addrtype == AF_INET && h->h_addr_list[0] != nullptr) {
      memcpy(addr, h->h_addr_list[0], sizeof *addr);
      return true;
    }
  }
  return false;
}

// Drops n bytes of the order in hand (a host name too long to keep).
bool skip_field(uint32_t n) {
  char sink[256];
  while (n > 0) {
    // A long field is drained in pieces: 300 bytes go as 256 and then 44.
    const uint32_t part = n < sizeof sink ? n : uint32_t(sizeof sink);
    if (!read_field(sink, part)) return false;
    n -= part;
  }
  return true;
}

// The marker stands where a good reply has its byte count, so the first four bytes tell the reader
// whether a two-byte code follows: ffffffff 3200 is error 50.
bool read_failed(uint16_t code) {
  const BiodReadFailure reply{BIOD_READ_FAILED, code};
  return write_reply(&reply, sizeof reply);
}

// The range test guards the index. A bad id and an empty slot both give null, so callers treat
// them alike.
CLIENT* client_of(uint16_t id) { return id < BIOD_MOUNT_SLOTS ? ClientSlots[id].get() : nullptr; }

}  // namespace

bool biod_mount() {
  biod_trace("biod_mount(): entered");
  uint16_t n = 0;
  char host[BIOD_HOST_MAX];
  BiodMountTail tail{};
  bool whole = read_field(&n, sizeof n);
  const bool fits = n >= 1 && n <= sizeof host;
  // Kept or skipped, the n bytes are consumed, so the tail is read from its right place.
  if (whole) whole = fits ? read_field(host, n) : skip_field(n);
  if (whole) whole = read_field(&tail, sizeof tail);
  if (!whole) {
    biod_error("biod_mount(): failed to read args from kvmaster...");
    return false;
  }
  keep_rpc_settings(tail.rpc_wait, tail.rpc_retries);
  // The old client goes before the new host is checked. A MOUNT that fails below therefore leaves
  // the slot empty, and later orders for this id get an error instead of reaching the previous
  // server.
  if (tail.mount_id < BIOD_MOUNT_SLOTS) ClientSlots[tail.mount_id].reset();
  // The name must bring its own final zero, since it is used as a C string below. Testing fits
  // first keeps host[n - 1] inside the bytes that were read.
  if (!fits || host[n - 1] != '\0') {
    biod_error("biod_mount(): host name of %u bytes refused", unsigned(n));
    return true;
  }
  biod_trace("biod_mount(): size (%d), host (%s), client (%d)", int(n), host, int(tail.mount_id));
  biod_trace("biod_mount(): uid (%ld), gid (%ld)", long(tail.uid), long(tail.gid));
  if (tail.mount_id >= BIOD_MOUNT_SLOTS) {
    biod_error("biod_mount(): Illegal client number (%d) from KVMASTER.", int(tail.mount_id));
    return true;
  }
  sockaddr_in server{};
  server.sin_family = AF_INET;
  if (!lookup_host(host, &server.sin_addr)) {
    biod_error("biod_mount(): %s not in hosts database\n", host);
    return true;
  }
  RpcClient client;
  int bind_error = 0;
  switch (rpc_client_create(server, nfsproto::NFS2_PROGRAM, nfsproto::NFS2_VERSION,
                            CallSettings.rpc_wait, machine_name, tail.uid, tail.gid, &client,
                            &bind_error)) {
    case RPC_CLIENT_MADE: break;
    case RPC_CLIENT_NOT_BOUND:
      biod_trace("biod_mount(): unable to bind client to reserved port");
      biod_error("Unable to create NFS client.");
      return true;
    case RPC_CLIENT_NO_AUTH: biod_error("Unable to create Unix authentication."); return true;
    default:
      biod_error("Unable to create NFS client.");
      clnt_pcreateerror("");
      return true;
  }
  // Ownership moves into the slot only once the client is fully made; the id was range-checked
  // above.
  ClientSlots[tail.mount_id] = std::move(client);
  biod_trace("biod_mount(): successful, returning to main()");
  return true;
}

bool biod_umount() {
  biod_trace("biod_umount(): entered");
  uint16_t id = 0;
  if (!read_field(&id, sizeof id)) {
    biod_error("biod_umount(): Unable to read args from KVMASTER");
    return false;
  }
  if (client_of(id) != nullptr) {
    biod_trace("biod_umount(): freeing the RPC resources");
    ClientSlots[id].reset();
  } else {
    biod_trace("biod_umount(): Illegal client number (%d)", int(id));
  }
  biod_trace("biod_umount(): returning");
  return true;
}

bool biod_read() {
  uint16_t rc = ERROR_NOT_SUPPORTED;
  biod_trace("biod_read(): entered");
  nfsproto::readargs args{};
  nfsproto::readres res{};
  uint16_t id = 0;
  // The whole order is read before anything is judged, so a refusal leaves the pipe at the next
  // action word.
  if (!read_field(&args, sizeof args) || !read_field(&res, sizeof res) ||
      !read_field(&id, sizeof id)) {
    biod_error("biod_read(): Unable to read args from KVMASTER");
    biod_trace("biod_read(): rc == %d", int(rc));
    return false;
  }
  uint8_t* data = nullptr;
  // The range is tested before the client, so an order with both wrong is answered with 87, not
  // 50.
  if (args.count > nfsproto::NFS2_MAXDATA ||
      (data = static_cast<uint8_t*>(data_buffer_addr(res.ok.data, args.count))) == nullptr) {
    biod_error("biod_read(): %lu bytes at %08lX lie outside DataBuffer", (unsigned long)args.count,
               (unsigned long)res.ok.data);
    rc = ERROR_INVALID_PARAMETER;
    biod_trace("biod_read(): rc == %d", int(rc));
    return read_failed(rc);
  }
  CLIENT* client = client_of(id);
  if (client == nullptr) {
    biod_error("biod_read(): Illegal client number (%d) from KVMASTER.", int(id));
    biod_trace("biod_read(): rc == %d", int(rc));
    return read_failed(rc);
  }
  biod_trace("%s: Reading %lu bytes at offset %lu for client %d", own_name,
             (unsigned long)args.count, (unsigned long)args.offset, int(id));
  use_data_buffer_resolver();
  // The reply may fill the chunk's room and no more.
  nfsproto::readres_prepare(&res, res.ok.data, args.count);
  rc = nfs_read(client, args, &res);
  if (args.count >= 3)
    biod_trace("First couple of bytes read: %x %x %x", data[0], data[1], data[2]);
  biod_trace("biod_read(): rc == %d", int(rc));
  if (rc != NO_ERROR) return read_failed(rc);
  // The data is already in DataBuffer; the reply carries only the count received, which may be
  // less than asked. Reading 4096 bytes at offset 8192 of an 8292-byte file answers 100.
  const uint32_t count = res.ok.data_len;
  return write_reply(&count, sizeof count);
}

bool biod_write() {
  uint16_t rc = ERROR_NOT_SUPPORTED;
  biod_trace("biod_write(): entered");
  nfsproto::writeargs args{};
  uint16_t id = 0;
  if (!read_field(&args, sizeof args) || !read_field(&id, sizeof id)) {
    biod_error("biod_write(): Unable to read args from KVMASTER");
    biod_trace("biod_write(): rc == %d", int(rc));
    return false;
  }
  CLIENT* client = client_of(id);
  if (args.data_len > nfsproto::NFS2_MAXDATA ||
      data_buffer_addr(args.data, args.data_len) == nullptr) {
    biod_error("biod_write(): %lu bytes at %08lX lie outside DataBuffer",
               (unsigned long)args.data_len, (unsigned long)args.data);
    rc = ERROR_INVALID_PARAMETER;
  } else if (client == nullptr) {
    biod_error("biod_write(): Illegal client number (%d) from KVMASTER", int(id));
  } else {
    biod_trace("%s: Writing %lu bytes at offset %lu for client %d", own_name,
               (unsigned long)args.data_len, (unsigned long)args.offset, int(id));
    use_data_buffer_resolver();
    rc = nfs_write(client, args);
  }
  biod_trace("biod_write(): rc == %d", int(rc));
  // Unlike READ, success and failure share one form: the two-byte code alone, 0 when written.
  return write_reply(&rc, sizeof rc);
}
