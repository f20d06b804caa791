// The forwarding entries: each packs its arguments into _FSCtrl (slot k = the
// k-th argument) and the transfer buffers, hands the request to the daemon and
// copies the results back. No copy back is longer than the caller's buffer.
#include "driver.h"
#include "fsrequest/request_slots.h"

namespace {

// Sends a packed request. True when answered; otherwise *rc holds the result.
bool send(Request& r, APIRET* rc) {
  // An overflow while packing is remembered by the Request and looked at only here, so the entries
  // can pack all arguments without testing each one.
  if (r.overflow()) {
    *rc = ERROR_FILENAME_EXCED_RANGE;
    return false;
  }
  // Completes the request before the daemon is woken; nothing may be packed after this.
  r.finish();
  // False makes the entries skip every copy-back. True means only that the daemon answered: an
  // error status also comes back as true, with *rc set, and the results are still copied.
  if (call_daemon() != 0) {
    *rc = fsctrl().status();
    return false;
  }
  *rc = fsctrl().status();
  return true;
}

// "\DEV\X" is a device, "N:" is not, and a null name counts as not a device.
bool is_device(const char* name) { return name && name[0] == '\\'; }

// --- extended-attribute operation records ---------------------------------
// A caller's record holds far pointers to its name and value lists; lists the
// driver cannot reach fail like any other caller buffer (115).

APIRET ea_take_record(const void* rec, EaOp* op) {
  if (fsh_probe(FSH_PROBE_READ, rec, sizeof(EaOp)) != NO_ERROR) return ERROR_PROTECTION_VIOLATION;
  // From here on the driver works on this copy. It also keeps the caller's own list pointers,
  // which the answer must give back unchanged.
  std::memcpy(op, rec, sizeof(EaOp));
  FsCtrl c = fsctrl();
  // The caller's pointers go in first; ea_list_in and ea_value_len_in then replace the ones whose
  // lists are copied to a transfer buffer. A pointer that is not replaced stays as the caller gave
  // it.
  c.set_ea_names(op->names);
  c.set_ea_values(op->values);
  c.set_ea_error(op->error_off);
  c.set_haseaop(1);
  return NO_ERROR;
}

// A list that starts with its own 32-bit length, copied whole to buffer:0.
APIRET ea_list_in(FarPtr list, uint8_t* buffer, SEL buffer_sel, bool names) {
  // Mapped twice: first the four length bytes, then, once the length is known, the whole list. A
  // list whose end cannot be reached fails even though its start can.
  const uint8_t* p = static_cast<const uint8_t*>(far_to_ptr(list, 4));
  if (!p) return ERROR_PROTECTION_VIOLATION;
  uint32_t len;
  std::memcpy(&len, p, 4);
  // Checked before the copy, since the length comes from the caller and the transfer buffer has a
  // fixed size.
  if (len > TRANSFER_BUFFER_SIZE) return ERROR_INVALID_PARAMETER;
  p = static_cast<const uint8_t*>(far_to_ptr(list, len));
  if (!p) return ERROR_PROTECTION_VIOLATION;
  std::memcpy(buffer, p, len);
  FsCtrl c = fsctrl();
  // The daemon is pointed at the copy at offset 0 of the transfer buffer, no longer at the
  // caller's memory.
  if (names) c.set_ea_names(make_far(buffer_sel, 0));
  else c.set_ea_values(make_far(buffer_sel, 0));
  return NO_ERROR;
}

// Only the value list's length word travels (a query fills the list).
APIRET ea_value_len_in(FarPtr list) {
  const uint8_t* p = static_cast<const uint8_t*>(far_to_ptr(list, 4));
  if (!p) return ERROR_PROTECTION_VIOLATION;
  // The length word goes to the start of DataBuffer, the same place from which ea_answer later
  // reads the filled list.
  std::memcpy(g_drv.data, p, 4);
  fsctrl().set_ea_values(make_far(g_drv.data_sel, 0));
  return NO_ERROR;
}

// A query's value list back to the caller's list, then the record with the
// caller's own pointers.
APIRET ea_answer(void* rec, const EaOp& op) {
  uint32_t len;
  std::memcpy(&len, g_drv.data, 4);
  // The length word is now the one in the daemon's answer, so it is checked again before it
  // decides how much is copied.
  if (len > TRANSFER_BUFFER_SIZE) return ERROR_INVALID_PARAMETER;
  uint8_t* dst = static_cast<uint8_t*>(far_to_ptr(op.values, len));
  if (!dst) return ERROR_PROTECTION_VIOLATION;
  std::memcpy(dst, g_drv.data, len);
  EaOp back = op;
  // The error offset is the one field that differs from what the caller passed in.
  back.error_off = fsctrl().ea_error();
  // ea_take_record probed the record for reading only; writing to it needs a probe of its own.
  if (fsh_probe(FSH_PROBE_WRITE, rec, sizeof(EaOp)) != NO_ERROR) return ERROR_PROTECTION_VIOLATION;
  std::memcpy(rec, &back, sizeof(EaOp));
  return NO_ERROR;
}

// The record and its lists for a query at level 3 (names and value length)
// or 4 (value length only).
APIRET ea_query_in(const void* rec, uint16_t level, EaOp* op) {
  // Each step runs only while the ones before it succeeded, so the first error is the one
  // returned. At level 3 the names go to AuxBuffer and the value length to DataBuffer, so the two
  // do not collide.
  APIRET rc = ea_take_record(rec, op);
  if (rc == NO_ERROR && level == INFO_LEVEL_EAS_NAMED)
    rc = ea_list_in(op->names, g_drv.aux, g_drv.aux_sel, true);
  if (rc == NO_ERROR) rc = ea_value_len_in(op->values);
  return rc;
}

// The record and the whole value list, for a set or a create.
APIRET ea_set_in(const void* rec, EaOp* op) {
  APIRET rc = ea_take_record(rec, op);
  // Only the values are copied; the names pointer stays as it came in the record.
  if (rc == NO_ERROR) rc = ea_list_in(op->values, g_drv.data, g_drv.data_sel, false);
  return rc;
}

// Common copy-backs.
void back(void* dst, const Request& r, size_t off, size_t n) {
  // off is what put() returned while packing. The daemon changes arguments in place, so the new
  // contents lie where the old ones were.
  std::memcpy(dst, r.data_at(off), n);
}

// Information entries (file and path) share the buffer handling.
struct InfoIn {
  // Set by info_stage when the caller's buffer is an EaOp record; info_answer then returns a value
  // list and not plain bytes.
  bool ea = false;
  EaOp op{};
};

// Prepares DataBuffer before the send; info_answer undoes it afterwards and must get the same
// flag, buffer and InfoIn. A failure here means that nothing is sent.
APIRET info_stage(uint16_t flag, uint16_t level, void* buf, uint16_t buf_len, bool send_set_buf,
                  InfoIn* in) {
  // For these levels buf is an EaOp record with pointers to lists elsewhere, so buf_len plays no
  // part.
  if (flag == FS_INFO_GET && (level == INFO_LEVEL_EAS_NAMED || level == INFO_LEVEL_ALL_EAS)) {
    in->ea = true;
    return ea_query_in(buf, level, &in->op);
  }
  if (flag == FS_INFO_SET && level == INFO_LEVEL_EASIZE) {
    in->ea = true;
    return ea_set_in(buf, &in->op);
  }
  // The caller decides which flags carry a buffer: FS_FILEINFO passes true, so every flag but a
  // query does, while FS_PATHINFO passes true for a set only.
  if (flag != FS_INFO_GET && send_set_buf)
    return stage_in(g_drv.data, buf, buf_len) ? NO_ERROR : ERROR_PROTECTION_VIOLATION;
  // A query fills the buffer: nothing of an earlier request may show through.
  if (flag == FS_INFO_GET) std::memset(g_drv.data, 0, buf_len);
  return NO_ERROR;
}

APIRET info_answer(uint16_t flag, void* buf, uint16_t buf_len, const InfoIn& in) {
  // Only a query has anything to bring back; after a set the caller's buffer and record stay as
  // they were.
  if (flag != FS_INFO_GET) return NO_ERROR;
  if (in.ea) return ea_answer(buf, in.op);
  return stage_out(buf, g_drv.data, buf_len) ? NO_ERROR : ERROR_PROTECTION_VIOLATION;
}

// The search entries answer the whole buffer and the match count.
APIRET find_answer(void* buf, uint16_t buf_len, uint16_t* match, const Request& r, size_t match_off,
                   FsSearchArea* area, size_t area_off) {
  // The search area goes back first, so the caller has its new state even when the buffer cannot
  // be written.
  back(area, r, area_off, FS_SEARCHAREA_SIZE);
  // The full buf_len is copied, not just what the daemon filled. put_find_args has either copied
  // in or zeroed those same bytes, so none of them stem from another request.
  if (!stage_out(buf, g_drv.data, buf_len)) return ERROR_PROTECTION_VIOLATION;
  if (match) *match = r.get16(match_off);
  return NO_ERROR;
}

// Level 3 searches carry an EA record at the start of the buffer.
APIRET find_ea_in(uint16_t level, const void* buf) {
  // At other levels the buffer holds no record and there is nothing to take.
  if (level != INFO_LEVEL_EAS_NAMED) return NO_ERROR;
  EaOp op;
  APIRET rc = ea_take_record(buf, &op);
  // The names go to AuxBuffer because DataBuffer already holds the search buffer.
  if (rc == NO_ERROR) rc = ea_list_in(op.names, g_drv.aux, g_drv.aux_sel, true);
  return rc;
}

// The arguments the three search entries share, from the search's volume
// handle to its level; the buffer travels in DataBuffer, copied in or (when
// the daemon fills it from scratch) zeroed.
struct FindSlots {
  // Offsets of the two arguments that come back, noted while packing and used by find_answer after
  // the send.
  size_t area_off = 0, match_off = 0;
};
// The caller first places the request at the volume slot with at(); each put or none here then
// takes the next slot. The order is therefore fixed: volume, search area, buffer, length, match
// count, level.
APIRET put_find_args(Request& r, const FsSearchInst* search, FsSearchArea* search_area, void* buf,
                     uint16_t buf_len, bool copy_in, const uint16_t* match, uint16_t level,
                     FindSlots* at) {
  r.put16(search ? search->volume : 0);
  at->area_off = r.put(search_area, FS_SEARCHAREA_SIZE);
  // Uses up the buffer's slot; without it the length and all that follows would move up by one.
  r.none();
  if (copy_in) {
    if (!stage_in(g_drv.data, buf, buf_len)) return ERROR_PROTECTION_VIOLATION;
  } else {
    // Clears just the bytes that find_answer will copy out.
    std::memset(g_drv.data, 0, buf_len);
  }
  // Reads the record from the caller's buffer and not from DataBuffer, so it works in the zeroed
  // case too. An error ends the call before anything is sent.
  if (APIRET rc = find_ea_in(level, buf); rc != NO_ERROR) return rc;
  r.put16(buf_len);
  at->match_off = r.put16(match ? *match : 0);
  r.put16(level);
  return NO_ERROR;
}

// The path arguments most entries carry in a row: current-directory data,
// per-drive area, name and the end of the current directory. Returns where
// the per-drive area went.
size_t put_path(Request& r, FsCurDir* cd, FsDriveArea* drive_area, const char* name,
                uint16_t cur_dir_end) {
  // Fills four slots in a row, starting where the caller's at() has placed the request. The order
  // has to match the slot tables.
  r.put(cd, FS_CURDIR_SIZE);
  // Its offset is the only one returned, because the entries that call this copy back the drive
  // area but not the directory data.
  size_t drv_off = r.put(drive_area, FS_DRIVEAREA_SIZE);
  r.put_name(name);
  r.put16(cur_dir_end);
  return drv_off;
}

}  // namespace

