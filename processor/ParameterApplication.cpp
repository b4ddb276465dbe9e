// Parameter application: every sub-block the audio thread hands the parameter values to the stages.
#include "processor/Velmar212Processor.h"

namespace velmar
{
void Velmar212Processor::applyParametersToDsp()
{
}

void Velmar212Processor::applyAgeDrift()
{
}

void Velmar212Processor::storeGainReductions() noexcept
{
    meters.clearGainReductions();
}
} // namespace velmar
