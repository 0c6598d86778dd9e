// What the TIC pass asks of the hub: sending placed files on, the loop guard, and the end of a
// batch in the order that keeps forwards durable.
#ifndef KOBRIM_TIC_FORWARDING_H_
#define KOBRIM_TIC_FORWARDING_H_

#include <cstdint>
#include <optional>
#include <string>

#include "hub/forwarder.h"
#include "tic/tic_record.h"

struct TicRun;
struct TicPassState;

// Why the TIC file may not be taken because it has been here before, or "" when it may: its
// Path holds one of this system's addresses, or it has more Path or Seenby lines than are kept.
std::string LoopProblem(const TicRun& run, const TicRecord& tic);
// What a forward takes of the TIC file `tic` for its file stored as `stored_name`, of `size`
// bytes and CRC-32 `crc`.
Delivery DeliveryOf(const TicRecord& tic, const std::string& stored_name, int64_t size,
                    uint32_t crc, bool replace_ok);
// The TIC file `name` of the inbound as `tic` was read from it (its size and the CRC-32 of its
// bytes), as TicFileIdentity gives it while the file is unchanged.
std::optional<TicIdentity> IdentityOf(const TicRun& run, const std::string& name,
                                      const TicRecord& tic);
// Sends the file placed at `dest` on to the downlinks of its area (none when forwarding is not
// configured, or when an earlier run already made this TIC file's forwards). The CRC-32 is the
// announced one, or read from `dest` when there was none.
void ForwardPlaced(TicRun& run, TicPassState& pass, const std::string& name, const TicRecord& tic,
                   const std::string& dest, int64_t size, std::optional<uint32_t> crc,
                   bool replace_ok);
// Ends a batch of the TIC pass: its forwards on the disk, then its deletes, then the forwards'
// lines in the flow files. When the forwards cannot be made durable nothing is deleted.
void FlushBatch(TicRun& run, TicPassState& pass);

#endif  // KOBRIM_TIC_FORWARDING_H_
