// The tests' own file system driver "TESTFS": an in-memory file system per
// attached drive, with control functions that let a test see what the host
// handed over. Built only for tests.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "meridol/ifs.h"
#include "testdrv.h"

extern "C" {
const char FS_NAME[] = "TESTFS";
const uint32_t FS_ATTRIBUTE = FSA_REMOTE | FSA_LOCK;
}

namespace {

struct Lock {
  uint32_t owner;  // the host's id of the open that holds it
  // Covers offset up to but not including offset + length.
  uint32_t offset, length;
};

// One file or directory. Nodes are built with brace lists in member order, so moving or inserting
// a member changes what those lists mean.
struct Node {
  bool dir = false;
  std::string name;  // as created
  std::vector<uint8_t> data;
  // Reports add the directory bit 0x10 from dir, so it need not be stored here.
  uint16_t attr = 0;
  std::vector<Lock> locks;
};

// One attached drive.
struct Mount {
  std::string host, path;
  // The tree is flat: a directory does not list its children, which are found by comparing
  // parent_of over the keys.
  std::map<std::string, Node> nodes;  // upper-case path below the root ("" = root) -> node
  // Makes FSA_ATTACH_INFO fail although the mount exists.
  bool fail_query = false;
  // Makes detach fail.
  bool sticky = false;
};

// The matches are fixed when the search starts, and next is the first one not yet returned. Names
// are kept instead of pointers, so a node may be deleted between calls.
struct SearchState {
  std::vector<std::string> names;
  size_t next = 0;
};

// Guards the g_ data below, apart from g_block. It is not recursive: mount_of, file_of and
// fill_search expect it to be held and must not take it themselves.
std::mutex g_lock;
std::string g_parms;
std::map<uint32_t, Mount> g_mounts;
// Ids count up from 1 and a detached one is not handed out again, so an area left over from a
// detached drive finds no mount.
uint32_t g_next_mount = 1;
std::map<uint32_t, SearchState> g_searches;
uint32_t g_next_search = 1;
std::map<uint32_t, uint32_t> g_exits;  // pid -> FS_EXIT count
uint32_t g_interrupted = 0;
// Most bytes that one FS_READ may return; 0 means no limit.
uint32_t g_short_reads = 0;  // TESTFS_SHORT_READS
// Number of callers now inside TESTFS_BLOCK.
uint32_t g_waiting = 0;
// Callers of TESTFS_BLOCK wait while this is set, and TESTFS_RELEASE clears it.
RamSem g_block = 0;

// Each kind of area starts with its own mark, so an area that was never filled, was wiped, or
// belongs to another kind is recognised when the host hands it back.
constexpr uint32_t kDriveMagic = 0x54445244;   // per-drive area
constexpr uint32_t kFileMagic = 0x54444641;    // per-file area
constexpr uint32_t kSearchMagic = 0x54445341;  // per-search area

// Goes through memcpy because the fields in areas and buffers need not be aligned. The bytes are
// in the machine's own order.
uint32_t get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

std::string upper(std::string_view s) {
  std::string u(s);
  // The cast matters: toupper is undefined for negative values, which a plain char above 0x7F can
  // have.
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// A drive area holds its mark at byte 0 and the mount id at byte 4. The result is null for a
// missing or foreign area and for a mount already detached. The pointer leads into g_mounts, so
// use it only under g_lock.
Mount* mount_of(const FsDriveArea* a) {
  if (!a || get32(a->bytes) != kDriveMagic) return nullptr;
  auto it = g_mounts.find(get32(a->bytes + 4));
  return it == g_mounts.end() ? nullptr : &it->second;
}

// "X:\A\B" -> "A\B" in upper case.
std::string key_of(const char* name) {
  // For example "c:\Dir\a.txt" gives "DIR\A.TXT", and "C:\" gives "", the key of the root.
  std::string_view n(name);
  if (n.size() >= 2 && n[1] == ':') n.remove_prefix(2);
  while (!n.empty() && (n.front() == '\\' || n.front() == '/')) n.remove_prefix(1);
  return upper(n);
}

// "A\B" gives "A", and "A" gives "", the root. The root's own parent also comes out as "", so
// loops looking for children have to pass over the empty key.
std::string parent_of(const std::string& key) {
  size_t s = key.rfind('\\');
  return s == std::string::npos ? "" : key.substr(0, s);
}

// Keeps the case as given, for Node::name and for patterns: "C:\Dir\a.txt" gives "a.txt". The
// colon counts as a separator too, so "C:a" gives "a".
std::string last_of(const char* name) {
  std::string_view n(name);
  size_t s = n.find_last_of("\\/:");
  return std::string(s == std::string_view::npos ? n : n.substr(s + 1));
}

// Compares without regard to case. '?' takes exactly one character, '*' any number, and a dot is
// an ordinary character. For "a*.txt" against "ab.txt", the star first tries "b.txt", then ".txt",
// which fits.
bool match(std::string_view pat, std::string_view name) {
  if (pat.empty()) return name.empty();
  if (pat[0] == '*') {
    // The bound includes name.size() so that the star can also stand for nothing, as when "a*"
    // meets "a".
    for (size_t i = 0; i <= name.size(); ++i)
      if (match(pat.substr(1), name.substr(i))) return true;
    return false;
  }
  if (name.empty()) return false;
  if (pat[0] != '?' && std::toupper(static_cast<unsigned char>(pat[0])) !=
                           std::toupper(static_cast<unsigned char>(name[0])))
    return false;
  return match(pat.substr(1), name.substr(1));
}

// m points into g_mounts, so a FileRef is good only while g_lock stays held.
struct FileRef {
  Mount* m;
  std::string key;
};

// The per-file area must come back as the open left it.
bool file_of(const FsFileArea* fa, FileRef* out) {
  // Layout as FS_OPENCREATE writes it: mark at 0, mount id at 4, key length at 8, key from 9.
  if (!fa || get32(fa->bytes) != kFileMagic) return false;
  auto it = g_mounts.find(get32(fa->bytes + 4));
  if (it == g_mounts.end()) return false;
  const uint8_t len = fa->bytes[8];
  // The open stores at most 21 key bytes, so a larger length shows that the area was altered.
  if (len > 21) return false;
  out->m = &it->second;
  out->key.assign(reinterpret_cast<const char*>(fa->bytes + 9), len);
  // Keys longer than the area holds are found by their prefix.
  if (out->m->nodes.count(out->key)) return true;
  // The map is sorted, so this finds the lowest key with that prefix. Directories are passed over
  // because an open never refers to one.
  for (auto& [k, n] : out->m->nodes)
    if (k.compare(0, len, out->key) == 0 && !n.dir) {
      out->key = k;
      return true;
    }
  return false;
}

// Appends one entry: 23 fixed bytes, the name, and a closing zero. "A.TXT" therefore takes 23 + 5
// + 1 = 29 bytes. The first 12 bytes stay zero.
void write_find_entry(std::vector<uint8_t>& out, const Node& n) {
  uint8_t rec[24] = {};
  put32(rec + 12, uint32_t(n.data.size()));
  put32(rec + 16, uint32_t(n.data.size()));
  put16(rec + 20, uint16_t(n.attr | (n.dir ? 0x10 : 0)));
  // The length is stored in a single byte, hence the cap of 255.
  const size_t len = std::min<size_t>(n.name.size(), 255);
  rec[22] = uint8_t(len);
  out.insert(out.end(), rec, rec + 23);
  out.insert(out.end(), n.name.begin(), n.name.begin() + len);
  out.push_back(0);
}

APIRET fill_search(Mount& m, SearchState& s, const std::string& dir, void* buf, uint16_t len,
                   uint16_t* match_count) {
  // Probed before the search moves on, so a refused buffer loses no entries.
  if (fsh_probe(FSH_PROBE_WRITE, buf, len)) return ERROR_PROTECTION_VIOLATION;
  std::vector<uint8_t> out;
  uint16_t found = 0;
  // A count of zero is taken as one.
  const uint16_t want = *match_count ? *match_count : 1;
  while (s.next < s.names.size() && found < want) {
    // Names keep their original case while keys are upper case, so the key is built anew. Keys
    // directly under the root have no leading backslash.
    const std::string key =
        dir.empty() ? upper(s.names[s.next]) : dir + "\\" + upper(s.names[s.next]);
    auto it = m.nodes.find(key);
    // The node was deleted or renamed after the search began; it is passed over without an error.
    if (it == m.nodes.end()) {
      ++s.next;
      continue;
    }
    std::vector<uint8_t> one;
    write_find_entry(one, it->second);
    // Only whole entries are returned. With 29-byte entries and a buffer of 60, two fit; next
    // still points at the third, which the following call returns.
    if (out.size() + one.size() > len) break;
    out.insert(out.end(), one.begin(), one.end());
    ++found;
    ++s.next;
  }
  *match_count = found;
  // With nothing found, either the names have run out or the next entry alone is larger than the
  // buffer. Fewer entries than wanted, but at least one, is a success.
  if (!found) return s.next >= s.names.size() ? ERROR_NO_MORE_FILES : ERROR_BUFFER_OVERFLOW;
  std::memcpy(buf, out.data(), out.size());
  return NO_ERROR;
}

}  // namespace

extern "C" {

APIRET FS_INIT(const char* parms, uint32_t, uint32_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Null parameters count as empty, and longer ones are cut to 255 characters, which also bounds
  // what TESTFS_PARMS has to return.
  g_parms = parms ? std::string(parms).substr(0, 255) : "";
  std::string text = "TESTFS driver loaded with (" + g_parms + ")\r\n";
  fsh_message(1, text.data(), uint32_t(text.size()));
  return NO_ERROR;
}

APIRET FS_EXIT(uint32_t pid) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The first exit of a pid creates its counter at zero before adding.
  g_exits[pid]++;
  return NO_ERROR;
}

APIRET FS_FSCTL(FsFsctlArg* arg, uint16_t arg_type, uint16_t func, void* parm,
                uint16_t parm_buf_len, uint16_t* parm_len, void* data, uint16_t data_buf_len,
                uint16_t* data_len) {
  // g_lock is taken inside the cases that need it and not up here, because TESTFS_BLOCK waits and
  // would hold up the other calls.
  switch (func) {
    case TESTFS_ECHO: {
      // data out: caller pid, argument type, lengths in; parm out: parm reversed.
      const uint16_t pin = *parm_len, din = *data_len;
      // parm is reversed in place, so it is probed for reading and for writing.
      if (fsh_probe(FSH_PROBE_READ, parm, pin) || fsh_probe(FSH_PROBE_WRITE, parm, pin) ||
          fsh_probe(FSH_PROBE_WRITE, data, TESTFS_ECHO_SIZE))
        return ERROR_PROTECTION_VIOLATION;
      // Bytes 1 2 3 become 3 2 1, which lets a test see that changed parameters travel back.
      std::reverse(static_cast<uint8_t*>(parm), static_cast<uint8_t*>(parm) + pin);
      uint8_t* d = static_cast<uint8_t*>(data);
      put32(d, fsh_caller_pid());
      put16(d + 4, arg_type);
      put16(d + 6, pin);
      put16(d + 8, din);
      put16(d + 10, parm_buf_len);
      put16(d + 12, data_buf_len);
      // Tells which kind of argument came: 1 with a current directory, 2 with an open file and its
      // area, 0 with neither.
      put16(d + 14, uint16_t(arg && arg->cd ? 1 : arg && arg->file && arg->file_area ? 2 : 0));
      *data_len = TESTFS_ECHO_SIZE;
      return NO_ERROR;
    }
    case TESTFS_TOO_LONG:
      // Claims more than any buffer holds; writes only what its probe allows.
      *data_len = uint16_t(data_buf_len + 50);
      return NO_ERROR;
    // Asks for one byte more than the data buffer has and returns the probe's verdict unchanged,
    // so a test can see how the host judges it.
    case TESTFS_PROBE_PAST: return fsh_probe(FSH_PROBE_WRITE, data, uint32_t(data_buf_len) + 1);
    case TESTFS_EXITS: {
      if (*parm_len < 4 || fsh_probe(FSH_PROBE_READ, parm, 4) ||
          fsh_probe(FSH_PROBE_WRITE, data, 4))
        return ERROR_PROTECTION_VIOLATION;
      std::lock_guard<std::mutex> guard(g_lock);
      // The pid is read from parm. One that has not exited gives 0.
      put32(static_cast<uint8_t*>(data), g_exits[get32(static_cast<uint8_t*>(parm))]);
      *data_len = 4;
      return NO_ERROR;
    }
    case TESTFS_BLOCK: {
      // Waits until the caller goes away or TESTFS_RELEASE.
      {
        // This inner block releases g_lock before the wait; otherwise TESTFS_WAITING and the file
        // calls would stall until the wait ended.
        std::lock_guard<std::mutex> guard(g_lock);
        g_waiting++;
      }
      // Set first so that the wait below really blocks, even after an earlier release has cleared
      // it.
      fsh_sem_set(&g_block);
      APIRET rc = fsh_sem_wait(&g_block, -1);
      std::lock_guard<std::mutex> guard(g_lock);
      g_waiting--;
      // Only waits that were broken off are counted here; a normal release is not.
      if (rc == ERROR_INTERRUPT) g_interrupted++;
      return rc;
    }
    case TESTFS_INTERRUPTED:
    case TESTFS_WAITING: {
      if (fsh_probe(FSH_PROBE_WRITE, data, 4)) return ERROR_PROTECTION_VIOLATION;
      std::lock_guard<std::mutex> guard(g_lock);
      put32(static_cast<uint8_t*>(data), func == TESTFS_WAITING ? g_waiting : g_interrupted);
      *data_len = 4;
      return NO_ERROR;
    }
    case TESTFS_PARMS: {
      std::lock_guard<std::mutex> guard(g_lock);
      // The probe covers the text and its closing zero, so two characters of parameters need three
      // bytes.
      if (fsh_probe(FSH_PROBE_WRITE, data, uint32_t(g_parms.size() + 1)))
        return ERROR_BUFFER_OVERFLOW;
      std::memcpy(data, g_parms.c_str(), g_parms.size() + 1);
      *data_len = uint16_t(g_parms.size() + 1);
      return NO_ERROR;
    }
    case TESTFS_SEGMENT: {
      if (fsh_probe(FSH_PROBE_WRITE, data, 2)) return ERROR_PROTECTION_VIOLATION;
      SEL sel = 0;
      if (APIRET rc = fsh_seg_alloc(4096, &sel)) return rc;
      // The pointer is requested for 16 bytes; the text below takes 13 of them, twelve characters
      // and the closing zero.
      void* p = far_to_ptr(make_far(sel, 0), 16);
      if (!p) return ERROR_NOT_ENOUGH_MEMORY;
      std::memcpy(p, "segment text", 13);
      put16(static_cast<uint8_t*>(data), sel);
      *data_len = 2;
      return NO_ERROR;
    }
    // Lets the waiting callers go on. It needs no g_lock, as it touches only the semaphore.
    case TESTFS_RELEASE: return fsh_sem_clear(&g_block);
    case TESTFS_SHORT_READS: {
      if (*parm_len < 4 || fsh_probe(FSH_PROBE_READ, parm, 4)) return ERROR_PROTECTION_VIOLATION;
      std::lock_guard<std::mutex> guard(g_lock);
      // Stays in force for later reads on all mounts until it is set again; 0 lifts it.
      g_short_reads = get32(static_cast<const uint8_t*>(parm));
      return NO_ERROR;
    }
    case TESTFS_VERSION:
      if (fsh_probe(FSH_PROBE_WRITE, data, 2)) return ERROR_PROTECTION_VIOLATION;
      put16(static_cast<uint8_t*>(data), fsh_major_version());
      *data_len = 2;
      return NO_ERROR;
    default: return ERROR_INVALID_FUNCTION;
  }
}

// The allocation record from the volume's own areas: the mount id that
// attach left in the volume area comes back as the unit count.
APIRET FS_FSINFO(uint16_t flag, uint16_t volume, void* buf, uint16_t buf_len, uint16_t level) {
  // The volume's information can only be read; a set is refused. g_lock is not needed, as only the
  // volume's own areas are used.
  if (flag != FS_INFO_GET) return ERROR_ACCESS_DENIED;
  if (level != 1) return ERROR_INVALID_LEVEL;
  FsVolData* vd = nullptr;
  FsVolArea* va = nullptr;
  if (APIRET rc = fsh_volume_params(volume, &vd, &va)) return rc;
  // The record is 18 bytes: four 32-bit fields and one 16-bit field at offset 16. The first field
  // stays zero.
  if (buf_len < 18 || fsh_probe(FSH_PROBE_WRITE, buf, 18)) return ERROR_BUFFER_OVERFLOW;
  uint8_t* b = static_cast<uint8_t*>(buf);
  std::memset(b, 0, 18);
  put32(b + 4, 1);
  put32(b + 8, get32(va->bytes));
  put32(b + 12, vd->drive);
  put16(b + 16, 512);
  return NO_ERROR;
}

// Serves attach, detach and query. Attach writes its mark and mount id into the drive area and the
// id into the volume area; the other two find the mount again from the drive area alone.
APIRET FS_ATTACH(uint16_t flag, const char* dev, FsVolArea* vol_area, FsDriveArea* drive_area,
                 void* parms, uint16_t* parms_len) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Only drive names are served; a missing name or one starting with a backslash is refused.
  if (!dev || dev[0] == '\\') return ERROR_NOT_SUPPORTED;
  if (flag == FSA_ATTACH) {
    // The size must match exactly, because the two fixed 128-byte fields are read straight from
    // the block.
    if (*parms_len != TESTFS_PARMS_SIZE || fsh_probe(FSH_PROBE_READ, parms, *parms_len))
      return ERROR_INVALID_PARAMETER;
    const char* p = static_cast<const char*>(parms);
    Mount m;
    // strnlen stops at the field's end, so a name that fills all 128 bytes needs no closing zero.
    m.host.assign(p, strnlen(p, 128));
    m.path.assign(p + 128, strnlen(p + 128, 128));
    // This host name makes attach fail with a code of 1, before any mount exists.
    if (m.host == "refuse") return 1;
    m.fail_query = m.host == "fail-query";
    m.sticky = m.host == "sticky";
    // The root must be there from the start: the parent of each top-level name is the key "", and
    // creating a file looks that node up.
    m.nodes[""] = Node{true, "", {}, 0, {}};
    const uint32_t id = g_next_mount++;
    g_mounts[id] = std::move(m);
    put32(drive_area->bytes, kDriveMagic);
    put32(drive_area->bytes + 4, id);
    put32(vol_area->bytes, id);
    return NO_ERROR;
  }
  // Null if the drive area does not lead to a live mount. Detach then succeeds with nothing to do,
  // while a query fails.
  Mount* m = mount_of(drive_area);
  if (flag == FSA_DETACH) {
    if (m && m->sticky) return ERROR_ACCESS_DENIED;
    // The nodes go with the mount. File and search areas that still carry this id are refused
    // afterwards, as the lookup fails.
    if (m) g_mounts.erase(get32(drive_area->bytes + 4));
    return NO_ERROR;
  }
  if (flag == FSA_ATTACH_INFO) {
    if (!m || m->fail_query) return ERROR_INVALID_DRIVE;
    const std::string text = m->host + ":" + m->path;
    // Two bytes of length, the text, and a closing zero. Host "srv" and path "/a" give "srv:/a", 6
    // characters, so 9 bytes.
    const uint16_t need = uint16_t(text.size() + 3);
    // Saved before *parms_len is overwritten with the size needed. A caller with too little room
    // thus learns how much to bring.
    const uint16_t room = *parms_len;
    *parms_len = need;
    if (room < need) return ERROR_BUFFER_OVERFLOW;
    if (fsh_probe(FSH_PROBE_WRITE, parms, need)) return ERROR_PROTECTION_VIOLATION;
    uint8_t* d = static_cast<uint8_t*>(parms);
    put16(d, uint16_t(text.size()));
    std::memcpy(d + 2, text.c_str(), text.size() + 1);
    return NO_ERROR;
  }
  return ERROR_NOT_SUPPORTED;
}

