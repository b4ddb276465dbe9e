#include "circuits/tone/FilterStage.h"
#include "circuits/core/Maths.h"

#include <cmath>

namespace velmar::circuits
{

namespace
{
constexpr double kButterworthQ = 0.7071;
constexpr double kSharpQ = 1.2;
constexpr double kQuadQ1 = 0.541196100146197;
constexpr double kQuadQ2 = 1.3065629648763766;
constexpr double kQuadSharpQ2 = 1.6;
constexpr double kRedesignStep = 0.000001; // Hz

bool moved (double a, double b) noexcept
{
    return std::abs (a - b) >= kRedesignStep;
}
} // namespace

//==============================================================================
void SvfSection::design (double frequency, double sampleRate, double q) noexcept
{
    g = std::tan (kPi * clampTo (frequency, 1.0, 0.49 * sampleRate) / sampleRate);
    k = 1.0 / (q > 0.001 ? q : 0.001);
    a1 = 1.0 / (1.0 + g * (g + k));
    a2 = g * a1;
    a3 = g * g * a1;
}

CutAmounts CutAmounts::at (double lowCut, double highCut) noexcept
{
    CutAmounts a;
    a.highPass = lowCut >= 20.0 ? 1.0 : (lowCut > 12.0 ? (lowCut - 12.0) * 0.125 : 0.0);
    if (highCut <= 20000.0)
        a.lowPass = 1.0;
    else if (highCut >= 21500.0)
        a.lowPass = 0.0;
    else
    {
        const double x = 21500.0 - highCut; // 3 t^2 - 2 t^3 with t = x / 1500
        a.lowPass = (0.0000013333333333333334 - x * 0.0000000005925925925925926) * x * x;
    }
    return a;
}

//==============================================================================
template <typename Owner>
void CutFilterSettings<Owner>::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    owner().design();
    if (! prepared)
    {
        owner().clear();
        prepared = true;
    }
}

template <typename Owner>
void CutFilterSettings<Owner>::setCutoffs (double high, double low) noexcept
{
    high = clampTo (high, 4000.0, 22000.0);
    low = clampTo (low, 15.0, 200.0);
    if (! moved (high, highCut) && ! moved (low, lowCut))
        return;
    highCut = high;
    lowCut = low;
    owner().design();
}

template <typename Owner>
void CutFilterSettings<Owner>::setSharp (bool on) noexcept
{
    if (on == sharp)
        return;
    sharp = on;
    owner().design();
}

template struct CutFilterSettings<CutFilterPair>;
template struct CutFilterSettings<CutFilterQuad>;

//==============================================================================
void CutFilterPair::setQPair (double normal, double sharpened) noexcept
{
    normalQ = normal > 0.001 ? normal : 0.001;
    sharpQ = sharpened > 0.001 ? sharpened : 0.001;
    design();
}

void CutFilterPair::clear() noexcept
{
    highPass.clear();
    lowPass.clear();
}

void CutFilterPair::design() noexcept
{
    highPass.design (lowCut, rate, sharp ? sharpQ : normalQ);
    lowPass.design (highCut, rate, sharp ? kSharpQ : kButterworthQ);
}

double CutFilterPair::process (double x, const CutAmounts& amounts) noexcept
{
    double y = highPass.highPass (x);
    y = amounts.highPass * y + (1.0 - amounts.highPass) * x;
    const double z = lowPass.lowPass (y);
    return amounts.lowPass * z + (1.0 - amounts.lowPass) * y;
}

//==============================================================================
void CutFilterQuad::clear() noexcept
{
    highPass1.clear();
    highPass2.clear();
    lowPass1.clear();
    lowPass2.clear();
}

void CutFilterQuad::design() noexcept
{
    const double q2 = sharp ? kQuadSharpQ2 : kQuadQ2;
    highPass1.design (lowCut, rate, kQuadQ1);
    highPass2.design (lowCut, rate, q2);
    lowPass1.design (highCut, rate, kQuadQ1);
    lowPass2.design (highCut, rate, q2);
}

double CutFilterQuad::process (double x, const CutAmounts& amounts) noexcept
{
    double y = highPass2.highPass (highPass1.highPass (x));
    y = amounts.highPass * y + (1.0 - amounts.highPass) * x;
    const double z = lowPass2.lowPass (lowPass1.lowPass (y));
    return amounts.lowPass * z + (1.0 - amounts.lowPass) * y;
}

//==============================================================================
FilterStage::FilterStage() noexcept
{
    updateCoefficients();
}

void FilterStage::qPairForModel (int model, double& normal, double& sharpened) noexcept
{
    switch (model)
    {
        case maney: normal = 0.4; sharpened = 0.65; break;
        case nevy: normal = 1.4; sharpened = 1.8; break;
        case apy: normal = 0.55; sharpened = 0.9; break;
        default: normal = kButterworthQ; sharpened = kSharpQ; break;
    }
}

void FilterStage::updateCoefficients() noexcept
{
    cutoffCoefficient = 1.0 - std::exp (-16.666666666666668 / rate); // 60 ms
    levelCoefficient = 1.0 - std::exp (-2.0 / rate);                // 0.5 s
    ramp.prepare (rate);
}

