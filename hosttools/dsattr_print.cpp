// The attribute listing of both releases and the size texts. Items go out
// through three separators: between items (tabs, or a comma when terse),
// between lines (newlines, or a comma), and at the end of a section
// (newlines, or one newline).
#include <cctype>
#include <cstdarg>
#include <cstring>
#include <string>

#include "dsattr.h"

namespace dsattr {

const char* format_size16(uint16_t value) {
  static char text[16];
  if (value == 0) std::snprintf(text, sizeof text, "0");
  else if (value % 1024 == 0) std::snprintf(text, sizeof text, "%uK", unsigned(value / 1024));
  else std::snprintf(text, sizeof text, "%u", unsigned(value));
  return text;
}

const char* format_size32(int32_t value) {
  static char text[24];
  const long v = value;
  const long k = v / 1024, m = k / 1024;
  if (v == 0) std::snprintf(text, sizeof text, "0");
  else if (v % 1024 != 0) std::snprintf(text, sizeof text, "%ld", v);
  else if (k % 1024 != 0) std::snprintf(text, sizeof text, "%ldK", k);
  else if (m % 1024 != 0) std::snprintf(text, sizeof text, "%ldM", m);
  else std::snprintf(text, sizeof text, "%ldG", m / 1024);
  return text;
}

namespace {

class Listing {
 public:
  Listing(std::FILE* out, bool terse) : out_(out), terse_(terse) {}
  void heading(const char* text) {
    if (!terse_) std::fprintf(out_, "%s\n", text);
  }
  void item(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(out_, fmt, ap);
    va_end(ap);
  }
  void T(int n) { repeat(terse_ ? "," : "\t", terse_ ? 1 : n); }
  void L(int n) { repeat(terse_ ? "," : "\n", terse_ ? 1 : n); }
  void E(int n) { repeat("\n", terse_ ? 1 : n); }
  void raw(const char* text) { std::fputs(text, out_); }
  bool terse() const { return terse_; }

