#pragma once

#include <algorithm>
#include <vector>

namespace velmar
{
/** The untrimmed input of the last sub-blocks, as doubles: the dry signal of the on/off crossfade
    and the source of a load's re-render. A power-of-two ring, so positions wrap with a mask. */
struct InputHistory
{
    std::vector<double> left, right;
    int mask = 0;
    int writePos = 0;
    int blockStart = 0; // ring position of the current sub-block's first sample

    bool isEmpty() const noexcept { return left.empty(); }
    int capacity() const noexcept { return (int) left.size(); }

    // The smallest power of two strictly above `minimum`; reallocates only when that size changes.
    void resize (int minimum)
    {
        int size = 1;
        while (size <= minimum)
            size <<= 1;
        if ((int) left.size() != size)
        {
            left.assign ((size_t) size, 0.0);
            right.assign ((size_t) size, 0.0);
        }
        else
        {
            std::fill (left.begin(), left.end(), 0.0);
            std::fill (right.begin(), right.end(), 0.0);
        }
        mask = size - 1;
        writePos = 0;
        blockStart = 0;
    }

    // Channel 0 goes left; channel 1 (channel 0 again for mono input) goes right.
    template <typename Sample>
    void write (const Sample* l, const Sample* r, int n) noexcept
    {
        blockStart = writePos;
        for (int j = 0; j < n; ++j)
        {
            const int index = (writePos + j) & mask;
            left[(size_t) index] = (double) l[j];
            right[(size_t) index] = (double) r[j];
        }
        writePos = (writePos + n) & mask;
    }

    // Sample `offset` of the current sub-block, `delay` samples earlier; channel 0 is the left ring,
    // every other channel the right one.
    double dry (int channel, int offset, int delay = 0) const noexcept
    {
        if (isEmpty())
            return 0.0;
        const auto index = (size_t) ((blockStart + offset - delay) & mask);
        return channel == 0 ? left[index] : right[index];
    }
};
} // namespace velmar