extern "C" {

// A drive attach sends volume area and full drive area and gets both back. A device attach sends
// no volume area and just 4 bytes of drive area.
APIRET FS_ATTACH(uint16_t flag, const char* dev, FsVolArea* vol_area, FsDriveArea* drive_area,
                 void* parms, uint16_t* parms_len) {
  // Taken before anything else and held until return: _FSCtrl, DataBuffer and AuxBuffer are shared
  // by all entries, and the results are still being copied out of them after the daemon has
  // answered. If it cannot be had, its own result is returned and nothing is packed. All
  // forwarding entries start this way.
  MutexScope m;
  if (!m.ok()) return m.rc();
  const bool device = is_device(dev);
  // Read once, before *parms_len is overwritten, so it can still limit the copy-back below.
  const uint16_t room = parms_len ? *parms_len : 0;
  Request r(RQ_ATTACH);
  r.at(slot::attach::FLAG).put16(flag);
  r.at(slot::attach::DEVICE).put_name(dev);
  size_t vol_off = 0, drv_off = 0;
  if (device) r.at(slot::attach::VOL_AREA).none();
  else vol_off = r.at(slot::attach::VOL_AREA).put(vol_area, FS_VOLAREA_SIZE);
  drv_off = r.at(slot::attach::DRIVE_AREA).put(drive_area, device ? 4 : FS_DRIVEAREA_SIZE);
  r.at(slot::attach::PARMS).none();  // the parameters travel in DataBuffer
  if (!stage_in(g_drv.data, parms, room, flag == FSA_ATTACH_INFO ? room : 0))
    return ERROR_PROTECTION_VIOLATION;
  size_t len_off = r.at(slot::attach::PARMS_LEN).put16(room);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  // Sizes and areas must match what was packed. For a device vol_off is still 0 and points at no
  // volume area.
  if (device) {
    back(drive_area, r, drv_off, 4);
  } else {
    back(vol_area, r, vol_off, FS_VOLAREA_SIZE);
    back(drive_area, r, drv_off, FS_DRIVEAREA_SIZE);
  }
  if (flag == FSA_ATTACH_INFO) {
    const uint16_t n = r.get16(len_off);
    // Stored before the size check so that the caller learns how much room it needs: with room for
    // 8 and an answer of 15 it gets 15 and ERROR_BUFFER_OVERFLOW, and no data.
    if (parms_len) *parms_len = n;
    if (n > room) return ERROR_BUFFER_OVERFLOW;
    if (!stage_out(parms, g_drv.data, n)) return ERROR_PROTECTION_VIOLATION;
  }
  return rc;
}

APIRET FS_CHDIR(uint16_t flag, FsCurDir* cd, FsDriveArea* drive_area, const char* dir,
                uint16_t cur_dir_end) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_CHDIR);
  r.at(slot::chdir::FLAG).put16(flag);
  // A free sends no directory data; none() keeps the slot in place with 0.
  if (flag == CD_FREE) r.at(slot::chdir::CURDIR).none();
  else r.at(slot::chdir::CURDIR).put(cd, FS_CURDIR_SIZE);
  size_t drv_off = r.at(slot::chdir::DRIVE_AREA).put(drive_area, FS_DRIVEAREA_SIZE);
  // Only an explicit change names a directory; the other flags leave the slot 0 and dir unread.
  if (flag == CD_EXPLICIT) r.at(slot::chdir::DIR).put_name(dir);
  else r.at(slot::chdir::DIR).none();
  r.at(slot::chdir::CUR_DIR_END).put16(cur_dir_end);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  // The drive area is the only thing that comes back; cd is left as the caller passed it.
  back(drive_area, r, drv_off, FS_DRIVEAREA_SIZE);
  return rc;
}

