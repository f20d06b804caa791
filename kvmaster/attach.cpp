// Drive attach, detach and query (request 0). An attach resolves the server,
// asks its MOUNT service for the root handle, makes the drive's NFS client
// (and lock manager client on locking drives), checks the server with one
// STATFS and announces the drive to the block-I/O daemons. Whatever an
// attach made is destroyed again when a later step fails, so no reserved
// port stays taken.
#include <netdb.h>
#include <netinet/in.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>

#include "kvmaster/biod.h"
#include "kvmaster/daemon.h"
#include "nfsproto/far_heap.h"
#include "kvmaster/handlers.h"
#include "kvmaster/mount.h"
#include "nfsproto/nfscall.h"
#include "kvmaster/nlm_client.h"
#include "kvmaster/records.h"
#include "kvmaster/settings.h"
#include "kvmaster/trace.h"
#include "nfsproto/xdr_mount.h"
#include "nfsproto/xdr_nlm.h"
#include "meridol/netsock.h"
#include "fsrequest/request_slots.h"

namespace {

std::array<uint16_t, 26> attach_counts{};

// Servers (IPv4 addresses) whose lock manager has had this daemon's FREE_ALL.
// Locks held through one drive must not be dropped by the attach of another
// drive of the same server, so each server hears it once per daemon start.
constexpr size_t FREE_ALL_SERVERS = 64;
std::array<uint32_t, FREE_ALL_SERVERS> freed_servers{};
size_t freed_count = 0;

int letter_index(const char* device) {
  if (device == nullptr) return -1;
  const unsigned char c = static_cast<unsigned char>(device[0]);
  if (!isalpha(c) || device[1] != ':' || device[2] != '\0') return -1;
  const int i = toupper(c) - 'A';
  return i >= 0 && i < 26 ? i : -1;
}

bool both_inline() { return Settings.inline_read && Settings.inline_write; }

// The lock manager's FREE_ALL for this machine name, once per server.
void free_all_once(uint32_t server, CLIENT* nlm) {
  for (size_t i = 0; i < freed_count; ++i)
    if (freed_servers[i] == server) return;
  // With the table full, sending it again could drop live locks: skip it.
  if (freed_count == FREE_ALL_SERVERS) return;
  if (nlm_free_all(nlm) == NO_ERROR) freed_servers[freed_count++] = server;
}

bool resolve_host(const char* host, sockaddr_in* addr) {
  hostent* h = netsock::gethostbyname(host);
  if (h == nullptr) h = netsock::gethostbyname(host);
  if (h == nullptr || h->h_addrtype != AF_INET || h->h_length != 4 || h->h_addr_list[0] == nullptr)
    return false;
  memset(addr, 0, sizeof *addr);
  addr->sin_family = AF_INET;
  memcpy(&addr->sin_addr, h->h_addr_list[0], 4);
  addr->sin_port = 0;
  return true;
}

// The three services a drive talks to, with the results of their failures.
struct Service {
  uint32_t prog, vers;
  int extra_wait;    // seconds added to the RPC wait
  const char* name;  // as the messages give it
  APIRET not_created, not_bound;
};
constexpr Service NLM_SERVICE = {nfsproto::NLM3_PROGRAM, nfsproto::NLM3_VERSION, 0, "NLM",
                                 ATTACH_NLM_NOT_CREATED, ATTACH_NLM_NOT_BOUND};
constexpr Service MOUNT_SERVICE = {
    nfsproto::MOUNT1_PROGRAM, nfsproto::MOUNT1_VERSION, 100, "MOUNTD",
    ATTACH_MOUNT_NOT_CREATED, ATTACH_MOUNT_NOT_BOUND};
constexpr Service NFS_SERVICE = {nfsproto::NFS2_PROGRAM, nfsproto::NFS2_VERSION, 0, "NFS",
                                 ATTACH_NFS_NOT_CREATED, ATTACH_NFS_NOT_BOUND};

// A client of service at server from a reserved port with the drive's
// credentials: 0, or the service's failure result after its messages.
APIRET open_client(const sockaddr_in& server, const Service& s, const AttachParms& p,
                   RpcClient* out) {
  int bind_error = 0;
  const bool mount = s.prog == nfsproto::MOUNT1_PROGRAM;
  const RpcClientResult r =
      rpc_client_create(server, s.prog, s.vers, Settings.rpc_wait + s.extra_wait,
                        Settings.machine_name, p.uid, p.gid, out, &bind_error);
  if (r == RPC_CLIENT_MADE) return NO_ERROR;
  if (r == RPC_CLIENT_NOT_BOUND) {
    if (mount)
      printf("Unable to mount (%s:%s); errno (%d) binding socket\n", p.host, p.path, bind_error);
    else
      printf("errno (%d) binding socket to remote %s server for (%s:%s)\n", bind_error, s.name,
             p.host, p.path);
    return s.not_bound;
  }
  if (mount) printf("Unable to mount (%s:%s); server not responding\n", p.host, p.path);
  fflush(stdout);
  char prefix[48];
  snprintf(prefix, sizeof prefix, "Error clntudp_create for %s", s.name);
  clnt_pcreateerror(prefix);
  return s.not_created;
}

// One call with no retry beyond what the client's own wait allows.
template <typename A, typename R>
clnt_stat call_once(CLIENT* c, uint32_t proc, bool_t (*xa)(XDR*, A*), A* args,
                    bool_t (*xr)(XDR*, R*), R* res, long seconds) {
  timeval total = {seconds, 0};
  return udp_call(c, new_call_xid(), proc, reinterpret_cast<xdrproc_t>(xa), args,
                  reinterpret_cast<xdrproc_t>(xr), res, total);
}

// MNT of the remote path: 0 with the root handle, else the RPC status or the
// MOUNT status as they are.
APIRET ask_mount(CLIENT* mnt, const AttachParms& p, nfsproto::fhandle* root) {
  nfsproto::dirpath path = nfsproto::far_strdup(p.path);
  if (path == nfsproto::FAR_NULL) return ERROR_NOT_SUPPORTED;
  nfsproto::fhstatus res{};
  const clnt_stat st = call_once(mnt, nfsproto::MOUNT1PROC_MNT, nfsproto::xdr_dirpath, &path,
                                 nfsproto::xdr_fhstatus, &res, Settings.rpc_wait + 100);
  nfsproto::far_free(path);
  if (st != RPC_SUCCESS || res.status != 0) {
    fprintf(stderr, ": %s\n", clnt_sperrno(st));  // the report of the client's error, empty prefix
    return st != RPC_SUCCESS ? APIRET(st) : APIRET(uint16_t(res.status));
  }
  *root = res.handle;
  return NO_ERROR;
}

// The server check after the mount: one STATFS, no retry; its status is
// not looked at.
APIRET probe_server(CLIENT* nfs, const nfsproto::fhandle& root) {
  nfsproto::fhandle fh = root;
  nfsproto::statfsres res{};
  const clnt_stat st = call_once(nfs, nfsproto::NFS2PROC_STATFS, nfsproto::xdr_fhandle, &fh,
                                 nfsproto::xdr_statfsres, &res, Settings.rpc_wait);
  return st == RPC_SUCCESS ? NO_ERROR : APIRET(st);
}

// The records and the server text of one drive, freed together.
struct DriveRecords {
  MountRecord* first = nullptr;
  MountRecord* copy = nullptr;
  uint32_t first_handle = 0;
  uint32_t copy_handle = 0;
  nfsproto::FarPtr text = nfsproto::FAR_NULL;

