// The search handlers: FS_FINDFIRST, FS_FINDNEXT, FS_FINDFROMNAME and
// FS_FINDCLOSE. Each reads its slots, fills the SEARCH record's output fields
// for this request and calls the search operation.
#include <algorithm>
#include <cstring>
#include <new>

#include "kvmaster/daemon.h"
#include "fsrequest/fsctrl.h"
#include "kvmaster/handler_args.h"
#include "kvmaster/handlers.h"
#include "kvmaster/mount.h"
#include "kvmaster/records.h"
#include "kvmaster/search.h"
#include "kvmaster/trace.h"
#include "fsrequest/request_slots.h"

namespace {

// The per-search area of slot k, in place; empty when it does not fit.
std::span<uint8_t> search_area(const FsCtrl& c, size_t k) {
  return arg_record(c, k, SEARCH_AREA_SIZE);
}

// Only the pointer's value is printed by %p; nothing is written through the result, so dropping
// const here changes nothing.
void* ptr_trace(const void* p) { return const_cast<void*>(p); }

// The output fields of this request. A level-3 search with an extended-
// attribute operation gets the operation record at the start of the buffer
// and is served as level 2, one entry. 124 for any other level, 111 when the
// buffer cannot hold the operation record.
APIRET set_output(SEARCH& s, const FsCtrl& c, uint16_t buf_len, size_t count_slot, uint16_t level,
                  uint16_t flags) {
  std::span<uint8_t> data = data_buffer();
  // The length given by the caller is cut to the size of the transfer area, so the end of output
  // cannot pass the area: a buf_len of 0xFFFF with an area of 0x8000 bytes gives 0x8000.
  const uint32_t len = std::min<uint32_t>(buf_len, uint32_t(data.size()));
  uint32_t cursor = 0;
  // The level alone is not enough: level 3 without an operation record falls through to the next
  // branch and is refused there.
  if (level == INFO_LEVEL_EAS_NAMED && c.haseaop()) {
    if (len < sizeof(EaOp)) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(data.data(), c.bytes().data() + FSC_EA_NAMES, sizeof(EaOp));
    // Entries are packed from here on, so the operation record copied above stays intact in front
    // of them.
    cursor = sizeof(EaOp);
    level = INFO_LEVEL_EASIZE;
    // The count word is input as well as output: NfsDosFindNext reads it back as the number of
    // entries wanted, so the 1 written here ends its walk after one match.
    put_le16(c.arg(count_slot), 0, 1);
  } else if (level != INFO_LEVEL_STANDARD && level != INFO_LEVEL_EASIZE) {
    return ERROR_INVALID_LEVEL;
  }
  // A far pointer holds its selector in the high 16 bits and an offset in the low 16.
  // transfer_addr picks the area by the high half, so the cursor and the end must both carry the
  // buffer's selector. With DataBufferPtr at 0x00170000 and 512 bytes, they are 0x00170000 and
  // 0x00170200.
  const uint32_t sel = DataBufferPtr & 0xFFFF0000u;
  s.out_cursor = sel | cursor;
  s.out_end = sel | std::min<uint32_t>(len, 0xFFFF);
  // Points at the slot's own word in the argument data, so the count that the search writes is
  // already in the request when the handler returns.
  s.match_count = (FSCtrlPtr & 0xFFFF0000u) | uint32_t(FSC_ARG_DATA + c.slot(count_slot));
  s.level = level;
  // A flag of 1 makes add_search_entry put the entry's 4-byte list position before each record,
  // and ask for 4 bytes more room.
  s.position_flag = flags;
  return NO_ERROR;
}

// The search code only tests the flag for being non-zero, so any other value would be served like
// 1 if it were let through.
bool flags_known(uint16_t flags) { return flags == 0 || flags == 1; }

// What every search request does once it has its record: the output fields,
// the operation, the count it left in the match count slot.
template <typename Op>
APIRET serve(SEARCH& s, const FsCtrl& c, uint32_t mask, size_t len_slot, size_t count_slot,
             uint16_t level, uint16_t flags, Op op) {
  trace_log(mask, "level (%u), flag (%u)", level, flags);
  // Done for each request and not once per search: the next one may bring another buffer length or
  // level, and the cursor left by the last one stands behind the entries it wrote.
  APIRET rc = set_output(s, c, arg16(c, len_slot), count_slot, level, flags);
  // set_output returns an error before it stores anything in the record, which may then still hold
  // the previous request's output fields. The operation must not run on those.
  if (rc == NO_ERROR) rc = op();
  trace_log(mask, "returning count (%u)", arg16(c, count_slot));
  return rc;
}

}  // namespace

