// The walk over the sound unit's state fields that saving and loading share. The callback decides
// the direction: a saving one copies from the field to its stream, a loading one from its stream
// into the field. Every multi-byte value in the stream is little-endian.
#pragma once

#include <cstdint>

class StateCopier
{
  public:
    typedef void (*copy_func_t)(void* user, void* data, int length);

    StateCopier(copy_func_t func, void* user) : func_(func), user_(user) {}

    // One callback call over the bytes.
    void copy_bytes(void* data, int length) { func_(user_, data, length); }

    // A value of size 1 or 2 bytes through the stream: saving passes value on and gets it back,
    // loading gets the stream's value (unsigned). The caller stores it with the field's width and
    // sign.
    int copy_int(int value, int size)
    {
        uint8_t scratch[2] = {uint8_t(value), uint8_t(value >> 8)};
        func_(user_, scratch, size);
        return size == 2 ? scratch[0] | scratch[1] << 8 : scratch[0];
    }

    // The extension count that ends every record: 0 when saving; when loading, that many further
    // bytes are skipped.
    void copy_extra()
    {
        int n = copy_int(0, 1);
        uint8_t skipped[64];
        while (n > 0)
        {
            const int piece = n < int(sizeof skipped) ? n : int(sizeof skipped);
            copy_bytes(skipped, piece);
            n -= piece;
        }
    }

  private:
    copy_func_t func_;
    void* user_;
};
