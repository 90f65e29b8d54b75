#include "mersenne_twister.hpp"

#include "orvane/rules.hpp"

#include <cstring>

namespace orvane {
namespace {

namespace rules = orv::rules;

constexpr int N = PocketStream::words, M = 397;
constexpr std::uint32_t matrix_a = 0x9908b0dfU, upper = 0x80000000U, lower = 0x7fffffffU;

inline std::uint32_t twist(std::uint32_t a, std::uint32_t b, std::uint32_t far) noexcept {
    const std::uint32_t y = (a & upper) | (b & lower);
    return far ^ (y >> 1) ^ (matrix_a & (0U - (y & 1U)));
}

inline std::uint32_t temper(std::uint32_t y) noexcept {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680U;
    y ^= (y << 15) & 0xefc60000U;
    y ^= y >> 18;
    return y;
}

// The whole block renewed, as the interpreter does when the position has reached its end.
// Both loops are plain lane-wise work; wider vector units take them where the CPU has them.
[[gnu::target_clones("avx2", "default")]]
void regenerate(std::uint32_t* mt) noexcept {
    int k = 0;
    for (; k < N - M; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + M]);
    for (; k < N - 1; ++k) mt[k] = twist(mt[k], mt[k + 1], mt[k + (M - N)]);
    mt[N - 1] = twist(mt[N - 1], mt[0], mt[M - 1]);
}

[[gnu::target_clones("avx2", "default")]]
void screen(const std::uint32_t* mt, std::uint8_t* top) noexcept {
    for (int k = 0; k < N; ++k) top[k] = static_cast<std::uint8_t>(temper(mt[k]) >> 26);
}

}  // namespace

std::uint32_t twister_output(std::uint32_t* state, int& position) noexcept {
    if (position >= N) {
        regenerate(state);
        position = 0;
    }
    return temper(state[position++]);
}

void PocketStream::load(const std::uint32_t* state, int position) noexcept {
    std::memcpy(mt_, state, sizeof mt_);
    loaded_position_ = position;
    queued_ = taken_ = 0;
    moved_ = false;
}

void PocketStream::store(std::uint32_t* state, int& position) const noexcept {
    std::memcpy(state, mt_, sizeof mt_);
    if (!moved_) {
        position = loaded_position_;
        return;
    }
    // Just after the output of the last pocket taken (a refill is always followed by a take,
    // so at least one was taken from this queue).
    int accepted = 0, k = scan_from_;
    for (; k < N; ++k)
        if (top_[k] < rules::pockets && ++accepted == taken_) break;
    position = k + 1;
}

void PocketStream::refill() noexcept {
    // The first refill starts where the loaded state stands; later ones start a new block,
    // since every output left in the previous block was screened and refused.
    int from = N;
    if (!moved_) {
        from = loaded_position_;
        moved_ = true;
        if (from < N) screen(mt_, top_);
    }
    for (;;) {
        if (from >= N) {
            regenerate(mt_);
            screen(mt_, top_);
            from = 0;
        }
        int n = 0;
        for (int k = from; k < N; ++k) {
            pocket_[n] = top_[k];
            n += top_[k] < rules::pockets;
        }
        scan_from_ = from;
        queued_ = n;
        taken_ = 0;
        if (n > 0) return;
        from = N;
    }
}

}  // namespace orvane