// Makes the SEARCH record, ties it to the caller's area by a handle and runs the first search. The
// later handlers find the record again through that handle. When the search fails, the record is
// closed here, so only a successful call leaves a search open.
APIRET do_findfirst() {
  FsCtrl c = fsctrl_area();
  std::span<uint8_t> area = search_area(c, slot::findfirst::SEARCH_AREA);
  trace_log(TRACE_FINDFIRST, "\nFS_FINDFIRST:");
  trace_log(TRACE_FINDFIRST, "fs == %p", ptr_trace(area.data()));
  const uint16_t flags = arg16(c, slot::findfirst::FLAGS);
  if (!flags_known(flags)) {
    trace_log(TRACE_FINDFIRST, "Flags != 0 && Flags != 1");
    return ERROR_NOT_SUPPORTED;
  }
  const char* name = arg_text(c, slot::findfirst::NAME);
  // The operations take the name after its drive prefix ("X:\").
  const char* path = path_after_drive(name);
  std::span<uint8_t> drive = arg_record(c, slot::findfirst::DRIVE_AREA, DRIVE_AREA_SIZE);
  // These refusals, and the two drive checks below, come before the record is made, so they have
  // nothing to release.
  if (path == nullptr || area.empty() || drive.empty()) return ERROR_INVALID_PARAMETER;
  if (drive_attach_count(name[0]) == 0) return ERROR_INVALID_DRIVE;
  const uint32_t mount = mount_handle_of_drive_area(drive);
  if (mount == 0) return ERROR_INVALID_DRIVE;
  APIRET rc = NO_ERROR;
  SEARCH* s = new (std::nothrow) SEARCH{};
  const uint32_t handle = s ? record_keep(RECORD_SEARCH, s) : 0;
  // One path for two failures: no memory for the record, or no handle for it. In the first case s
  // is null and the delete does nothing.
  if (handle == 0) {
    delete s;
    trace_log(TRACE_FINDFIRST, "can't malloc() SEARCH");
    rc = ERROR_NOT_SUPPORTED;
  } else {
    trace_log(TRACE_FINDFIRST, "s == %p", ptr_trace(s));
    // The three fields must be written before serve: NfsDosFindFirst is given only the area and
    // finds the mount and the record through it, and an area with another stamp is refused.
    put_le32(area, SEARCH_AREA_MOUNT, mount);
    put_le32(area, SEARCH_AREA_SEARCH, handle);
    put_le32(area, SEARCH_AREA_STAMP, record_stamp());
    // Kept for the whole search. The handlers for later requests read no attribute slot and filter
    // with this value.
    s->attributes = arg16(c, slot::findfirst::ATTRIBUTE);
    const uint16_t buf_len = arg16(c, slot::findfirst::BUF_LEN),
                   level = arg16(c, slot::findfirst::LEVEL);
    trace_log(TRACE_FINDFIRST, "Searching (%s), bufsize (%u), maxcount (%u), attr (%X)", name,
              buf_len, arg16(c, slot::findfirst::MATCH), s->attributes);
    rc = serve(*s, c, TRACE_FINDFIRST, slot::findfirst::BUF_LEN, slot::findfirst::MATCH, level,
               flags, [&] { return NfsDosFindFirst(area, path); });
    // An ordinary ERROR_NO_MORE_FILES closes the search as well. Closing frees the entry list and
    // the record, so s must not be used after this.
    if (rc != NO_ERROR) NfsDosFindClose(area);
  }
  trace_log(TRACE_FINDFIRST, "rc == %d", rc);
  return rc;
}

