#pragma once

// The settings fingerprint: a 64-bit multiply-xor hash over values, shared by the stages'
// settingsHash and the processor's parameter-state hash.

#include <cstdint>
#include <cstring>

namespace velmar::circuits
{

// Start value: not the FNV-1a offset basis, though the multiplier is the 64-bit FNV prime.
constexpr std::uint64_t fingerprintBasis() noexcept { return 0x14650fb0739d0383ULL; }
constexpr std::uint64_t kFingerprintMultiplier = 0x100000001b3ULL;

// h = (h XOR bits) x 0x100000001b3 for a value's raw bit pattern (the processor hashes 32-bit
// parameter values zero-extended, the stages 64-bit doubles).
constexpr std::uint64_t fingerprintMixBits (std::uint64_t h, std::uint64_t bits) noexcept
{
    return (h ^ bits) * kFingerprintMultiplier;
}

// The double form, stored back into h and returned. -0.0 and 0.0 differ.
inline std::uint64_t fingerprintMix (std::uint64_t& h, double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    h = fingerprintMixBits (h, bits);
    return h;
}

// Builds a stage's settingsHash in its fixed order: integers as doubles, flags as 1.0 or 0.0.
class SettingsFingerprint
{
public:
    SettingsFingerprint& add (double x) noexcept { fingerprintMix (h, x); return *this; }
    SettingsFingerprint& add (int x) noexcept { return add (static_cast<double> (x)); }
    SettingsFingerprint& add (bool flag) noexcept { return add (flag ? 1.0 : 0.0); }
    std::uint64_t value() const noexcept { return h; }

private:
    std::uint64_t h = fingerprintBasis();
};

} // namespace velmar::circuits
