// Clocks for the frame loop: the real monotonic clock for the program, a manual clock that
// tests advance by hand so every frame is deterministic.
#pragma once

#include <chrono>

namespace skald::engine {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the clock started.
  virtual double Now() const = 0;
  // Lets time pass until `seconds` since start (the real clock sleeps, a manual clock jumps).
  virtual void WaitUntil(double seconds) = 0;
};

class RealClock final : public Clock {
 public:
  RealClock() : start_(std::chrono::steady_clock::now()) {}
  double Now() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  void WaitUntil(double seconds) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

class ManualClock final : public Clock {
 public:
  double Now() const override { return now_; }
  void WaitUntil(double seconds) override {
    if (seconds > now_) now_ = seconds;
  }
  void Advance(double seconds) { now_ += seconds; }
  void Set(double seconds) { now_ = seconds; }

 private:
  double now_ = 0;
};

// Game time that moves by a fixed step a frame, whatever the frame cost, and never ahead of the
// wall clock: a slow machine plays the same frames in slow motion, so a scripted run (input at
// given seconds, a picture of a given frame) plays the same game everywhere.
class SteppedClock final : public Clock {
 public:
  explicit SteppedClock(double step) : step_(step) {}
  double Now() const override { return now_; }
  void WaitUntil(double seconds) override {
    if (seconds > now_) now_ = seconds;
  }
  double step() const { return step_; }
  // Seconds of wall time since the clock started.
  double Wall() const { return wall_.Now(); }

 private:
  double step_;
  double now_ = 0;
  RealClock wall_;
};

}  // namespace skald::engine
