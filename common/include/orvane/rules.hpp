// The game's rules and the strategy's fixed settings, one definition each: the strategy
// module, the exact odds and (as constants of _orvane_odds) the orvane_odds package read them
// here. Plain values, no interpreter.
#pragma once

#include <array>

namespace orv::rules {

// The wheel: pockets 0 to 36, each as likely.
inline constexpr int pockets = 37;
inline constexpr int highest_pocket = pockets - 1;

// A straight-up hit pays 36 times the stake on that number (the stake included). Bit-exactness
// keeps two formulas for the paid amount, each the one its own play has always computed:
//  - live play: round(36.0 * stake, 2), a float product on the stake per number that is
//    already rounded to cents;
//  - a simulated run: round((36 * f) * base_unit, 2), the int 36 times the progression entry
//    first, then the base unit. The exact odds of a run pay what this formula gives.
inline constexpr int payout = 36;

// A simulated run (Orvane_Simulator and the estimates, and the exact odds of such a run)
// stakes on pockets 1 to 13, with the Fibonacci progression from 1, 1.
inline constexpr int simulated_numbers = 13;

// Live play's numbers when none of those chosen is a pocket: 1 to 13.
inline constexpr std::array<int, 13> default_numbers{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// Live play's progression when the form gives none, and the length it extends every
// progression to by the Fibonacci rule (its last entry is repeated past the end).
inline constexpr std::array<int, 8> default_progression{1, 1, 2, 3, 5, 8, 13, 21};
inline constexpr int progression_length = 300;

// The levels of the final-balance quantiles the exact session odds report, lowest first.
inline constexpr std::array<double, 3> quantile_levels{0.05, 0.5, 0.95};

}  // namespace orv::rules
