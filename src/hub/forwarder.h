// Forwarding: the TIC files and flow-file lines that send placed files on to the downlinks of
// their areas, made durable in the order of the TIC pass.
//
// KoBrim's own directory (kHubDirName) holds:
//   counter            the number the next TIC file sent gets (eight hexadecimal digits)
//   out/<number>.TIC   the TIC files sent, until binkd has sent them and deleted them
//   pass/<number>/     per downlink the second name of a pass-through file, deleted once sent
//   queue/<first>.jnl  a journal of forwards whose flow-file lines may still be missing
//   hatch/             the files hatched here, on their way into their areas
// Forwards are gathered for a batch of the TIC pass: their TIC files are written while the
// batch is placed (on a thread of their own), put on the disk with its journal before the batch
// deletes any TIC file (Seal), and their lines appended to the flow files after (Settle). A journal
// is complete the moment it exists; a TIC file with a number past the counter belongs to no journal
// and goes. A forward whose TIC file is gone has been sent (only binkd deletes it); one whose line
// is in its flow file is made: so a journal can be settled again after any crash without
// doubling a forward. A TIC file that a journal names is not forwarded again when it is
// processed again.
#ifndef KOBRIM_HUB_FORWARDER_H_
#define KOBRIM_HUB_FORWARDER_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "config/link.h"
#include "hub/file_writer.h"
#include "hub/hub_config.h"
#include "os/os.h"

struct Reporter;

// What a forward needs of one delivery placed (or passed through).
struct Delivery {
  std::string area_tag;
  std::string file;  // the stored name
  int64_t size = 0;
  uint32_t crc = 0;
  std::string desc;
  std::vector<std::string> ldesc;
  std::optional<std::string> replaces;
  std::string origin;               // "" when the TIC file had none: then its sender, or us
  std::optional<FtnAddress> from;   // the system it came from; none for a file hatched here
  std::vector<std::string> path;    // the Path values it came with
  std::vector<std::string> seenby;  // the Seenby values it came with
};

// A TIC file of an inbound as the TIC pass found it: its path and what it holds (a file
// written anew, by a power cut's recovery say, keeps neither its inode nor its time).
struct TicIdentity {
  std::string path;
  uint64_t size = 0;
  uint32_t crc = 0;
  bool operator<(const TicIdentity& o) const {
    return std::tie(path, size, crc) < std::tie(o.path, o.size, o.crc);
  }
};
// The identity of the TIC file at `path`; none when there is no such file.
std::optional<TicIdentity> TicFileIdentity(const std::string& path);

class Forwarder {
 public:
  Forwarder() = default;
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  // Makes KoBrim's directory, takes its lock (waiting while another run holds it), removes what
  // a run that ended before its journal left, and settles the journals of earlier runs. Without
  // forwarding configured it does nothing.
  void Start(Reporter& reporter, const HubConfig& hub, int64_t unix_time);
  bool started() const { return hub_ != nullptr; }
  // True when a journal of an earlier run names this TIC file, as it still is: its forwards
  // are made.
  bool AlreadyForwarded(const std::optional<TicIdentity>& tic) const {
    return tic && forwarded_.count(*tic) != 0;
  }
  // The downlinks of the delivery's area, less the system it came from, those its Seenby lines
  // name and this system's own addresses, each once.
  std::vector<const Downlink*> Targets(const Delivery& delivery) const;
  // `path` as a flow file names it: absolute, against the working directory.
  std::string FlowName(const std::string& path) const { return Absolute(path); }
  // Reserves `count` numbers for the TIC files of one forward; returns the first.
  uint32_t Reserve(size_t count);
  // The path a pass-through file gets for the downlink of TIC number `number`, in a directory
  // of its own (made here): binkd sends a file under its own name.
  std::string PassThroughPath(uint32_t number, const std::string& name);
  // Writes a TIC file for each of `targets` (numbered from `first`, as reserved) and queues its
  // flow-file lines: "^" and the TIC file, then `file_lines[i]`, the line that sends the file.
  void Add(Reporter& reporter, const Delivery& delivery, const std::optional<TicIdentity>& tic,
           const std::vector<const Downlink*>& targets, uint32_t first,
           const std::vector<std::string>& file_lines);
  // Puts the TIC files (and pass-through files) of the batch on the disk, then writes its
  // journal: before the batch deletes the TIC files and delivered files it was made from.
  // Fatal when that cannot be done; nothing of the batch is deleted then.
  void Seal();
  // Appends the lines of the sealed journals to the flow files, each under its system's busy
  // lock; what a busy lock keeps out waits in its journal for the next run (reported).
  void Settle(Reporter& reporter);
  // Forwards named in their flow files so far in this run, and those left waiting in journals
  // for the next run.
  size_t made() const { return made_; }
  size_t waiting() const { return waiting_; }

 private:
  std::string Path(const std::string& rel) const;
  // `path` made absolute against the working directory (where KoBrim's directory is), as the
  // flow files name files.
  std::string Absolute(const std::string& path) const;
  std::string OutTicPath(uint32_t number) const;
  // `fresh`: a journal of this run, whose TIC files are all there.
  void SettleJournal(Reporter& reporter, const std::string& path, bool fresh);
  void RemoveLeftOvers();

  const HubConfig* hub_ = nullptr;
  os::Lock lock_;
  int64_t unix_time_ = 0;
  uint32_t next_ = 0;         // the next number to give
  uint32_t batch_first_ = 0;  // the first number of the batch being gathered
  std::string journal_;       // the batch's journal lines gathered so far
  bool batch_has_forwards_ = false;
  std::vector<std::string> sealed_;  // journals written and not yet settled in this run
  std::set<TicIdentity> forwarded_;
  size_t made_ = 0;
  size_t waiting_ = 0;
  // For each journal of an earlier run, its T lines whose TIC files are still there (those of
  // TIC files gone need not be kept: a later file of that name is a new delivery).
  std::map<std::string, std::vector<std::string>> tics_left_;
  // Writes the TIC files of the batch while it is placed; last, so that it has ended before
  // the lock is let go.
  FileWriter writer_;
};

#endif  // KOBRIM_HUB_FORWARDER_H_