APIRET do_findnext() {
  FsCtrl c = fsctrl_area();
  std::span<uint8_t> area = search_area(c, slot::findnext::SEARCH_AREA);
  // An area that did not fit its slot comes back empty, which is too short to name a search; s is
  // then null and the request ends in ERROR_INVALID_HANDLE.
  SEARCH* s = search_of_area(area);
  trace_log(TRACE_FINDNEXT, "\nFS_FINDNEXT:");
  trace_log(TRACE_FINDNEXT, "fs (%p); s (%p)", ptr_trace(area.data()), ptr_trace(s));
  const uint16_t flags = arg16(c, slot::findnext::FLAG);
  // Tested before the handle, so a bad flag on a closed search gives ERROR_NOT_SUPPORTED and not
  // ERROR_INVALID_HANDLE.
  if (!flags_known(flags)) {
    trace_log(TRACE_FINDNEXT, "Flags != 0 or 1 - not supported");
    return ERROR_NOT_SUPPORTED;
  }
  APIRET rc;
  if (s == nullptr) {
    trace_log(TRACE_FINDNEXT, "SEARCH is NULL");
    rc = ERROR_INVALID_HANDLE;
  } else {
    trace_log(TRACE_FINDNEXT, "bufsize (%u), count (%u), attr (%X) ",
              arg16(c, slot::findnext::BUF_LEN), arg16(c, slot::findnext::MATCH), s->attributes);
    rc = serve(*s, c, TRACE_FINDNEXT, slot::findnext::BUF_LEN, slot::findnext::MATCH,
               arg16(c, slot::findnext::LEVEL), flags, [&] { return NfsDosFindNext(area); });
  }
  trace_log(TRACE_FINDNEXT, "rc == %d", rc);
  return rc;
}

// Moves the search to just after a given 1-based position and goes on from there: position 3
// resumes at the fourth entry of the list. Position 0 names no entry and gives
// ERROR_NO_MORE_FILES. The name is only traced; the position alone decides.
APIRET do_findfromname() {
  FsCtrl c = fsctrl_area();
  std::span<uint8_t> area = search_area(c, slot::findfromname::SEARCH_AREA);
  SEARCH* s = search_of_area(area);
  const uint32_t position = arg32(c, slot::findfromname::POSITION);
  trace_log(TRACE_FINDFROMNAME, "\nFS_FINDFROMNAME:");
  const uint16_t flags = arg16(c, slot::findfromname::FLAGS);
  trace_log(TRACE_FINDFROMNAME, "fs (%p); s (%p); flag (%u); pos (%p)", ptr_trace(area.data()),
            ptr_trace(s), flags, reinterpret_cast<void*>(uintptr_t(position)));
  APIRET rc;
  if (!flags_known(flags)) {
    rc = ERROR_NOT_SUPPORTED;
  } else if (s == nullptr) {
    rc = ERROR_INVALID_HANDLE;
  } else {
    const uint16_t level = arg16(c, slot::findfromname::LEVEL);
    const char* name = arg_text(c, slot::findfromname::NAME);
    trace_log(TRACE_FINDFROMNAME, "Searching (%s), bufsize (%u), maxcount (%u), attr (%X)",
              name ? name : "", arg16(c, slot::findfromname::BUF_LEN),
              arg16(c, slot::findfromname::MATCH), s->attributes);
    if (level == INFO_LEVEL_EAS_NAMED)
      trace_log(TRACE_FINDFROMNAME, "_FSCtrl->haseaop (%d)", c.haseaop());
    rc = serve(*s, c, TRACE_FINDFROMNAME, slot::findfromname::BUF_LEN, slot::findfromname::MATCH,
               level, flags, [&] { return NfsDosFindFromName(area, position); });
  }
  trace_log(TRACE_FINDFROMNAME, "rc == %d", rc);
  return rc;
}

APIRET do_findclose() {
  FsCtrl c = fsctrl_area();
  std::span<uint8_t> area = search_area(c, slot::findclose::SEARCH_AREA);
  SEARCH* s = search_of_area(area);
  trace_log(TRACE_FINDCLOSE, "\nFS_FINDCLOSE:");
  trace_log(TRACE_FINDCLOSE, "fs (%p); s (%p)", ptr_trace(area.data()), ptr_trace(s));
  // NfsDosFindClose by itself answers NO_ERROR when the area names no search, so the refusal has
  // to be made here.
  const APIRET rc = s != nullptr ? NfsDosFindClose(area) : ERROR_INVALID_HANDLE;
  trace_log(TRACE_FINDCLOSE, "rc == %d", rc);
  return rc;
}