  void release() {
    record_drop(first_handle);
    record_drop(copy_handle);
    delete first;
    delete copy;
    nfsproto::far_free(text);
    *this = DriveRecords{};
  }
};

APIRET query_drive(std::span<const uint8_t> drive_area) {
  FsCtrl c = fsctrl_area();
  std::span<uint8_t> len_area = c.arg(slot::attach::PARMS_LEN);
  const uint16_t room = get_le16(len_area, 0);
  std::span<uint8_t> out = data_buffer();
  const char* text = drive_server_text(drive_area);
  static const char disconnected[] = "NFS (Disconnected)";
  const char* shown = text != nullptr ? text : disconnected;
  const size_t n = strlen(shown);
  const uint16_t needed = uint16_t(n + 3);
  put_le16(len_area, 0, needed);
  if (needed > room) return ERROR_BUFFER_OVERFLOW;
  if (out.size() < needed) return ERROR_BUFFER_OVERFLOW;
  put_le16(out, 0, text != nullptr ? uint16_t(n & 0xFF) : 3);
  memcpy(out.data() + 2, shown, n + 1);
  return NO_ERROR;
}

}  // namespace

uint16_t drive_attach_count(char letter) {
  const int i = toupper(static_cast<unsigned char>(letter)) - 'A';
  return i >= 0 && i < 26 ? attach_counts[size_t(i)] : 0;
}