APIRET FS_CHGFILEPTR(FsFileInst* file, FsFileArea* file_area, int32_t offset, uint16_t type,
                     uint16_t io_flag) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_CHGFILEPTR);
  size_t inst_off = r.at(slot::chgfileptr::FILE_INST).put(file, FS_FILEINST_SIZE);
  size_t area_off = r.at(slot::chgfileptr::FILE_AREA).put(file_area, FS_FILEAREA_SIZE);
  // A negative offset travels as its bit pattern: -1 is sent as 0xFFFFFFFF.
  r.at(slot::chgfileptr::OFFSET).put32(uint32_t(offset));
  r.at(slot::chgfileptr::TYPE).put16(type);
  r.at(slot::chgfileptr::IO_FLAG).put16(io_flag);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  // File instance and file area are both returned, each from the offset noted when it was packed.
  back(file, r, inst_off, FS_FILEINST_SIZE);
  back(file_area, r, area_off, FS_FILEAREA_SIZE);
  return rc;
}

// Close and commit differ only in the request code and share the slot::close layout, so a change
// to one layout changes both. The file instance is sent but not returned.
static APIRET close_or_commit(uint16_t code, uint16_t type, uint16_t io_flag, FsFileInst* file,
                              FsFileArea* file_area) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(code);
  r.at(slot::close::TYPE).put16(type);
  r.at(slot::close::IO_FLAG).put16(io_flag);
  r.at(slot::close::FILE_INST).put(file, FS_FILEINST_SIZE);
  size_t area_off = r.at(slot::close::FILE_AREA).put(file_area, FS_FILEAREA_SIZE);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(file_area, r, area_off, FS_FILEAREA_SIZE);
  return rc;
}

