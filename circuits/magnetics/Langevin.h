#pragma once

// The Langevin functions shared by the magnetic cores (transformer and equaliser inductor).
// Easy to get wrong: near y = 0 both closed forms cancel catastrophically, so below |y| 0.05 the
// series take over.

#include "circuits/core/Dispatch.h"
#include "circuits/core/DspPrimitives.h"
#include "circuits/core/Lanes.h"

#include <cmath>

namespace velmar::circuits
{
// coth(y) = 1 / tanh(y) = (e^2y + 1) / (e^2y - 1), with fastTanh's saturation beyond |y| 18.
inline double langevinCoth (double y) noexcept
{
    if (std::abs (y) > 18.0)
        return y > 0.0 ? 1.0 : -1.0;
    const double e2 = fastExp (2.0 * y);
    return (e2 + 1.0) / (e2 - 1.0);
}

// The normalised slope dL/dy of L(y) = coth(y) - 1/y.
inline double langevinSlope (double y) noexcept
{
    if (std::abs (y) >= 0.05)
    {
        const auto e = fastExpPair (y);
        const double sinh2 = e.positive - e.negative; // 2 sinh(y)
        return 1.0 / (y * y) - 4.0 / (sinh2 * sinh2);
    }
    const double y2 = y * y;
    return 0.3333333333333333 - 0.06666666666666667 * y2 + 0.010582010582010581 * y2 * y2;
}

// Ms L(x / a): the anhysteretic magnetisation.
inline double langevin (double x, double Ms, double a) noexcept
{
    const double y = x / a;
    if (std::abs (y) >= 0.05)
        return Ms * (langevinCoth (y) - 1.0 / y);
    const double y2 = y * y;
    return Ms * y * (0.3333333333333333 - y2 * (0.022222222222222223 - y2 * (0.0021164021164021165 - y2 * 0.00021164021164021165)));
}

// d/dx of langevin: (Ms / a) L'(x / a).
inline double langevinDerivative (double x, double Ms, double a) noexcept
{
    return Ms / a * langevinSlope (x / a);
}

// langevin for two cores at once, lane by lane to the bit.
VELMAR_KERNEL_INLINE Lane2 langevin (Lane2 x, Lane2 Ms, Lane2 a) noexcept
{
    const Lane2 y = x / a;
    const auto series = [&] {
        const Lane2 y2 = y * y;
        return Ms * y * (0.3333333333333333 - y2 * (0.022222222222222223 - y2 * (0.0021164021164021165 - y2 * 0.00021164021164021165)));
    };
    const Lane2 magnitude = abs (y);
    const LaneMask closed = magnitude >= 0.05;
    if (! closed.any())
        return series();

    const Lane2 e2 = lanes::fastExp (2.0 * y);
    const Lane2 ratio = (e2 + 1.0) / (e2 - 1.0);
    const LaneMask saturated = magnitude > 18.0;
    const Lane2 coth = saturated.any() ? select (saturated, select (y > 0.0, 1.0, -1.0), ratio) : ratio;
    const Lane2 value = Ms * (coth - 1.0 / y);
    return closed.all() ? value : select (closed, value, series());
}

// Man - M = X / Q for the anhysteretic Man = Ms L(y) (Q > 0), and the slope dL/dy. Kept as a
// fraction so that the step divides once: by the pinning term, with Q cancelled.
// Below |y| 0.05 the series (Q = 1), above 18 coth saturates (N / D = +-1), between them
// coth = N / D = (e^2y + 1) / (e^2y - 1).
struct LangevinDifference
{
    double X, Q, slope;
};

inline LangevinDifference langevinDifference (double y, double Ms, double M) noexcept
{
    if (std::abs (y) < 0.05)
    {
        // Ms (y/3 - y^3/45 + 2 y^5/945 - y^7/4725) - M in two halves (Estrin's scheme), each term
        // a product of y with its constant, so that X is three products and two sums after y.
        const double y2 = y * y;
        const double y4 = y2 * y2;
        const double low = (y * (Ms * 0.3333333333333333) - M) - (y * (Ms * 0.022222222222222223)) * y2;
        const double high = y4 * (y * (Ms * 0.0021164021164021165) - (y * (Ms * 0.00021164021164021165)) * y2);
        return { low + high, 1.0, 0.3333333333333333 - 0.06666666666666667 * y2 + 0.010582010582010581 * y2 * y2 };
    }

    double N = 1.0, D = y > 0.0 ? 1.0 : -1.0;
    if (! (std::abs (y) > 18.0))
    {
        const double e2 = fastExp (2.0 * y);
        N = e2 + 1.0;
        D = e2 - 1.0;
    }
    const double Q = y * D;

    const double inverse = 1.0 / y;
    const auto e = fastExpPair (y);
    const double sinh2 = e.positive - e.negative; // 2 sinh(y)
    return { Ms * (y * N - D) - M * Q, Q, inverse * inverse - 4.0 / (sinh2 * sinh2) };
}

// langevinDifference for two cores at once, lane by lane to the bit, its exponentials started from
// the last step's exponent integers (`guessDouble` for e^2y, `guessSingle` for e^y; a wrong guess
// costs time, never a different result).
struct LangevinDifferenceLanes
{
    Lane2 X, Q, slope;
};

VELMAR_KERNEL_INLINE LangevinDifferenceLanes langevinDifference (Lane2 y, Lane2 Ms, Lane2 M, Lane2& guessDouble,
                                                                  Lane2& guessSingle) noexcept
{
    // The series and the saturated ends are each taken only where a lane needs them: a step runs
    // both lanes through every operation it computes, and most steps need neither.
    const auto series = [&] {
        const Lane2 y2 = y * y;
        const Lane2 y4 = y2 * y2;
        const Lane2 low = (y * (Ms * 0.3333333333333333) - M) - (y * (Ms * 0.022222222222222223)) * y2;
        const Lane2 high = y4 * (y * (Ms * 0.0021164021164021165) - (y * (Ms * 0.00021164021164021165)) * y2);
        return LangevinDifferenceLanes { low + high, Lane2::broadcast (1.0),
                                         0.3333333333333333 - 0.06666666666666667 * y2 + 0.010582010582010581 * y2 * y2 };
    };
    const Lane2 magnitude = abs (y);
    const LaneMask small = magnitude < 0.05;
    if (small.all())
        return series();

    const Lane2 e2 = lanes::fastExpGuessed (2.0 * y, guessDouble);
    Lane2 N = e2 + 1.0;
    Lane2 D = e2 - 1.0;
    const LaneMask saturated = magnitude > 18.0;
    if (saturated.any())
    {
        N = select (saturated, Lane2::broadcast (1.0), N);
        D = select (saturated, select (y > 0.0, 1.0, -1.0), D);
    }
    const Lane2 Q = y * D;

    const Lane2 inverse = 1.0 / y;
    Lane2 positive, negative;
    lanes::fastExpPairGuessed (y, guessSingle, positive, negative);
    const Lane2 sinh2 = positive - negative;
    LangevinDifferenceLanes closed { Ms * (y * N - D) - M * Q, Q, inverse * inverse - 4.0 / (sinh2 * sinh2) };
    if (small.any())
    {
        const auto near = series();
        closed = { select (small, near.X, closed.X), select (small, near.Q, closed.Q), select (small, near.slope, closed.slope) };
    }
    return closed;
}

} // namespace velmar::circuits
