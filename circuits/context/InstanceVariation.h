#pragma once

#include <array>
#include <cstdint>

namespace velmar::circuits
{

// The instance's 64-bit component seed and the tolerance spread of the "input-varnex" mode.
// Easy to get wrong: the seed is never 0 (a fresh 0 becomes 0xa5a5a5a5deadbeef, a restored 0
// becomes 0xc0ffee7ea7c57e01), and the spreads are the rounded 0.0667 / 0.1333, not 1/15 and 2/15.
class InstanceVariation
{
public:
    static constexpr std::uint64_t kFreshZeroSeed = 0xa5a5a5a5deadbeefULL;
    static constexpr std::uint64_t kRestoredZeroSeed = 0xc0ffee7ea7c57e01ULL;

    // Draws the seed from the steady clock and the system's non-deterministic source.
    InstanceVariation();

    // A seed restored from the plug-in state.
    void setSeed (std::uint64_t restoredSeed) noexcept;

    void setVarnexMode (int mode) noexcept;

    std::uint64_t seed() const noexcept { return instanceSeed; }
    int varnexMode() const noexcept { return mode; }
    double targetSpread() const noexcept { return spread; }

    // What every stage's setSeed receives: the target spread times the age row's spread factor.
    double spreadForAgeRow (int ageRow) const noexcept;

    // Spread of a mode: 0 -> 0.0667, 1 -> 0.1333, 2 -> 0.2, anything else -> 0.0667.
    static double spreadForMode (int mode) noexcept;

    // t XOR (a << 32) XOR b, with 0 replaced; t in nanoseconds, a and b two 32-bit random draws.
    static std::uint64_t composeSeed (std::uint64_t clockNanoseconds, std::uint32_t a, std::uint32_t b) noexcept;

    // A fresh seed from the steady clock and std::random_device (the clock alone when the device fails).
    static std::uint64_t makeInstanceSeed() noexcept;

private:
    std::uint64_t instanceSeed;
    int mode = 0;
    double spread = 0.0667;
};

// Column meanings of the device-age table.
enum class AgeColumn : int
{
    toleranceSpread = 0,
    inputCircuitAge = 1,
    supplyRail = 2,
    noiseGain = 3,
    crosstalk = 4,
    heatSensitivity = 5,
    coreSaturation = 6,
    coreCoercivity = 7,
    coreShape = 8,
    coreReversibility = 9,
    triodeAge = 10,
    transistorGain = 11,
    transistorCoupling = 12,
    vcaAgeing = 13,
    vcaSecondOrder = 14,
    vcaWander = 15
};

// Device age ("output-age" 1 to 4 as rows 0..3) as sixteen factors per row; row 1 is neutral.
// Easy to get wrong: the neutral row still has 0 (not 1) in the three VCA ageing columns.
struct AgeTable
{
    static constexpr int numRows = 4;
    static constexpr int numColumns = 16;
    using Row = std::array<double, numColumns>;

    // Rows out of range are clamped to 0..3.
    static const Row& row (int ageRow) noexcept;
    static double factor (int ageRow, AgeColumn column) noexcept;
};

} // namespace velmar::circuits
