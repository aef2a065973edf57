// A small writer of HFS floppy images for tests: an MDB, a catalog of
// hand-made nodes placed through the catalog's extents, and records built
// field by field.  Enough to show the lister's rules and damaged catalogs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "macdisk/hfs.h"
#include "pc/pc.h"

namespace hfsb {

using Bytes = std::vector<uint8_t>;

// The length byte counts what follows it: a reserved byte, the four-byte parent ID, the name's
// length byte and the name, so 6 plus the name. "Papers" gives 12, which is padded to 13, and the
// key takes 14 bytes in all.
inline Bytes Key(uint32_t parent, const std::string &name) {
  uint8_t len = static_cast<uint8_t>(6 + name.size());
  if (len % 2 == 0) ++len;  // pad so that the data starts on an even offset
  Bytes k(1u + len, 0);
  k[ckrKeyLen] = len;
  HfsPut32(&k[ckrParID], parent);
  k[ckrCName] = static_cast<uint8_t>(name.size());
  // With an empty name nothing is copied, but the address taken must still exist; the pad byte (6
  // becomes 7, so 8 bytes) provides it.
  std::memcpy(&k[ckrCName + 1], name.data(), name.size());
  return k;
}

inline Bytes Folder(uint32_t parent, const std::string &name, uint32_t id, uint32_t mdDate) {
  Bytes r = Key(parent, name);
  Bytes d(kHfsFolderRecordSize, 0);
  d[cdrType] = kHfsFolderRecord;
  HfsPut32(&d[dirDirID], id);
  HfsPut32(&d[dirMdDat], mdDate);
  r.insert(r.end(), d.begin(), d.end());
  return r;
}

// Tests fill this by position, so the order of the fields is part of the interface; add new ones
// at the end.
struct FileSpec {
  uint32_t parent = 2;
  std::string name;
  uint32_t id = 100;
  // Type and creator must each point to at least four bytes, since File copies exactly four and
  // looks for no terminator.
  const char *type = "TEXT";
  const char *creator = "ttxt";
  uint16_t finderFlags = 0;
  uint32_t dataLength = 0;
  uint32_t rsrcLength = 0;
  uint32_t mdDate = 0;
};

inline Bytes File(const FileSpec &f) {
  Bytes r = Key(f.parent, f.name);
  Bytes d(kHfsFileRecordSize, 0);
  d[cdrType] = kHfsFileRecord;
  std::memcpy(&d[filUsrWds + fdType], f.type, 4);
  std::memcpy(&d[filUsrWds + fdCreator], f.creator, 4);
  HfsPut16(&d[filUsrWds + fdFlags], f.finderFlags);
  HfsPut32(&d[filFlNum], f.id);
  HfsPut32(&d[filLgLen], f.dataLength);
  HfsPut32(&d[filRLgLen], f.rsrcLength);
  HfsPut32(&d[filMdDat], f.mdDate);
  r.insert(r.end(), d.begin(), d.end());
  return r;
}

// The thread is the way back from an ID to its folder: keyed by the folder's own ID and an empty
// name, it carries the parent and the name as data.
inline Bytes Thread(uint32_t ownId, uint32_t parent, const std::string &name) {
  Bytes r = Key(ownId, "");
  Bytes d(kHfsThreadRecordSize, 0);
  d[cdrType] = kHfsFolderThread;
  HfsPut32(&d[thdParID], parent);
  d[thdCName] = static_cast<uint8_t>(name.size());
  std::memcpy(&d[thdCName + 1], name.data(), name.size());
  r.insert(r.end(), d.begin(), d.end());
  return r;
}

struct Node {
  uint8_t b[kHfsNodeSize] = {};
};

// A leaf node holding the records in order; the offsets are written as HFS
// writes them (record 0 at bytes 510-511, then the free-space offset).
inline Node Leaf(const std::vector<Bytes> &records) {
  Node n;
  n.b[ndType] = kHfsLeafNode;
  n.b[ndNHeight] = 1;
  HfsPut16(&n.b[ndNRecs], static_cast<uint16_t>(records.size()));
  uint16_t at = kHfsNodeDescSize;
  size_t need = at + 2 * (records.size() + 1);
  for (const Bytes &r : records) need += r.size();
  // Checked before the first copy, because the node is a fixed array. The sum counts the
  // descriptor, the records and one two-byte offset per record plus one for the free space.
  if (need > kHfsNodeSize) {
    std::fprintf(stderr, "hfs_builder: %zu records do not fit in one node\n", records.size());
    std::abort();
  }
  for (size_t i = 0; i < records.size(); ++i) {
    std::memcpy(n.b + at, records[i].data(), records[i].size());
    HfsPut16(n.b + kHfsNodeSize - 2 - 2 * i, at);
    at = static_cast<uint16_t>(at + records[i].size());
  }
  HfsPut16(n.b + kHfsNodeSize - 2 - 2 * records.size(), at);
  return n;
}

// The list must name node 0 itself as well as the leaves. Header fields that are not set here,
// such as the tree's depth, stay zero.
inline Node Header(const std::vector<int> &nodesInUse) {
  Node n;
  n.b[ndType] = kHfsHeaderNode;
  HfsPut16(&n.b[ndNRecs], 3);
  HfsPut16(&n.b[bthNodeSize], 512);
  HfsPut16(&n.b[bthKeyLen], 37);
  // One bit per node, highest bit first: node 0 sets 0x80 in the first map byte, node 9 sets 0x40
  // in the second.
  for (int k : nodesInUse) n.b[kHfsMapRecord + k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
  const uint8_t tail[8] = {0x01, 0xF8, 0x00, 0xF8, 0x00, 0x78, 0x00, 0x0E};
  std::memcpy(n.b + 504, tail, 8);
  return n;
}

// extents_ repeats the catalog's layout from the MDB for NodeSector, so move the catalog only
// through SetCatalog, and do so before PutNode.
class Image {
 public:
  Image() : img_(kPcImageSize, 0) {
    SetVolume("Test Volume", 1);
    SetCatalog({{22, 22}}, 22 * 512);
  }
  uint8_t *Mdb() { return &img_[512 * kHfsMdbBlock]; }
  void SetVolume(const std::string &name, uint32_t fileCount) {
    uint8_t *m = Mdb();
    HfsPut16(m + drSigWord, kHfsSigWord);
    HfsPut16(m + drNmAlBlks, 2874);
    HfsPut32(m + drAlBlkSiz, 512);
    HfsPut16(m + drAlBlSt, 4);
    m[drVN] = static_cast<uint8_t>(name.size());
    // At most 27 characters are copied, so that a long name cannot run into the MDB fields behind
    // it.
    std::memcpy(m + drVN + 1, name.data(), name.size() > 27 ? 27 : name.size());
    HfsPut32(m + drFilCnt, fileCount);
  }
  void SetCatalog(const std::vector<std::pair<uint16_t, uint16_t>> &extents, uint32_t size) {
    extents_ = extents;
    uint8_t *m = Mdb();
    std::memset(m + drCTExtRec, 0, kHfsExtentRecSize);
    // The MDB has room for three extents. Further ones stay in extents_ only, where NodeSector
    // still uses them.
    for (size_t i = 0; i < extents.size() && i < 3; ++i) {
      HfsPut16(m + drCTExtRec + 4 * i, extents[i].first);
      HfsPut16(m + drCTExtRec + 4 * i + 2, extents[i].second);
    }
    HfsPut32(m + drCTFlSize, size);
  }
  // Sector of catalog node k through the extents.
  uint32_t NodeSector(uint32_t k) const {
    // With extents {22,2} and {40,5}, node 3 passes the first extent, becomes 1 in the second and
    // lands in sector 4 + 40 + 1 = 45.
    for (const auto &e : extents_) {
      if (k < e.second) return 4u + e.first + k;
      k -= e.second;
    }
    // Zero can mean "no such node" because every real result is at least 4; PutNode then writes
    // nothing.
    return 0;
  }
  void PutNode(uint32_t k, const Node &n) {
    uint32_t s = NodeSector(k);
    if (s != 0) std::memcpy(&img_[512 * s], n.b, kHfsNodeSize);
  }
  const std::vector<uint8_t> &bytes() const { return img_; }
  std::vector<uint8_t> &bytes() { return img_; }

 private:
  std::vector<uint8_t> img_;
  std::vector<std::pair<uint16_t, uint16_t>> extents_;
};


}  // namespace hfsb

namespace hfsb {

// Records spread over as many leaf nodes (1, 2, ...) as they need.
inline Image PackedVolume(const std::vector<Bytes> &records, uint32_t fileCount) {
  Image im;
  im.SetVolume("Test Volume", fileCount);
  std::vector<Bytes> all{Folder(1, "Test Volume", 2, 0xA5ABABBD), Thread(2, 1, "Test Volume")};
  all.insert(all.end(), records.begin(), records.end());
  std::vector<int> used{0};
  std::vector<Bytes> node;
  size_t at = kHfsNodeDescSize;
  int k = 1;
  for (const Bytes &r : all) {
    // The 2 extra offsets are for the record about to be added and for the free space. This is the
    // sum Leaf checks, so a full node is written out before Leaf would abort.
    if (at + r.size() + 2 * (node.size() + 2) > kHfsNodeSize) {
      im.PutNode(static_cast<uint32_t>(k), Leaf(node));
      used.push_back(k++);
      node.clear();
      at = kHfsNodeDescSize;
    }
    node.push_back(r);
    at += r.size();
  }
  im.PutNode(static_cast<uint32_t>(k), Leaf(node));
  used.push_back(k);
  // The header comes last, since its map needs the number of leaves used.
  im.PutNode(0, Header(used));
  return im;
}

// The usual small volume: a header node, then the root folder, its thread
// and the given records in leaf nodes 1, 2, ...
inline Image SimpleVolume(const std::vector<Bytes> &records, uint32_t fileCount = 1) {
  return PackedVolume(records, fileCount);
}

}  // namespace hfsb
