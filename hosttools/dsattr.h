// The data-set attribute program of the mainframe NFS server (100059,
// version 1, procedure 1) in its two releases: the records, their XDR
// routines and the lister's pieces. One set of records holds what either
// release sends; the release table says how the wire and the listing differ.
#pragma once
#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace dsattr {

constexpr rpcprog_t DSATTR_PROGRAM = 100059;
constexpr rpcvers_t DSATTR_VERSION = 1;
constexpr rpcproc_t DSATTR_PROC_GET = 1;

constexpr unsigned kNameMax = 45;  // data set names
constexpr unsigned kClassMax = 9;  // classes, unit, the unshown names
constexpr unsigned kVolumeMax = 7;
constexpr unsigned kMessageMax = 256;
constexpr unsigned kPathMax = 1024;

// Every text field has room for its terminating NUL.
struct CreationAttrs {
  int16_t unshown_num;
  char unshown_name[kNameMax + 1];
  uint8_t unshown_c1;
  uint8_t recfm;  // record format bits
  uint16_t blksize;
  uint16_t dsorg;
  uint8_t unshown_c2;
  uint8_t space_unit;  // 7 tracks, 8 cylinders, other blocks
  // The older release sends these as ints of 16-bit range; both are kept
  // whole here, so no value is cut.
  int32_t primary, secondary, dir_blocks;
  uint16_t lrecl;
  uint8_t release;  // non-zero: release
  uint8_t unshown_c3;
  uint16_t unshown_u1, unshown_u2;
  char unshown_s1[kClassMax + 1];
  char unshown_s2[kClassMax + 1];
  char volume[kVolumeMax + 1];
  char unit[kClassMax + 1];
  uint8_t dsntype;  // 0x40 partitioned, 0x80 library
  char mgmtclas[kClassMax + 1];
  char storclas[kClassMax + 1];  // current release only
  char dataclas[kClassMax + 1];  // current release only
  uint16_t avg_record, max_record;
  uint16_t key_length, key_offset;
  uint8_t spanned;  // 8: spanned
  uint8_t share_region, share_system;
  char model[kNameMax + 1];  // empty when absent
};

// Flag word bits.
enum : uint16_t {
  PA_BLANKSTRIP = 0x0001,
  PA_MAPLOWER = 0x0002,
  PA_RETRIEVE = 0x0004,
  PA_FASTFILESIZE = 0x0008,
  PA_EOL_SHIFT = 4,  // 3 bits
  PA_BINARY = 0x0080,
  PA_MAPLEADDOT = 0x0100,
  PA_EXECBIT = 0x0200,
  PA_NOBODY = 0x0400,
  PA_RETRMODE_SHIFT = 11,  // 2 bits, current release only
};

struct ProcessingAttrs {
  uint16_t flags;
  int16_t attr_timeout;  // -1: none
  int16_t read_timeout;
  int16_t write_timeout;
};
static_assert(sizeof(ProcessingAttrs) == 8);

enum : uint32_t {
  SA_SECURITY_MASK = 0x3,  // 0 none, 1 zur, 2 exports, 3 both
  SA_PCNFSD = 0x4,
  SA_LEADSWITCH = 0x8,
};

// The older release sends the eleven longs alone: the first 44 bytes.
struct SiteAttrs {
  int32_t min_timeout;
  int32_t max_timeout;     // -1: none
  int32_t logout_timeout;  // -1: none
  int32_t nfstasks;
  int32_t unshown;
  int32_t bufhigh;
  int32_t readaheadmax;
  int32_t cachewindow;
  int32_t maxrdforszleft;
  int32_t percentsteal;
  int32_t logicalcache;
  uint32_t flags;  // current release only
};
static_assert(sizeof(SiteAttrs) == 48);
static_assert(offsetof(SiteAttrs, flags) == 44);

// Pointers the caller aims at its own records before decoding; a record
// announced as absent leaves its pointer null.
struct AttrSet {
  CreationAttrs* creation;
  ProcessingAttrs* processing;
  SiteAttrs* site;
};

struct AttrReply {
  AttrSet* set;    // null when the reply carries no set
  int32_t status;  // kept whole: no failure may read as 0
  char message[kMessageMax + 1];
};

enum class Release { current, older };

// How the two releases differ.
struct ReleaseTable {
  Release release;
  const char* server;       // the name in the section headings
  bool retrieve_mode;       // a tenth processing item
  bool site_flags;          // three site flag items
  bool class_fields;        // storage and data class after the data set type
  bool processing_encodes;  // the processing coder also encodes
};
const ReleaseTable& release_table(Release r);

// XDR routines of the current release; the _older ones of the older release.
bool_t xdr_attr_reply(XDR* xdrs, AttrReply* reply);
bool_t xdr_attr_set(XDR* xdrs, AttrSet* set);
bool_t xdr_creation_attrs(XDR* xdrs, CreationAttrs* c);
bool_t xdr_processing_attrs(XDR* xdrs, ProcessingAttrs* p);
bool_t xdr_site_attrs(XDR* xdrs, SiteAttrs* s);
bool_t xdr_attr_reply_older(XDR* xdrs, AttrReply* reply);
bool_t xdr_processing_attrs_older(XDR* xdrs, ProcessingAttrs* p);

// The reply decoder of a release, for the call.
xdrproc_t attr_reply_decoder(Release r);

// Size texts; both write into one static buffer, valid until the next call.
// Sizes of 16 bits are unsigned, so 32768 and above print as they are.
const char* format_size16(uint16_t value);
const char* format_size32(int32_t value);

// The listing of a reply's set in normal or terse form.
void print_attributes(std::FILE* out, const ReleaseTable& t, const AttrSet* set, bool terse);

}  // namespace dsattr
