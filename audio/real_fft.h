// The real-input FFT of the denoiser, through FFTW in single precision: the
// forward and inverse transforms of one length with their own buffers. Both
// are unnormalised: a forward and an inverse transform scale by n.
#pragma once

#include <complex>
#include <cstddef>
#include <span>

#include "core/error.h"

namespace sonivera {

class RealFft {
 public:
  // Plans both transforms of length `n` (even). Planning is serialised
  // across threads, since FFTW's planner is not thread-safe.
  static Result<RealFft> make(size_t n);

  RealFft(RealFft&& other) noexcept;
  RealFft& operator=(RealFft&& other) noexcept;
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;
  ~RealFft();

  size_t size() const { return n_; }
  // n real samples: the input of forward(), the output of inverse().
  std::span<float> time() { return {time_, n_}; }
  // n / 2 + 1 bins: the output of forward(), the input of inverse().
  std::span<std::complex<float>> spectrum() { return {spectrum_, n_ / 2 + 1}; }

  void forward();
  // The transform overwrites the spectrum as it goes, so the spectrum is
  // scratch afterwards.
  void inverse();

 private:
  RealFft() = default;
  void release();

  size_t n_ = 0;
  float* time_ = nullptr;
  std::complex<float>* spectrum_ = nullptr;
  void* forward_ = nullptr;  // fftwf_plan
  void* inverse_ = nullptr;  // fftwf_plan
};

}  // namespace sonivera
