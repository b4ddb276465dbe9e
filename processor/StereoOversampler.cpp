#include "processor/StereoOversampler.h"
#include "circuits/core/Dispatch.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace velmar
{

namespace
{
// Four samples as one vector (GCC and Clang vector types): element-wise IEEE arithmetic, so each
// lane gives what the one-channel code gives.
template <typename Sample> struct Quads;
template <> struct Quads<float>
{
    typedef float Value __attribute__ ((vector_size (16)));
    typedef std::int32_t Mask __attribute__ ((vector_size (16)));
};
template <> struct Quads<double>
{
    typedef double Value __attribute__ ((vector_size (32)));
    typedef std::int64_t Mask __attribute__ ((vector_size (32)));
};

// The lanes: left direct, right direct, left delayed, right delayed.
constexpr int leftDirect = 0, rightDirect = 1, leftDelayed = 2, rightDelayed = 3;
constexpr int maxUnrolled = 8;  // sections per branch with the states held in registers
constexpr int maxSections = 16; // the designs have far fewer

// The equivalent high-order IIR of a polyphase pair (the framework's own construction), whose
// phase near DC gives the stage's latency.
template <typename Sample>
juce::dsp::IIR::Coefficients<Sample> equivalentFilter (const typename juce::dsp::FilterDesign<Sample>::IIRPolyphaseAllpassStructure& structure)
{
    using Polynomial = juce::dsp::Polynomial<Sample>;
    constexpr auto one = static_cast<Sample> (1.0);
    Polynomial numerator1 ({ one }), denominator1 ({ one }), numerator2 ({ one }), denominator2 ({ one });

    const auto multiply = [one] (auto& path, Polynomial& numerator, Polynomial& denominator) {
        for (auto* section : path)
        {
            auto c = section->getRawCoefficients();
            if (section->getFilterOrder() == 1)
            {
                numerator = numerator.getProductWith (Polynomial ({ c[0], c[1] }));
                denominator = denominator.getProductWith (Polynomial ({ one, c[2] }));
            }
            else
            {
                numerator = numerator.getProductWith (Polynomial ({ c[0], c[1], c[2] }));
                denominator = denominator.getProductWith (Polynomial ({ one, c[3], c[4] }));
            }
        }
    };
    multiply (structure.directPath, numerator1, denominator1);
    multiply (structure.delayedPath, numerator2, denominator2);

    auto numerator = numerator1.getProductWith (denominator2).getSumWith (numerator2.getProductWith (denominator1));
    auto denominator = denominator1.getProductWith (denominator2);

    juce::dsp::IIR::Coefficients<Sample> result;
    result.coefficients.clear();
    const auto inversion = one / denominator[0];
    for (int i = 0; i <= numerator.getOrder(); ++i)
        result.coefficients.add (numerator[i] * inversion);
    for (int i = 1; i <= denominator.getOrder(); ++i)
        result.coefficients.add (denominator[i] * inversion);
    return result;
}
} // namespace

//==============================================================================
// One two-times stage: a polyphase pair of all-pass cascades for the way up and another for the
// way down, each with its per-lane coefficients and states.
template <typename Sample>
struct StereoOversampler<Sample>::Stage
{
    using Quad = typename Quads<Sample>::Value;
    using Mask = typename Quads<Sample>::Mask;

    struct Cascade
    {
        int common = 0;   // sections both branches have
        bool odd = false; // the direct branch has one more
        std::vector<Sample> alpha, state; // four lanes per section

        int sections() const noexcept { return common + (odd ? 1 : 0); }
        Sample& at (std::vector<Sample>& v, int section, int lane) noexcept { return v[(size_t) (4 * section + lane)]; }

        void design (Sample transitionWidth, Sample stopbandDb, Sample& stageLatency)
        {
            const auto structure = juce::dsp::FilterDesign<Sample>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transitionWidth, stopbandDb);
            stageLatency += static_cast<Sample> (-(equivalentFilter<Sample> (structure).getPhaseForFrequency (0.0001, 1.0))
                                            / (0.0001 * juce::MathConstants<double>::twoPi));

            // The coefficients in the framework's order: the direct path's sections, then the
            // delayed path's after its pure delay; the direct branch takes the first half
            // rounded up.
            juce::Array<Sample> c;
            for (int i = 0; i < structure.directPath.size(); ++i)
                c.add (structure.directPath.getObjectPointer (i)->coefficients[0]);
            for (int i = 1; i < structure.delayedPath.size(); ++i)
                c.add (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
            const int delayedSections = c.size() / 2;
            const int directSections = c.size() - delayedSections;
            common = delayedSections;
            odd = directSections > delayedSections;

            jassert (directSections <= maxSections);
            alpha.assign ((size_t) (4 * directSections), Sample (0));
            for (int n = 0; n < directSections; ++n)
            {
                const Sample delayed = n < delayedSections ? c[directSections + n] : Sample (0);
                for (int lane = 0; lane < 4; ++lane)
                    at (alpha, n, lane) = lane < 2 ? c[n] : delayed;
            }
            state.assign (alpha.size(), Sample (0));
        }

        void clear() noexcept { std::fill (state.begin(), state.end(), Sample (0)); }

        void snapToZero() noexcept
        {
           #if JUCE_DSP_ENABLE_SNAP_TO_ZERO
            for (auto& v : state)
                juce::dsp::util::snapToZero (v);
           #endif
        }

        // One branch of one channel, as the framework runs it (blocks of one channel only).
        Sample runScalar (Sample x, int lane) noexcept
        {
            const bool direct = lane < 2;
            for (int n = 0; n < (direct ? sections() : common); ++n)
            {
                const Sample a = at (alpha, n, lane);
                const Sample y = a * x + at (state, n, lane);
                at (state, n, lane) = x - a * y;
                x = y;
            }
            return x;
        }
    };

    Stage (float twUp, float dbUp, float twDown, float dbDown)
    {
        up.design (static_cast<Sample> (twUp), static_cast<Sample> (dbUp), latency);
        down.design (static_cast<Sample> (twDown), static_cast<Sample> (dbDown), latency);
        upKernel = pick<0> (up).up;
        downKernel = pick<0> (down).down;
    }

    void initProcessing (size_t maximumSamplesIn) { buffer.setSize (2, (int) (maximumSamplesIn * 2), false, false, true); }

    void reset() noexcept
    {
        buffer.clear();
        up.clear();
        down.clear();
        delayDown[0] = delayDown[1] = 0;
    }

    juce::dsp::AudioBlock<Sample> processed (size_t numSamples) { return juce::dsp::AudioBlock<Sample> (buffer).getSubBlock (0, numSamples); }

    // The cascade of both branches on the four lanes, `Common` (+ 1 when Odd) sections known at
    // compile time so their states stay in registers; Common < 0 loops over cascade.common.
    template <int Common, bool Odd>
    VELMAR_KERNEL_INLINE static void run (const Cascade& c, Quad& x, Quad* s, const Quad* a, const Mask& directLanes) noexcept
    {
        const int common = Common >= 0 ? Common : c.common;
        for (int n = 0; n < common; ++n)
        {
            const Quad y = a[n] * x + s[n];
            s[n] = x - a[n] * y;
            x = y;
        }
        if (Common >= 0 ? Odd : c.odd)
        {
            const Quad y = a[common] * x + s[common];
            const Quad next = x - a[common] * y;
            s[common] = (Quad) (((Mask) next & directLanes) | ((Mask) s[common] & ~directLanes));
            x = (Quad) (((Mask) y & directLanes) | ((Mask) x & ~directLanes));
        }
    }

    template <int Common, bool Odd>
    VELMAR_DISPATCH void upLanes (const Sample* left, const Sample* right, int numSamples) noexcept
    {
        const int held = Common >= 0 ? Common + (Odd ? 1 : 0) : up.sections();
        Quad a[(size_t) maxSections], s[(size_t) maxSections];
        std::memcpy (a, up.alpha.data(), sizeof (Quad) * (size_t) held);
        std::memcpy (s, up.state.data(), sizeof (Quad) * (size_t) held);
        const Mask directLanes = { -1, -1, 0, 0 };
        Sample* outLeft = buffer.getWritePointer (0);
        Sample* outRight = buffer.getWritePointer (1);
        for (int i = 0; i < numSamples; ++i)
        {
            Quad x = { left[i], right[i], left[i], right[i] };
            run<Common, Odd> (up, x, s, a, directLanes);
            outLeft[2 * i] = x[leftDirect];
            outLeft[2 * i + 1] = x[leftDelayed];
            outRight[2 * i] = x[rightDirect];
            outRight[2 * i + 1] = x[rightDelayed];
        }
        std::memcpy (up.state.data(), s, sizeof (Quad) * (size_t) held);
    }

    template <int Common, bool Odd>
    VELMAR_DISPATCH void downLanes (Sample* left, Sample* right, int numSamples) noexcept
    {
        const int held = Common >= 0 ? Common + (Odd ? 1 : 0) : down.sections();
        Quad a[(size_t) maxSections], s[(size_t) maxSections];
        std::memcpy (a, down.alpha.data(), sizeof (Quad) * (size_t) held);
        std::memcpy (s, down.state.data(), sizeof (Quad) * (size_t) held);
        const Mask directLanes = { -1, -1, 0, 0 };
        const Sample* inLeft = buffer.getReadPointer (0);
        const Sample* inRight = buffer.getReadPointer (1);
        Sample delayLeft = delayDown[0], delayRight = delayDown[1];
        for (int i = 0; i < numSamples; ++i)
        {
            Quad x = { inLeft[2 * i], inRight[2 * i], inLeft[2 * i + 1], inRight[2 * i + 1] };
            run<Common, Odd> (down, x, s, a, directLanes);
            left[i] = (delayLeft + x[leftDirect]) * static_cast<Sample> (0.5);
            right[i] = (delayRight + x[rightDirect]) * static_cast<Sample> (0.5);
            delayLeft = x[leftDelayed];
            delayRight = x[rightDelayed];
        }
        delayDown[0] = delayLeft;
        delayDown[1] = delayRight;
        std::memcpy (down.state.data(), s, sizeof (Quad) * (size_t) held);
    }

    // The kernels for a cascade's section count, chosen once with the design.
    using UpKernel = void (Stage::*) (const Sample*, const Sample*, int) noexcept;
    using DownKernel = void (Stage::*) (Sample*, Sample*, int) noexcept;

    struct Kernels
    {
        UpKernel up;
        DownKernel down;
    };

    template <int Common>
    static Kernels pick (const Cascade& c) noexcept
    {
        if constexpr (Common < 0)
            return { &Stage::template upLanes<-1, false>, &Stage::template downLanes<-1, false> };
        else if (c.common != Common)
            return pick<Common < maxUnrolled - 1 ? Common + 1 : -1> (c);
        else if (c.odd)
            return { &Stage::template upLanes<Common, true>, &Stage::template downLanes<Common, true> };
        else
            return { &Stage::template upLanes<Common, false>, &Stage::template downLanes<Common, false> };
    }

    void processUp (const juce::dsp::AudioBlock<const Sample>& input) noexcept
    {
        const int numSamples = (int) input.getNumSamples();
        if (input.getNumChannels() == 2)
        {
            (this->*upKernel) (input.getChannelPointer (0), input.getChannelPointer (1), numSamples);
        }
        else
            for (size_t channel = 0; channel < input.getNumChannels() && channel < 2; ++channel)
            {
                const Sample* in = input.getChannelPointer (channel);
                Sample* out = buffer.getWritePointer ((int) channel);
                const int lane = (int) channel;
                for (int i = 0; i < numSamples; ++i)
                {
                    out[2 * i] = up.runScalar (in[i], leftDirect + lane);
                    out[2 * i + 1] = up.runScalar (in[i], leftDelayed + lane);
                }
            }
        up.snapToZero();
    }

    void processDown (juce::dsp::AudioBlock<Sample>& output) noexcept
    {
        const int numSamples = (int) output.getNumSamples();
        if (output.getNumChannels() == 2)
        {
            (this->*downKernel) (output.getChannelPointer (0), output.getChannelPointer (1), numSamples);
        }
        else
            for (size_t channel = 0; channel < output.getNumChannels() && channel < 2; ++channel)
            {
                const Sample* in = buffer.getReadPointer ((int) channel);
                Sample* out = output.getChannelPointer (channel);
                const int lane = (int) channel;
                Sample delayed = delayDown[channel];
                for (int i = 0; i < numSamples; ++i)
                {
                    const Sample direct = down.runScalar (in[2 * i], leftDirect + lane);
                    out[i] = (delayed + direct) * static_cast<Sample> (0.5);
                    delayed = down.runScalar (in[2 * i + 1], leftDelayed + lane);
                }
                delayDown[channel] = delayed;
            }
        down.snapToZero();
    }

    Cascade up, down;
    UpKernel upKernel = nullptr;
    DownKernel downKernel = nullptr;
    Sample latency = 0;
    juce::AudioBuffer<Sample> buffer;
    Sample delayDown[2] = { 0, 0 };
};

//==============================================================================
template <typename Sample>
StereoOversampler<Sample>::StereoOversampler (int order)
{
    // The framework's maximum-quality figures: steeper and deeper at the first stage, 10 dB less
    // stopband per later stage.
    for (int n = 0; n < juce::jlimit (1, 4, order); ++n)
        stages.push_back (std::make_unique<Stage> (0.10f * (n == 0 ? 0.5f : 1.0f), -90.0f + 10.0f * (float) n,
                                                   0.12f * (n == 0 ? 0.5f : 1.0f), -75.0f + 10.0f * (float) n));
}

template <typename Sample>
StereoOversampler<Sample>::~StereoOversampler() = default;

template <typename Sample>
void StereoOversampler<Sample>::initProcessing (size_t maximumNumberOfSamplesBeforeOversampling)
{
    auto samples = maximumNumberOfSamplesBeforeOversampling;
    for (auto& stage : stages)
    {
        stage->initProcessing (samples);
        samples *= 2;
    }

    const Sample latency = uncompensatedLatency();
    fractionalDelay = static_cast<Sample> (1.0) - (latency - std::floor (latency));
    if (fractionalDelay == static_cast<Sample> (1.0))
        fractionalDelay = static_cast<Sample> (0.0);
    else if (fractionalDelay < static_cast<Sample> (0.618))
        fractionalDelay += static_cast<Sample> (1.0);

    // As the framework's delay line sets itself up for this delay: its whole part is 0 here.
    Sample delayFraction = fractionalDelay - std::floor (fractionalDelay);
    if (delayFraction < static_cast<Sample> (0.618) && fractionalDelay >= static_cast<Sample> (1))
        ++delayFraction;
    thiranAlpha = (1 - delayFraction) / (1 + delayFraction);

    ready = true;
    reset();
}

template <typename Sample>
void StereoOversampler<Sample>::reset() noexcept
{
    if (ready)
        for (auto& stage : stages)
            stage->reset();
    previousInput[0] = previousInput[1] = previousOutput[0] = previousOutput[1] = 0;
}

template <typename Sample>
Sample StereoOversampler<Sample>::uncompensatedLatency() const noexcept
{
    Sample latency = 0;
    size_t order = 1;
    for (auto& stage : stages)
    {
        order *= 2;
        latency += stage->latency / static_cast<Sample> (order);
    }
    return latency;
}

template <typename Sample>
Sample StereoOversampler<Sample>::getLatencyInSamples() const noexcept
{
    return uncompensatedLatency() + fractionalDelay;
}

template <typename Sample>
juce::dsp::AudioBlock<Sample> StereoOversampler<Sample>::processSamplesUp (const juce::dsp::AudioBlock<const Sample>& inputBlock) noexcept
{
    if (! ready)
        return {};
    auto& first = *stages.front();
    first.processUp (inputBlock);
    auto block = first.processed (inputBlock.getNumSamples() * 2);
    for (size_t i = 1; i < stages.size(); ++i)
    {
        stages[i]->processUp (block);
        block = stages[i]->processed (block.getNumSamples() * 2);
    }
    return block;
}

template <typename Sample>
void StereoOversampler<Sample>::processSamplesDown (juce::dsp::AudioBlock<Sample>& outputBlock) noexcept
{
    if (! ready)
        return;
    auto numSamples = outputBlock.getNumSamples() << (stages.size() - 1);
    for (size_t n = stages.size() - 1; n > 0; --n)
    {
        auto block = stages[n - 1]->processed (numSamples);
        stages[n]->processDown (block);
        numSamples /= 2;
    }
    stages.front()->processDown (outputBlock);

    if (fractionalDelay > static_cast<Sample> (0.0))
        applyFractionalDelay (outputBlock);
}

template <typename Sample>
void StereoOversampler<Sample>::applyFractionalDelay (juce::dsp::AudioBlock<Sample>& block) noexcept
{
    const Sample alpha = thiranAlpha;
    const size_t numSamples = block.getNumSamples();
    for (size_t channel = 0; channel < block.getNumChannels() && channel < 2; ++channel)
    {
        Sample* x = block.getChannelPointer (channel);
        Sample before = previousInput[channel], y = previousOutput[channel];
        for (size_t i = 0; i < numSamples; ++i)
        {
            const Sample in = x[i];
            y = before + alpha * (in - y);
            x[i] = y;
            before = in;
        }
        previousInput[channel] = before;
        previousOutput[channel] = y;
    }
}

template class StereoOversampler<float>;
template class StereoOversampler<double>;

} // namespace velmar
