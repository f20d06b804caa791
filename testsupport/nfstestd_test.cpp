// nfstestd end to end: a real server process on a private rpcbind, spoken to
// through the client's own protocol layer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <rpc/pmap_clnt.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <set>
#include <string>

#include "nfsproto/xdr_mount.h"
#include "nfsproto/xdr_nfs.h"
#include "nfsproto/xdr_nlm.h"
#include "testsupport/testd_process.h"

namespace {

using namespace nfsproto;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::TestdProcess;
using testsupport::write_file;

// Makes one typed RPC call, the way the fixture tests here speak to the server process apart from
// the raw UDP ones. A and R tie each XDR filter to its argument or result pointer, so a mismatched
// pair does not compile, although clnt_call itself takes untyped casts. The result is the RPC
// status alone; the protocol's own status sits in the decoded reply and is checked by the caller.
// timeout_ms covers the whole call with its resends: 500 becomes 0 s and 500000 µs.
template <typename A, typename R>
clnt_stat call(CLIENT* c, std::uint32_t proc, bool_t (*xa)(XDR*, A*), A* a, bool_t (*xr)(XDR*, R*),
               R* r, int timeout_ms = 5000) {
  ::timeval t{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  return clnt_call(c, proc, reinterpret_cast<xdrproc_t>(xa), reinterpret_cast<char*>(a),
                   reinterpret_cast<xdrproc_t>(xr), reinterpret_cast<char*>(r), t);
}

// Filter for an empty argument or result: it moves no bytes and reports success. Its void pointer
// makes A or R void, and callers cast nullptr to void* because a bare nullptr would not let the
// template deduce the type.
bool_t no_args(XDR*, void*) { return TRUE; }

// An RPC client with AUTH_UNIX credentials, found through rpcbind.
struct Client {
  // Stays null when clnt_create fails, since the constructor has no other way to report it; check
  // it before making a call.
  CLIENT* c = nullptr;
  Client(std::uint32_t prog, std::uint32_t vers, const char* machine = "pc1", int uid = 500,
         int gid = 100) {
    c = clnt_create("127.0.0.1", prog, vers, "udp");
    if (!c) return;
    ::timeval retry{0, 200000};
    // Sets the resend interval to 200 ms, well inside the default 5 s of a call, so one lost reply
    // costs a retry and not the whole call.
    clnt_control(c, CLSET_RETRY_TIMEOUT, reinterpret_cast<char*>(&retry));
    // The cast is needed only because the library takes a plain char pointer. No supplementary
    // groups are sent.
    c->cl_auth = authunix_create(const_cast<char*>(machine), uid, gid, 0, nullptr);
  }
  // The credentials go first: clnt_destroy does not free them, and their pointer can no longer be
  // read from the client afterwards.
  ~Client() {
    if (!c) return;
    if (c->cl_auth) auth_destroy(c->cl_auth);
    clnt_destroy(c);
  }
  // The port that the client's socket is bound to on this side, in host order. It lets a test
  // match a line of the server's log with this very client.
  int local_port() const {
    int fd = -1;
    clnt_control(c, CLGET_FD, reinterpret_cast<char*>(&fd));
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
};

// Owns one far block for its lifetime. Requests and replies carry just the FarPtr, so the FarBuf
// must outlive each call that uses it.
struct FarBuf {
  explicit FarBuf(std::uint32_t n) : far(far_alloc(n)), size(n) {}
  ~FarBuf() { far_free(far); }
  char* bytes() const { return static_cast<char*>(far_addr(far, size)); }
  FarPtr far;
  std::uint32_t size;
};

// Gives each test an export directory of its own and a fresh server process over it. A test mounts
// first, as the root handle from mount_root is where its lookups start, then makes NFS or lock
// calls with handles found by lookup. Faults are set through server.control, and effects are
// checked in the replies, in the log or directly in the host's files under exp.
class Nfstestd : public ::testing::Test {
 protected:
  // The tests count on this tree: a.txt holds 13 bytes and sub/deep.txt 10000. A fatal failure
  // here, also one inside start, keeps the test body from running.
  void SetUp() override {
    ASSERT_FALSE(tmp.path().empty());
    exp = tmp.sub("export");
    ASSERT_EQ(mkdir(exp.c_str(), 0755), 0);
    ASSERT_TRUE(write_file(exp + "/a.txt", "hello, world\n"));
    ASSERT_EQ(mkdir((exp + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(write_file(exp + "/sub/deep.txt", std::string(10000, 'd')));
    start();
  }

  // Also called by tests after server.stop(), to restart on the same directory, with further
  // switches if wanted. It returns void because the ASSERT macros need that.
  void start(const std::vector<std::string>& extra = {}) {
    // The names after the @ are the export's groups, expected back in this order by the EXPORT
    // test. They do not keep pc2 out: that test mounts as pc2 too.
    std::vector<std::string> args = {"--export", exp + "@staff,pc1"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string err;
    ASSERT_TRUE(server.start(args, &err)) << err;
  }

  // Each call also leaves a machine and directory pair in the server's mount list, which DUMP
  // shows. It uses EXPECT because a function that returns a value cannot use ASSERT.
  fhandle mount_root(const char* machine = "pc1") {
    Client m(MOUNT1_PROGRAM, MOUNT1_VERSION, machine);
    // The unary plus makes a temporary value, so the macro binds its reference to that and not to
    // the member itself. The same is done throughout these tests.
    EXPECT_NE(+m.c, nullptr);
    fhstatus st{};
    dirpath p = far_strdup(exp);
    EXPECT_EQ(call(m.c, MOUNT1PROC_MNT, xdr_dirpath, &p, xdr_fhstatus, &st), RPC_SUCCESS);
    far_free(p);
    EXPECT_EQ(+st.status, 0);
    return st.handle;
  }

  // Checks only that the RPC went through and returns the whole reply, so a caller can expect
  // NFSERR_NOENT as well as NFS_OK.
  diropres lookup(CLIENT* c, const fhandle& dir, const std::string& name) {
    diropargs a{};
    a.dir = dir;
    a.name = far_strdup(name);
    diropres r{};
    EXPECT_EQ(call(c, NFS2PROC_LOOKUP, xdr_diropargs, &a, xdr_diropres, &r), RPC_SUCCESS);
    far_free(a.name);
    return r;
  }

  // READ of count bytes at offset into a caller buffer of room bytes.
  clnt_stat read(CLIENT* c, const fhandle& fh, std::uint32_t offset, std::uint32_t count,
                 FarBuf* buf, readres* r) {
    readargs a{};
    a.file = fh;
    a.offset = offset;
    a.count = count;
    a.totalcount = count;
    *r = readres{};
    // Has to follow the reset of *r above, which would wipe what is prepared here. The room given
    // is count and not the size of the buffer, so count must not exceed buf->size, and a reply
    // longer than was asked fails to decode.
    readres_prepare(r, buf->far, count);
    return call(c, NFS2PROC_READ, xdr_readargs, &a, xdr_readres, r);
  }

  // Declared before the server, so it is destroyed after it.
  TempDir tmp;
  std::string exp;
  TestdProcess server;
};

TEST_F(Nfstestd, MntFeedsDumpAndExportListsTheGroups) {
  mount_root("pc1");
  mount_root("pc2");
  // This client never sends MNT, so it adds no entry of its own to the list.
  Client m(MOUNT1_PROGRAM, MOUNT1_VERSION);
  ASSERT_NE(+m.c, nullptr);
  FarPtr list = FAR_NULL;
  ASSERT_EQ(call(m.c, MOUNT1PROC_DUMP, no_args, static_cast<void*>(nullptr), xdr_mountlist, &list),
            RPC_SUCCESS);
  // A set, since the order of the mount list is not part of what is checked.
  std::set<std::string> seen;
  for (FarPtr p = list; p != FAR_NULL;) {
    const auto* e = static_cast<const MountListEntry*>(far_addr(p, sizeof(MountListEntry)));
    ASSERT_NE(e, nullptr);
    // The length of each string is not known beforehand, so one byte is asked for and the rest is
    // read up to the terminating NUL.
    seen.insert(std::string(static_cast<const char*>(far_addr(e->hostname, 1u))) + ":" +
                static_cast<const char*>(far_addr(e->directory, 1u)));
    p = e->next;
  }
  EXPECT_EQ(seen, (std::set<std::string>{"pc1:" + exp, "pc2:" + exp}));
  // Runs the same filter in freeing mode, which walks the chain and releases what decoding
  // allocated.
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_mountlist), reinterpret_cast<char*>(&list));

  FarPtr exports = FAR_NULL;
  ASSERT_EQ(
      call(m.c, MOUNT1PROC_EXPORT, no_args, static_cast<void*>(nullptr), xdr_exportlist, &exports),
      RPC_SUCCESS);
  const auto* e = static_cast<const ExportListEntry*>(far_addr(exports, sizeof(ExportListEntry)));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(far_addr(e->directory, 1u))), exp);
  std::vector<std::string> groups;
  for (FarPtr g = e->groups; g != FAR_NULL;) {
    const auto* eg = static_cast<const ExportGroup*>(far_addr(g, sizeof(ExportGroup)));
    groups.emplace_back(static_cast<const char*>(far_addr(eg->name, 1u)));
    g = eg->next;
  }
  // Compared as a vector, because here the order must be that of the command line.
  EXPECT_EQ(groups, (std::vector<std::string>{"staff", "pc1"}));
  // One --export was given, so the list ends after its first entry.
  EXPECT_EQ(+e->next, FAR_NULL);
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_exportlist), reinterpret_cast<char*>(&exports));
}

TEST_F(Nfstestd, MntOfAPathNotExportedAndRefusedMnt) {
  Client m(MOUNT1_PROGRAM, MOUNT1_VERSION);
  fhstatus st{};
  dirpath p = far_strdup("/etc");
  ASSERT_EQ(call(m.c, MOUNT1PROC_MNT, xdr_dirpath, &p, xdr_fhstatus, &st), RPC_SUCCESS);
  // A refused mount is still a successful RPC; the refusal is in the status of the reply.
  EXPECT_NE(+st.status, 0);
  ASSERT_EQ(server.control("--refuse-mnt 13"), "ok");
  far_free(p);
  // The path is now the exported one, so the 13 expected below can come only from the switch and
  // not from a bad path.
  p = far_strdup(exp);
  ASSERT_EQ(call(m.c, MOUNT1PROC_MNT, xdr_dirpath, &p, xdr_fhstatus, &st), RPC_SUCCESS);
  EXPECT_EQ(+st.status, 13);
  far_free(p);
}

TEST_F(Nfstestd, LookupGetattrAndReadThroughTheClientsXdr) {
  const fhandle root = mount_root();
  Client c(NFS2_PROGRAM, NFS2_VERSION);
  ASSERT_NE(+c.c, nullptr);
  diropres d = lookup(c.c, root, "a.txt");
  ASSERT_EQ(+d.status, NFS_OK);
  EXPECT_EQ(+d.ok.attributes.type, NFREG);
  EXPECT_EQ(+d.ok.attributes.size, 13u);

  attrstat a{};
  // A copy that is not const, as the filter takes a plain pointer for encoding as well as for
  // decoding.
  fhandle fh = d.ok.file;
  ASSERT_EQ(call(c.c, NFS2PROC_GETATTR, xdr_fhandle, &fh, xdr_attrstat, &a), RPC_SUCCESS);
  EXPECT_EQ(+a.status, NFS_OK);
  // The same file must show the same fileid whether it was reached by name or by handle.
  EXPECT_EQ(+a.attributes.fileid, +d.ok.attributes.fileid);

  FarBuf buf(8192);
  readres r;
  ASSERT_EQ(read(c.c, fh, 0, 8192, &buf, &r), RPC_SUCCESS);
  ASSERT_EQ(+r.status, NFS_OK);
  EXPECT_EQ(std::string(buf.bytes(), r.ok.data_len), "hello, world\n");
  EXPECT_EQ(+r.ok.data, buf.far);  // decoded in place
  // Offset 100 lies past the end of the 13 bytes: such a read succeeds with no data and is not an
  // error.
  ASSERT_EQ(read(c.c, fh, 100, 10, &buf, &r), RPC_SUCCESS);
  EXPECT_EQ(+r.ok.data_len, 0u);

  EXPECT_EQ(+lookup(c.c, root, "missing").status, NFSERR_NOENT);
  // 255 bytes is the longest name that can be encoded. It reaches the server, which answers that
  // there is no such file.
  EXPECT_EQ(+lookup(c.c, root, std::string(255, 'x')).status, NFSERR_NOENT);
  // One over the limit never leaves the client.
  diropargs longer{};
  longer.dir = root;
  longer.name = far_strdup(std::string(256, 'x'));
  diropres r2{};
  EXPECT_EQ(call(c.c, NFS2PROC_LOOKUP, xdr_diropargs, &longer, xdr_diropres, &r2),
            RPC_CANTENCODEARGS);
  far_free(longer.name);
}

TEST_F(Nfstestd, CreateAndWriteLandInTheRealFile) {
  const fhandle root = mount_root();
  Client c(NFS2_PROGRAM, NFS2_VERSION);
  createargs ca{};
  ca.where.dir = root;
  ca.where.name = far_strdup("new.bin");
  // All bits set means "leave this attribute alone" in an NFS version 2 request, so only the mode
  // assigned below is asked for.
  std::memset(&ca.attributes, 0xFF, sizeof ca.attributes);
  ca.attributes.mode = 0640;
  diropres made{};
  ASSERT_EQ(call(c.c, NFS2PROC_CREATE, xdr_createargs, &ca, xdr_diropres, &made), RPC_SUCCESS);
  far_free(ca.where.name);
  ASSERT_EQ(+made.status, NFS_OK);

  std::string want;
  FarBuf data(8192);
  // The alphabet does not divide the block evenly: 8192 is 315 times 26 plus 2. The second write
  // starts again at 'a' where a running pattern would have 'c', so data put at a wrong offset
  // shows in the comparison.
  for (std::uint32_t i = 0; i < 8192; ++i) data.bytes()[i] = char('a' + i % 26);
  std::uint32_t offset = 0;
  // A full block and then a short one: offsets 0 and 8192, with file sizes of 8192 and then 8292
  // in the replies.
  for (std::uint32_t len : {8192u, 100u}) {
    writeargs w{};
    w.file = made.ok.file;
    w.offset = w.beginoffset = offset;
    w.totalcount = len;
    w.data_len = len;
    w.data = data.far;
    attrstat a{};
    ASSERT_EQ(call(c.c, NFS2PROC_WRITE, xdr_writeargs, &w, xdr_attrstat, &a), RPC_SUCCESS);
    ASSERT_EQ(+a.status, NFS_OK);
    want.append(data.bytes(), len);
    offset += len;
    EXPECT_EQ(+a.attributes.size, offset);
  }
  // Read from the host and not through the server, so the bytes must really be in the file.
  EXPECT_EQ(read_file(exp + "/new.bin"), want);
  struct stat st;
  ASSERT_EQ(stat((exp + "/new.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(Nfstestd, ReaddirChainsCookiesOverManyReplies) {
  std::set<std::string> want = {".", "..", "a.txt", "sub"};
  // Each of these names has 26 to 28 characters and takes 44 bytes in a reply: 28 for the padded
  // name and four words around it. The 150 of them need 6600 bytes, which at 1024 a reply is at
  // least seven replies.
  for (int i = 0; i < 150; ++i) {
    const std::string name = "file-with-a-longish-name-" + std::to_string(i);
    ASSERT_TRUE(write_file(exp + "/" + name, ""));
    want.insert(name);
  }
  const fhandle root = mount_root();
  Client c(NFS2_PROGRAM, NFS2_VERSION);
  std::set<std::string> got;
  std::uint32_t cookie = 0;
  int replies = 0;
  for (bool eof = false; !eof; ++replies) {
    // Ends the loop with a failure if the cookies never lead to the end of the directory.
    ASSERT_LT(replies, 100);
    readdirargs a{};
    a.dir = root;
    a.cookie = cookie;
    a.count = 1024;
    readdirres r{};
    ASSERT_EQ(call(c.c, NFS2PROC_READDIR, xdr_readdirargs, &a, xdr_readdirres, &r), RPC_SUCCESS);
    ASSERT_EQ(+r.status, NFS_OK);
    // A reply without entries would leave the cookie where it was, and the next request would be
    // the same again.
    ASSERT_NE(+r.ok.entries, FAR_NULL);
    for (FarPtr p = r.ok.entries; p != FAR_NULL;) {
      const entry* e = static_cast<const entry*>(far_addr(p, sizeof(entry)));
      // A name that comes back a second time means that a cookie resumed too early; one that is
      // skipped shows in the final comparison with want.
      EXPECT_TRUE(got.insert(e->name).second) << "twice: " << e->name;
      // The cookie of the last entry is the one that counts: the next request continues after it.
      // It is copied out because the entries are freed before that request.
      cookie = e->cookie;
      p = e->next;
    }
    eof = r.ok.eof != 0;
    nfs_free_entries(r.ok.entries);
  }
  EXPECT_GT(replies, 3);
  EXPECT_EQ(got, want);
}

TEST_F(Nfstestd, HandlesStayValidAcrossARestart) {
  const fhandle root = mount_root();
  fhandle deep;
  {
    Client c(NFS2_PROGRAM, NFS2_VERSION);
    diropres sub = lookup(c.c, root, "sub");
    ASSERT_EQ(+sub.status, NFS_OK);
    diropres d = lookup(c.c, sub.ok.file, "deep.txt");
    ASSERT_EQ(+d.status, NFS_OK);
    deep = d.ok.file;
  }
  ASSERT_TRUE(server.stop());
  start();
  // A new client asks rpcbind again, as the restarted process need not have the port of the old
  // one.
  Client c(NFS2_PROGRAM, NFS2_VERSION);
  attrstat a{};
  ASSERT_EQ(call(c.c, NFS2PROC_GETATTR, xdr_fhandle, &deep, xdr_attrstat, &a), RPC_SUCCESS);
  EXPECT_EQ(+a.status, NFS_OK);
  EXPECT_EQ(+a.attributes.size, 10000u);
  // A handle the server never gave out must be answered as stale, in a normal reply and not as an
  // RPC failure.
  fhandle bogus{};
  bogus.data[0] = 1;
  ASSERT_EQ(call(c.c, NFS2PROC_GETATTR, xdr_fhandle, &bogus, xdr_attrstat, &a), RPC_SUCCESS);
  EXPECT_EQ(+a.status, NFSERR_STALE);
}

// The server keeps a descriptor per handle between calls; what happens to
// the files on the host meanwhile still shows.
TEST_F(Nfstestd, KeptDescriptorsFollowTheFilesOnTheHost) {
  const fhandle root = mount_root();
  Client c(NFS2_PROGRAM, NFS2_VERSION);
  FarBuf buf(8192);
  readres r;
  attrstat a{};

  // Removed on the host: the handle is stale for every call, though the
  // server still holds the file open.
  diropres d = lookup(c.c, root, "a.txt");
  ASSERT_EQ(+d.status, NFS_OK);
  fhandle gone = d.ok.file;
  // Reading once before the unlink gets the server to open the file, so the later calls meet a
  // descriptor it already keeps.
  ASSERT_EQ(read(c.c, gone, 0, 100, &buf, &r), RPC_SUCCESS);
  ASSERT_EQ(+r.status, NFS_OK);
  ASSERT_EQ(unlink((exp + "/a.txt").c_str()), 0);
  ASSERT_EQ(read(c.c, gone, 0, 100, &buf, &r), RPC_SUCCESS);
  EXPECT_EQ(+r.status, NFSERR_STALE);
  ASSERT_EQ(call(c.c, NFS2PROC_GETATTR, xdr_fhandle, &gone, xdr_attrstat, &a), RPC_SUCCESS);
  EXPECT_EQ(+a.status, NFSERR_STALE);
  // What the five bytes are does not matter, as the write must be refused.
  writeargs w{};
  w.file = gone;
  w.data_len = w.totalcount = 5;
  w.data = buf.far;
  ASSERT_EQ(call(c.c, NFS2PROC_WRITE, xdr_writeargs, &w, xdr_attrstat, &a), RPC_SUCCESS);
  EXPECT_EQ(+a.status, NFSERR_STALE);

  // Replaced by another file of the same name: the old handle is stale, a
  // new lookup reads the new bytes.
  ASSERT_TRUE(write_file(exp + "/b.txt", "old"));
  fhandle old = lookup(c.c, root, "b.txt").ok.file;
  ASSERT_EQ(read(c.c, old, 0, 100, &buf, &r), RPC_SUCCESS);
  ASSERT_TRUE(write_file(exp + "/b.new", "new bytes"));
  // The rename puts another inode under the name b.txt and unlinks the old one. A handle stands
  // for the file and not for its name, so the old handle must not turn to the new bytes.
  ASSERT_EQ(rename((exp + "/b.new").c_str(), (exp + "/b.txt").c_str()), 0);
  ASSERT_EQ(read(c.c, old, 0, 100, &buf, &r), RPC_SUCCESS);
  EXPECT_EQ(+r.status, NFSERR_STALE);
  ASSERT_EQ(read(c.c, lookup(c.c, root, "b.txt").ok.file, 0, 100, &buf, &r), RPC_SUCCESS);
  ASSERT_EQ(+r.status, NFS_OK);
  EXPECT_EQ(std::string(buf.bytes(), r.ok.data_len), "new bytes");

  // A directory moved on the host: its handle still creates and finds names
  // in it, and "." and ".." answer from where it is now.
  diropres sub = lookup(c.c, root, "sub");
  ASSERT_EQ(+sub.status, NFS_OK);
  ASSERT_EQ(+lookup(c.c, sub.ok.file, "deep.txt").status, NFS_OK);
  ASSERT_EQ(mkdir((exp + "/new-home").c_str(), 0755), 0);
  // The move keeps the directory's inode and changes its path, so a server that only remembered
  // the path would fail the calls below.
  ASSERT_EQ(rename((exp + "/sub").c_str(), (exp + "/new-home/moved").c_str()), 0);
  createargs ca{};
  ca.where.dir = sub.ok.file;
  ca.where.name = far_strdup("made.txt");
  std::memset(&ca.attributes, 0xFF, sizeof ca.attributes);
  ca.attributes.mode = 0600;
  // Unlike the fields left at all ones, a size of 0 is a real request for an empty file.
  ca.attributes.size = 0;
  diropres made{};
  ASSERT_EQ(call(c.c, NFS2PROC_CREATE, xdr_createargs, &ca, xdr_diropres, &made), RPC_SUCCESS);
  far_free(ca.where.name);
  ASSERT_EQ(+made.status, NFS_OK);
  struct stat st;
  ASSERT_EQ(stat((exp + "/new-home/moved/made.txt").c_str(), &st), 0);
  // A fileid has 32 bits in NFS version 2, so the host's inode number is cut to the same width
  // before comparing.
  EXPECT_EQ(+made.ok.attributes.fileid, u_int(st.st_ino));
  EXPECT_EQ(+made.ok.attributes.mode & 0777, 0600u);
  diropres deep = lookup(c.c, sub.ok.file, "deep.txt");
  ASSERT_EQ(+deep.status, NFS_OK);
  EXPECT_EQ(+deep.ok.attributes.size, 10000u);
  // The parent must now be new-home and not the export's root, where the directory was when its
  // handle was given out.
  diropres up = lookup(c.c, sub.ok.file, "..");
  ASSERT_EQ(+up.status, NFS_OK);
  ASSERT_EQ(stat((exp + "/new-home").c_str(), &st), 0);
  EXPECT_EQ(+up.ok.attributes.fileid, u_int(st.st_ino));
}

TEST_F(Nfstestd, LogShowsProcedureCredentialsAndSourcePort) {
  const fhandle root = mount_root();
  Client c(NFS2_PROGRAM, NFS2_VERSION, "quorvan-pc", 1234, 77);
  // The space and the line break are there to be logged as question marks. Written raw, the line
  // break would start a log line of the caller's choosing.
  lookup(c.c, root, "a b\nforged");
  const std::string want = "call nfs LOOKUP xid=";
  // The log is written by another process, so wait for the entry before taking the copy that is
  // searched.
  ASSERT_TRUE(server.wait_log(want));
  const std::string log = server.log();
  const std::size_t at = log.find(want);
  const std::string line = log.substr(at, log.find('\n', at) - at);
  EXPECT_NE(line.find("auth=unix machine=quorvan-pc uid=1234 gid=77"), std::string::npos) << line;
  EXPECT_NE(line.find("port=" + std::to_string(c.local_port())), std::string::npos) << line;
  EXPECT_NE(line.find("name=a?b?forged"), std::string::npos) << line;  // no line can be forged
  EXPECT_NE(log.find("call mount MNT"), std::string::npos);
}

TEST_F(Nfstestd, FaultSwitchesAtRunTime) {
  const fhandle root = mount_root();
  Client c(NFS2_PROGRAM, NFS2_VERSION);
  fhandle fh = lookup(c.c, root, "a.txt").ok.file;
  attrstat a{};

  // Answers one GETATTR with status 70, which is NFSERR_STALE; the second call below shows that
  // the count has run out.
  ASSERT_EQ(server.control("--status nfs.GETATTR:70:1"), "ok");
  ASSERT_EQ(call(c.c, NFS2PROC_GETATTR, xdr_fhandle, &fh, xdr_attrstat, &a), RPC_SUCCESS);
  EXPECT_EQ(+a.status, NFSERR_STALE);
  ASSERT_EQ(call(c.c, NFS2PROC_GETATTR, xdr_fhandle, &fh, xdr_attrstat, &a), RPC_SUCCESS);
  EXPECT_EQ(+a.status, NFS_OK);

  // A dropped reply: the client's retry gets the next one.
  ASSERT_EQ(server.control("--drop nfs.GETATTR:1"), "ok");
  ASSERT_EQ(call(c.c, NFS2PROC_GETATTR, xdr_fhandle, &fh, xdr_attrstat, &a), RPC_SUCCESS);
  EXPECT_TRUE(server.wait_log("GETATTR"));
  EXPECT_NE(server.log().find("dropped"), std::string::npos);

  FarBuf buf(8192);
  readres r;
  ASSERT_EQ(server.control("--short-read 5"), "ok");
  ASSERT_EQ(read(c.c, fh, 0, 100, &buf, &r), RPC_SUCCESS);
  EXPECT_EQ(std::string(buf.bytes(), r.ok.data_len), "hello");
  // Zero turns the short reads off again, so the next switch acts alone.
  ASSERT_EQ(server.control("--short-read 0"), "ok");
  ASSERT_EQ(server.control("--oversized-read 4"), "ok");
  // More than asked is a decoding error, and nothing lands past the room.
  std::memset(buf.bytes(), '#', buf.size);
  EXPECT_EQ(read(c.c, fh, 0, 6, &buf, &r), RPC_CANTDECODERES);
  // Six bytes were asked for, so index 6 is the first byte beyond the room and must keep its
  // filling.
  EXPECT_EQ(buf.bytes()[6], '#');

  EXPECT_EQ(+lookup(c.c, root, "A.TXT").status, NFSERR_NOENT);
  ASSERT_EQ(server.control("--nocase"), "ok");
  EXPECT_EQ(+lookup(c.c, root, "A.TXT").status, NFS_OK);

  // Finding the text at position 0 means the answer starts with "error:", whatever the rest of the
  // message says.
  EXPECT_EQ(server.control("--drop nfs.NOSUCH:1").rfind("error:", 0), 0u);
  // The switch is valid at start-up but cannot be changed in a running server.
  EXPECT_EQ(server.control("--export /"), "error: not a fault switch: --export");
}

TEST_F(Nfstestd, StopUnregistersFromRpcbind) {
  sockaddr_in lo{};
  lo.sin_family = AF_INET;
  lo.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // pmap_getport gives 0 for a program that is not registered, so this line also proves that the
  // zeros after the stop are a change.
  EXPECT_EQ(pmap_getport(&lo, NFS2_PROGRAM, NFS2_VERSION, IPPROTO_UDP), server.port());
  ASSERT_TRUE(server.stop());
  EXPECT_EQ(pmap_getport(&lo, NFS2_PROGRAM, NFS2_VERSION, IPPROTO_UDP), 0);
  EXPECT_EQ(pmap_getport(&lo, MOUNT1_PROGRAM, MOUNT1_VERSION, IPPROTO_UDP), 0);
}

TEST_F(Nfstestd, SeveralWorkersServeWhileOneReplyIsHeld) {
  const fhandle root = mount_root();
  ASSERT_EQ(server.control("--delay nfs.GETATTR:1:20000"), "ok");
  // The lambda captures by reference. That holds because the future of std::async waits for its
  // thread when destroyed, before root goes out of scope.
  auto held = std::async(std::launch::async, [&] {
    Client slow(NFS2_PROGRAM, NFS2_VERSION);
    fhandle fh = root;
    attrstat a{};
    // The 30 s allowed exceed the 20 s delay, so the client does not give up by itself while the
    // test looks at it.
    return call(slow.c, NFS2PROC_GETATTR, xdr_fhandle, &fh, xdr_attrstat, &a, 30000);
  });
  // Without this wait the lookup could be served before the slow call arrives, and would prove
  // nothing.
  ASSERT_TRUE(server.wait_log("delayed=20000"));
  Client c(NFS2_PROGRAM, NFS2_VERSION);
  EXPECT_EQ(+lookup(c.c, root, "a.txt").status, NFS_OK);  // answered while the other waits
  // A wait of zero seconds only asks whether the result is there yet.
  EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  server.stop();  // ends the held call's wait as well
  EXPECT_NE(held.get(), RPC_SUCCESS);
}

TEST_F(Nfstestd, DropRateLosesReplies) {
  mount_root();
  ASSERT_EQ(server.control("--drop-rate 100"), "ok");
  Client m(MOUNT1_PROGRAM, MOUNT1_VERSION);
  // All replies are dropped, those to the resends too, so the call runs out its time. 500 ms is
  // enough for that and keeps the test short.
  EXPECT_EQ(call(m.c, MOUNT1PROC_NULL, no_args, static_cast<void*>(nullptr), no_args,
                 static_cast<void*>(nullptr), 500),
            RPC_TIMEDOUT);
  ASSERT_EQ(server.control("--reset"), "ok");
  EXPECT_EQ(call(m.c, MOUNT1PROC_NULL, no_args, static_cast<void*>(nullptr), no_args,
                 static_cast<void*>(nullptr)),
            RPC_SUCCESS);
}

// NULL calls of NFS straight over a UDP socket of the test's own, so that
// many are in flight at once and every copy of a reply is seen.
class RawCaller {
 public:
  // Takes the port in host order. If the socket cannot be made, sock_ is negative and send_null
  // returns false.
  explicit RawCaller(int port) : sock_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    to_.sin_family = AF_INET;
    to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to_.sin_port = htons(std::uint16_t(port));
  }
  ~RawCaller() {
    if (sock_ >= 0) close(sock_);
  }
  // Builds the call header by hand. NULL has no arguments, so the header is the whole datagram:
  // ten words, or 40 bytes, with empty credentials and verifier. Do not use xid 0, which
  // next_reply keeps for "no reply".
  bool send_null(std::uint32_t xid) {
    rpc_msg m{};
    m.rm_xid = xid;
    m.rm_direction = CALL;
    m.rm_call.cb_rpcvers = RPC_MSG_VERSION;
    m.rm_call.cb_prog = NFS2_PROGRAM;
    m.rm_call.cb_vers = NFS2_VERSION;
    m.rm_call.cb_proc = NFS2PROC_NULL;
    m.rm_call.cb_cred = _null_auth;
    m.rm_call.cb_verf = _null_auth;
    char out[256];
    XDR x;
    xdrmem_create(&x, out, sizeof out, XDR_ENCODE);
    const bool encoded = xdr_callmsg(&x, &m);
    // Must be taken before xdr_destroy, as the position belongs to the stream.
    const unsigned len = xdr_getpos(&x);
    xdr_destroy(&x);
    return encoded && sendto(sock_, out, len, 0, reinterpret_cast<const sockaddr*>(&to_),
                             sizeof to_) == ssize_t(len);
  }
  // The xid of the next reply, or 0 when none comes within timeout_ms.
  std::uint32_t next_reply(int timeout_ms) {
    pollfd p{sock_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return 0;
    // Two words are enough. The rest of a datagram is discarded by recv, so each call consumes
    // exactly one reply.
    std::uint32_t head[2] = {};
    if (recv(sock_, head, sizeof head, 0) < ssize_t(sizeof head)) return 0;
    return ntohl(head[0]);
  }

 private:
  int sock_;
  sockaddr_in to_{};
};

// Uses the steady clock, so a change of the system time cannot upset the limits checked below.
double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST_F(Nfstestd, LatencyMeetsEveryCallInFlightWithoutHoldingAWorker) {
  // One worker: were it held for the latency, sixteen calls would take
  // sixteen times as long as one.
  constexpr double kLatency = 0.2;
  constexpr int kInFlight = 16;
  server.stop();
  // The switch counts in microseconds: 200000 is the 0.2 s of kLatency, and the two must change
  // together.
  start({"--latency", "200000", "--threads", "1"});
  RawCaller raw(server.port());

  auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(raw.send_null(1));
  ASSERT_EQ(raw.next_reply(10000), 1u);
  EXPECT_GE(seconds_since(sent), kLatency);

  sent = std::chrono::steady_clock::now();
  for (std::uint32_t xid = 100; xid < 100 + kInFlight; ++xid) ASSERT_TRUE(raw.send_null(xid));
  std::set<std::uint32_t> answered;
  // Counts different xids, so a repeated reply cannot stand in for a missing one.
  while (answered.size() < std::size_t(kInFlight)) {
    const std::uint32_t xid = raw.next_reply(10000);
    ASSERT_NE(xid, 0u) << answered.size() << " answered";
    answered.insert(xid);
  }
  EXPECT_GE(seconds_since(sent), kLatency);
  // The limit is 0.2 s times 16 over 2, or 1.6 s. Calls served one after another would need 3.2 s,
  // while overlapping ones need little more than 0.2 s.
  EXPECT_LT(seconds_since(sent), kLatency * kInFlight / 2);

  // The fault switches still act on the replies, the latency on top.
  ASSERT_EQ(server.control("--drop nfs.NULL:1"), "ok");
  ASSERT_TRUE(raw.send_null(2));
  // Waits 600 ms, three times the latency, before taking silence for a dropped reply.
  EXPECT_EQ(raw.next_reply(int(kLatency * 3000)), 0u);
  EXPECT_TRUE(server.wait_log("dropped"));

  ASSERT_EQ(server.control("--delay nfs.NULL:1:300"), "ok");
  sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(raw.send_null(3));
  ASSERT_EQ(raw.next_reply(10000), 3u);
  // The delay is in milliseconds, unlike the latency, and adds to it: 0.3 s and 0.2 s make at
  // least 0.5 s.
  EXPECT_GE(seconds_since(sent), kLatency + 0.3);

  // The first reply and two copies, each after the latency.
  ASSERT_EQ(server.control("--duplicate 1:2:10"), "ok");
  sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(raw.send_null(4));
  for (int copy = 0; copy < 3; ++copy) ASSERT_EQ(raw.next_reply(10000), 4u) << "copy " << copy;
  EXPECT_GE(seconds_since(sent), kLatency);
}

// Lock manager records of the client against the server's lock table.
struct NlmCall {
  std::string caller, owner;
  // The netobj only points at its block, which stays owned by this NlmCall, so the NlmCall must
  // live until the call has been made. The length has 16 bits.
  nfsproto::netobj obj(const std::string& s) {
    keep.push_back(s);
    return nfsproto::netobj{std::uint16_t(s.size()), far_block(s)};
  }
  FarPtr far_block(const std::string& s) {
    // The extra byte keeps the request above zero for an empty string. It is no terminator, since
    // the length travels in the netobj.
    const FarPtr p = far_alloc(std::uint32_t(s.size() + 1));
    std::memcpy(far_addr(p, std::uint32_t(s.size())), s.data(), s.size());
    blocks.push_back(p);
    return p;
  }
  ~NlmCall() {
    for (FarPtr p : blocks) far_free(p);
  }
  std::vector<std::string> keep;
  std::vector<FarPtr> blocks;
};

std::int16_t nlm_share_call(CLIENT* c, std::uint32_t proc, const std::string& caller,
                            const std::string& owner, const fhandle& fh, std::int16_t mode,
                            std::int16_t access) {
  NlmCall k;
  nlm_shareargs a{};
  // The length is given because the cookie holds NUL bytes; without it the string would end after
  // the first byte.
  a.cookie = k.obj(std::string("\x02\0\0\0", 4));
  a.share.caller_name = far_strdup(caller);
  a.share.fh = k.obj(std::string(reinterpret_cast<const char*>(fh.data), 32));
  a.share.oh = k.obj(owner);
  a.share.mode = mode;
  a.share.access = access;
  nlm_shareres r{};
  EXPECT_EQ(call(c, proc, xdr_nlm_shareargs, &a, xdr_nlm_shareres, &r), RPC_SUCCESS);
  far_free(a.share.caller_name);
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_nlm_shareres), reinterpret_cast<char*>(&r));
  return r.stat;
}

std::int16_t nlm_lock_call(CLIENT* c, std::uint32_t proc, const std::string& caller,
                           const std::string& owner, const fhandle& fh, std::uint32_t offset,
                           std::uint32_t len) {
  NlmCall k;
  nlm_lockargs a{};
  a.cookie = k.obj(std::string("\x03\0\0\0", 4));
  a.exclusive = 1;
  a.alock.caller_name = far_strdup(caller);
  a.alock.fh = k.obj(std::string(reinterpret_cast<const char*>(fh.data), 32));
  a.alock.oh = k.obj(owner);
  // The same number for both callers, so they are told apart by caller name and owner only.
  a.alock.svid = 42;
  a.alock.l_offset = offset;
  a.alock.l_len = len;
  nlm_res r{};
  clnt_stat st;
  if (proc == NLM3PROC_UNLOCK) {
    // UNLOCK takes a smaller record. The lock is copied with its pointers, so both records share
    // the same blocks, and these are freed only once.
    nlm_unlockargs u{};
    u.cookie = a.cookie;
    u.alock = a.alock;
    st = call(c, proc, xdr_nlm_unlockargs, &u, xdr_nlm_res, &r);
  } else {
    st = call(c, proc, xdr_nlm_lockargs, &a, xdr_nlm_res, &r);
  }
  EXPECT_EQ(st, RPC_SUCCESS);
  far_free(a.alock.caller_name);
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_nlm_res), reinterpret_cast<char*>(&r));
  return r.stat;
}

