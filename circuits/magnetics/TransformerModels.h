#pragma once

// The constant tables of the five transformer models ("M1166", "C9049", "K1166", "L1544",
// "A2503"), the per-channel tolerance widths of the core, and the stage-level tables (model gain,
// input-circuit scales, output termination). Every per-model number lives here and nowhere else.

namespace velmar::circuits
{

constexpr int kTransformerModelCount = 5;

// One model's component values, in the core's column order. Easy to get wrong: `evenNorm`
// divides `evenScale` but multiplies `outputScale`, and `reversibilityWeight` w scales the
// reversibility up (c x w) while it scales the pinning down (k / w).
struct TransformerModelParams
{
    double saturation;          //  0 Ms, saturation magnetisation
    double shape;               //  1 a, anhysteretic shape
    double coupling;            //  2 alpha, inter-domain coupling
    double pinning;             //  3 k
    double reversibility;       //  4 c
    double lowCornerHz;         //  5 flux integrator corner and low high-pass corner
    double lowResonanceHz;      //  6
    double lowResonanceGain;    //  7 linear
    double lowResonanceQ;       //  8
    double highCornerHz;        //  9 high one-pole low-pass corner
    double highResonanceHz;     // 10
    double highResonanceGain;   // 11 linear
    double highResonanceQ;      // 12
    double outputGain;          // 13
    double heatLoss;            // 14
    double fastHeatHz;          // 15 corner of the fast energy follower
    double slowHeatHz;          // 16 corner of the slow energy follower
    double slowHeatWeight;      // 17
    double fieldScale;          // 18 input-to-field scale
    double outputScale;         // 19 magnetisation-to-output scale
    double evenScale;           // 20
    double evenNorm;            // 21
    double evenAmount;          // 22
    double cubicConstant;       // 23
    double cubicLowFreq;        // 24
    double saturationOnset;     // 25 onset of the low-frequency saturation term
    double saturationFull;      // 26 full scale of that term
    double remanence;           // 27 of a quiet core, fraction of Ms
    double eddyLoss;            // 28 field per dM/dt
    double excessLoss;          // 29 field per sqrt(|dM/dt|)
    double reversibilityWeight; // 30 w
};

// The row of a model; an index outside 0..4 gives the default column.
TransformerModelParams transformerModelRow (int model) noexcept;

// The model's name as the parameter choices spell it; "" outside 0..4.
const char* transformerModelName (int model) noexcept;

// Relative tolerance widths of the columns the core draws, in draw order.
struct TransformerToleranceWidths
{
    static constexpr double saturation = 0.0015;
    static constexpr double shape = 0.0015;
    static constexpr double pinning = 0.002;
    static constexpr double lowCornerHz = 0.002;
    static constexpr double highCornerHz = 0.003;
    static constexpr double outputGain = 0.0015;
    static constexpr double evenAmount = 0.002;
    static constexpr double cubicConstant = 0.003; // drawn only where the constant is not 0
};

// Tolerance salts of the stage roles.
constexpr int kInputTransformerSalt = 29009;
constexpr int kOutputTransformerSalt = 39770;

// Stage gain applied to the core outputs; 1.0 outside 0..4.
double transformerModelGain (int model) noexcept;

// What the input circuit ("SLL", "Nevy", "Amok", "APY") does to the transformer's low resonance
// and high corner; 1.0 and 1.0 outside 0..3.
struct TransformerCircuitScales
{
    double resonance;
    double highCorner;
};

TransformerCircuitScales transformerCircuitScales (int circuit) noexcept;

// Output load "600", "150", "OPEN" (0..2) as a factor on the low resonance; the index is clamped.
double transformerTerminationFactor (int termination) noexcept;

} // namespace velmar::circuits
