// The ring of 32-bit float samples between the playback thread, its only
// writer, and the output callback on the device's thread, its only reader.
// Lock-free; it holds 0.3 s of the device's output.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace sonivera {

class Ring {
 public:
  // A ring of `capacity` samples (at least one), all 0.0.
  explicit Ring(uint64_t capacity);
  Ring(const Ring&) = delete;
  Ring& operator=(const Ring&) = delete;

  uint64_t capacity() const { return capacity_; }
  // Samples waiting to be taken; never more than the capacity.
  uint64_t available() const;
  uint64_t free_space() const { return capacity_ - available(); }

  // Playback thread: appends n samples; n never exceeds the free space.
  void put(const float* samples, uint64_t n);

  struct Taken {
    uint64_t samples = 0;    // copied to the destination
    uint64_t available = 0;  // what the ring held when the take began
  };
  // Output callback: copies up to `max` of the oldest samples into `dest`.
  // When the playback thread empties the ring meanwhile, the copy belongs to
  // the old position and counts as nothing taken.
  Taken take(float* dest, uint64_t max);

  // Drops everything the ring holds. On every seek the playback thread asks
  // the output callback to do so, waits until it has or the wait times out
  // (a device that is not calling back never answers), and then empties the
  // ring itself, whichever happened.
  void clear();

 private:
  std::unique_ptr<float[]> buffer_;
  uint64_t capacity_;
  std::atomic<uint64_t> read_{0};   // samples taken out since the ring was made
  std::atomic<uint64_t> write_{0};  // samples put in since the ring was made
};

}  // namespace sonivera