void FilterStage::clearFilters() noexcept
{
    pairLeft.clear();
    pairRight.clear();
    quadLeft.clear();
    quadRight.clear();
}

void FilterStage::prepare (double sampleRate) noexcept
{
    rate = clampSampleRate (sampleRate);
    pairLeft.prepare (rate);
    pairRight.prepare (rate);
    quadLeft.prepare (rate);
    quadRight.prepare (rate);

    double normal, sharpened;
    qPairForModel (modelSetting.current, normal, sharpened);
    pairLeft.setQPair (normal, sharpened);
    pairRight.setQPair (normal, sharpened);
    updateCoefficients();

    if (! prepared)
    {
        clearFilters();
        highCutHz = highCutTargetHz;
        lowCutHz = lowCutTargetHz;
        applyPendingChanges();
        ramp.snap (enabled);
        prepared = true;
    }
}

void FilterStage::reset() noexcept
{
    prepared = false;
    clearFilters();
    highCutHz = highCutTargetHz;
    lowCutHz = lowCutTargetHz;
    applyPendingChanges();
    levelStarted = false;
    ramp.snap (enabled);
    level = 1.0;
}

void FilterStage::snapToTargets() noexcept
{
    highCutHz = highCutTargetHz;
    lowCutHz = lowCutTargetHz;
    applyPendingChanges();
    ramp.snap (enabled);
    level = targetLevel();
}

void FilterStage::setModel (int newModel) noexcept
{
    newModel = newModel < 0 ? 0 : (newModel >= numModels ? numModels - 1 : newModel);
    if (modelSetting.request (newModel))
        applyPendingChanges();
}

void FilterStage::setSharp (bool on) noexcept
{
    if (sharpSetting.request (on))
        applyPendingChanges();
}

void FilterStage::setPreTransformer (bool on) noexcept
{
    if (preTransformerSetting.request (on))
        applyPendingChanges();
}

void FilterStage::applyPendingChanges() noexcept
{
    if (modelSetting.apply())
    {
        double normal, sharpened;
        qPairForModel (modelSetting.current, normal, sharpened);
        pairLeft.setQPair (normal, sharpened);
        pairRight.setQPair (normal, sharpened);
    }
    if (sharpSetting.apply())
    {
        pairLeft.setSharp (sharpSetting.current);
        pairRight.setSharp (sharpSetting.current);
        quadLeft.setSharp (sharpSetting.current);
        quadRight.setSharp (sharpSetting.current);
    }
    preTransformerSetting.apply();
}

void FilterStage::setHighCut (double hz) noexcept
{
    highCutTargetHz = clampTo (hz, 4000.0, 22000.0);
}

void FilterStage::setLowCut (double hz) noexcept
{
    lowCutTargetHz = clampTo (hz, 15.0, 200.0);
}

double FilterStage::filterLevelCompensation (double lowCut, double highCut) noexcept
{
    double a = 0.0;
    if (lowCut > 15.5)
    {
        const double l = fastLog (lowCut / 15.0);
        a = 0.08407785980039335 * l * l * l;
    }
    double b = 0.0;
    if (highCut < 19499.5)
    {
        const double octaves = fastLog (22000.0 / highCut) * 1.4426950408889634;
        b = 0.4 * fastPow (octaves, 1.7);
    }
    const double c = a + b;
    return c < 4.0 ? c : 4.0;
}

double FilterStage::targetLevel() const noexcept
{
    return autoGain ? fastDbToGain (filterLevelCompensation (lowCutHz, highCutHz)) : 1.0;
}

void FilterStage::processSample (double& left, double& right, int) noexcept
{
    highCutHz += (highCutTargetHz - highCutHz) * cutoffCoefficient;
    lowCutHz += (lowCutTargetHz - lowCutHz) * cutoffCoefficient;
    pairLeft.setCutoffs (highCutHz, lowCutHz);
    pairRight.setCutoffs (highCutHz, lowCutHz);
    quadLeft.setCutoffs (highCutHz, lowCutHz);
    quadRight.setCutoffs (highCutHz, lowCutHz);

    const CutAmounts amounts = CutAmounts::at (lowCutHz, highCutHz);

    // Both paths run on every sample so a model switch finds the other one warm.
    const double pairL = pairLeft.process (left, amounts);
    const double pairR = pairRight.process (right, amounts);
    const double quadL = quadLeft.process (left, amounts);
    const double quadR = quadRight.process (right, amounts);
    const bool useQuad = modelSetting.current == sllAmok;
    const double filteredL = useQuad ? quadL : pairL;
    const double filteredR = useQuad ? quadR : pairR;

    const double u = targetLevel();
    if (! levelStarted)
    {
        level = u;
        levelStarted = true;
    }
    level += (u - level) * levelCoefficient;

    const double r = ramp.advance (enabled);
    left = (1.0 - r) * left + filteredL * level * r;
    right = (1.0 - r) * right + filteredR * level * r;
}

void FilterStage::processBuffer (float* const* channels, int numChannels, int numSamples) noexcept
{
    processStereoBuffer (*this, channels, numChannels, numSamples);
}

void FilterStage::processBuffer (double* const* channels, int numChannels, int numSamples) noexcept
{
    processStereoBuffer (*this, channels, numChannels, numSamples);
}

} // namespace velmar::circuits