APIRET FS_OPENCREATE(FsCurDir*, FsDriveArea* drive_area, const char* name, uint16_t,
                     FsFileInst* file, FsFileArea* file_area, uint32_t, uint16_t open_flag,
                     uint16_t* action, uint16_t attribute, void*, uint16_t*) {
  std::lock_guard<std::mutex> guard(g_lock);
  Mount* m = mount_of(drive_area);
  if (!m) return ERROR_INVALID_DRIVE;
  const std::string key = key_of(name);
  // Directories are not created on the way: the parent has to exist and be a directory.
  auto parent = m->nodes.find(parent_of(key));
  if (key.empty() || parent == m->nodes.end() || !parent->second.dir) return ERROR_PATH_NOT_FOUND;
  auto it = m->nodes.find(key);
  // The low four bits say what to do with an existing file (0 fail, 2 empty it, otherwise open
  // it), the next four whether to create a missing one (1 creates). 0x12 therefore empties or
  // creates. The action reported is 1 for opened, 2 for created and 3 for emptied.
  const uint16_t if_exists = open_flag & 0x0F, if_new = (open_flag >> 4) & 0x0F;
  if (it != m->nodes.end()) {
    if (it->second.dir) return ERROR_ACCESS_DENIED;
    if (if_exists == 0) return ERROR_OPEN_FAILED;
    if (if_exists == 2) {
      // Only the contents go; the node keeps its name, attributes and locks.
      it->second.data.clear();
      *action = 3;
    } else {
      *action = 1;
    }
  } else {
    if (if_new != 1) return ERROR_OPEN_FAILED;
    it = m->nodes.emplace(key, Node{false, last_of(name), {}, attribute, {}}).first;
    *action = 2;
  }
  // Builds the area that file_of checks on each later call. The unused tail is zeroed.
  std::memset(file_area->bytes, 0, sizeof file_area->bytes);
  put32(file_area->bytes, kFileMagic);
  put32(file_area->bytes + 4, get32(drive_area->bytes + 4));
  const size_t klen = std::min<size_t>(key.size(), 21);
  file_area->bytes[8] = uint8_t(klen);
  std::memcpy(file_area->bytes + 9, key.data(), klen);
  // The host takes the size and attribute of its open reply from these fields.
  file->size = uint32_t(it->second.data.size());
  file->position = 0;
  file->attribute = it->second.attr;
  return NO_ERROR;
}