APIRET nfs_mount(const AttachParms& p, MountRecord* rec) {
  sockaddr_in server{};
  if (!resolve_host(p.host, &server)) {
    printf("nfs_mount: %s not in hosts database\n", p.host);
    return ATTACH_NO_HOST;
  }
  RpcClient nlm;
  if (rec->flags & MNT_LOCKING) {
    const APIRET rc = open_client(server, NLM_SERVICE, p, &nlm);
    if (rc != NO_ERROR) return rc;
    free_all_once(server.sin_addr.s_addr, nlm.get());
  }

  nfsproto::fhandle root{};
  {
    RpcClient mnt;
    const APIRET rc = open_client(server, MOUNT_SERVICE, p, &mnt);
    if (rc != NO_ERROR) return rc;
    const APIRET mrc = ask_mount(mnt.get(), p, &root);
    if (mrc != NO_ERROR) return mrc;
    printf("Mounted (%s:%s)\n", p.host, p.path);
  }  // the MOUNT client is not needed again; no UMNT is ever sent

  RpcClient nfs;
  APIRET rc = open_client(server, NFS_SERVICE, p, &nfs);
  if (rc != NO_ERROR) return rc;
  rc = probe_server(nfs.get(), root);
  if (rc != NO_ERROR) return rc;

  uint16_t biod_id = 0;
  if (!both_inline()) {
    rc = biod_connect_mount(p, &biod_id);
    // With every pump gone the drive is served inline.
    if (rc != NO_ERROR && biod_pumps_alive()) return rc;
    if (rc != NO_ERROR) biod_id = BIOD_NO_MOUNT;
  }
  rec->root = root;
  rec->biod_mount_id = biod_id;
  rec->nfs_client = nfs.release();
  rec->nlm_client = nlm.release();
  return NO_ERROR;
}

void nfs_unmount(MountRecord* rec) {
  if (rec == nullptr) return;
  if (rec->nfs_client != nullptr) rpc_client_destroy(rec->nfs_client);
  if (rec->nlm_client != nullptr) rpc_client_destroy(rec->nlm_client);
  rec->nfs_client = nullptr;
  rec->nlm_client = nullptr;
  if (!both_inline()) biod_send_unmount(rec->biod_mount_id);
}

APIRET attach_drive(std::span<const uint8_t> parms, uint16_t parms_len, const char* device,
                    std::span<uint8_t> volume_area, std::span<uint8_t> drive_area) {
  const int letter = letter_index(device);
  if (letter < 0) return ERROR_INVALID_DRIVE;
  if (drive_area.size() < DRIVE_AREA_SIZE || volume_area.size() < VOLUME_AREA_SIZE)
    return ERROR_INVALID_PARAMETER;
  if (parms_len < AP_SIZE || parms.size() < AP_SIZE) return ERROR_INVALID_PARAMETER;
  AttachParms p;
  memcpy(&p, parms.data(), sizeof p);
  if (memchr(p.host, '\0', sizeof p.host) == nullptr ||
      memchr(p.path, '\0', sizeof p.path) == nullptr)
    return ERROR_INVALID_PARAMETER;
  // The kernel lets a letter be attached once; a second attach through this
  // daemon would lose the first drive's clients.
  if (attach_counts[size_t(letter)] != 0) return ATTACH_DRIVE_IN_USE;

  DriveRecords d;
  d.first = new (std::nothrow) MountRecord{};
  d.copy = new (std::nothrow) MountRecord{};
  d.first_handle = record_keep(RECORD_MOUNT, d.first);
  d.copy_handle = record_keep(RECORD_MOUNT, d.copy);
  char text[2 * AP_TEXT_SIZE + 1];
  snprintf(text, sizeof text, "%s:%s", p.host, p.path);
  d.text = nfsproto::far_strdup(text);
  if (d.first_handle == 0 || d.copy_handle == 0 || d.text == nfsproto::FAR_NULL) {
    d.release();
    return ERROR_NOT_SUPPORTED;
  }
  d.first->flags = p.flags & MNT_FLAG_MASK;
  d.first->uid = p.uid;
  d.first->gid = p.gid;

  const APIRET rc = nfs_mount(p, d.first);
  if (rc != NO_ERROR) {
    d.release();
    return rc;
  }
  *d.copy = *d.first;
  put_le32(drive_area, DRIVE_AREA_MOUNT, mount_area_word(d.first_handle));
  put_le32(drive_area, DRIVE_AREA_TEXT, d.text);
  put_le32(volume_area, VOLUME_AREA_MOUNT, mount_area_word(d.copy_handle));
  attach_counts[size_t(letter)] += 1;
  AttachedDriveCount += 1;
  return NO_ERROR;
}

