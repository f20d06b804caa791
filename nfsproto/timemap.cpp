// Unix seconds <-> the system's packed date and time, in local time.
#include <cstdint>
#include <ctime>

#include "nfsproto/attrmap.h"

namespace {

constexpr int FIRST_YEAR = 1980;
constexpr int LAST_YEAR = 2107;  // 7 bits of years
constexpr time_t ONE_HOUR = 3600;

uint16_t pack_date(int year, int month, int day) {
  return uint16_t(((year - FIRST_YEAR) << 9) | (month << 5) | day);
}
uint16_t pack_time(int hour, int minute, int second) {
  return uint16_t((hour << 11) | (minute << 5) | (second / 2));
}

// Moves broken-down fields by delta seconds, carrying into the date; the
// fields are taken as a plain calendar, with no zone.
bool shift_fields(tm* t, time_t delta) {
  tm copy = *t;
  copy.tm_isdst = 0;
  const time_t plain = timegm(&copy) + delta;
  return gmtime_r(&plain, t) != nullptr;
}

}  // namespace

void unix_to_dos_time(uint32_t seconds, int startup_dst, uint16_t* date, uint16_t* time) {
  tzset();                           // TZ as it is now
  const time_t t = time_t(seconds);  // unsigned on the wire: never before 1970
  tm local{};
  if (localtime_r(&t, &local) == nullptr) return;
  // Every time is shown with the offset in force when the program started.
  if (local.tm_isdst > 0 && !startup_dst) {
    if (!shift_fields(&local, -ONE_HOUR)) return;
  } else if (local.tm_isdst == 0 && startup_dst) {
    if (!shift_fields(&local, ONE_HOUR)) return;
  }
  const int year = local.tm_year + 1900;
  if (year < FIRST_YEAR) {
    *date = pack_date(FIRST_YEAR, 1, 1);
    *time = pack_time(0, 0, 0);
  } else if (year > LAST_YEAR) {
    *date = pack_date(LAST_YEAR, 12, 31);
    *time = pack_time(23, 59, 58);
  } else {
    *date = pack_date(year, local.tm_mon + 1, local.tm_mday);
    *time = pack_time(local.tm_hour, local.tm_min, local.tm_sec);
  }
}

void dos_to_unix_time(uint16_t date, uint16_t time, int startup_dst, uint32_t* seconds,
                      uint32_t* useconds) {
  tzset();
  tm local{};
  local.tm_mday = date & 0x1F;
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_year = (date >> 9) + FIRST_YEAR - 1900;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  local.tm_isdst = startup_dst ? 1 : 0;
  const time_t t = mktime(&local);
  *seconds = t < 0 ? 0 : t > time_t(UINT32_MAX) ? UINT32_MAX : uint32_t(t);
  *useconds = 0;
}