APIRET FS_READ(FsFileInst* file, FsFileArea* file_area, void* buf, uint16_t* len, uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  FileRef f;
  if (!file_of(file_area, &f)) return ERROR_INVALID_HANDLE;
  // Probes the full length asked for, even if fewer bytes will be copied.
  if (fsh_probe(FSH_PROBE_WRITE, buf, *len)) return ERROR_PROTECTION_VIOLATION;
  const auto& data = f.m->nodes[f.key].data;
  // A position past the end is pulled back to the end. With 10 bytes of data, a read of 4 at
  // position 8 returns 2 and moves to 10; a read at 15 returns none and also leaves the position
  // at 10.
  const uint32_t pos = std::min<uint32_t>(file->position, uint32_t(data.size()));
  size_t n = std::min<size_t>(*len, data.size() - pos);
  // The test limit applies last, so it shortens a read but never lengthens it.
  if (g_short_reads != 0) n = std::min<size_t>(n, g_short_reads);
  std::memcpy(buf, data.data() + pos, n);
  *len = uint16_t(n);
  file->position = uint32_t(pos + n);
  return NO_ERROR;
}

APIRET FS_WRITE(FsFileInst* file, FsFileArea* file_area, const void* buf, uint16_t* len, uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  FileRef f;
  if (!file_of(file_area, &f)) return ERROR_INVALID_HANDLE;
  if (fsh_probe(FSH_PROBE_READ, buf, *len)) return ERROR_PROTECTION_VIOLATION;
  auto& data = f.m->nodes[f.key].data;
  const uint32_t pos = file->position;
  // Writing past the end fills the gap with zeros: with 10 bytes of data, 5 bytes written at 15
  // make the file 20 long, and bytes 10 to 14 are zero.
  if (data.size() < pos + *len) data.resize(pos + *len);
  std::memcpy(data.data() + pos, buf, *len);
  file->position = pos + *len;
  file->size = uint32_t(data.size());
  return NO_ERROR;
}

