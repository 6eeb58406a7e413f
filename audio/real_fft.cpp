/*
 * Gives each object a pair of FFTW buffers and two plans bound to them, so a caller fills one
 * buffer, runs a transform and reads the result from the other. Usable objects come from make();
 * moves hand the raw pointers on, and release() frees them in the destructor and before a move
 * assignment.
 */
#include "audio/real_fft.h"

#include <fftw3.h>

#include <climits>
#include <mutex>
#include <utility>

namespace sonivera {
namespace {

// FFTW's planner (making and destroying plans) keeps global state; running
// a plan is thread-safe.
std::mutex& planner_lock() {
  static std::mutex lock;
  return lock;
}

fftwf_plan plan_of(void* p) { return static_cast<fftwf_plan>(p); }

}  // namespace

Result<RealFft> RealFft::make(size_t n) {
  // FFTW takes the length as an int, hence the upper bound.
  if (n < 2 || n % 2 != 0 || n > INT_MAX) return Error("unsupported transform length " + std::to_string(n));
  RealFft fft;
  fft.n_ = n;
  fft.time_ = fftwf_alloc_real(n);
  // A length of 8 needs 8 / 2 + 1 = 5 bins. The cast relies on both complex types being two
  // adjacent floats.
  fft.spectrum_ = reinterpret_cast<std::complex<float>*>(fftwf_alloc_complex(n / 2 + 1));
  if (!fft.time_ || !fft.spectrum_) return Error("out of memory for the transform");
  auto* bins = reinterpret_cast<fftwf_complex*>(fft.spectrum_);
  {
    std::lock_guard lock(planner_lock());
    // Estimated plans leave the buffers alone and cost no measuring.
    fft.forward_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), fft.time_, bins, FFTW_ESTIMATE);
    fft.inverse_ = fftwf_plan_dft_c2r_1d(static_cast<int>(n), bins, fft.time_, FFTW_ESTIMATE);
  }
  if (!fft.forward_ || !fft.inverse_) return Error("could not plan a transform of length " + std::to_string(n));
  return fft;
}

// The buffers keep their addresses in a move, so the plans made for them stay usable, and the
// emptied source has nothing left to free.
RealFft::RealFft(RealFft&& other) noexcept
    : n_(std::exchange(other.n_, 0)),
      time_(std::exchange(other.time_, nullptr)),
      spectrum_(std::exchange(other.spectrum_, nullptr)),
      forward_(std::exchange(other.forward_, nullptr)),
      inverse_(std::exchange(other.inverse_, nullptr)) {}

RealFft& RealFft::operator=(RealFft&& other) noexcept {
  if (this != &other) {
    release();
    n_ = std::exchange(other.n_, 0);
    time_ = std::exchange(other.time_, nullptr);
    spectrum_ = std::exchange(other.spectrum_, nullptr);
    forward_ = std::exchange(other.forward_, nullptr);
    inverse_ = std::exchange(other.inverse_, nullptr);
  }
  return *this;
}

RealFft::~RealFft() { release(); }

void RealFft::release() {
  // An object without plans, such as a moved-from one, skips the lock.
  if (forward_ || inverse_) {
    std::lock_guard lock(planner_lock());
    if (forward_) fftwf_destroy_plan(plan_of(forward_));
    if (inverse_) fftwf_destroy_plan(plan_of(inverse_));
  }
  forward_ = inverse_ = nullptr;
  fftwf_free(time_);
  fftwf_free(spectrum_);
  time_ = nullptr;
  spectrum_ = nullptr;
}

void RealFft::forward() { fftwf_execute(plan_of(forward_)); }

void RealFft::inverse() { fftwf_execute(plan_of(inverse_)); }

}  // namespace sonivera