APIRET FS_CLOSE(uint16_t type, uint16_t io_flag, FsFileInst* file, FsFileArea* file_area) {
  return close_or_commit(RQ_CLOSE, type, io_flag, file, file_area);
}

APIRET FS_COMMIT(uint16_t type, uint16_t io_flag, FsFileInst* file, FsFileArea* file_area) {
  return close_or_commit(RQ_COMMIT, type, io_flag, file, file_area);
}

APIRET FS_COPY(uint16_t flag, FsCurDir* cd, FsDriveArea* drive_area, const char* src,
               uint16_t src_end, const char* dst, uint16_t dst_end, uint16_t name_type) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_COPY);
  r.at(slot::copy::FLAG).put16(flag);
  // Only places the request at the directory slot; put_path fills this slot and the next three.
  r.at(slot::copy::CURDIR);
  size_t drv_off = put_path(r, cd, drive_area, src, src_end);
  r.at(slot::copy::TARGET).put_name(dst);
  r.at(slot::copy::TARGET_END).put16(dst_end);
  r.at(slot::copy::NAME_TYPE).put16(name_type);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(drive_area, r, drv_off, FS_DRIVEAREA_SIZE);
  return rc;
}

// Delete and rmdir share their slots.
static APIRET name_request(uint16_t code, FsCurDir* cd, FsDriveArea* drive_area, const char* name,
                           uint16_t cur_dir_end) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(code);
  // Both codes use the slot::name_call layout.
  r.at(slot::name_call::CURDIR);
  size_t drv_off = put_path(r, cd, drive_area, name, cur_dir_end);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(drive_area, r, drv_off, FS_DRIVEAREA_SIZE);
  return rc;
}

APIRET FS_DELETE(FsCurDir* cd, FsDriveArea* drive_area, const char* name, uint16_t cur_dir_end) {
  return name_request(RQ_DELETE, cd, drive_area, name, cur_dir_end);
}

APIRET FS_RMDIR(FsCurDir* cd, FsDriveArea* drive_area, const char* name, uint16_t cur_dir_end) {
  return name_request(RQ_RMDIR, cd, drive_area, name, cur_dir_end);
}

APIRET FS_FILEATTRIBUTE(uint16_t flag, FsCurDir* cd, FsDriveArea* drive_area, const char* name,
                        uint16_t cur_dir_end, uint16_t* attribute) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_FILEATTRIBUTE);
  r.at(slot::fileattribute::FLAG).put16(flag);
  r.at(slot::fileattribute::CURDIR);
  size_t drv_off = put_path(r, cd, drive_area, name, cur_dir_end);
  // The caller's value is sent for a query as well; the daemon's answer lands in the same place. A
  // null pointer sends 0.
  size_t attr_off = r.at(slot::fileattribute::ATTRIBUTE).put16(attribute ? *attribute : 0);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(drive_area, r, drv_off, FS_DRIVEAREA_SIZE);
  // Written for a query only, so a set leaves the caller's variable alone.
  if (flag == FS_INFO_GET && attribute) *attribute = r.get16(attr_off);
  return rc;
}

APIRET FS_FILEINFO(uint16_t flag, FsFileInst* file, FsFileArea* file_area, uint16_t level,
                   void* buf, uint16_t buf_len, uint16_t io_flag) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_FILEINFO);
  r.at(slot::fileinfo::FLAG).put16(flag);
  r.at(slot::fileinfo::FILE_INST).put(file, FS_FILEINST_SIZE);
  size_t area_off = r.at(slot::fileinfo::FILE_AREA).put(file_area, FS_FILEAREA_SIZE);
  r.at(slot::fileinfo::LEVEL).put16(level);
  r.at(slot::fileinfo::BUFFER).none();
  r.at(slot::fileinfo::BUF_LEN).put16(buf_len);
  r.at(slot::fileinfo::IO_FLAG).put16(io_flag);
  InfoIn in;
  // Runs after the arguments are packed but before the send, so an unreachable buffer or list ends
  // the call without the daemon seeing it.
  if (APIRET rc = info_stage(flag, level, buf, buf_len, true, &in); rc != NO_ERROR) return rc;
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(file_area, r, area_off, FS_FILEAREA_SIZE);
  // The file area has already been returned at this point; a failing buffer copy changes the
  // result, not that.
  if (APIRET brc = info_answer(flag, buf, buf_len, in); brc != NO_ERROR) return brc;
  return rc;
}

APIRET FS_FILEIO(FsFileInst* file, FsFileArea* file_area, void* cmd_list, uint16_t cmd_len,
                 uint16_t* error_offset, uint16_t io_flag) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_FILEIO);
  r.at(slot::fileio::FILE_INST).put(file, FS_FILEINST_SIZE);
  r.at(slot::fileio::FILE_AREA).put(file_area, FS_FILEAREA_SIZE);
  r.at(slot::fileio::CMD_LIST).none();
  // The command list goes to DataBuffer, and its slot above is 0.
  if (!stage_in(g_drv.data, cmd_list, cmd_len)) return ERROR_PROTECTION_VIOLATION;
  r.at(slot::fileio::CMD_LEN).put16(cmd_len);
  r.at(slot::fileio::ERROR_OFFSET).put16(error_offset ? *error_offset : 0);
  r.at(slot::fileio::IO_FLAG).put16(io_flag);
  APIRET rc;
  // The true/false answer is not needed here, since send() sets rc in both cases.
  send(r, &rc);
  return rc;
}