APIRET FS_CHGFILEPTR(FsFileInst* file, FsFileArea* file_area, int32_t offset, uint16_t type,
                     uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  FileRef f;
  if (!file_of(file_area, &f)) return ERROR_INVALID_HANDLE;
  // Worked out in 64 bits so that a negative result shows up instead of wrapping. In a file of 10
  // bytes, -4 from the end gives 6, while -1 from the beginning is refused and leaves the position
  // alone. Going past the end is allowed.
  int64_t base = type == FS_SEEK_BEGIN     ? 0
                 : type == FS_SEEK_CURRENT ? file->position
                                           : int64_t(f.m->nodes[f.key].data.size());
  int64_t pos = base + offset;
  if (pos < 0) return ERROR_NEGATIVE_SEEK;
  file->position = uint32_t(pos);
  return NO_ERROR;
}

APIRET FS_NEWSIZE(FsFileInst* file, FsFileArea* file_area, uint32_t length, uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  FileRef f;
  if (!file_of(file_area, &f)) return ERROR_INVALID_HANDLE;
  // Growing adds zeros, shrinking drops the tail. The position is not touched and may end up past
  // the end, which FS_READ allows for.
  f.m->nodes[f.key].data.resize(length);
  file->size = length;
  return NO_ERROR;
}

