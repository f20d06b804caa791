// Routing of the control, attach and query calls to the drivers, and the
// process-end calls.
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "fuse_view.h"
#include "host.h"
#include "meridol/fsctl.h"
#include "meridol/path.h"
#include "meridol/root.h"

namespace {

// Attach and detach change the table: one at a time.
std::mutex g_attach_lock;

// Takes a request of a connection, checks its fields against its message's shape, and answers it
// here or passes it to a driver, the view code or route_files. Calls that use an attached drive's
// areas work on a private copy, written back afterwards, and each driver call runs inside an
// FshCallScope for the process concerned, with the caller's buffers registered in it. Attach and
// detach hold g_attach_lock from the check of the letter to the change of the table. Queries and
// control calls do not take it; their shared_ptr keeps the Drive object alive if it is detached
// meanwhile.
bool local_drive(char letter) {
  std::string dir = drive_dir(letter);
  struct stat st;
  return !dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

HostMsg reply(APIRET rc) { return HostMsg::bare(rc); }

HostMsg route_fsctl(Conn& c, const HostMsgReader& req) {
  namespace f = field::fsctl;
  const uint16_t arg_type = req.u16(f::ARG_TYPE);
  const uint16_t func = req.u16(f::FUNC);
  auto parm_in = req.bytes(f::PARM);
  const uint16_t parm_room = req.u16(f::PARM_ROOM);
  auto data_in = req.bytes(f::DATA);
  const uint16_t data_room = req.u16(f::DATA_ROOM);
  // Six bytes sent with a stated room of 2 are refused here. As the rooms are 16-bit values, the
  // casts of both sizes to uint16_t further down lose nothing.
  if (parm_in.size() > parm_room || data_in.size() > data_room)
    return reply(ERROR_INVALID_PARAMETER);

  FsFsctlArg arg{};
  Driver* drv = nullptr;
  std::shared_ptr<Drive> drive;
  // This copy, cd and name are declared outside the switch because arg points into them until the
  // driver returns.
  DriveAreas areas{};
  FsCurDir cd{};
  std::string name;
  OpenFile* file = nullptr;
  // The type also decides how the ARG field is read: as text for a driver name or path, as a
  // number for an open file.
  switch (arg_type) {
    case FSCTL_ARG_NAME:
      drv = driver_by_name(req.str(f::ARG));
      if (!drv) return reply(HOST_ERROR_INVALID_FSD_NAME);
      break;
    case FSCTL_ARG_CURDIR: {
      name = req.str(f::ARG);
      // Only the first two characters count, so "N:\DIR" gives drive N; a shorter name gives 0 and
      // is refused as an invalid drive.
      char letter = name.size() >= 2 ? drive_letter_of(std::string_view(name).substr(0, 2)) : 0;
      drive = letter ? drive_get(letter) : nullptr;
      if (!drive) return reply(ERROR_INVALID_DRIVE);
      drv = drive->drv;
      areas = drive_areas_take(*drive);
      cd = curdir_for(*drive);
      arg.cd = &cd;
      arg.drive_area = &areas.area;
      arg.name = name.c_str();
      arg.cur_dir_end = 0xFFFF;
      break;
    }
    case FSCTL_ARG_FILEHANDLE: {
      // Ids are looked up among this connection's own files, so an id opened on another connection
      // is not found here.
      auto it = c.files.find(req.u32(f::ARG));
      if (it == c.files.end()) return reply(ERROR_INVALID_HANDLE);
      file = it->second.get();
      drv = file->drive->drv;
      // No copy here: the driver changes the open file's own data, so nothing has to be written
      // back.
      arg.file = &file->inst;
      arg.file_area = &file->area;
      break;
    }
    default: return reply(ERROR_INVALID_PARAMETER);
  }
  if (!drv->e.fsctl) return reply(ERROR_NOT_SUPPORTED);

  std::vector<uint8_t> parm = staging(parm_in, parm_room);
  std::vector<uint8_t> data = staging(data_in, data_room);
  uint16_t parm_len = uint16_t(parm_in.size());
  uint16_t data_len = uint16_t(data_in.size());
  APIRET rc;
  {
    FshCallScope scope(uint32_t(c.pid));
    scope.add_buffer(parm.data(), parm_room, FSH_BUF_READ | FSH_BUF_WRITE);
    scope.add_buffer(data.data(), data_room, FSH_BUF_READ | FSH_BUF_WRITE);
    // Both lengths go in as the bytes the caller sent and come back as the driver's answer
    // lengths. A buffer with no room is passed as null.
    rc = drv->e.fsctl(&arg, arg_type, func, parm_room ? parm.data() : nullptr, parm_room, &parm_len,
                      data_room ? data.data() : nullptr, data_room, &data_len);
  }
  // Done whatever rc is, so changes the driver made before failing are kept.
  if (drive) drive_areas_put(*drive, areas);
  // An answer longer than its buffer: the needed length, never more bytes.
  if (rc == NO_ERROR && (parm_len > parm_room || data_len > data_room)) rc = ERROR_BUFFER_OVERFLOW;
  HostMsg m(HOP_FSCTL, rc);
  m.bytes(f::reply::PARM, parm.data(), std::min(parm_len, parm_room))
      .u16(f::reply::PARM_LEN, parm_len);
  // With a room of 16 and a driver length of 40, 16 bytes are sent and DATA_LEN says 40, which
  // tells the caller how much room to offer.
  m.bytes(f::reply::DATA, data.data(), std::min(data_len, data_room))
      .u16(f::reply::DATA_LEN, data_len);
  return m;
}

HostMsg route_attach(Conn& c, const HostMsgReader& req) {
  namespace f = field::attach;
  const std::string dev = req.str(f::DEVICE);
  const std::string fs = req.str(f::FS_NAME);
  const uint16_t flag = req.u16(f::FLAG);
  auto parms_in = req.bytes(f::PARMS);
  const char letter = drive_letter_of(dev);
  // The driver gets the length in 16 bits; 65536 bytes would otherwise be announced as 0.
  if (parms_in.size() > 0xFFFF) return reply(ERROR_INVALID_PARAMETER);
  if (!letter) return reply(ERROR_INVALID_DRIVE);
  const char device[3] = {letter, ':', 0};
  // Held across the driver call too, so two attaches of one letter cannot both find it free; the
  // price is that a slow attach delays the others.
  std::lock_guard<std::mutex> guard(g_attach_lock);
  std::vector<uint8_t> parms = staging(parms_in, parms_in.size());
  uint16_t plen = uint16_t(parms_in.size());
  if (flag == FSA_ATTACH) {
    if (local_drive(letter) || drive_get(letter)) return reply(HOST_ERROR_ALREADY_ASSIGNED);
    Driver* drv = driver_by_name(fs);
    if (!drv) return reply(HOST_ERROR_INVALID_FSD_NAME);
    if (!drv->e.attach) return reply(ERROR_NOT_SUPPORTED);
    // Nobody else can see this drive until drive_add, so the driver may fill its areas directly.
    // If the attach fails, the object is freed on return.
    auto d = std::make_shared<Drive>();
    d->letter = letter;
    d->drv = drv;
    d->vol.volume = volume_of(letter);
    // Counted from 0 for A, so N gives 13.
    d->vol.drive = uint8_t(letter - 'A');
    APIRET rc;
    {
      FshCallScope scope(uint32_t(c.pid));
      scope.add_buffer(parms.data(), plen, FSH_BUF_READ);
      rc = drv->e.attach(FSA_ATTACH, device, &d->vol_area, &d->area, plen ? parms.data() : nullptr,
                         &plen);
    }
    if (rc == NO_ERROR) drive_add(d);
    return reply(rc);
  }
  if (flag == FSA_DETACH) {
    auto d = drive_get(letter);
    if (!d) return reply(ERROR_INVALID_DRIVE);
    // An empty name detaches whatever driver serves the letter; a given name has to match.
    if (!fs.empty() && !name_equal(d->drv->name, fs)) return reply(HOST_ERROR_INVALID_FSD_NAME);
    if (!d->drv->e.attach) return reply(ERROR_NOT_SUPPORTED);
    DriveAreas a = drive_areas_take(*d);
    APIRET rc;
    {
      FshCallScope scope(uint32_t(c.pid));
      scope.add_buffer(parms.data(), plen, FSH_BUF_READ);
      rc = d->drv->e.attach(FSA_DETACH, device, &a.vol_area, &a.area, plen ? parms.data() : nullptr,
                            &plen);
    }
    drive_areas_put(*d, a);
    // The drive stays when its driver refuses to let it go.
    if (rc == NO_ERROR) drive_remove(letter);
    return reply(rc);
  }
  return reply(ERROR_INVALID_PARAMETER);
}

// The answer of a query, or none and the length it needs.
HostMsg query_reply(APIRET rc, std::span<const uint8_t> answer, size_t needed) {
  HostMsg m(HOP_QUERY, rc);
  m.bytes(field::query::reply::ANSWER, answer).u32(field::query::reply::NEEDED, uint32_t(needed));
  return m;
}

// A local drive is answered without a driver. For an attached one the host builds the record and
// the driver supplies only the data that goes into it.
HostMsg route_query(Conn& c, const HostMsgReader& req) {
  namespace f = field::query;
  const char letter = drive_letter_of(req.str(f::DEVICE));
  const uint16_t level = req.u16(f::LEVEL);
  const uint32_t room = req.u32(f::ROOM);
  if (!letter) return reply(ERROR_INVALID_DRIVE);
  if (level != 1) return reply(ERROR_INVALID_LEVEL);
  const char device[3] = {letter, ':', 0};
  std::vector<uint8_t> answer;
  APIRET rc = NO_ERROR;
  if (local_drive(letter)) {
    answer = attach_query_record(FSAT_LOCALDRV, device, LOCAL_FS_NAME, {});
  } else {
    auto d = drive_get(letter);
    if (!d) return reply(ERROR_INVALID_DRIVE);
    // The header is the host's: a query the driver fails still names it.
    const std::vector<uint8_t> header =
        attach_query_record(FSAT_REMOTEDRV, device, d->drv->name, {});
    const size_t head = header.size() - 2;
    // The driver is offered what the record's head leaves free: a room of 100 and a head of 18
    // give 82. The test against head keeps a smaller room from wrapping round to a huge number.
    uint16_t plen = uint16_t(std::min<size_t>(room > head ? room - head : 0, 0xFFFF));
    // As large as a 16-bit length can state, so whatever plen the driver returns, the span taken
    // from this buffer stays inside it.
    std::vector<uint8_t> data(0xFFFF);
    if (!d->drv->e.attach) {
      rc = ERROR_NOT_SUPPORTED;
    } else {
      DriveAreas a = drive_areas_take(*d);
      {
        FshCallScope scope(uint32_t(c.pid));
        scope.add_buffer(data.data(), data.size(), FSH_BUF_READ | FSH_BUF_WRITE);
        rc = d->drv->e.attach(FSA_ATTACH_INFO, device, &a.vol_area, &a.area, data.data(), &plen);
      }
      drive_areas_put(*d, a);
    }
    // Here plen is taken as the length the driver needs: a head of 18 and a plen of 200 report
    // 218.
    if (rc == ERROR_BUFFER_OVERFLOW) return query_reply(rc, {}, head + plen);
    answer = rc == NO_ERROR ? attach_query_record(FSAT_REMOTEDRV, device, d->drv->name,
                                                  std::span<const uint8_t>(data.data(), plen))
                            : header;
  }
  // Checked for local, complete and header-only answers alike; a record that does not fit is
  // replaced by its length, and this error takes the place of rc.
  if (answer.size() > room) return query_reply(ERROR_BUFFER_OVERFLOW, {}, answer.size());
  return query_reply(rc, answer, answer.size());
}

}  // namespace

std::vector<uint8_t> staging(std::span<const uint8_t> in, size_t room) {
  // Sized by the larger of the two, so the copy fits even if more was sent than room. Six bytes
  // for a room of 16 are followed by ten zeros.
  std::vector<uint8_t> v(std::max(room, in.size()));
  if (!in.empty()) std::memcpy(v.data(), in.data(), in.size());
  return v;
}

HostMsg route_request(Conn& c, const HostMsgReader& req) {
  // Lives until the function returns, so it covers every driver call made for this request.
  InCall in_call(c);
  // A request whose fields are not its message's reaches no driver; a code
  // that is no request is refused below.
  if (host_shape(req.code()) && !host_request_fits(req)) return reply(ERROR_INVALID_PARAMETER);
  switch (req.code()) {
    case HOP_PING: {
      HostMsg m(HOP_PING, NO_ERROR);
      m.u32(field::ping::reply::HOST_PID, uint32_t(::getpid()));
      m.str(field::ping::reply::BOOT_MARK, boot_mark());
      return m;
    }
    case HOP_WATCH: proc_watch(pid_t(req.u32(field::watch::PID))); return reply(NO_ERROR);
    case HOP_DRIVEMAP: {
      HostMsg m(HOP_DRIVEMAP, NO_ERROR);
      m.u32(field::drivemap::reply::MAP, drive_map());
      return m;
    }
    case HOP_FSCTL: return route_fsctl(c, req);
    case HOP_ATTACH: return route_attach(c, req);
    case HOP_QUERY: return route_query(c, req);
    case HOP_FUSE: return fuse_request(c, req);
    // Takes the file requests and also every code not listed above, including unknown ones that
    // passed the shape check.
    default: return route_files(c, req);
  }
}

// Tells every driver that has an exit entry, whether or not the process ever used it. procwatch
// calls this on a separate thread, so it can run beside requests of other processes.
void route_exit(pid_t pid) {
  for (Driver* d : drivers_all()) {
    if (!d->e.exit) continue;
    FshCallScope scope{uint32_t(pid)};
    d->e.exit(uint32_t(pid));
  }
}
