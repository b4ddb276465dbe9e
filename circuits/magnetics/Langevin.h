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

// L(y) = coth(y) - 1/y and its slope dL/dy = 1/y^2 - 4 / (e^y - e^-y)^2 together, as langevin and
// langevinSlope compute them (the same exponentials and series), with the divisions the two would
// each repeat done once (the magnetic cores need both at every step).
struct LangevinValue
{
    double L;
    double slope;
};

inline LangevinValue langevinWithSlope (double y) noexcept
{
    if (std::abs (y) < 0.05)
    {
        const double y2 = y * y;
        return { y * (0.3333333333333333 - y2 * (0.022222222222222223 - y2 * (0.0021164021164021165 - y2 * 0.00021164021164021165))),
                 0.3333333333333333 - 0.06666666666666667 * y2 + 0.010582010582010581 * y2 * y2 };
    }

    const double inverse = 1.0 / y;
    const auto e = fastExpPair (y); // e^y and e^-y from one reduction, each as fastExp has it
    const double sinh2 = e.positive - e.negative; // 2 sinh(y)
    const double slope = inverse * inverse - 4.0 / (sinh2 * sinh2);
    return { langevinCoth (y) - inverse, slope };
}

// langevinWithSlope for two cores at once, lane by lane to the bit. The closed forms run only when
// a lane needs them; lanes that take the series (or saturate) feed them a harmless argument, so no
// lane divides by zero or falls into fastExp's slow edges for a value it throws away.
struct LangevinValueLanes
{
    Lane2 L;
    Lane2 slope;
};

VELMAR_KERNEL_INLINE LangevinValueLanes langevinWithSlope (Lane2 y) noexcept
{
    const auto series = [y] {
        const Lane2 y2 = y * y;
        return LangevinValueLanes { y * (0.3333333333333333 - y2 * (0.022222222222222223 - y2 * (0.0021164021164021165 - y2 * 0.00021164021164021165))),
                                    0.3333333333333333 - 0.06666666666666667 * y2 + 0.010582010582010581 * y2 * y2 };
    };
    const Lane2 magnitude = abs (y);
    const LaneMask small = magnitude < 0.05;
    if (small.all())
        return series();

    // The series and the saturated ends only where a lane needs them (most samples need neither).
    const Lane2 one = Lane2::broadcast (1.0);
    const bool anySmall = small.any();
    const Lane2 closedY = anySmall ? select (small, one, y) : y;
    const Lane2 inverse = 1.0 / closedY;
    Lane2 positive, negative;
    lanes::fastExpPair (closedY, positive, negative);
    const Lane2 sinh2 = positive - negative;
    const Lane2 slope = inverse * inverse - 4.0 / (sinh2 * sinh2);

    const LaneMask saturated = magnitude > 18.0;
    Lane2 coth;
    if (saturated.any())
    {
        const Lane2 e2 = lanes::fastExp (2.0 * select (saturated, one, closedY));
        coth = select (saturated, select (y > 0.0, 1.0, -1.0), (e2 + 1.0) / (e2 - 1.0));
    }
    else
    {
        const Lane2 e2 = lanes::fastExp (2.0 * closedY);
        coth = (e2 + 1.0) / (e2 - 1.0);
    }
    if (! anySmall)
        return { coth - inverse, slope };
    const auto near = series();
    return { select (small, near.L, coth - inverse), select (small, near.slope, slope) };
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

} // namespace velmar::circuits
