// Routing of file, directory, search, information and volume calls on drives
// that a driver serves. The host keeps each open file's instance data and
// per-file area and each search's per-search area between calls.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "host.h"
#include "meridol/path.h"
#include "meridol/steps.h"

namespace {

// One counter supplies both file ids and search ids, so the two kinds of handle do not share
// numbers until it wraps. It is atomic, so calls running at the same time draw different values.
std::atomic<uint32_t> g_next_id{1};

// Zero is skipped: after 0xFFFFFFFF has been given out the counter stands at 0, the loop throws
// that value away and the next id is 1.
uint32_t next_id() {
  uint32_t id;
  do id = g_next_id.fetch_add(1);
  while (id == 0);
  return id;
}

// Largest piece given to a driver in one call. It has to fit in 16 bits, because driver_piece
// passes the length on as a uint16_t.
constexpr uint32_t kChunk = HOST_TRANSFER_PIECE;
// A read that asks for more than this is shortened, not refused.
constexpr uint32_t kMaxRead = HOST_MAX_TRANSFER;

HostMsg reply(APIRET rc) { return HostMsg::bare(rc); }

// A caller's answer buffer is its own memory, which it may also read; the
// data it hands in may be read only.
constexpr uint16_t kOutBuffer = FSH_BUF_READ | FSH_BUF_WRITE;
constexpr uint16_t kInBuffer = FSH_BUF_READ;

// A call on a path: its drive, canonical name and the drive's areas.
struct PathCall {
  // The shared pointer keeps the Drive object alive for the whole call, even if the drive is
  // detached meanwhile.
  std::shared_ptr<Drive> d;
  std::string name;
  FsCurDir cd{};
  DriveAreas a{};
};

// Fills pc from a path text. The areas are taken as the last step, so a return with an error has
// taken none, and pc->a may be used only after NO_ERROR.
APIRET path_begin(const std::string& text, unsigned flags, PathCall* pc) {
  MeridolPath mp;
  // Paths arrive absolute; a relative one is taken from the root of C:.
  APIRET rc = path_split_from(text, 'C', "", flags, &mp);
  if (rc != NO_ERROR) return rc;
  pc->d = drive_get(mp.drive);
  if (!pc->d) return ERROR_INVALID_DRIVE;
  pc->name = mp.text();
  pc->cd = curdir_for(*pc->d);
  pc->a = drive_areas_take(*pc->d);
  return NO_ERROR;
}

// Gives the areas back as the driver's entry left them. Callers do this before they look at the
// entry's result, so a call that the driver failed returns them too.
void path_end(PathCall& pc) { drive_areas_put(*pc.d, pc.a); }

// Ids are looked up in the connection's own table, so an id opened on another connection gives
// nullptr here. The pointer is borrowed and ends when the entry is erased from c.files.
OpenFile* file_of(Conn& c, uint32_t id) {
  auto it = c.files.find(id);
  return it == c.files.end() ? nullptr : it->second.get();
}

// Works as file_of does, on the searches; the pointer lasts until route_findclose or
// route_drop_all removes the entry.
Search* search_of(Conn& c, uint32_t id) {
  auto it = c.searches.find(id);
  return it == c.searches.end() ? nullptr : it->second.get();
}

// The file is built in a local unique_ptr and enters c.files only after the driver has accepted
// it, so a failed open leaves no handle behind and frees the instance by itself.
HostMsg route_open(Conn& c, const HostMsgReader& req) {
  namespace f = field::open;
  PathCall pc;
  APIRET rc = path_begin(req.str(f::PATH), 0, &pc);
  if (rc) return reply(rc);
  auto& e = pc.d->drv->e;
  if (!e.opencreate) return reply(ERROR_NOT_SUPPORTED);
  auto file = std::make_unique<OpenFile>();
  // The open file holds its own share of the drive. Later calls reach the driver through it and
  // need no path.
  file->drive = pc.d;
  file->inst.open_mode = req.u32(f::OPEN_MODE);
  file->inst.volume = volume_of(pc.d->letter);
  file->inst.pid = uint16_t(c.pid);
  // The id is set before the driver is called because a driver may record it during the open's
  // life; TESTFS, for one, uses file_id as the owner of locks.
  file->inst.file_id = next_id();
  if (file->inst.open_mode & 0x8000) file->inst.flags |= FSFI_DIRECT;
  uint16_t action = 0, general = 0;
  {
    // The inner block ends the scope right after the driver's entry, before the areas go back and
    // the reply is built.
    FshCallScope scope(uint32_t(c.pid));
    rc = e.opencreate(&pc.cd, &pc.a.area, pc.name.c_str(), 0xFFFF, &file->inst, &file->area,
                      req.u32(f::OPEN_MODE), req.u16(f::OPEN_FLAG), &action, req.u16(f::ATTRIBUTE),
                      nullptr, &general);
  }
  path_end(pc);
  if (rc) return reply(rc);
  // The id, size and attribute must be read before the std::move below, which leaves file empty.
  const uint32_t id = file->inst.file_id;
  HostMsg m(HOP_OPEN, NO_ERROR);
  m.u32(f::reply::FILE_ID, id).u16(f::reply::ACTION, action);
  m.u32(f::reply::SIZE, file->inst.size).u16(f::reply::ATTRIBUTE, file->inst.attribute);
  c.files[id] = std::move(file);
  return m;
}

// One piece of a read or write: the driver's entry on piece bytes at p,
// the connection's process the caller it sees.
template <typename Entry>
APIRET driver_piece(Conn& c, OpenFile& f, Entry entry, uint8_t* p, uint32_t piece, uint16_t access,
                    uint32_t* got) {
  // Goes in as the bytes wanted and comes back as the bytes moved. A piece above 65535 would be
  // cut by this conversion.
  uint16_t len = uint16_t(piece);
  FshCallScope scope(uint32_t(c.pid));
  // Only this piece is named to the scope, with the access its direction needs: writable for a
  // read, readable only for a write.
  scope.add_buffer(p, len, access);
  // No offset is passed. The driver works from the position in f.inst and moves it on, which is
  // how consecutive pieces join up.
  const APIRET rc = entry(&f.inst, &f.area, p, &len, 0);
  *got = len;
  // The count is handed out even when rc is an error.
  return rc;
}

// Reads up to the requested length in pieces, straight into the reply. A shorter answer with
// NO_ERROR is normal, for instance at the end of the file.
HostMsg route_read(Conn& c, const HostMsgReader& req) {
  step_stamp(STEP_HOST_IN, STEP_OP_READ);
  OpenFile* f = file_of(c, req.u32(field::read::FILE_ID));
  if (!f) return reply(ERROR_INVALID_HANDLE);
  // A driver need not supply each entry; a null one is answered here and never called.
  if (!f->drive->drv->e.read) return reply(ERROR_NOT_SUPPORTED);
  const uint32_t want = std::min(req.u32(field::read::LEN), kMaxRead);
  // Each piece lands at its place in the reply's own data field.
  HostMsg m(HOP_READ, NO_ERROR);
  uint8_t* out = m.bytes_room(field::read::reply::DATA, want);
  uint32_t done = 0;
  APIRET rc = host_pieces(
      want, kChunk, &done,
      [&](uint32_t at, uint32_t piece, uint32_t* got) {
        // Here at is the piece's offset within the whole transfer, not within the file.
        return driver_piece(c, *f, f->drive->drv->e.read, out + at, piece, kOutBuffer, got);
      },
      [&](uint32_t got, uint32_t asked, uint32_t) {
        // A short piece does not by itself prove the end of the file: TESTFS can be told to return
        // fewer bytes while more remain. So the position and size are passed too, read after the
        // driver has updated them for this piece.
        return read_at_end(got, asked, f->inst.position, f->inst.size);
      });
  // An error is answered without data; pieces already placed in m are dropped with it.
  if (rc) return reply(rc);
  // Trims the room reserved for want bytes to what arrived: with 100 asked and 40 read, the field
  // shrinks to 40. This relies on DATA being the last field added to m.
  m.cut_last(done);
  step_stamp(STEP_HOST_OUT, STEP_OP_READ);
  return m;
}

HostMsg route_write(Conn& c, const HostMsgReader& req) {
  step_stamp(STEP_HOST_IN, STEP_OP_WRITE);
  OpenFile* f = file_of(c, req.u32(field::write::FILE_ID));
  if (!f) return reply(ERROR_INVALID_HANDLE);
  if (!f->drive->drv->e.write) return reply(ERROR_NOT_SUPPORTED);
  // The driver reads each piece where it lies in the received message (its
  // storage is the connection's own, so nothing else sees it).
  auto data = req.bytes(field::write::DATA);
  // The const is removed only because driver_piece takes one pointer type for both directions; the
  // buffer is still registered as read-only through kInBuffer.
  auto* bytes = const_cast<uint8_t*>(data.data());
  uint32_t done = 0;
  APIRET rc = host_pieces(
      uint32_t(data.size()), kChunk, &done,
      [&](uint32_t at, uint32_t piece, uint32_t* got) {
        return driver_piece(c, *f, f->drive->drv->e.write, bytes + at, piece, kInBuffer, got);
      },
      // Disk full: what was written counts.
      [](uint32_t got, uint32_t asked, uint32_t) { return got < asked; });
  if (rc) return reply(rc);
  HostMsg m(HOP_WRITE, NO_ERROR);
  // The count may be below the size sent although the reply says NO_ERROR, so the caller has to
  // compare the two.
  m.u32(field::write::reply::WRITTEN, done);
  step_stamp(STEP_HOST_OUT, STEP_OP_WRITE);
  return m;
}

HostMsg route_seek(Conn& c, const HostMsgReader& req) {
  namespace k = field::seek;
  OpenFile* f = file_of(c, req.u32(k::FILE_ID));
  if (!f) return reply(ERROR_INVALID_HANDLE);
  const uint16_t method = req.u16(k::METHOD);
  // Checked here since a driver may not do it: TESTFS treats a method it does not know as a seek
  // from the end.
  if (method > FS_SEEK_END) return reply(ERROR_INVALID_FUNCTION);
  if (!f->drive->drv->e.chgfileptr) return reply(ERROR_NOT_SUPPORTED);
  APIRET rc;
  {
    FshCallScope scope(uint32_t(c.pid));
    // The distance travels as an unsigned field and is taken as signed here, so 0xFFFFFFFC means
    // four bytes back.
    rc = f->drive->drv->e.chgfileptr(&f->inst, &f->area, int32_t(req.u32(k::DISTANCE)), method, 0);
  }
  if (rc) return reply(rc);
  HostMsg m(HOP_SEEK, NO_ERROR);
  // The entry returns no position of its own; the answer is whatever it left in the instance data.
  m.u32(k::reply::POSITION, f->inst.position);
  return m;
}

// Final close of one open file, used by route_close and route_drop_all. A driver without a close
// entry counts as success. Removing the file from c.files is left to the caller.
APIRET close_file(Conn& c, OpenFile& f) {
  if (!f.drive->drv->e.close) return NO_ERROR;
  FshCallScope scope(uint32_t(c.pid));
  return f.drive->drv->e.close(FS_CL_FORSYS, 0, &f.inst, &f.area);
}

// The same for a search: the driver is told, and the caller erases the entry.
APIRET close_search(Conn& c, Search& s) {
  if (!s.drive->drv->e.findclose) return NO_ERROR;
  FshCallScope scope(uint32_t(c.pid));
  return s.drive->drv->e.findclose(&s.inst, &s.area);
}

HostMsg route_close(Conn& c, const HostMsgReader& req) {
  auto it = c.files.find(req.u32(field::file::FILE_ID));
  if (it == c.files.end()) return reply(ERROR_INVALID_HANDLE);
  // The driver must be called before the erase, since the erase destroys the instance data and
  // area that it is given.
  APIRET rc = close_file(c, *it->second);
  // The handle is gone whatever the driver answered.
  c.files.erase(it);
  return reply(rc);
}

HostMsg route_commit_newsize(Conn& c, const HostMsgReader& req) {
  // The file id is read before the two operations are told apart, so both message layouts must
  // keep it in the same field.
  static_assert(size_t(field::file::FILE_ID) == size_t(field::newsize::FILE_ID));
  OpenFile* f = file_of(c, req.u32(field::file::FILE_ID));
  if (!f) return reply(ERROR_INVALID_HANDLE);
  auto& e = f->drive->drv->e;
  FshCallScope scope(uint32_t(c.pid));
  // A missing commit entry is answered with success, but a missing newsize entry is an error, as
  // the size asked for would not have been set.
  if (req.code() == HOP_COMMIT)
    return reply(e.commit ? e.commit(FS_CL_ORDINARY, 0, &f->inst, &f->area) : APIRET(NO_ERROR));
  if (!e.newsize) return reply(ERROR_NOT_SUPPORTED);
  return reply(e.newsize(&f->inst, &f->area, req.u32(field::newsize::SIZE), 0));
}

// Checks an information buffer: what is sent (at buf) must fit its length
// (at buf_len).
bool info_buffer(const HostMsgReader& req, size_t buf_at, size_t len_at, std::vector<uint8_t>* buf,
                 uint16_t* len) {
  auto in = req.bytes(buf_at);
  *len = req.u16(len_at);
  // Sending fewer bytes than the stated length is fine; sending more is not: 30 bytes for a length
  // of 22 are refused. On refusal *buf is untouched, though *len has been set.
  if (in.size() > *len) return false;
  *buf = staging(in, *len);
  return true;
}

// Only a get carries data back; a set answers with an empty field. The full len goes back because
// the information entries take their length by value and report no count of bytes filled.
HostMsg info_reply(HostOp op, APIRET rc, uint16_t flag, const std::vector<uint8_t>& buf,
                   uint16_t len) {
  if (rc) return reply(rc);
  HostMsg m(op, NO_ERROR);
  m.bytes(field::info::reply::BUF, buf.data(), flag == FS_INFO_GET ? len : 0);
  return m;
}

HostMsg route_fileinfo(Conn& c, const HostMsgReader& req) {
  namespace k = field::fileinfo;
  OpenFile* f = file_of(c, req.u32(k::FILE_ID));
  if (!f) return reply(ERROR_INVALID_HANDLE);
  const uint16_t flag = req.u16(k::FLAG), level = req.u16(k::LEVEL);
  std::vector<uint8_t> buf;
  uint16_t len;
  // len has no value until info_buffer has run, and a bad flag skips that call, so neither len nor
  // buf may be used before this test has passed.
  if (flag > FS_INFO_SET || !info_buffer(req, k::BUF, k::BUF_LEN, &buf, &len))
    return reply(ERROR_INVALID_PARAMETER);
  if (!f->drive->drv->e.fileinfo) return reply(ERROR_NOT_SUPPORTED);
  APIRET rc;
  {
    FshCallScope scope(uint32_t(c.pid));
    // On a get the driver fills the buffer; on a set it may only read it.
    scope.add_buffer(buf.data(), len, flag == FS_INFO_GET ? kOutBuffer : kInBuffer);
    rc = f->drive->drv->e.fileinfo(flag, &f->inst, &f->area, level, buf.data(), len, 0);
  }
  return info_reply(HOP_FILEINFO, rc, flag, buf, len);
}

HostMsg route_filelocks(Conn& c, const HostMsgReader& req) {
  namespace k = field::filelocks;
  OpenFile* f = file_of(c, req.u32(k::FILE_ID));
  if (!f) return reply(ERROR_INVALID_HANDLE);
  auto un = req.bytes(k::UNLOCK), lk = req.bytes(k::LOCK);
  // An empty field means that no such range was given. Anything else must be exactly one
  // FsLockRange.
  if ((!un.empty() && un.size() != sizeof(FsLockRange)) ||
      (!lk.empty() && lk.size() != sizeof(FsLockRange)))
    return reply(ERROR_INVALID_PARAMETER);
  if (!f->drive->drv->e.filelocks) return reply(ERROR_NOT_SUPPORTED);
  // The ranges are copied into locals, so the driver gets properly aligned structures wherever the
  // bytes lay in the message.
  FsLockRange unlock{}, lock{};
  if (!un.empty()) std::memcpy(&unlock, un.data(), sizeof unlock);
  if (!lk.empty()) std::memcpy(&lock, lk.data(), sizeof lock);
  FshCallScope scope(uint32_t(c.pid));
  // An absent range reaches the driver as a null pointer, not as a range of zeros. Both ranges go
  // in one call, which lets a driver exchange one lock for another.
  return reply(f->drive->drv->e.filelocks(&f->inst, &f->area, un.empty() ? nullptr : &unlock,
                                          lk.empty() ? nullptr : &lock, req.u32(k::TIMEOUT),
                                          req.u32(k::FLAGS)));
}

HostMsg route_findfirst(Conn& c, const HostMsgReader& req) {
  namespace k = field::findfirst;
  PathCall pc;
  // The last part of this path may hold wildcards, hence the flag that the other routes do not
  // pass.
  APIRET rc = path_begin(req.str(k::PATTERN), PATH_WILD_LAST, &pc);
  if (rc) return reply(rc);
  auto& e = pc.d->drv->e;
  if (!e.findfirst) return reply(ERROR_NOT_SUPPORTED);
  const uint16_t attr = req.u16(k::ATTRIBUTE), level = req.u16(k::LEVEL), len = req.u16(k::BUF_LEN);
  // Carries the number of entries wanted in and the number found out.
  uint16_t match = req.u16(k::MATCH);
  auto s = std::make_unique<Search>();
  s->drive = pc.d;
  s->inst.volume = volume_of(pc.d->letter);
  // The vector starts zeroed and goes back whole, so bytes that the driver did not fill arrive as
  // zeros and not as old memory.
  std::vector<uint8_t> buf(len);
  {
    FshCallScope scope(uint32_t(c.pid));
    scope.add_buffer(buf.data(), len, kOutBuffer);
    rc = e.findfirst(&pc.cd, &pc.a.area, pc.name.c_str(), 0xFFFF, attr, &s->inst, &s->area,
                     buf.data(), len, &match, level, 0);
  }
  path_end(pc);
  // A search that did not start has no handle.
  if (rc) return reply(rc);
  // Unlike an open file, a search gets its id only after success, since its instance data does not
  // carry the id to the driver.
  const uint32_t id = next_id();
  c.searches[id] = std::move(s);
  HostMsg m(HOP_FINDFIRST, NO_ERROR);
  m.u32(k::reply::SEARCH_ID, id).u16(k::reply::MATCH, match).bytes(k::reply::BUF, buf);
  return m;
}

// Continues a search from the state in its own area. An error, including the one for no more
// entries, leaves the search in c.searches, so the caller still has to close it.
HostMsg route_findnext(Conn& c, const HostMsgReader& req) {
  namespace k = field::findnext;
  Search* s = search_of(c, req.u32(k::SEARCH_ID));
  if (!s) return reply(ERROR_INVALID_HANDLE);
  if (!s->drive->drv->e.findnext) return reply(ERROR_NOT_SUPPORTED);
  const uint16_t level = req.u16(k::LEVEL), len = req.u16(k::BUF_LEN);
  uint16_t match = req.u16(k::MATCH);
  std::vector<uint8_t> buf(len);
  APIRET rc;
  {
    FshCallScope scope(uint32_t(c.pid));
    scope.add_buffer(buf.data(), len, kOutBuffer);
    rc = s->drive->drv->e.findnext(&s->inst, &s->area, buf.data(), len, &match, level, 0);
  }
  if (rc) return reply(rc);
  HostMsg m(HOP_FINDNEXT, NO_ERROR);
  m.u16(k::reply::MATCH, match).bytes(k::reply::BUF, buf);
  return m;
}

HostMsg route_findclose(Conn& c, const HostMsgReader& req) {
  auto it = c.searches.find(req.u32(field::findclose::SEARCH_ID));
  if (it == c.searches.end()) return reply(ERROR_INVALID_HANDLE);
  APIRET rc = close_search(c, *it->second);
  // As with files, the handle goes even if the driver reported an error.
  c.searches.erase(it);
  return reply(rc);
}

// mkdir, rmdir, delete and chdir: one name.
HostMsg route_name_call(Conn& c, const HostMsgReader& req) {
  PathCall pc;
  APIRET rc = path_begin(req.str(field::name_call::PATH), 0, &pc);
  if (rc) return reply(rc);
  auto& e = pc.d->drv->e;
  // Points into pc.name, so that string must not change before the driver's entry returns.
  const char* name = pc.name.c_str();
  {
    FshCallScope scope(uint32_t(c.pid));
    // A missing entry sets rc instead of returning, so that path_end below still runs.
    switch (req.code()) {
      case HOP_MKDIR:
        rc = e.mkdir ? e.mkdir(&pc.cd, &pc.a.area, name, 0xFFFF, nullptr, 0)
                     : APIRET(ERROR_NOT_SUPPORTED);
        break;
      case HOP_RMDIR:
        rc = e.rmdir ? e.rmdir(&pc.cd, &pc.a.area, name, 0xFFFF) : APIRET(ERROR_NOT_SUPPORTED);
        break;
      case HOP_DELETE:
        rc = e.del ? e.del(&pc.cd, &pc.a.area, name, 0xFFFF) : APIRET(ERROR_NOT_SUPPORTED);
        break;
      // Stands for HOP_CHDIR, the fourth code that route_files sends here. A further code routed
      // to this function needs its own case or it would change directory.
      default:
        rc = e.chdir ? e.chdir(CD_EXPLICIT, &pc.cd, &pc.a.area, name, 0xFFFF)
                     : APIRET(ERROR_NOT_SUPPORTED);
        break;
    }
  }
  path_end(pc);
  return reply(rc);
}

HostMsg route_move(Conn& c, const HostMsgReader& req) {
  PathCall src, dst;
  APIRET rc = path_begin(req.str(field::move::SOURCE), 0, &src);
  if (rc) return reply(rc);
  rc = path_begin(req.str(field::move::TARGET), 0, &dst);
  if (rc) return reply(rc);
  // Compares the Drive objects themselves. The driver receives only the source's directory and
  // area, so both names have to lie on that one drive.
  if (src.d != dst.d) return reply(ERROR_NOT_SAME_DEVICE);
  auto& e = src.d->drv->e;
  if (!e.move) return reply(ERROR_NOT_SUPPORTED);
  {
    FshCallScope scope(uint32_t(c.pid));
    rc = e.move(&src.cd, &src.a.area, src.name.c_str(), 0xFFFF, dst.name.c_str(), 0xFFFF, 0);
  }
  path_end(src);
  return reply(rc);
}

HostMsg route_pathinfo(Conn& c, const HostMsgReader& req) {
  namespace k = field::pathinfo;
  PathCall pc;
  APIRET rc = path_begin(req.str(k::PATH), 0, &pc);
  if (rc) return reply(rc);
  const uint16_t flag = req.u16(k::FLAG), level = req.u16(k::LEVEL);
  std::vector<uint8_t> buf;
  uint16_t len;
  if (flag > FS_INFO_SET || !info_buffer(req, k::BUF, k::BUF_LEN, &buf, &len))
    return reply(ERROR_INVALID_PARAMETER);
  auto& e = pc.d->drv->e;
  if (!e.pathinfo) return reply(ERROR_NOT_SUPPORTED);
  {
    FshCallScope scope(uint32_t(c.pid));
    scope.add_buffer(buf.data(), len, flag == FS_INFO_GET ? kOutBuffer : kInBuffer);
    rc = e.pathinfo(flag, &pc.cd, &pc.a.area, pc.name.c_str(), 0xFFFF, level, buf.data(), len);
  }
  path_end(pc);
  return info_reply(HOP_PATHINFO, rc, flag, buf, len);
}

HostMsg route_fileattr(Conn& c, const HostMsgReader& req) {
  namespace k = field::fileattr;
  PathCall pc;
  APIRET rc = path_begin(req.str(k::PATH), 0, &pc);
  if (rc) return reply(rc);
  const uint16_t flag = req.u16(k::FLAG);
  // Sent to the driver on a set and overwritten by it on a get. The reply carries it in both
  // cases.
  uint16_t attr = req.u16(k::ATTRIBUTE);
  if (flag > FS_INFO_SET) return reply(ERROR_INVALID_PARAMETER);
  auto& e = pc.d->drv->e;
  if (!e.fileattribute) return reply(ERROR_NOT_SUPPORTED);
  {
    FshCallScope scope(uint32_t(c.pid));
    rc = e.fileattribute(flag, &pc.cd, &pc.a.area, pc.name.c_str(), 0xFFFF, &attr);
  }
  path_end(pc);
  if (rc) return reply(rc);
  HostMsg m(HOP_FILEATTR, NO_ERROR);
  m.u16(k::reply::ATTRIBUTE, attr);
  return m;
}

HostMsg route_fsinfo(Conn& c, const HostMsgReader& req) {
  namespace k = field::fsinfo;
  const uint16_t drive = req.u16(k::DRIVE), flag = req.u16(k::FLAG), level = req.u16(k::LEVEL);
  // Drives are numbered from 0, so 2 becomes 'C' and 25 is 'Z'.
  if (drive > 25) return reply(ERROR_INVALID_DRIVE);
  auto d = drive_get(char('A' + drive));
  if (!d) return reply(ERROR_INVALID_DRIVE);
  std::vector<uint8_t> buf;
  uint16_t len;
  if (flag > FS_INFO_SET || !info_buffer(req, k::BUF, k::BUF_LEN, &buf, &len))
    return reply(ERROR_INVALID_PARAMETER);
  if (!d->drv->e.fsinfo) return reply(ERROR_NOT_SUPPORTED);
  APIRET rc;
  {
    FshCallScope scope(uint32_t(c.pid));
    scope.add_buffer(buf.data(), len, flag == FS_INFO_GET ? kOutBuffer : kInBuffer);
    // This entry gets a volume id and no drive area; a driver finds its areas from the id, as
    // FS_FSINFO in TESTFS does with fsh_volume_params.
    rc = d->drv->e.fsinfo(flag, volume_of(d->letter), buf.data(), len, level);
  }
  return info_reply(HOP_FSINFO, rc, flag, buf, len);
}

}  // namespace

