#include "toolsupport.h"

#include <cstring>
#include <limits>
#include <sys/socket.h>

int32_t read_decimal(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Gathered as a magnitude and held at the limit of its sign.
  const int64_t limit = negative ? -int64_t(std::numeric_limits<int32_t>::min())
                                 : int64_t(std::numeric_limits<int32_t>::max());
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > limit) value = limit;
  }
  return int32_t(negative ? -value : value);
}

int64_t ready_budget(int32_t wait_seconds) {
  const int64_t value = wait_seconds;
  const int64_t rest = value % 5;
  return rest != 0 ? value + (5 - rest) : value;
}

bool take_inet_address(const hostent* entry, sockaddr_in* to) {
  if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4 || !entry->h_addr_list ||
      !entry->h_addr_list[0])
    return false;
  std::memcpy(&to->sin_addr, entry->h_addr_list[0], 4);
  return true;
}

std::string printable(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

std::string far_text(nfsproto::FarPtr p) {
  std::uint32_t avail = 0;
  const char* s = static_cast<const char*>(nfsproto::far_addr(p, &avail));
  return s ? printable(std::string_view(s, strnlen(s, avail))) : std::string();
}

// Through a plain function pointer type: the library declares xdr_void
// without parameters.
xdrproc_t void_args() {
  return reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
}
