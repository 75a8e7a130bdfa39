// Between the sound generator and the host's audio output: a byte ring of 16-bit stereo frames
// (left first) that the emulation thread fills, and the resampler that reads it at the output rate
// by cubic Hermite interpolation. The classes take no locks: the glue guards every call with its
// one mutex.
#pragma once

#include <cstdint>

class ring_buffer
{
  public:
    // An empty ring without storage; resize gives it some.
    ring_buffer() = default;
    ~ring_buffer();
    ring_buffer(const ring_buffer&) = delete;
    ring_buffer& operator=(const ring_buffer&) = delete;

    // Appends bytes; 0 (and nothing copied) when they do not fit.
    int push(const void* source, int bytes);
    // Releases the storage and takes capacity zeroed bytes, empty. 0 (and no storage, capacity 0)
    // when the allocation fails.
    int resize(int capacity);

    int space_empty() const { return size - filled; }
    int space_filled() const { return filled; }

    int32_t filled = 0; // bytes held
    int32_t size = 0;   // capacity in bytes
    int32_t start = 0;  // offset of the oldest byte held
    uint8_t* buffer = nullptr;

  protected:
    // The int16 value at value index i of the storage.
    int16_t value_at(int i) const;
};

class Resampler : public ring_buffer
{
  public:
    // Empties the ring (storage zeroed) and the interpolation history.
    virtual void clear() = 0;
    // Input frames consumed per output frame; clears.
    virtual void set_ratio(double ratio) = 0;
    // Writes count int16 values (count even); the caller asks for no more than available().
    virtual void read(int16_t* destination, int count) = 0;
    // int16 values that read can produce from the frames held.
    virtual int available() = 0;

  protected:
    Resampler() = default;
    ~Resampler() = default; // owners delete the concrete class
};

class HermiteResampler final : public Resampler
{
  public:
    HermiteResampler() = default;

    void clear() override;
    void set_ratio(double r) override;
    void read(int16_t* destination, int count) override;
    int available() override;

    double ratio = 1.0;
    double fraction = 1.0; // output position between history frames 1 and 2
    int32_t left[4] = {};  // last four input frames, oldest first
    int32_t right[4] = {};

    // The curve through b (mu 0) and c (mu 1) with Catmull-Rom tangents, clamped to 16 bits and
    // truncated toward zero.
    static int16_t hermite(double mu, const int32_t history[4]);
};