APIRET FS_CLOSE(uint16_t type, uint16_t, FsFileInst* file, FsFileArea* file_area) {
  std::lock_guard<std::mutex> guard(g_lock);
  FileRef f;
  if (!file_of(file_area, &f)) return ERROR_INVALID_HANDLE;
  // The locks of this open are dropped whatever the type of close; those of other opens of the
  // same file stay.
  std::erase_if(f.m->nodes[f.key].locks, [&](const Lock& l) { return l.owner == file->file_id; });
  // Wiping the area removes its mark, so file_of refuses it if it is used after the final close.
  if (type == FS_CL_FORSYS) std::memset(file_area->bytes, 0, sizeof file_area->bytes);
  return NO_ERROR;
}

APIRET FS_FILELOCKS(FsFileInst* file, FsFileArea* file_area, const FsLockRange* unlock,
                    const FsLockRange* lock, uint32_t, uint32_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  FileRef f;
  if (!file_of(file_area, &f)) return ERROR_INVALID_HANDLE;
  auto& locks = f.m->nodes[f.key].locks;
  // The unlock comes first, so one call can give up a range and take an overlapping one. It must
  // name exactly a range that this same open holds; part of one is not enough.
  if (unlock) {
    auto it = std::find_if(locks.begin(), locks.end(), [&](const Lock& l) {
      return l.owner == file->file_id && l.offset == unlock->offset && l.length == unlock->length;
    });
    if (it == locks.end()) return ERROR_LOCK_VIOLATION;
    locks.erase(it);
  }
  if (lock) {
    // Ranges that only touch do not clash: 0 to 10 and 10 to 20 pass, as 10 < 10 is false. The
    // owner is not compared, so an open's own locks block it too.
    for (const Lock& l : locks)
      if (lock->offset < l.offset + l.length && l.offset < lock->offset + lock->length)
        return ERROR_LOCK_VIOLATION;
    locks.push_back(Lock{file->file_id, lock->offset, lock->length});
  }
  return NO_ERROR;
}