APIRET FS_FINDCLOSE(FsSearchInst* search, FsSearchArea* search_area) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_FINDCLOSE);
  // Without a search instance the volume handle is sent as 0.
  r.at(slot::findclose::VOLUME).put16(search ? search->volume : 0);
  size_t area_off = r.at(slot::findclose::SEARCH_AREA).put(search_area, FS_SEARCHAREA_SIZE);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(search_area, r, area_off, FS_SEARCHAREA_SIZE);
  return rc;
}

APIRET FS_FINDFIRST(FsCurDir* cd, FsDriveArea* drive_area, const char* name, uint16_t cur_dir_end,
                    uint16_t attribute, FsSearchInst* search, FsSearchArea* search_area, void* buf,
                    uint16_t buf_len, uint16_t* match, uint16_t level, uint16_t flags) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_FINDFIRST);
  r.at(slot::findfirst::CURDIR);
  size_t drv_off = put_path(r, cd, drive_area, name, cur_dir_end);
  r.at(slot::findfirst::ATTRIBUTE).put16(attribute);
  FindSlots at;
  // put_find_args starts from here, so this must stand directly before the call.
  r.at(slot::findfirst::VOLUME);
  // true: the caller's buffer is copied in, so bytes the daemon does not touch come back as they
  // were.
  if (APIRET rc = put_find_args(r, search, search_area, buf, buf_len, true, match, level, &at); rc)
    return rc;
  r.at(slot::findfirst::FLAGS).put16(flags);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(drive_area, r, drv_off, FS_DRIVEAREA_SIZE);
  // The drive area is already back; a buffer that cannot be written replaces the daemon's status
  // with its own error.
  if (APIRET brc = find_answer(buf, buf_len, match, r, at.match_off, search_area, at.area_off); brc)
    return brc;
  return rc;
}

APIRET FS_FINDFROMNAME(FsSearchInst* search, FsSearchArea* search_area, void* buf, uint16_t buf_len,
                       uint16_t* match, uint16_t level, uint32_t position, const char* name,
                       uint16_t flags) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_FINDFROMNAME);
  FindSlots at;  // the daemon fills the buffer: nothing is copied in
  r.at(slot::findfromname::VOLUME);
  // false: DataBuffer is zeroed for buf_len bytes, and whatever the daemon leaves unfilled reaches
  // the caller as zeros.
  if (APIRET rc = put_find_args(r, search, search_area, buf, buf_len, false, match, level, &at); rc)
    return rc;
  r.at(slot::findfromname::POSITION).put32(position);
  r.at(slot::findfromname::NAME).put_name(name);
  r.at(slot::findfromname::FLAGS).put16(flags);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  if (APIRET brc = find_answer(buf, buf_len, match, r, at.match_off, search_area, at.area_off); brc)
    return brc;
  return rc;
}

APIRET FS_FINDNEXT(FsSearchInst* search, FsSearchArea* search_area, void* buf, uint16_t buf_len,
                   uint16_t* match, uint16_t level, uint16_t flag) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_FINDNEXT);
  FindSlots at;
  r.at(slot::findnext::VOLUME);
  // As in FS_FINDFIRST the buffer is copied in, but there are no path arguments and no drive area
  // to return.
  if (APIRET rc = put_find_args(r, search, search_area, buf, buf_len, true, match, level, &at); rc)
    return rc;
  r.at(slot::findnext::FLAG).put16(flag);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  if (APIRET brc = find_answer(buf, buf_len, match, r, at.match_off, search_area, at.area_off); brc)
    return brc;
  return rc;
}

APIRET FS_FLUSHBUF(uint16_t volume, uint16_t flag) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  FsVolData* vol_data = nullptr;
  FsVolArea* vol_area = nullptr;
  // The caller gives only a volume handle; the areas to send are looked up from it. An unknown
  // volume fails before anything is packed.
  if (APIRET rc = fsh_volume_params(volume, &vol_data, &vol_area); rc != NO_ERROR) return rc;
  Request r(RQ_FLUSHBUF);
  r.at(slot::flushbuf::VOLUME).put16(volume);
  r.at(slot::flushbuf::FLAG).put16(flag);
  r.at(slot::flushbuf::VOL_DATA).put(vol_data, FS_VOLDATA_SIZE);
  size_t va_off = r.at(slot::flushbuf::VOL_AREA).put(vol_area, FS_VOLAREA_SIZE);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  // The volume data is sent for reading only, while the volume area also comes back.
  back(vol_area, r, va_off, FS_VOLAREA_SIZE);
  return rc;
}