 private:
  void repeat(const char* s, int n) {
    for (int i = 0; i < n; ++i) std::fputs(s, out_);
  }
  std::FILE* out_;
  bool terse_;
};

// A text field lower-cased, bounded by its field.
std::string lower(const char* field, std::size_t room) {
  std::string s(field, strnlen(field, room));
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
#define LOWER(field) lower(field, sizeof(field)).c_str()

std::string recfm(uint8_t bits) {
  std::string s = "recfm(";
  if ((bits & 0xC0) == 0xC0) s += 'u';
  else if (bits & 0x40) s += 'v';
  else if (bits & 0x80) s += 'f';
  if (bits & 0x10) s += 'b';
  if (bits & 0x08) s += 's';
  if (bits & 0x04) s += 'a';
  if (bits & 0x02) s += 'm';
  return s + ")";
}

const char* space_unit(uint8_t u) { return u == 7 ? "trks" : u == 8 ? "cyls" : "blks"; }

// Organisation codes; other_text for the codes neither release names.
const char* dsorg(uint16_t code, const char* other_text) {
  switch (code) {
    case 0x10: return "indexed";
    case 0x11: return "nonindexed";
    case 0x12: return "numbered";
    case 0x2000: return "da";
    case 0x4000: return "ps";
    default: return other_text;
  }
}

const char* end_of_line(uint16_t flags) {
  static const char* const kNames[] = {"noeol", "lf", "cr", "crlf", "lfcr", "cr", "cr", "cr"};
  return kNames[(flags >> PA_EOL_SHIFT) & 7];
}

const char* yes_no(bool on, const char* yes, const char* no) { return on ? yes : no; }

void creation_current(Listing& l, const ReleaseTable& t, const CreationAttrs& c) {
  l.heading(
      (std::string("\n") + t.server + " Network File System Server Data Set Creation Attributes:\n")
          .c_str());
  l.item("lrecl(%s)", format_size16(c.lrecl)), l.T(2);
  l.item("%s", recfm(c.recfm).c_str()), l.T(2);
  l.item("blksize(%s)", format_size16(c.blksize)), l.L(1);
  l.item("space(%s,", format_size32(c.primary));
  l.item("%s)", format_size32(c.secondary)), l.T(2);
  l.item("%s", space_unit(c.space_unit)), l.T(3);
  l.item("dsorg(%s)", dsorg(c.dsorg, "")), l.L(1);
  l.item("dir(%s)", format_size32(c.dir_blocks)), l.T(2);
  l.item("unit(%s)", LOWER(c.unit)), l.T(2);
  l.item("volume(%s)", LOWER(c.volume)), l.L(1);
  l.item("recordsize(%s,", format_size16(c.avg_record));
  l.item("%s)", format_size16(c.max_record)), l.T(1);
  l.item("keys(%d,%s)", int(c.key_length), format_size16(c.key_offset)), l.T(2);
  l.item("%s", yes_no(c.spanned == 8, "spanned", "nonspanned")), l.L(1);
  l.item("shareoptions(%d,%d)", int(c.share_region), int(c.share_system)), l.T(1);
  l.item("model(%s)", LOWER(c.model)), l.L(1);
  l.item("mgmtclas(%s)", LOWER(c.mgmtclas)), l.T(2);
  l.item("%s", c.dsntype == 0x40   ? "dsntype(pds)"
               : c.dsntype == 0x80 ? "dsntype(library)"
                                   : "dsntype()"),
      l.T(2);
  l.item("%s", yes_no(c.release, "rlse", "norlse")), l.L(1);
  l.item("dataclas(%s)", LOWER(c.dataclas)), l.T(2);
  l.item("storclas(%s)", LOWER(c.storclas)), l.E(2);
}

// A time-out: size text in the current release, a plain number in the older.
void timeout(Listing& l, const ReleaseTable& t, const char* name, int16_t v) {
  if (v == -1) l.item("no%s", name);
  else if (t.release == Release::current) l.item("%s(%s)", name, format_size16(uint16_t(v)));
  else l.item("%s(%d)", name, int(v));
}

void processing(Listing& l, const ReleaseTable& t, const ProcessingAttrs& p) {
  l.heading(
      (std::string(t.server) + " Network File System Server Processing Attributes:\n").c_str());
  l.item("%s", yes_no(p.flags & PA_BINARY, "binary", "text")), l.T(3);
  l.item("%s", end_of_line(p.flags)), l.T(3);
  l.item("%s", yes_no(p.flags & PA_BLANKSTRIP, "blankstrip", "noblankstrip")), l.L(1);
  l.item("%s", yes_no(p.flags & PA_FASTFILESIZE, "fastfilesize", "nofastfilesize")), l.T(2);
  if (!(p.flags & PA_RETRIEVE)) {
    l.item("noretrieve"), l.T(2);
  } else if (!t.retrieve_mode) {
    l.item("retrieve"), l.T(2);
  } else {
    switch ((p.flags >> PA_RETRMODE_SHIFT) & 3) {
      case 0: l.item("retrieve"), l.T(2); break;
      case 1: l.item("retrieve(nowait)"), l.T(1); break;
      case 2: l.item("retrieve(wait)"), l.T(2); break;
      default: break;  // shown as nothing at all
    }
  }
  l.item("%s", yes_no(p.flags & PA_MAPLOWER, "maplower", "nomaplower")), l.L(1);
  l.item("%s", yes_no(p.flags & PA_MAPLEADDOT, "mapleaddot", "nomapleaddot")), l.T(2);
  l.item("%s", yes_no(p.flags & PA_EXECBIT, "executebiton", "executebitoff")), l.T(2);
  l.item("%s", yes_no(p.flags & PA_NOBODY, "setownernobody", "setownerroot")), l.L(1);
  timeout(l, t, "attrtimeout", p.attr_timeout), l.T(1);
  timeout(l, t, "readtimeout", p.read_timeout), l.T(2);
  timeout(l, t, "writetimeout", p.write_timeout);
  // The older release ends its line here; its site section adds its own.
  if (t.release == Release::current) l.E(2);
  else l.raw("\n");
}

void site_current(Listing& l, const ReleaseTable& t, const SiteAttrs& s) {
  static const char* const kSecurity[] = {"security(none)", "security(zur)", "security(exports)",
                                          "security(zurexp)"};
  l.heading(
      (std::string(t.server) + " Network File System Server Site Attributes (not modifiable):\n")
          .c_str());
  l.item("mintimeout(%s)", format_size32(s.min_timeout)), l.T(2);
  if (s.max_timeout == -1) l.item("nomaxtimeout");
  else l.item("maxtimeout(%s)", format_size32(s.max_timeout));
  l.T(1);
  if (s.logout_timeout == -1) l.item("logout(no timeout)");
  else l.item("logout(%s)", format_size32(s.logout_timeout));
  l.L(1);
  l.item("nfstasks(%s)", format_size32(s.nfstasks)), l.T(1);
  l.item("%s", kSecurity[s.flags & SA_SECURITY_MASK]), l.T(1);
  l.item("%s", yes_no(s.flags & SA_PCNFSD, "pcnfsd", "nopcnfsd")), l.T(1);
  l.item("%s", yes_no(s.flags & SA_LEADSWITCH, "leadswitch", "noleadswitch")), l.L(1);
  l.item("bufhigh(%s)", format_size32(s.bufhigh)), l.T(1);
  l.item("readaheadmax(%s)", format_size32(s.readaheadmax)), l.T(1);
  l.item("cachewindow(%s)", format_size32(s.cachewindow)), l.L(1);
  l.item("percentsteal(%s)", format_size32(s.percentsteal)), l.T(1);
  l.item("maxrdforszleft(%s)", format_size32(s.maxrdforszleft)), l.T(1);
  l.item("logicalcache(%s)", format_size32(s.logicalcache)), l.E(2);
}

void creation_older(Listing& l, const ReleaseTable& t, const CreationAttrs& c) {
  l.heading(
      (std::string("\n") + t.server + " Network File System Server Data Set Creation Attributes:\n")
          .c_str());
  l.item("lrecl(%d)", int(c.lrecl)), l.T(2);
  l.item("%s", recfm(c.recfm).c_str()), l.T(2);
  l.item("blksize(%d)", int(c.blksize)), l.L(1);
  l.item("space(%d,%d)", int(c.primary), int(c.secondary)), l.T(2);
  l.item("%s", space_unit(c.space_unit)), l.T(3);
  l.item("dsorg(%s)", dsorg(c.dsorg, "ps")), l.L(1);
  l.item("dir(%d)", int(c.dir_blocks)), l.T(3);
  l.item("unit(%s)", LOWER(c.unit)), l.T(3);
  l.item("volume(%s)", LOWER(c.volume)), l.L(1);
  l.item("recordsize(%d,%d)", int(c.avg_record), int(c.max_record)), l.T(1);
  l.item("keys(%d,%d)", int(c.key_length), int(c.key_offset)), l.T(2);
  l.item("%s", yes_no(c.spanned == 8, "spanned", "nonspanned")), l.L(1);
  l.item("shareoptions(%d,%d)", int(c.share_region), int(c.share_system)), l.T(1);
  l.item("model(%s)", LOWER(c.model)), l.L(1);
  l.item("mgmtclas(%s)", LOWER(c.mgmtclas)), l.T(2);
  l.item("%s", c.dsntype == 0x40 ? "dsntype(pds)" : "dsntype(library)"), l.T(2);
  l.item("%s", yes_no(c.release, "rlse", "norlse")), l.L(2);
}

void site_older(Listing& l, const ReleaseTable& t, const SiteAttrs& s) {
  l.raw("\n");
  l.heading(
      (std::string(t.server) + " Network File System Server Site Attributes (not modifiable):\n")
          .c_str());
  l.item("mintimeout(%ld)", long(s.min_timeout)), l.T(2);
  if (s.max_timeout == -1) l.item("nomaxtimeout");
  else l.item("maxtimeout(%ld)", long(s.max_timeout));
  l.T(1);
  if (s.logout_timeout == -1) l.item("logout(no timeout)");
  else l.item("logout(%ld)", long(s.logout_timeout));
  l.L(1);
  l.item("nfstasks(%ld)", long(s.nfstasks)), l.T(2), l.L(1);
  l.item("bufhigh(%ld)   ", long(s.bufhigh)), l.T(1);
  l.item("readaheadmax(%ld)", long(s.readaheadmax)), l.T(1);
  l.item("cachewindow(%ld)", long(s.cachewindow)), l.L(1);
  l.item("percentsteal(%ld)", long(s.percentsteal)), l.T(1);
  l.item("maxrdforszleft(%ld)", long(s.maxrdforszleft)), l.T(1);
  l.item("logicalcache(%ld)", long(s.logicalcache)), l.L(2);
}

}  // namespace

// A record the server announced as absent has no section.
void print_attributes(std::FILE* out, const ReleaseTable& t, const AttrSet* set, bool terse) {
  if (!set) return;
  Listing l(out, terse);
  if (t.release == Release::current) {
    if (set->creation) creation_current(l, t, *set->creation);
    if (set->processing) processing(l, t, *set->processing);
    if (set->site) site_current(l, t, *set->site);
    return;
  }
  if (set->creation) creation_older(l, t, *set->creation);
  if (set->processing) {
    processing(l, t, *set->processing);
  } else if (set->creation && terse) {
    l.raw("\n");  // the creation items still end their line
  }
  if (set->site && !terse) site_older(l, t, *set->site);
}

}  // namespace dsattr