TEST_F(Nfstestd, LockManagerSharesLocksAndFreeAll) {
  const fhandle root = mount_root();
  Client n(NFS2_PROGRAM, NFS2_VERSION);
  const fhandle fh = lookup(n.c, root, "a.txt").ok.file;
  Client l(NLM3_PROGRAM, NLM3_VERSION);
  ASSERT_NE(+l.c, nullptr);
  // Deny-write for reading, then another owner's write: a sharing conflict.
  EXPECT_EQ(nlm_share_call(l.c, NLM3PROC_SHARE, "pc1", "pc142", fh, fsm_DW, fsa_R), nlm_granted);
  EXPECT_EQ(nlm_share_call(l.c, NLM3PROC_SHARE, "pc2", "pc27", fh, fsm_DN, fsa_W), nlm_denied);
  EXPECT_EQ(nlm_share_call(l.c, NLM3PROC_UNSHARE, "pc1", "pc142", fh, fsm_DW, fsa_R), nlm_granted);
  EXPECT_EQ(nlm_share_call(l.c, NLM3PROC_SHARE, "pc2", "pc27", fh, fsm_DN, fsa_W), nlm_granted);

  EXPECT_EQ(nlm_lock_call(l.c, NLM3PROC_NM_LOCK, "pc1", "pc142", fh, 0, 100), nlm_granted);
  // Bytes 50 to 59 lie within the 0 to 99 that pc1 holds. The next request starts at 100, just
  // behind them, and is granted.
  EXPECT_EQ(nlm_lock_call(l.c, NLM3PROC_NM_LOCK, "pc2", "pc27", fh, 50, 10), nlm_denied);
  EXPECT_EQ(nlm_lock_call(l.c, NLM3PROC_NM_LOCK, "pc2", "pc27", fh, 100, 10), nlm_granted);
  EXPECT_EQ(nlm_lock_call(l.c, NLM3PROC_UNLOCK, "pc1", "pc142", fh, 0, 100), nlm_granted);
  EXPECT_EQ(nlm_lock_call(l.c, NLM3PROC_NM_LOCK, "pc2", "pc27", fh, 50, 10), nlm_granted);

  // Frees by machine name whatever pc2 still holds: its share and its locks on 50 to 59 and 100 to
  // 109.
  nlm_notify all{};
  all.name = far_strdup("pc2");
  EXPECT_EQ(
      call(l.c, NLM3PROC_FREE_ALL, xdr_nlm_notify, &all, no_args, static_cast<void*>(nullptr)),
      RPC_SUCCESS);
  far_free(all.name);
  // A length of 0 reaches to the end of the file, so this lock would be denied if a single lock of
  // pc2 were left.
  EXPECT_EQ(nlm_lock_call(l.c, NLM3PROC_NM_LOCK, "pc1", "pc142", fh, 0, 0), nlm_granted);
  EXPECT_TRUE(server.wait_log("call nlm FREE_ALL"));
  EXPECT_NE(server.log().find("caller=pc1 oh=pc142 svid=42 offset=0 len=0"), std::string::npos);
}

