// The data-set attribute program: procedure 1 takes a path and answers the
// data set given for it, encoded item by item from the release's tables
// (written here from the wire layout, apart from the tools' own coders).
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "hosttestd.h"

namespace hosttestd {
namespace {

enum class Kind { i, u, s };
struct Item {
  const char* name;
  Kind kind;
};

// Wire order of each record; strings travel unchecked, so a test can send
// one longer than a field holds.
const std::vector<Item> kCreation = {
    {"num", Kind::i},     {"name", Kind::s},      {"c1", Kind::i},  {"recfm", Kind::i},
    {"blksize", Kind::u}, {"dsorg", Kind::u},     {"c2", Kind::i},  {"spaceunit", Kind::i},
    {"primary", Kind::i}, {"secondary", Kind::i}, {"dir", Kind::i}, {"lrecl", Kind::u},
    {"release", Kind::i}, {"c3", Kind::i},        {"u1", Kind::u},  {"u2", Kind::u},
    {"s1", Kind::s},      {"s2", Kind::s}};
const std::vector<Item> kCreationCurrentMiddle = {{"volume", Kind::s},   {"unit", Kind::s},
                                                  {"dsntype", Kind::i},  {"mgmtclas", Kind::s},
                                                  {"storclas", Kind::s}, {"dataclas", Kind::s}};
const std::vector<Item> kCreationOlderMiddle = {
    {"mgmtclas", Kind::s}, {"volume", Kind::s}, {"unit", Kind::s}, {"dsntype", Kind::i}};
const std::vector<Item> kCreationEnd = {
    {"avgrec", Kind::u},  {"maxrec", Kind::u}, {"keylen", Kind::u}, {"keyoff", Kind::u},
    {"spanned", Kind::i}, {"share1", Kind::i}, {"share2", Kind::i}, {"model", Kind::s}};
const std::vector<Item> kProcessingFlags = {
    {"blankstrip", Kind::u},   {"maplower", Kind::u}, {"retrieve", Kind::u},
    {"fastfilesize", Kind::u}, {"eol", Kind::u},      {"binary", Kind::u},
    {"mapleaddot", Kind::u},   {"execbit", Kind::u},  {"nobody", Kind::u}};
const std::vector<Item> kProcessingTimeouts = {
    {"attrtimeout", Kind::i}, {"readtimeout", Kind::i}, {"writetimeout", Kind::i}};
const std::vector<Item> kSite = {
    {"mintimeout", Kind::i},   {"maxtimeout", Kind::i},  {"logout", Kind::i},
    {"nfstasks", Kind::i},     {"unshown", Kind::i},     {"bufhigh", Kind::i},
    {"readaheadmax", Kind::i}, {"cachewindow", Kind::i}, {"maxrdforszleft", Kind::i},
    {"percentsteal", Kind::i}, {"logicalcache", Kind::i}};
const std::vector<Item> kSiteFlags = {
    {"security", Kind::u}, {"pcnfsd", Kind::u}, {"leadswitch", Kind::u}};

struct Answer {
  const DataSet* ds;
  Release release;
};

bool put_items(XDR* x, const DataSet& ds, char record, const std::vector<Item>& items) {
  for (const Item& it : items) {
    const auto found = ds.items.find(std::string(1, record) + "." + it.name);
    const std::string value = found == ds.items.end() ? "" : found->second;
    if (it.kind == Kind::s) {
      char* p = const_cast<char*>(value.c_str());
      if (!xdr_string(x, &p, ~0u)) return false;
    } else if (it.kind == Kind::i) {
      int v = int(std::strtol(value.c_str(), nullptr, 0));
      if (!xdr_int(x, &v)) return false;
    } else {
      u_int v = u_int(std::strtoul(value.c_str(), nullptr, 0));
      if (!xdr_u_int(x, &v)) return false;
    }
  }
  return true;
}

bool_t encode_answer(XDR* x, void* arg, ...) {
  const Answer& a = *static_cast<const Answer*>(arg);
  const DataSet& ds = *a.ds;
  const bool current = a.release == Release::current;
  bool_t present = ds.set;
  if (!xdr_bool(x, &present)) return FALSE;
  if (ds.set) {
    present = ds.creation;
    if (!xdr_bool(x, &present)) return FALSE;
    if (ds.creation &&
        !(put_items(x, ds, 'c', kCreation) &&
          put_items(x, ds, 'c', current ? kCreationCurrentMiddle : kCreationOlderMiddle) &&
          put_items(x, ds, 'c', kCreationEnd)))
      return FALSE;
    present = ds.processing;
    if (!xdr_bool(x, &present)) return FALSE;
    if (ds.processing && !(put_items(x, ds, 'p', kProcessingFlags) &&
                           (!current || put_items(x, ds, 'p', {{"retrmode", Kind::u}})) &&
                           put_items(x, ds, 'p', kProcessingTimeouts)))
      return FALSE;
    present = ds.site;
    if (!xdr_bool(x, &present)) return FALSE;
    if (ds.site &&
        !(put_items(x, ds, 's', kSite) && (!current || put_items(x, ds, 's', kSiteFlags))))
      return FALSE;
  }
  int status = ds.status;
  char* msg = const_cast<char*>(ds.message.c_str());
  return xdr_int(x, &status) && xdr_string(x, &msg, ~0u);
}

}  // namespace

bool load_data(const std::string& path, std::string* why) {
  std::ifstream in(path);
  if (!in) {
    *why = "cannot be read";
    return false;
  }
  DataSet* ds = nullptr;
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t blank = line.find(' ');
    const std::string key = line.substr(0, blank),
                      value = blank == std::string::npos ? "" : line.substr(blank + 1);
    if (key == "path") {
      ds = &config().data_sets[value];
      *ds = DataSet{};
      continue;
    }
    if (!ds) {
      *why = "line " + std::to_string(n) + ": 'path' must come first";
      return false;
    }
    if (key == "status") {
      ds->status = int32_t(std::strtol(value.c_str(), nullptr, 0));
    } else if (key == "message") {
      ds->message = value;
    } else if (key == "absent") {
      if (value == "set") ds->set = false;
      else if (value == "creation") ds->creation = false;
      else if (value == "processing") ds->processing = false;
      else if (value == "site") ds->site = false;
      else {
        *why = "line " + std::to_string(n) + ": absent what?";
        return false;
      }
    } else if (key.size() > 2 && key[1] == '.' &&
               (key[0] == 'c' || key[0] == 'p' || key[0] == 's')) {
      ds->items[key] = value;
    } else {
      *why = "line " + std::to_string(n) + ": unknown key " + key;
      return false;
    }
  }
  return true;
}

