#pragma once

// The numeric tools every channel stage shares, and the small building blocks of the stage life
// cycle (rate clamp, enable ramp, smoothers, pending discrete settings, buffer wrapper).
//
// Stage life cycle, followed by every stage class: constructed with defaults valid at 48 kHz;
// prepare(rate) with the rate raised to at least 1000 (the first call also clears the state, snaps
// smoothers, applies pending changes and sets the enable ramp); reset(); setSeed(seed, spread);
// clamping setters; discrete settings held pending until applyPendingChanges(); processSample on a
// stereo pair of doubles; a 20 ms enable ramp towards the dry input; settingsHash(withEnable).
//
// Everything here is header-inline where it runs per sample, allocates nothing and never throws.

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmar::circuits
{

//==============================================================================
// SplitMix64 streams

constexpr std::uint64_t kSplitMixGamma = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kSaltMultiplier = 0xD1B54A32D192ED03ULL;
constexpr std::uint64_t kChannelMultiplier = 0xC4CEB9FE1A85EC53ULL;

// The SplitMix64 finaliser, applied to a copy of the state after the gamma step.
constexpr std::uint64_t splitMix64Mix (std::uint64_t z) noexcept
{
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    z ^= z >> 31;
    return z;
}

// One step of a stream: the state advances by the gamma and the mixed copy is the output.
inline std::uint64_t splitMix64Next (std::uint64_t& state) noexcept
{
    state += kSplitMixGamma;
    return splitMix64Mix (state);
}

// Top 53 bits of a mixed value as a double in [0, 1).
constexpr double uniformFromBits (std::uint64_t z) noexcept
{
    return static_cast<double> (z >> 11) * (1.0 / 9007199254740992.0);
}

// The tolerance draw: [-1, 1).
constexpr double bipolarFromBits (std::uint64_t z) noexcept { return uniformFromBits (z) * 2.0 - 1.0; }

inline double nextUniform (std::uint64_t& state) noexcept { return uniformFromBits (splitMix64Next (state)); }
inline double nextBipolar (std::uint64_t& state) noexcept { return bipolarFromBits (splitMix64Next (state)); }

// The k-th of several draws taken at once from one state (k = 1, 2, ...), without moving the state.
constexpr double bipolarDrawAt (std::uint64_t state, std::uint64_t k) noexcept
{
    return bipolarFromBits (splitMix64Mix (state + k * kSplitMixGamma));
}

// n draws at once: out[k - 1] uses state + k x gamma; the state is left at state + n x gamma.
inline void drawBipolars (std::uint64_t& state, double* out, int n) noexcept
{
    for (int k = 1; k <= n; ++k)
        out[k - 1] = bipolarDrawAt (state, static_cast<std::uint64_t> (k));
    if (n > 0)
        state += static_cast<std::uint64_t> (n) * kSplitMixGamma;
}

// A derived seed of 0 would make a stream that differs from no other: each stage names its fallback.
constexpr std::uint64_t nonZeroOr (std::uint64_t value, std::uint64_t fallback) noexcept
{
    return value != 0 ? value : fallback;
}

// Instance seed XOR a stage salt, with the stage's fallback for 0.
constexpr std::uint64_t saltedSeed (std::uint64_t seed, std::uint64_t salt, std::uint64_t fallback) noexcept
{
    return nonZeroOr (seed ^ salt, fallback);
}

// Per-channel component streams: seed XOR (salt x 0xD1B54A32D192ED03) XOR (channel x 0xC4CEB9FE1A85EC53),
// salt and channel as unsigned 32-bit values, products wrapping mod 2^64. The caller applies its own
// fallback for 0 (nonZeroOr), since the stages use different ones.
constexpr std::uint64_t channelStreamSeed (std::uint64_t seed, std::uint32_t salt, std::uint32_t channel) noexcept
{
    return seed ^ (static_cast<std::uint64_t> (salt) * kSaltMultiplier)
                ^ (static_cast<std::uint64_t> (channel) * kChannelMultiplier);
}

// A stream as a value, for code that prefers methods to free functions.
struct SplitMix64
{
    std::uint64_t state = 0;

    std::uint64_t next() noexcept { return splitMix64Next (state); }
    double uniform() noexcept { return nextUniform (state); }
    double bipolar() noexcept { return nextBipolar (state); }
};

//==============================================================================
// Fast maths: stand-ins for the library functions in per-sample code

// Taylor series of e^r around the nearest power of two; relative error below 3e-6. The polynomial
// is taken in two halves at once (Estrin's scheme) and its last coefficient as a product, not a
// division by 120: the per-sample chains that wait on an exponential wait about half as long.
inline double fastExp (double x) noexcept
{
    if (! (x > -700.0)) // also NaN
        return 0.0;
    if (x >= 700.0)
        return std::exp (x);

    // Round to nearest (even) by the 1.5 x 2^52 shifter: no library call in the per-sample path.
    constexpr double shifter = 6755399441055744.0;
    const double k = (x * 1.4426950408889634 + shifter) - shifter;
    const double r = x - k * 0.6931471805599453;
    const double r2 = r * r;
    const double p = ((1.0 + r) + r2 * (0.5 + r * (1.0 / 6.0)))
                   + (r2 * r2) * (1.0 / 24.0 + r * (1.0 / 120.0));

    // |k| <= 1010 and p is near 1, so adding k to the exponent field stays within normal numbers.
    std::uint64_t bits;
    std::memcpy (&bits, &p, sizeof bits);
    bits += static_cast<std::uint64_t> (static_cast<std::int64_t> (k)) << 52;
    double result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

// e^x and e^-x together, each the value fastExp gives to the bit: the reduction of -x is exactly
// the negated reduction of x (the shifter rounds symmetrically), so the two share it and differ
// only in the signs of the odd terms.
struct ExpPair
{
    double positive; // e^x
    double negative; // e^-x
};

inline ExpPair fastExpPair (double x) noexcept
{
    if (! (x > -700.0) || ! (x < 700.0)) // the edges (and NaN) as fastExp has them
        return { fastExp (x), fastExp (-x) };

    constexpr double shifter = 6755399441055744.0;
    const double k = (x * 1.4426950408889634 + shifter) - shifter;
    const double r = x - k * 0.6931471805599453;
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double r6 = r * (1.0 / 6.0);
    const double r120 = r * (1.0 / 120.0);
    const double p = ((1.0 + r) + r2 * (0.5 + r6)) + r4 * (1.0 / 24.0 + r120);
    const double q = ((1.0 - r) + r2 * (0.5 - r6)) + r4 * (1.0 / 24.0 - r120);

    const auto shift = static_cast<std::uint64_t> (static_cast<std::int64_t> (k)) << 52;
    std::uint64_t bits;
    std::memcpy (&bits, &p, sizeof bits);
    bits += shift;
    double e;
    std::memcpy (&e, &bits, sizeof e);
    std::memcpy (&bits, &q, sizeof bits);
    bits -= shift;
    double eNegative;
    std::memcpy (&eNegative, &bits, sizeof eNegative);
    return { e, eNegative };
}

// atanh series on the mantissa folded into [sqrt(1/2), sqrt(2)); absolute error below 1e-10.
inline double fastLog (double x) noexcept
{
    if (! (x > 0.0) || ! std::isfinite (x))
        return std::log (x);

    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    auto exponentField = static_cast<int> ((bits >> 52) & 0x7FF);
    double m;
    int e;

    if (exponentField == 0) // subnormal: let the library split it
    {
        int fe = 0;
        m = std::frexp (x, &fe) * 2.0;
        e = fe - 1;
    }
    else
    {
        bits = (bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL;
        std::memcpy (&m, &bits, sizeof m);
        e = exponentField - 1023;
    }

    // Folded without a branch: for noise the mantissa is random and a branch would often miss.
    const bool upper = m >= 1.4142135623730951;
    m = upper ? m * 0.5 : m;
    e += upper ? 1 : 0;

    // The series 1 + s^2/3 + s^4/5 + ... + s^10/11 in pairs (Estrin's scheme), its coefficients as
    // products: the same sum to rounding, without the second division and at half the latency.
    const double s = (m - 1.0) / (m + 1.0);
    const double s2 = s * s;
    const double s4 = s2 * s2;
    const double series = (1.0 + s2 * (1.0 / 3.0))
                        + s4 * ((1.0 / 5.0 + s2 * (1.0 / 7.0)) + s4 * (1.0 / 9.0 + s2 * (1.0 / 11.0)));
    return 2.0 * s * series + static_cast<double> (e) * 0.6931471805599453;
}

// Non-positive, infinite or NaN operands go to the library so its special cases hold.
inline double fastPow (double base, double exponent) noexcept
{
    if (! (base > 0.0) || ! std::isfinite (base) || ! std::isfinite (exponent))
        return std::pow (base, exponent);
    return fastExp (exponent * fastLog (base));
}

// tanh through fastExp, saturated beyond |x| > 18 (where the exponential would only add rounding).
inline double fastTanh (double x) noexcept
{
    if (x > 18.0)
        return 1.0;
    if (x < -18.0)
        return -1.0;
    return 1.0 - 2.0 / (fastExp (2.0 * x) + 1.0);
}

// 10^(dB / 20) through fastExp.
inline double fastDbToGain (double dB) noexcept { return fastExp (dB * 0.11512925464970229); }

//==============================================================================
// Noise

// Gaussian deviates by Marsaglia's polar method on two 26-bit integers of one SplitMix64 output.
// Easy to get wrong: the deviates have standard deviation 1/sqrt(3) (the RMS of a uniform value in
// [-1, 1)), not 1, and the pair's second value is kept as the spare for the next call.
struct GaussianNoise
{
    static constexpr std::uint64_t kDefaultState = 0x476175734E6F6973ULL;

    std::uint64_t state = kDefaultState;
    double spare = 0.0;
    bool hasSpare = false;

    void reseed (std::uint64_t newState) noexcept
    {
        state = newState;
        spare = 0.0;
        hasSpare = false;
    }

    double next() noexcept
    {
        if (hasSpare)
        {
            hasSpare = false;
            return spare;
        }

        constexpr std::int64_t half = std::int64_t { 1 } << 25;
        constexpr std::int64_t radiusLimit = (std::int64_t { 1 } << 50) - 1;
        std::int64_t u, v, s;
        do
        {
            const std::uint64_t z = splitMix64Next (state);
            u = static_cast<std::int64_t> ((z >> 12) & 0x3FFFFFFULL) - half;
            v = static_cast<std::int64_t> (z >> 38) - half;
            s = u * u + v * v;
        } while (s == 0 || s > radiusLimit);

        const double r = static_cast<double> (s) * (1.0 / 1125899906842624.0); // 2^-50
        const double m = std::sqrt (-2.0 * fastLog (r) / r) * 1.72063788530119e-8;
        spare = static_cast<double> (u) * m;
        hasSpare = true;
        return static_cast<double> (v) * m;
    }
};

// Paul Kellet's refined pink filter (scaled by 0.11) blended with its white input by `amount`.
// Easy to get wrong: b6 enters the sum with the value it had before this sample's update.
struct PinkNoiseFilter
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, b3 = 0.0, b4 = 0.0, b5 = 0.0, b6 = 0.0;
    double amount = 1.0;

    void reset() noexcept { b0 = b1 = b2 = b3 = b4 = b5 = b6 = 0.0; }

    void setAmount (double h) noexcept { amount = h < 0.0 ? 0.0 : (h > 1.0 ? 1.0 : h); }

    double process (double white) noexcept
    {
        const double previousB6 = b6;
        b5 = -0.7616 * b5 - 0.016898 * white;
        b6 = 0.115926 * white;
        b4 = 0.55 * b4 + 0.5329522 * white;
        b0 = 0.99886 * b0 + 0.0555179 * white;
        b1 = 0.99332 * b1 + 0.0750759 * white;
        b2 = 0.969 * b2 + 0.153852 * white;
        b3 = 0.8665 * b3 + 0.3104856 * white;
        const double pink = (b0 + b1 + b2 + b3 + b4 + b5 + previousB6) * 0.11 + 0.058982 * white;
        return (1.0 - amount) * white + amount * pink;
    }
};

//==============================================================================
// Settings fingerprint

// Start value: not the FNV-1a offset basis, though the multiplier is the 64-bit FNV prime.
constexpr std::uint64_t fingerprintBasis() noexcept { return 0x14650fb0739d0383ULL; }

// h = (h XOR bits(x)) x 0x100000001b3, stored back into h and returned. -0.0 and 0.0 differ.
inline std::uint64_t fingerprintMix (std::uint64_t& h, double x) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    h = (h ^ bits) * 0x100000001b3ULL;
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

//==============================================================================
// Coefficients and one-pole filters

// 1 - exp(-1 / (ms / 1000 x rate)); times below 0.01 ms count as 0.01 ms.
double timeConstantCoefficient (double ms, double sampleRate) noexcept;

// 1 - exp(-perSecond / rate): the stages' one-pole coefficients written as 1 - exp(-X / fs).
inline double onePoleCoefficient (double perSecond, double sampleRate) noexcept
{
    return 1.0 - std::exp (-perSecond / sampleRate);
}

// The corner form: 1 - exp(-2 pi f / rate).
inline double cornerCoefficient (double hz, double sampleRate) noexcept
{
    return onePoleCoefficient (6.283185307179586 * hz, sampleRate);
}

// state += (x - state) x coefficient: the low pass, and x minus it as the high pass.
struct OnePole
{
    double state = 0.0;

    double lowPass (double x, double coefficient) noexcept
    {
        state += (x - state) * coefficient;
        return state;
    }

    double highPass (double x, double coefficient) noexcept { return x - lowPass (x, coefficient); }

    void reset() noexcept { state = 0.0; }
};

// A setting that follows its target per sample through a one-pole; snap() jumps to the target.
struct OnePoleSmoother
{
    double current = 0.0;
    double target = 0.0;
    double coefficient = 1.0;

    void setTarget (double value) noexcept { target = value; }
    void snap() noexcept { current = target; }
    void snapTo (double value) noexcept { current = target = value; }

    double next() noexcept
    {
        current += (target - current) * coefficient;
        return current;
    }
};

//==============================================================================
// Biquad designs

// Second-order Butterworth low or high pass by the bilinear transform, normalised by a0:
// H(s) = wc^2 / (s^2 + sqrt2 wc s + wc^2), or s^2 / (...) for the high pass.
struct CrossoverCoefficients
{
    double sampleRate = 48000.0;
    double frequency = 1000.0;
    bool highPass = false;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

void crossoverBiquad (CrossoverCoefficients& c) noexcept;

// Cookbook low shelf (type 0), peaking EQ (type 1), high shelf (type 2); any other type passes.
struct ShelfPeakCoefficients
{
    double sampleRate = 48000.0;
    int type = 1;
    double frequency = 1000.0;
    double gainDb = 0.0;
    double q = 0.7071;
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

void shelfPeakBiquad (ShelfPeakCoefficients& c) noexcept;

// Clamps to -24..24 dB, stores and redesigns.
void setShelfPeakGain (ShelfPeakCoefficients& c, double gainDb) noexcept;

// Direct-form-I state of one channel, run with either coefficient record.
struct BiquadState
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    template <typename Coefficients>
    double process (const Coefficients& c, double x) noexcept
    {
        const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0; }
};

//==============================================================================
// Stage life-cycle building blocks

// Rates of 1000 Hz or less (and NaN) run as 1000 Hz.
constexpr double clampSampleRate (double sampleRate) noexcept
{
    return sampleRate > 1000.0 ? sampleRate : 1000.0;
}

// The 20 ms enable ramp: output = (1 - r) x dry + r x processed. Easy to get wrong: at a rate
// where 20 ms is one sample or less the step is 1, so the switch is immediate.
struct EnableRamp
{
    double position = 1.0;
    double step = 1.0 / 960.0;

    void prepare (double sampleRate) noexcept
    {
        const double length = 0.02 * sampleRate;
        step = length > 1.0 ? 1.0 / length : 1.0;
    }

    void snap (bool enabled) noexcept { position = enabled ? 1.0 : 0.0; }

    // Moves one step towards the target and returns the new position.
    double advance (bool enabled) noexcept
    {
        if (enabled)
            position = position + step < 1.0 ? position + step : 1.0;
        else
            position = position - step > 0.0 ? position - step : 0.0;
        return position;
    }

    double mix (double dry, double processed) const noexcept
    {
        return (1.0 - position) * dry + position * processed;
    }
};

// A discrete setting (model index, flags): a request that differs from the effective value (the
// pending one while pending) becomes pending; apply() copies it to the current value.
template <typename T>
struct PendingSetting
{
    T current {};
    T pending {};
    bool isPending = false;

    const T& effective() const noexcept { return isPending ? pending : current; }

    // True when the value became pending (the stage then runs applyPendingChanges at once).
    bool request (const T& value) noexcept
    {
        if (value == effective())
            return false;
        pending = value;
        isPending = true;
        return true;
    }

    // True when a pending value was applied (the stage then redoes what depends on it).
    bool apply() noexcept
    {
        if (! isPending)
            return false;
        current = pending;
        isPending = false;
        return true;
    }
};

// The stages' processBuffer: one channel (or a null second pointer) runs as left = right = x with
// the left result written back; with two or more, channels 0 and 1 are the pair and the rest stay.
template <typename Stage, typename Sample>
void processStereoBuffer (Stage& stage, Sample* const* channels, int numChannels, int numSamples) noexcept
{
    if (channels == nullptr || numChannels < 1 || numSamples < 1 || channels[0] == nullptr)
        return;

    Sample* left = channels[0];
    Sample* right = numChannels >= 2 ? channels[1] : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        double l = static_cast<double> (left[i]);
        double r = right != nullptr ? static_cast<double> (right[i]) : l;
        stage.processSample (l, r);
        left[i] = static_cast<Sample> (l);
        if (right != nullptr)
            right[i] = static_cast<Sample> (r);
    }
}

} // namespace velmar::circuits
