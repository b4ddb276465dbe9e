/*
 * Turns a model, circuit or termination index into the constants used by the transformer stage and
 * its cores. The functions are pure lookups without state, so the order of calls does not matter.
 * An index outside its range gets a default or the nearest entry instead of an error. The
 * parameter table, the names and the gains are separate arrays that agree only by position, so
 * adding or moving a model means changing all three.
 */
#include "circuits/magnetics/TransformerModels.h"

namespace velmar::circuits
{

namespace
{
// Has to match the table's rows and the v (0) to v (30) reads in transformerModelRow.
constexpr int kColumnCount = 31;

// One line per column of TransformerModelParams: default, M1166, C9049, K1166, L1544, A2503.
constexpr double kModelTable[kColumnCount][kTransformerModelCount + 1] = {
    { 1.0, 1.0, 0.96, 1.05, 1.2, 1.05 },                       //  0 saturation
    { 0.7, 0.7, 0.95, 0.58, 1.2, 0.45 },                       //  1 shape
    { 0.0016, 0.0016, 0.0011, 0.0018, 0.0005, 0.0017 },        //  2 coupling
    { 0.15, 0.03, 0.028, 0.033, 0.005, 0.006 },                //  3 pinning
    { 0.2, 0.9, 0.88, 0.92, 0.995, 0.97 },                     //  4 reversibility
    { 6.0, 12.0, 12.0, 9.0, 2.0, 2.0 },                        //  5 lowCornerHz
    { 19.0, 19.0, 15.5, 21.0, 5.0, 7.0 },                      //  6 lowResonanceHz
    { 1.25, 2.0, 1.15, 1.32, 1.0, 1.15 },                      //  7 lowResonanceGain
    { 1.0, 1.0, 1.0, 1.0, 0.5, 0.7 },                          //  8 lowResonanceQ
    { 45000.0, 50000.0, 55000.0, 48000.0, 70000.0, 60000.0 },  //  9 highCornerHz
    { 30000.0, 30000.0, 26000.0, 33000.0, 40000.0, 60000.0 },  // 10 highResonanceHz
    { 1.0, 1.109, 1.084, 1.129, 1.06, 1.03 },                  // 11 highResonanceGain
    { 0.707, 2.2, 2.2, 2.2, 1.2, 1.2 },                        // 12 highResonanceQ
    { 0.89, 0.89, 0.91, 0.88, 0.977, 0.94 },                   // 13 outputGain
    { 0.0, 0.01, 0.02, 0.03, 0.005, 0.02 },                    // 14 heatLoss
    { 5.0, 5.0, 5.0, 5.0, 5.0, 5.0 },                          // 15 fastHeatHz
    { 0.05, 0.05, 0.05, 0.05, 0.05, 0.05 },                    // 16 slowHeatHz
    { 0.0, 0.25, 0.25, 0.25, 0.1, 0.25 },                      // 17 slowHeatWeight
    { 0.22, 0.021, 0.021, 0.022, 0.008, 0.0845 },              // 18 fieldScale
    { 8.0, 69.54, 96.53, 62.97, 300.0, 15.1 },                 // 19 outputScale
    { 1.0, 0.010644, 0.004934, 0.012765, 1.0, 0.01 },          // 20 evenScale
    { 1.0, 1.0, 1.0, 1.0, 1.0, 1.0 },                          // 21 evenNorm
    { 0.5, 0.353, 0.5745, 0.201, 0.0, 0.006 },                 // 22 evenAmount
    { 0.0, 0.0, -1000.0, 0.0, 0.0, 0.0 },                      // 23 cubicConstant
    { 0.0, -8.0, 0.0, -3.0, 0.0, 0.0 },                        // 24 cubicLowFreq
    { 0.0, 1.062, 0.9337, 1.192, 0.3004, 1.571 },              // 25 saturationOnset
    { 0.0, 4.21, 3.924, 5.053, 2.345, 4.061 },                 // 26 saturationFull
    { 0.0, 0.0005, 0.0005, 0.0005, 0.0, 0.0005 },              // 27 remanence
    { 0.0, 3e-7, 1.5e-7, 3e-7, 3e-8, 3e-7 },                   // 28 eddyLoss
    { 0.0, 3e-6, 1.5e-6, 3e-6, 3e-7, 3e-6 },                   // 29 excessLoss
    { 1.0, 0.7238, 0.7238, 0.7238, 1.0, 1.0 },                 // 30 reversibilityWeight
};

// The fields are all doubles, so the struct has no padding and its size counts them. This catches
// a field added or removed on one side only, but not two fields that changed places.
static_assert (sizeof (TransformerModelParams) == kColumnCount * sizeof (double),
               "one double per column of the model table");

constexpr bool isModel (int model) noexcept { return model >= 0 && model < kTransformerModelCount; }
} // namespace

TransformerModelParams transformerModelRow (int model) noexcept
{
    // Column 0 holds the default, so a model sits one column right of its index: model 2 reads
    // column 3 (K1166, shape 0.58), while -1 or 5 reads column 0 (shape 0.7).
    const int c = isModel (model) ? model + 1 : 0;
    const auto v = [c] (int column) { return kModelTable[column][c]; };
    // Aggregate initialisation fills the fields in declaration order, so these numbers must follow
    // the struct. A swapped pair would still compile.
    return { v (0),  v (1),  v (2),  v (3),  v (4),  v (5),  v (6),  v (7),  v (8),  v (9),  v (10),
             v (11), v (12), v (13), v (14), v (15), v (16), v (17), v (18), v (19), v (20), v (21),
             v (22), v (23), v (24), v (25), v (26), v (27), v (28), v (29), v (30) };
}

const char* transformerModelName (int model) noexcept
{
    constexpr const char* names[kTransformerModelCount] = { "M1166", "C9049", "K1166", "L1544", "A2503" };
    // No + 1 here, because this array has no default entry in front. The result points to a string
    // literal, which the caller must not free.
    return isModel (model) ? names[model] : "";
}

double transformerModelGain (int model) noexcept
{
    constexpr double gains[kTransformerModelCount] = { 1.479, 1.349, 1.318, 1.023, 1.064 };
    return isModel (model) ? gains[model] : 1.0;
}

TransformerCircuitScales transformerCircuitScales (int circuit) noexcept
{
    switch (circuit)
    {
        case 0: return { 0.8, 0.46 };  // SLL
        case 1: return { 0.92, 0.5 };  // Nevy
        case 2: return { 1.0, 0.4 };   // Amok
        case 3: return { 0.78, 0.52 }; // APY
        // Neutral factors, also reached by negative indexes.
        default: return { 1.0, 1.0 };
    }
}

double transformerTerminationFactor (int termination) noexcept
{
    // The comparisons do the clamping: -3 gives 1.0 like 0, and 7 gives 0.6 like 2.
    if (termination <= 0)
        return 1.0; // 600
    if (termination == 1)
        return 1.4; // 150
    return 0.6;     // OPEN
}

} // namespace velmar::circuits