APIRET FS_FINDFIRST(FsCurDir*, FsDriveArea* drive_area, const char* name, uint16_t,
                    uint16_t attribute, FsSearchInst*, FsSearchArea* search_area, void* buf,
                    uint16_t buf_len, uint16_t* match_count, uint16_t level, uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  Mount* m = mount_of(drive_area);
  if (!m) return ERROR_INVALID_DRIVE;
  if (level != 1) return ERROR_INVALID_LEVEL;
  const std::string key = key_of(name);
  const std::string dir = parent_of(key);
  const std::string pat = last_of(name);
  auto d = m->nodes.find(dir);
  if (d == m->nodes.end() || !d->second.dir) return ERROR_PATH_NOT_FOUND;
  SearchState s;
  for (auto& [k, n] : m->nodes) {
    // The empty key is the root, which parent_of would otherwise report as lying in itself.
    // Patterns are matched against the name as created.
    if (k.empty() || parent_of(k) != dir || !match(pat, n.name)) continue;
    // Directories are listed only when the caller asks for them with bit 0x10.
    if (n.dir && !(attribute & 0x10)) continue;
    s.names.push_back(n.name);
  }
  // Returns before an id is drawn, so a search without matches leaves no state.
  if (s.names.empty()) return ERROR_NO_MORE_FILES;
  const uint32_t id = g_next_search++;
  std::memset(search_area->bytes, 0, sizeof search_area->bytes);
  put32(search_area->bytes, kSearchMagic);
  put32(search_area->bytes + 4, id);
  put32(search_area->bytes + 8, get32(drive_area->bytes + 4));
  const size_t dlen = std::min<size_t>(dir.size(), 11);
  search_area->bytes[12] = uint8_t(dlen);
  std::memcpy(search_area->bytes + 13, dir.data(), dlen);
  // Stored before the first fill so that next moves on in the kept copy, where FS_FINDNEXT picks
  // it up.
  auto& st = g_searches[id] = std::move(s);
  return fill_search(*m, st, dir, buf, buf_len, match_count);
}