APIRET FS_FSINFO(uint16_t flag, uint16_t volume, void* buf, uint16_t buf_len, uint16_t level) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  FsVolData* vol_data = nullptr;
  FsVolArea* vol_area = nullptr;
  if (APIRET rc = fsh_volume_params(volume, &vol_data, &vol_area); rc != NO_ERROR) return rc;
  Request r(RQ_FSINFO);
  r.at(slot::fsinfo::FLAG).put16(flag);
  r.at(slot::fsinfo::VOLUME).put16(volume);
  r.at(slot::fsinfo::BUFFER).none();
  // Copied in for a query as well as for a set, so what a query leaves unfilled returns as the
  // caller's own bytes. A length of 0 skips the copy and with it any look at buf.
  if (buf_len && !stage_in(g_drv.data, buf, buf_len)) return ERROR_PROTECTION_VIOLATION;
  r.at(slot::fsinfo::BUF_LEN).put16(buf_len);
  r.at(slot::fsinfo::LEVEL).put16(level);
  r.at(slot::fsinfo::VOL_DATA).put(vol_data, FS_VOLDATA_SIZE);
  size_t va_off = r.at(slot::fsinfo::VOL_AREA).put(vol_area, FS_VOLAREA_SIZE);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  // A set returns neither the buffer nor the volume area.
  if (flag == FS_INFO_GET) {
    if (!stage_out(buf, g_drv.data, buf_len)) return ERROR_PROTECTION_VIOLATION;
    back(vol_area, r, va_off, FS_VOLAREA_SIZE);
  }
  return rc;
}

APIRET FS_MKDIR(FsCurDir* cd, FsDriveArea* drive_area, const char* name, uint16_t cur_dir_end,
                void* ea_buf, uint16_t flags) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_MKDIR);
  r.at(slot::mkdir::CURDIR);
  size_t drv_off = put_path(r, cd, drive_area, name, cur_dir_end);
  r.at(slot::mkdir::EA_BUFFER).none();
  EaOp op{};
  // The record is optional; with a null pointer no list is staged and none is answered.
  if (ea_buf) {
    if (APIRET rc = ea_set_in(ea_buf, &op); rc != NO_ERROR) return rc;
  }
  r.at(slot::mkdir::FLAGS).put16(flags);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  if (ea_buf) {
    // op still holds the caller's own list pointers, so writing the whole record back changes
    // nothing but the error offset.
    op.error_off = fsctrl().ea_error();
    if (!stage_out(ea_buf, reinterpret_cast<const uint8_t*>(&op), sizeof(EaOp)))
      return ERROR_PROTECTION_VIOLATION;
  }
  back(drive_area, r, drv_off, FS_DRIVEAREA_SIZE);
  return rc;
}

APIRET FS_MOVE(FsCurDir* cd, FsDriveArea* drive_area, const char* src, uint16_t src_end,
               const char* dst, uint16_t dst_end, uint16_t flags) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_MOVE);
  r.at(slot::move::CURDIR);
  size_t drv_off = put_path(r, cd, drive_area, src, src_end);
  r.at(slot::move::TARGET).put_name(dst);
  // Each name has its own directory end: src_end went in with put_path, dst_end belongs to the
  // target.
  r.at(slot::move::TARGET_END).put16(dst_end);
  r.at(slot::move::FLAGS).put16(flags);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(drive_area, r, drv_off, FS_DRIVEAREA_SIZE);
  return rc;
}

APIRET FS_NEWSIZE(FsFileInst* file, FsFileArea* file_area, uint32_t length, uint16_t io_flag) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_NEWSIZE);
  size_t inst_off = r.at(slot::newsize::FILE_INST).put(file, FS_FILEINST_SIZE);
  size_t area_off = r.at(slot::newsize::FILE_AREA).put(file_area, FS_FILEAREA_SIZE);
  // The new length is 32 bits wide and takes a single slot, since a slot holds an offset and not
  // the value.
  r.at(slot::newsize::LENGTH).put32(length);
  r.at(slot::newsize::IO_FLAG).put16(io_flag);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(file, r, inst_off, FS_FILEINST_SIZE);
  back(file_area, r, area_off, FS_FILEAREA_SIZE);
  return rc;
}

// Two kinds of open share one slot layout. A direct open leaves out directory, drive area, flags,
// action and attribute, with none() keeping their slots at 0, and every later copy-back has to
// follow the same choice.
APIRET FS_OPENCREATE(FsCurDir* cd, FsDriveArea* drive_area, const char* name, uint16_t cur_dir_end,
                     FsFileInst* file, FsFileArea* file_area, uint32_t open_mode,
                     uint16_t open_flag, uint16_t* action, uint16_t attribute, void* ea_buf,
                     uint16_t* general_flags) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  // A mode of 0x8042 is direct, 0x42 is not.
  const bool direct = (open_mode & 0x8000) != 0;
  const bool device = is_device(name);
  // The daemon reads the 16-bit open mode of the older frame.
  const uint16_t mode16 = uint16_t(open_mode);
  Request r(RQ_OPENCREATE);
  size_t drv_off = 0, action_off = 0;
  if (direct) {
    r.at(slot::opencreate::CURDIR).none();
    r.at(slot::opencreate::DRIVE_AREA).none();
  } else {
    r.at(slot::opencreate::CURDIR).put(cd, FS_CURDIR_SIZE);
    // A device name has only 4 bytes of drive area, as in FS_ATTACH; the copy-back below must use
    // the same size.
    drv_off = r.at(slot::opencreate::DRIVE_AREA).put(drive_area, device ? 4 : FS_DRIVEAREA_SIZE);
  }
  r.at(slot::opencreate::NAME).put_name(name);
  if (direct) r.at(slot::opencreate::CUR_DIR_END).none();
  else r.at(slot::opencreate::CUR_DIR_END).put16(cur_dir_end);
  size_t inst_off = r.at(slot::opencreate::FILE_INST).put(file, FS_FILEINST_SIZE);
  size_t area_off = r.at(slot::opencreate::FILE_AREA).put(file_area, FS_FILEAREA_SIZE);
  r.at(slot::opencreate::MODE).put16(mode16);
  if (direct) {
    r.at(slot::opencreate::OPEN_FLAG).none();
    r.at(slot::opencreate::ACTION).none();
    r.at(slot::opencreate::ATTRIBUTE).none();
  } else {
    r.at(slot::opencreate::OPEN_FLAG).put16(open_flag);
    action_off = r.at(slot::opencreate::ACTION).put16(action ? *action : 0);
    r.at(slot::opencreate::ATTRIBUTE).put16(attribute);
  }
  r.at(slot::opencreate::EA_BUFFER).none();  // the EA buffer travels in DataBuffer
  // An open flag of 1 or a direct open sends no attributes even if the caller passes a record. The
  // result is reused after the send, so a record that was not taken is not written either.
  const bool send_ea = ea_buf && open_flag != 1 && !direct;
  EaOp op{};
  if (send_ea) {
    if (APIRET rc = ea_set_in(ea_buf, &op); rc != NO_ERROR) return rc;
  }
  size_t gen_off = r.at(slot::opencreate::GENERAL_FLAGS).put16(general_flags ? *general_flags : 0);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  if (send_ea) {
    // Only the error offset is taken from the answer; the list pointers in op are the caller's.
    op.error_off = fsctrl().ea_error();
    if (!stage_out(ea_buf, reinterpret_cast<const uint8_t*>(&op), sizeof(EaOp)))
      return ERROR_PROTECTION_VIOLATION;
  }
  back(file, r, inst_off, FS_FILEINST_SIZE);
  back(file_area, r, area_off, FS_FILEAREA_SIZE);
  // For a direct open drv_off and action_off are still 0, and reading from them would copy the
  // start of the argument data into the caller's variables.
  if (!direct) {
    back(drive_area, r, drv_off, device ? 4 : FS_DRIVEAREA_SIZE);
    if (action) *action = r.get16(action_off);
  }
  if (general_flags) *general_flags = r.get16(gen_off);
  return rc;
}