void serve_dsattr(svc_req* req, SVCXPRT* xprt) {
  if (req->rq_proc == 0) {
    svc_sendreply(xprt, xdr_nothing, nullptr);
    return;
  }
  if (config().system_error) {
    log_line("DSATTR system-error");
    svcerr_systemerr(xprt);
    return;
  }
  if (req->rq_proc != 1) {
    svcerr_noproc(xprt);
    return;
  }
  char* path = nullptr;
  if (!svc_getargs(xprt, reinterpret_cast<xdrproc_t>(xdr_wrapstring),
                   reinterpret_cast<char*>(&path))) {
    log_line("DSATTR garbage-args");
    svcerr_decode(xprt);
    return;
  }
  const std::string p = path ? path : "";
  svc_freeargs(xprt, reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&path));
  static DataSet missing;
  missing.status = 2;
  missing.message = "data set not found";
  missing.set = false;
  const auto found = config().data_sets.find(p);
  const DataSet& ds = found == config().data_sets.end() ? missing : found->second;
  std::string machine;
  uint32_t uid = 0, gid = 0;
  const bool unix_auth = unix_credentials(req, &machine, &uid, &gid);
  log_line("DSATTR path=\"" + p + "\" auth=" + (unix_auth ? "unix" : "none") +
           " status=" + std::to_string(ds.status));
  Answer a{&ds, config().release};
  svc_sendreply(xprt, reinterpret_cast<xdrproc_t>(encode_answer), reinterpret_cast<char*>(&a));
}

}  // namespace hosttestd
