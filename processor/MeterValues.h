#pragma once

#include <array>
#include <atomic>

namespace velmar
{
/** The meter readings the editor shows. The audio thread is the only writer (once per sub-block);
    the editor's timers read them through the metering taps, so each value is a relaxed atomic. */
struct MeterValues
{
    static constexpr float silenceDb = -120.0f;
    static constexpr float vuRestDb = -60.0f;
    static constexpr float noCorrelation = -2.0f;
    static constexpr int numStagePeaks = 9;

    using Value = std::atomic<float>;

    Value inputVuLevel { vuRestDb }, outputVuLevel { vuRestDb };
    std::array<Value, 2> inputPeakDb { silenceDb, silenceDb };
    std::array<Value, 2> outputPeakDb { silenceDb, silenceDb };
    Value outputCorrelation { noCorrelation };

    Value subCompGainReduction { 0.0f }, hfCompGainReduction { 0.0f }, hfSoftClipGainReduction { 0.0f },
          compressorGainReduction { 0.0f };
    Value subCompGainReductionL { 0.0f }, subCompGainReductionR { 0.0f };
    Value hfCompGainReductionL { 0.0f }, hfCompGainReductionR { 0.0f };
    Value hfSoftClipGainReductionL { 0.0f }, hfSoftClipGainReductionR { 0.0f };
    Value compressorGainReductionL { 0.0f }, compressorGainReductionR { 0.0f };

    std::atomic<bool> processingActive { true };

    // Entering: input transformer, filter, sub compressor, HF compressor, soft clipper, main
    // compressor, equaliser, width, output transformer (dBFS at the stage rate).
    std::array<Value, numStagePeaks> stageInputPeakDb { silenceDb, silenceDb, silenceDb, silenceDb, silenceDb,
                                                        silenceDb, silenceDb, silenceDb, silenceDb };

    template <typename T> static void store (std::atomic<T>& v, T x) noexcept { v.store (x, std::memory_order_relaxed); }
    template <typename T> static T load (const std::atomic<T>& v) noexcept { return v.load (std::memory_order_relaxed); }

    void clearGainReductions() noexcept
    {
        for (auto* v : { &subCompGainReduction, &hfCompGainReduction, &hfSoftClipGainReduction, &compressorGainReduction,
                         &subCompGainReductionL, &subCompGainReductionR, &hfCompGainReductionL, &hfCompGainReductionR,
                         &hfSoftClipGainReductionL, &hfSoftClipGainReductionR, &compressorGainReductionL,
                         &compressorGainReductionR })
            store (*v, 0.0f);
    }

    // Levels, peaks and correlation back at rest (the gain reductions and the active flag are not touched).
    void restLevels() noexcept
    {
        store (inputVuLevel, vuRestDb);
        store (outputVuLevel, vuRestDb);
        for (auto& p : inputPeakDb) store (p, silenceDb);
        for (auto& p : outputPeakDb) store (p, silenceDb);
        store (outputCorrelation, noCorrelation);
        for (auto& p : stageInputPeakDb) store (p, silenceDb);
    }
};
} // namespace velmar
