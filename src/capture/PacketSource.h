// One interface for every source of frames: a live adapter and a capture file are read the same
// way, so tests, the command-line tool and benchmarks replay traffic through exactly the code
// that runs live. Every frame reaches the dispatch function Ethernet-shaped (see LinkFramer.h).
#pragma once

#include <cstdint>
#include <string>

#include "capture/CaptureStats.h"

namespace tarn {

// A source whose frame bytes can outlive the dispatch: Hold(unit) during the dispatch keeps the
// bytes of the frames of that unit (a block of the file, say) where they are until Unhold(unit).
// Both are called on the reading thread, and every Hold is undone before the source goes.
class TFrameKeeper {
 public:
  virtual ~TFrameKeeper() = default;
  virtual void Hold(void* unit) = 0;
  virtual void Unhold(void* unit) = 0;
};

// One frame as handed on. Data stays valid only during the dispatch call, unless Keeper is set
// and holds Unit.
struct TCapturedFrame {
  const uint8_t* Data = nullptr;
  uint32_t CapturedLength = 0;
  uint32_t WireLength = 0;  // the frame's full length on the network
  int64_t Seconds = 0;      // capture time stamp
  int32_t Microseconds = 0;
  TFrameKeeper* Keeper = nullptr;
  void* Unit = nullptr;
};

// How far a capture file has been read: the bytes of the file behind the frames handed on so
// far, of Total (both 0 for a live adapter). For a compressed file, its compressed bytes.
struct TReadProgress {
  uint64_t Done = 0;
  uint64_t Total = 0;
};

// Called once per frame, in arrival order, on the reading thread.
using TFrameDispatch = void (*)(void* receiver, const TCapturedFrame& frame);

class TPacketSource {
 public:
  virtual ~TPacketSource() = default;
  TPacketSource() = default;
  TPacketSource(const TPacketSource&) = delete;
  TPacketSource& operator=(const TPacketSource&) = delete;

  // Waits up to the read timeout (100 ms) for frames, then dispatches what is there. Returns the
  // number of frames dispatched (0: nothing arrived, a Wake, or the end of a file), -1 on a read
  // error with LastError() telling why.
  virtual int Read(TFrameDispatch dispatch, void* receiver) = 0;
  // True once a file is exhausted (or unreadable), or once a live adapter can no longer be read
  // (it went away): a Read that failed for good. A live adapter never ends otherwise.
  virtual bool AtEnd() const { return false; }
  // Ends a waiting Read at once. The only member that may be called from another thread.
  virtual void Wake() {}
  // After the last Read of a stopped capture: hands over the frames the source took in before
  // the stop but had not yet handed over, without waiting for new traffic (bounded by what it
  // held). Returns their number, -1 on a read error. Sources that dispatch everything they read
  // at once hold nothing.
  virtual int Drain(TFrameDispatch /*dispatch*/, void* /*receiver*/) { return 0; }
  // Counters so far; call from the reading thread (or when no Read runs).
  virtual TCaptureStats Stats() { return {}; }
  // For a capture file: how far it has been read; call from the reading thread.
  virtual TReadProgress Progress() const { return {}; }
  // libpcap's reason for the last failure.
  virtual const std::string& LastError() const = 0;
  // The link type of the underlying capture (DLT_*), before any header was synthesised.
  virtual int LinkType() const = 0;
};

}  // namespace tarn