APIRET FS_PATHINFO(uint16_t flag, FsCurDir* cd, FsDriveArea* drive_area, const char* name,
                   uint16_t cur_dir_end, uint16_t level, void* buf, uint16_t buf_len) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_PATHINFO);
  r.at(slot::pathinfo::FLAG).put16(flag);
  r.at(slot::pathinfo::CURDIR);
  size_t drv_off = put_path(r, cd, drive_area, name, cur_dir_end);
  r.at(slot::pathinfo::LEVEL).put16(level);
  r.at(slot::pathinfo::BUFFER).none();
  r.at(slot::pathinfo::BUF_LEN).put16(buf_len);
  InfoIn in;
  // A flag that is neither query nor set sends no buffer contents here, unlike in FS_FILEINFO.
  if (APIRET rc = info_stage(flag, level, buf, buf_len, flag == FS_INFO_SET, &in); rc != NO_ERROR)
    return rc;
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(drive_area, r, drv_off, FS_DRIVEAREA_SIZE);
  if (APIRET brc = info_answer(flag, buf, buf_len, in); brc != NO_ERROR) return brc;
  return rc;
}

APIRET FS_READ(FsFileInst* file, FsFileArea* file_area, void* buf, uint16_t* len,
               uint16_t io_flag) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  // Kept apart from *len, which is overwritten below, so that it can limit the daemon's answer.
  const uint16_t asked = len ? *len : 0;
  Request r(RQ_READ);
  size_t inst_off = r.at(slot::transfer::FILE_INST).put(file, FS_FILEINST_SIZE);
  size_t area_off = r.at(slot::transfer::FILE_AREA).put(file_area, FS_FILEAREA_SIZE);
  r.at(slot::transfer::BUFFER).none();  // the data comes back in DataBuffer
  // Clears as many bytes as can be copied out, so a daemon that claims more than it wrote hands
  // over zeros and not an earlier request's data.
  std::memset(g_drv.data, 0, asked);
  size_t len_off = r.at(slot::transfer::LEN).put16(asked);
  r.at(slot::transfer::IO_FLAG).put16(io_flag);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(file_area, r, area_off, FS_FILEAREA_SIZE);
  uint16_t got = r.get16(len_off);
  // Asked for 16 and told 116, the entry reports and copies 16.
  if (got > asked) got = asked;  // never more than the caller's buffer
  if (len) *len = got;
  back(file, r, inst_off, FS_FILEINST_SIZE);
  // The areas and the length are already stored, so a failure here still leaves them updated.
  if (!stage_out(buf, g_drv.data, got)) return ERROR_PROTECTION_VIOLATION;
  return rc;
}

APIRET FS_WRITE(FsFileInst* file, FsFileArea* file_area, const void* buf, uint16_t* len,
                uint16_t io_flag) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  const uint16_t n = len ? *len : 0;
  Request r(RQ_WRITE);
  size_t inst_off = r.at(slot::transfer::FILE_INST).put(file, FS_FILEINST_SIZE);
  size_t area_off = r.at(slot::transfer::FILE_AREA).put(file_area, FS_FILEAREA_SIZE);
  r.at(slot::transfer::BUFFER).none();
  // The data has to be in DataBuffer before the send; if the caller's buffer cannot be read,
  // nothing is sent and *len keeps its value.
  if (!stage_in(g_drv.data, buf, n)) return ERROR_PROTECTION_VIOLATION;
  size_t len_off = r.at(slot::transfer::LEN).put16(n);
  r.at(slot::transfer::IO_FLAG).put16(io_flag);
  APIRET rc;
  if (!send(r, &rc)) return rc;
  back(file, r, inst_off, FS_FILEINST_SIZE);
  back(file_area, r, area_off, FS_FILEAREA_SIZE);
  // The length slot carries the count both ways: the size to write going in, the daemon's figure
  // coming out.
  if (len) *len = r.get16(len_off);
  return rc;
}