void detach_drive(std::span<uint8_t> volume_area, std::span<uint8_t> drive_area) {
  DriveRecords d;
  d.first_handle = mount_handle_of_drive_area(drive_area);
  d.first = mount_of_handle(d.first_handle);
  d.copy_handle = mount_handle_of_volume_area(volume_area);
  d.copy = mount_of_handle(d.copy_handle);
  if (d.copy == d.first) d.copy_handle = 0, d.copy = nullptr;
  if (d.first != nullptr) {
    nfs_unmount(d.first);
    d.text = get_le32(drive_area, DRIVE_AREA_TEXT);
  }
  d.release();
  if (drive_area.size() >= DRIVE_AREA_SIZE) {
    put_le32(drive_area, DRIVE_AREA_MOUNT, 0);
    put_le32(drive_area, DRIVE_AREA_TEXT, 0);
  }
  if (volume_area.size() >= VOLUME_AREA_SIZE) put_le32(volume_area, VOLUME_AREA_MOUNT, 0);
}

APIRET do_attach() {
  FsCtrl c = fsctrl_area();
  if (!c.valid()) return ERROR_NOT_SUPPORTED;  // not registered: no areas to read
  const uint16_t flag = get_le16(c.arg(slot::attach::FLAG), 0);
  std::span<uint8_t> dev_arg = c.arg(slot::attach::DEVICE);
  char device[16] = {};
  const size_t dev_len = strnlen(reinterpret_cast<const char*>(dev_arg.data()), dev_arg.size());
  if (dev_len < sizeof device) memcpy(device, dev_arg.data(), dev_len);
  trace_log(TRACE_ATTACH, "\nFS_ATTACH():");
  trace_log(TRACE_ATTACH, "Action (%d); pDevnfs (%s)", flag, device);

  APIRET rc;
  const int letter = letter_index(device);
  if (device[0] == '\\') {
    rc = ERROR_NOT_SUPPORTED;
  } else if (letter < 0) {
    rc = ERROR_INVALID_DRIVE;
  } else if (flag == ATTACH_FLAG_ATTACH) {
    rc = attach_drive(data_buffer(), get_le16(c.arg(slot::attach::PARMS_LEN), 0), device,
                      c.arg(slot::attach::VOL_AREA), c.arg(slot::attach::DRIVE_AREA));
  } else if (flag == ATTACH_FLAG_DETACH) {
    if (attach_counts[size_t(letter)] == 0) {
      printf("RUDE0001: Drive '%s' is not properly attached and will be detached.\n", device);
    } else {
      detach_drive(c.arg(slot::attach::VOL_AREA), c.arg(slot::attach::DRIVE_AREA));
      if (AttachedDriveCount > 0) AttachedDriveCount -= 1;
      attach_counts[size_t(letter)] = 0;
    }
    rc = NO_ERROR;
  } else if (flag == ATTACH_FLAG_QUERY) {
    if (attach_counts[size_t(letter)] == 0) {
      printf("RUDE0002: Drive '%s' is not attached and therefore\n", device);
      printf("          cannot be queried.\n");
      rc = ERROR_INVALID_DRIVE;
    } else {
      rc = query_drive(c.arg(slot::attach::DRIVE_AREA));
    }
  } else {
    rc = ERROR_NOT_SUPPORTED;
  }
  fflush(stdout);
  trace_log(TRACE_ATTACH, "rc == %d", rc);
  return rc;
}