APIRET FS_FINDNEXT(FsSearchInst*, FsSearchArea* search_area, void* buf, uint16_t buf_len,
                   uint16_t* match_count, uint16_t level, uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (level != 1) return ERROR_INVALID_LEVEL;
  if (get32(search_area->bytes) != kSearchMagic) return ERROR_INVALID_HANDLE;
  auto s = g_searches.find(get32(search_area->bytes + 4));
  // The mount is looked up afresh, so a search whose drive has since been detached is refused.
  auto m = g_mounts.find(get32(search_area->bytes + 8));
  if (s == g_searches.end() || m == g_mounts.end()) return ERROR_INVALID_HANDLE;
  std::string dir(reinterpret_cast<const char*>(search_area->bytes + 13), search_area->bytes[12]);
  return fill_search(m->second, s->second, dir, buf, buf_len, match_count);
}

APIRET FS_FINDCLOSE(FsSearchInst*, FsSearchArea* search_area) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (get32(search_area->bytes) != kSearchMagic) return ERROR_INVALID_HANDLE;
  g_searches.erase(get32(search_area->bytes + 4));
  // Clearing the mark makes a second close of the same area fail with ERROR_INVALID_HANDLE.
  std::memset(search_area->bytes, 0, sizeof search_area->bytes);
  return NO_ERROR;
}

APIRET FS_MKDIR(FsCurDir*, FsDriveArea* drive_area, const char* name, uint16_t, void*, uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  Mount* m = mount_of(drive_area);
  if (!m) return ERROR_INVALID_DRIVE;
  const std::string key = key_of(name);
  auto parent = m->nodes.find(parent_of(key));
  if (parent == m->nodes.end() || !parent->second.dir) return ERROR_PATH_NOT_FOUND;
  // Any node under that key blocks the new directory, file or directory alike. The root is refused
  // here too, since its key exists from attach on.
  if (m->nodes.count(key)) return ERROR_ACCESS_DENIED;
  m->nodes.emplace(key, Node{true, last_of(name), {}, 0, {}});
  return NO_ERROR;
}

APIRET FS_RMDIR(FsCurDir*, FsDriveArea* drive_area, const char* name, uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  Mount* m = mount_of(drive_area);
  if (!m) return ERROR_INVALID_DRIVE;
  const std::string key = key_of(name);
  auto it = m->nodes.find(key);
  // The root cannot be removed.
  if (it == m->nodes.end() || key.empty()) return ERROR_PATH_NOT_FOUND;
  if (!it->second.dir) return ERROR_DIRECTORY;
  // With a flat map nothing else ties children to their directory; removing it while it has some
  // would leave nodes without a parent.
  for (auto& [k, n] : m->nodes)
    if (!k.empty() && parent_of(k) == key) return ERROR_DIR_NOT_EMPTY;
  m->nodes.erase(it);
  return NO_ERROR;
}

