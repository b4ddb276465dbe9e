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

#include "circuits/core/FastMath.h"
#include "circuits/core/Filters.h"
#include "circuits/core/Fingerprint.h"
#include "circuits/core/Maths.h"
#include "circuits/core/Noise.h"
#include "circuits/core/Random.h"
#include "circuits/core/StageParts.h"