// Picks the handler by message code. Failures come back as a bare reply holding the error, and an
// unknown code is answered in the same way.
HostMsg route_files(Conn& c, const HostMsgReader& req) {
  switch (req.code()) {
    case HOP_OPEN: return route_open(c, req);
    case HOP_READ: return route_read(c, req);
    case HOP_WRITE: return route_write(c, req);
    case HOP_SEEK: return route_seek(c, req);
    case HOP_CLOSE: return route_close(c, req);
    case HOP_COMMIT:
    case HOP_NEWSIZE: return route_commit_newsize(c, req);
    case HOP_FILEINFO: return route_fileinfo(c, req);
    case HOP_FILELOCKS: return route_filelocks(c, req);
    case HOP_FINDFIRST: return route_findfirst(c, req);
    case HOP_FINDNEXT: return route_findnext(c, req);
    case HOP_FINDCLOSE: return route_findclose(c, req);
    case HOP_MKDIR:
    case HOP_RMDIR:
    case HOP_DELETE:
    case HOP_CHDIR: return route_name_call(c, req);
    case HOP_MOVE: return route_move(c, req);
    case HOP_PATHINFO: return route_pathinfo(c, req);
    case HOP_FILEATTR: return route_fileattr(c, req);
    case HOP_FSINFO: return route_fsinfo(c, req);
    default: return reply(ERROR_INVALID_FUNCTION);
  }
}

// Closes whatever the connection still holds. The drivers' results are ignored as there is no
// request to answer, and the tables are cleared only after each loop because erasing inside it
// would upset the iteration. Clearing also gives up the files' and searches' shares of their
// drives.
void route_drop_all(Conn& c) {
  for (auto& [id, f] : c.files) close_file(c, *f);
  c.files.clear();
  for (auto& [id, s] : c.searches) close_search(c, *s);
  c.searches.clear();
}