APIRET FS_FILELOCKS(FsFileInst* file, FsFileArea* file_area, const FsLockRange* unlock,
                    const FsLockRange* lock, uint32_t timeout, uint32_t flags) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  Request r(RQ_FILELOCKS);
  r.at(slot::filelocks::FILE_INST).put(file, FS_FILEINST_SIZE);
  r.at(slot::filelocks::FILE_AREA).put(file_area, FS_FILEAREA_SIZE);
  // Either range may be null; its slot is then 0 and the one after it keeps its place.
  if (unlock) r.at(slot::filelocks::UNLOCK).put(unlock, sizeof *unlock);
  else r.at(slot::filelocks::UNLOCK).none();
  if (lock) r.at(slot::filelocks::LOCK).put(lock, sizeof *lock);
  else r.at(slot::filelocks::LOCK).none();
  r.at(slot::filelocks::TIMEOUT).put32(timeout);
  r.at(slot::filelocks::FLAGS).put32(flags);
  APIRET rc;
  // Nothing is returned but the status, which send() stores in rc whether or not the daemon
  // answered.
  send(r, &rc);
  return rc;
}

}  // extern "C"

// Control functions other than the driver's own travel as request 19.
APIRET forward_fsctl(FsFsctlArg* arg, uint16_t arg_type, uint16_t func, void* parm,
                     uint16_t parm_buf_len, uint16_t* parm_len, void* data, uint16_t data_buf_len,
                     uint16_t* data_len) {
  MutexScope m;
  if (!m.ok()) return m.rc();
  const uint16_t parm_in = parm_len ? *parm_len : 0;
  const uint16_t data_in = data_len ? *data_len : 0;
  // The lengths in use must fit the room the caller declares for them. This comes before staging,
  // which copies by those lengths.
  if (parm_in > parm_buf_len || data_in > data_buf_len) return ERROR_INVALID_PARAMETER;
  Request r(RQ_FSCTL);
  r.at(slot::fsctl::ARG).none();
  r.at(slot::fsctl::ARG_TYPE).put16(arg_type);
  r.at(slot::fsctl::FUNC).put16(func);
  r.at(slot::fsctl::PARM).none();
  // Parameters go to DataBuffer and data to AuxBuffer, so one request can carry both blocks.
  if (!stage_in(g_drv.data, parm, parm_in, parm_buf_len)) return ERROR_PROTECTION_VIOLATION;
  r.at(slot::fsctl::PARM_ROOM).put16(parm_buf_len);
  size_t plen_off = r.at(slot::fsctl::PARM_LEN).put16(parm_in);
  r.at(slot::fsctl::DATA).none();
  if (!stage_in(g_drv.aux, data, data_in, data_buf_len)) return ERROR_PROTECTION_VIOLATION;
  r.at(slot::fsctl::DATA_ROOM).put16(data_buf_len);
  size_t dlen_off = r.at(slot::fsctl::DATA_LEN).put16(data_in);
  size_t a_off = 0, b_off = 0;
  // The slots after the lengths depend on the argument type: two for a file handle, four for a
  // path, none for any other type or a null arg. The request's slot count varies accordingly.
  if (arg_type == FSCTL_ARG_FILEHANDLE && arg) {
    a_off = r.at(slot::fsctl::FILE_INST).put(arg->file, FS_FILEINST_SIZE);
    b_off = r.at(slot::fsctl::FILE_AREA).put(arg->file_area, FS_FILEAREA_SIZE);
  } else if (arg_type == FSCTL_ARG_CURDIR && arg) {
    a_off = r.at(slot::fsctl::CURDIR).put(arg->cd, FS_CURDIR_SIZE);
    b_off = r.at(slot::fsctl::DRIVE_AREA).put(arg->drive_area, FS_DRIVEAREA_SIZE);
    r.at(slot::fsctl::NAME).put_name(arg->name);
    r.at(slot::fsctl::CUR_DIR_END).put16(arg->cur_dir_end);
  }
  APIRET rc;
  if (!send(r, &rc)) return rc;
  const uint16_t parm_out = r.get16(plen_off);
  const uint16_t data_out = r.get16(dlen_off);
  // Both lengths are stored before they are checked, so on overflow the caller sees how much each
  // block needs.
  if (parm_len) *parm_len = parm_out;
  if (data_len) *data_len = data_out;
  // If either block is too long neither is copied: with room for 8 bytes each and answers of 4 and
  // 12, the 4 parameter bytes are held back too.
  if (parm_out > parm_buf_len || data_out > data_buf_len) return ERROR_BUFFER_OVERFLOW;
  if (!stage_out(parm, g_drv.data, parm_out) || !stage_out(data, g_drv.aux, data_out))
    return ERROR_PROTECTION_VIOLATION;
  // The same tests as when packing; a_off and b_off mean something only for the type they were set
  // under.
  if (arg_type == FSCTL_ARG_FILEHANDLE && arg) {
    back(arg->file, r, a_off, FS_FILEINST_SIZE);
    back(arg->file_area, r, b_off, FS_FILEAREA_SIZE);
  } else if (arg_type == FSCTL_ARG_CURDIR && arg) {
    // Here the directory data is returned together with the drive area, while the entries that use
    // put_path return only the drive area.
    back(arg->cd, r, a_off, FS_CURDIR_SIZE);
    back(arg->drive_area, r, b_off, FS_DRIVEAREA_SIZE);
  }
  return rc;
}