APIRET FS_DELETE(FsCurDir*, FsDriveArea* drive_area, const char* name, uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  Mount* m = mount_of(drive_area);
  if (!m) return ERROR_INVALID_DRIVE;
  auto it = m->nodes.find(key_of(name));
  if (it == m->nodes.end()) return ERROR_FILE_NOT_FOUND;
  // Directories, the root included, have to go through FS_RMDIR.
  if (it->second.dir) return ERROR_ACCESS_DENIED;
  m->nodes.erase(it);
  return NO_ERROR;
}

APIRET FS_MOVE(FsCurDir*, FsDriveArea* drive_area, const char* src, uint16_t, const char* dst,
               uint16_t, uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  Mount* m = mount_of(drive_area);
  if (!m) return ERROR_INVALID_DRIVE;
  auto it = m->nodes.find(key_of(src));
  if (it == m->nodes.end()) return ERROR_FILE_NOT_FOUND;
  if (it->second.dir) return ERROR_ACCESS_DENIED;
  // A file whose name begins "busy" stands for one in use elsewhere.
  if (last_of(src).rfind("busy", 0) == 0) return ERROR_SHARING_VIOLATION;
  const std::string to = key_of(dst);
  // The checks are finished before anything changes, so a refused move leaves the tree as it was.
  // Renaming "a.txt" to "A.TXT" is refused as well, because both have the same key.
  if (m->nodes.count(to)) return ERROR_ACCESS_DENIED;
  if (!m->nodes.count(parent_of(to))) return ERROR_PATH_NOT_FOUND;
  // The node is moved out before the erase destroys its place in the map. Contents, attributes and
  // locks travel with it.
  Node n = std::move(it->second);
  n.name = last_of(dst);
  m->nodes.erase(it);
  m->nodes.emplace(to, std::move(n));
  return NO_ERROR;
}

APIRET FS_PATHINFO(uint16_t flag, FsCurDir*, FsDriveArea* drive_area, const char* name, uint16_t,
                   uint16_t level, void* buf, uint16_t buf_len) {
  std::lock_guard<std::mutex> guard(g_lock);
  Mount* m = mount_of(drive_area);
  if (!m) return ERROR_INVALID_DRIVE;
  auto it = m->nodes.find(key_of(name));
  if (it == m->nodes.end()) return ERROR_FILE_NOT_FOUND;
  // A set is accepted and ignored, at any level, as long as the name exists.
  if (flag != FS_INFO_GET) return NO_ERROR;
  if (level != 1) return ERROR_INVALID_LEVEL;
  // The answer is 22 bytes, with sizes at 12 and 16 and attributes at 20, the same places as in a
  // search entry.
  if (buf_len < 22 || fsh_probe(FSH_PROBE_WRITE, buf, 22)) return ERROR_BUFFER_OVERFLOW;
  uint8_t* b = static_cast<uint8_t*>(buf);
  std::memset(b, 0, 22);
  put32(b + 12, uint32_t(it->second.data.size()));
  put32(b + 16, uint32_t(it->second.data.size()));
  put16(b + 20, uint16_t(it->second.attr | (it->second.dir ? 0x10 : 0)));
  return NO_ERROR;
}

APIRET FS_FILEATTRIBUTE(uint16_t flag, FsCurDir*, FsDriveArea* drive_area, const char* name,
                        uint16_t, uint16_t* attribute) {
  std::lock_guard<std::mutex> guard(g_lock);
  Mount* m = mount_of(drive_area);
  if (!m) return ERROR_INVALID_DRIVE;
  auto it = m->nodes.find(key_of(name));
  if (it == m->nodes.end()) return ERROR_FILE_NOT_FOUND;
  // The directory bit comes from dir and is masked out on a set, so attributes cannot turn a file
  // into a directory. A directory with 0x21 stored reads as 0x31, and setting 0x31 stores 0x21.
  if (flag == FS_INFO_GET) *attribute = uint16_t(it->second.attr | (it->second.dir ? 0x10 : 0));
  else it->second.attr = uint16_t(*attribute & ~0x10);
  return NO_ERROR;
}

APIRET FS_CHDIR(uint16_t flag, FsCurDir*, FsDriveArea* drive_area, const char* dir, uint16_t) {
  std::lock_guard<std::mutex> guard(g_lock);
  // The driver keeps no current directory of its own. An explicit change is only checked for an
  // existing directory; other kinds of call succeed without a look.
  if (flag != CD_EXPLICIT) return NO_ERROR;
  Mount* m = mount_of(drive_area);
  if (!m) return ERROR_INVALID_DRIVE;
  auto it = m->nodes.find(key_of(dir));
  return it != m->nodes.end() && it->second.dir ? NO_ERROR : ERROR_PATH_NOT_FOUND;
}

}  // extern "C"
