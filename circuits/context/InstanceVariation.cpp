/*
 * Supplies the two inputs of component tolerance, a seed per instance and a spread per mode,
 * together with the age table that scales the spread. A new instance mixes clock and random device
 * into its seed; setSeed later replaces it with a stored one. The table lookups clamp their
 * indices, so callers need no range check of their own.
 */
#include "circuits/context/InstanceVariation.h"

#include <chrono>
#include <random>

namespace velmar::circuits
{

InstanceVariation::InstanceVariation() : instanceSeed (makeInstanceSeed()) {}

void InstanceVariation::setSeed (std::uint64_t restoredSeed) noexcept
{
    instanceSeed = restoredSeed != 0 ? restoredSeed : kRestoredZeroSeed;
}

void InstanceVariation::setVarnexMode (int newMode) noexcept
{
    mode = newMode;
    spread = spreadForMode (newMode);
}

double InstanceVariation::spreadForAgeRow (int ageRow) const noexcept
{
    // Mode 1 on row 3 gives 0.1333 x 2.0 = 0.2666; row 1 leaves the mode's spread unchanged.
    return spread * AgeTable::factor (ageRow, AgeColumn::toleranceSpread);
}

double InstanceVariation::spreadForMode (int m) noexcept
{
    switch (m)
    {
        case 1: return 0.1333;
        case 2: return 0.2;
        default: return 0.0667;
    }
}

std::uint64_t InstanceVariation::composeSeed (std::uint64_t clockNanoseconds, std::uint32_t a, std::uint32_t b) noexcept
{
    // The draws fill separate halves, a the upper 32 bits and b the lower. The result can still
    // cancel to 0: clock 5, a = 0 and b = 5 do so, and the fallback constant steps in.
    const std::uint64_t s = clockNanoseconds ^ (static_cast<std::uint64_t> (a) << 32) ^ static_cast<std::uint64_t> (b);
    return s != 0 ? s : kFreshZeroSeed;
}

std::uint64_t InstanceVariation::makeInstanceSeed() noexcept
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto t = static_cast<std::uint64_t> (std::chrono::duration_cast<std::chrono::nanoseconds> (now).count());

    std::uint32_t a = 0, b = 0;
    // Both the constructor of random_device and its draws may throw, and this function is
    // noexcept, so an escaping exception would end the program.
    try
    {
        std::random_device device;
        a = static_cast<std::uint32_t> (device());
        b = static_cast<std::uint32_t> (device());
    }
    catch (...)
    {
        // No non-deterministic source on this system: the clock alone still differs per instance.
        a = b = 0;
    }

    return composeSeed (t, a, b);
}

namespace
{
// clang-format off
constexpr AgeTable::Row kAgeRows[AgeTable::numRows] = {
    //  spread input rail  noise xtalk heat  sat    coerc  shape  rev   triode transGain transCoupl vcaAge vca2nd wander
    { { 0.7,   0.7,  0.8,  0.85, 0.9,  0.9,  1.005, 0.99,  0.995, 1.0,  1.005, 0.951,    0.95,      0.0,   0.0,   0.0 } },
    { { 1.0,   1.0,  1.0,  1.0,  1.0,  1.0,  1.0,   1.0,   1.0,   1.0,  1.0,   1.0,      1.0,       0.0,   0.0,   0.0 } },
    { { 1.5,   1.6,  1.35, 1.25, 1.15, 1.15, 0.99,  1.02,  1.02,  1.0,  0.98,  1.051,    1.1,       0.05,  0.05,  0.1 } },
    { { 2.0,   2.5,  1.8,  1.6,  1.35, 1.3,  0.97,  1.05,  1.04,  0.99, 0.96,  1.105,    1.2,       0.12,  0.15,  0.2 } },
};
// clang-format on
} // namespace

const AgeTable::Row& AgeTable::row (int ageRow) noexcept
{
    // Row -1 reads row 0 and row 7 reads row 3. The returned reference points into a static table
    // and stays valid.
    const int r = ageRow < 0 ? 0 : (ageRow >= numRows ? numRows - 1 : ageRow);
    return kAgeRows[r];
}

double AgeTable::factor (int ageRow, AgeColumn column) noexcept
{
    int c = static_cast<int> (column);
    // An AgeColumn can hold any int through a cast, so the column is limited too before it becomes
    // an unsigned index.
    c = c < 0 ? 0 : (c >= numColumns ? numColumns - 1 : c);
    return row (ageRow)[static_cast<std::size_t> (c)];
}

} // namespace velmar::circuits