TEST(NfstestdOptions, HelpListsEverySwitch) {
  const std::string cmd = std::string(MERIDOL_BIN_DIR) + "/nfstestd --help";
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0);
  // The blank after --drop matters: without it, --drop-rate would satisfy the search as well.
  for (const char* sw : {"--export", "--log", "--latency", "--ready-fd", "--control", "--drop ",
                         "--delay", "--drop-rate", "--status", "--short-read", "--oversized-read",
                         "--nocase", "--refuse-mnt", "--reset"})
    EXPECT_NE(out.find(sw), std::string::npos) << sw;
}

TEST(NfstestdOptions, BadCommandLinesAreRefused) {
  TempDir tmp;
  struct Case {
    std::vector<std::string> args;
  };
  // In order: no export at all, a path that is not absolute, a fault without its count, an unknown
  // switch, and a latency that is not a number or is negative.
  const Case cases[] = {{{}},
                        {{"--export", "relative/dir"}},
                        {{"--export", tmp.path(), "--drop", "nfs.READ"}},
                        {{"--export", tmp.path(), "--bogus"}},
                        {{"--export", tmp.path(), "--latency", "soon"}},
                        {{"--export", tmp.path(), "--latency", "-1"}}};
  for (const Case& c : cases) {
    TestdProcess p;
    std::string err;
    EXPECT_FALSE(p.start(c.args, &err));
    // The prefix shows that the server itself refused the arguments and that its message reached
    // the caller.
    EXPECT_NE(err.find("nfstestd:"), std::string::npos) << err;
  }
}

}  // namespace
