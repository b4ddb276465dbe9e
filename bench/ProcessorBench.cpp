// The whole processor at its default settings: stereo, 48 kHz, 512-sample blocks, per oversampling factor;
// beside it the same processor where its own work around the stages weighs more: short host
// blocks, every movable stage moved, gains that keep moving, model switches that keep crossfading.
#include "processor/Velmar212Processor.h"

#include "ProcessorProgramme.h"

namespace
{
using velmar::bench::processorBlock;
using velmar::bench::processorRate;

void setParameter (velmar::Velmar212Processor& processor, const char* id, float value)
{
    auto* p = processor.getValueTreeState().getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// The programme through a processor at factor index state.range (0), in host blocks of
// blockLength; setup (processor) runs before preparation, eachBlock (processor, index) before
// every block.
template <typename Setup, typename EachBlock>
void runProcessor (benchmark::State& state, int blockLength, Setup&& setup, EachBlock&& eachBlock)
{
    velmar::Velmar212Processor processor;
    setParameter (processor, "output-oversampling", (float) state.range (0));
    setup (processor);
    processor.setRateAndBufferSizeDetails (processorRate, blockLength);
    processor.prepareToPlay (processorRate, blockLength);
    velmar::bench::playProgramme (state, processor, blockLength, [&] (std::int64_t index) { eachBlock (processor, index); });
}

const auto noSetup = [] (velmar::Velmar212Processor&) {};
const auto nothingPerBlock = [] (velmar::Velmar212Processor&, int64_t) {};

// The figure the speed work is measured by: default settings, 512-sample blocks.
void wholeProcessor (benchmark::State& state)
{
    runProcessor (state, processorBlock, noSetup, nothingPerBlock);
}

// 32-sample host blocks: parameter application, meters and the oversamplers' block calls run 16
// times as often per second as at 512.
void processorShortBlocks (benchmark::State& state)
{
    runProcessor (state, 32, noSetup, nothingPerBlock);
}

// Filter before the transformer, equaliser before the compressor, the three band stages after it.
void processorMovedStages (benchmark::State& state)
{
    runProcessor (
        state, processorBlock,
        [] (velmar::Velmar212Processor& p) {
            for (const char* id : { "filter-pretx", "eq-precomp", "subcomp-postcomp", "hfcomp-postcomp", "hfsoftclip-postcomp" })
                setParameter (p, id, 1.0f);
        },
        nothingPerBlock);
}

// The output gain moves every block (a 20 ms glide against 10.7 ms blocks), so it ramps all the time.
void processorMovingGain (benchmark::State& state)
{
    runProcessor (state, processorBlock, noSetup, [] (velmar::Velmar212Processor& p, int64_t index) {
        setParameter (p, "output-gain", index % 2 == 0 ? -1.0f : 0.0f);
    });
}

// The main compressor's model changes every 5 blocks (53 ms): its 40 ms crossfade runs most of the time.
void processorCrossfading (benchmark::State& state)
{
    runProcessor (state, processorBlock, noSetup, [] (velmar::Velmar212Processor& p, int64_t index) {
        if (index % 5 == 0)
            setParameter (p, "compressor-model", (float) ((index / 5) % 2));
    });
}
} // namespace

BENCHMARK (wholeProcessor)->DenseRange (0, 3)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (processorShortBlocks)->Arg (0)->Arg (3)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (processorMovedStages)->Arg (0)->Arg (3)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (processorMovingGain)->Arg (0)->Arg (3)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (processorCrossfading)->Arg (0)->Arg (3)->Unit (benchmark::kMicrosecond)->UseRealTime();
