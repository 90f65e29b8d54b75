#include "mersenne_twister.hpp"

#include <cstring>

namespace orvane {
namespace {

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

}  // namespace

void PocketStream::load(const std::uint32_t* state, int position) noexcept {
    std::memcpy(mt_, state, sizeof mt_);
    loaded_position_ = position;
    queued_ = taken_ = 0;
    moved_ = false;
}

void PocketStream::store(std::uint32_t* state, int& position) const noexcept {
    std::memcpy(state, mt_, sizeof mt_);
    // A refill is always followed by a pocket taken, so `taken_` is 0 only before any draw.
    position = taken_ > 0 ? after_[taken_ - 1] : loaded_position_;
}

// The whole block is renewed when the position has reached its end, as the interpreter does
// before the output that needs it.
void PocketStream::regenerate() noexcept {
    int k = 0;
    for (; k < N - M; ++k) mt_[k] = twist(mt_[k], mt_[k + 1], mt_[k + M]);
    for (; k < N - 1; ++k) mt_[k] = twist(mt_[k], mt_[k + 1], mt_[k + (M - N)]);
    mt_[N - 1] = twist(mt_[N - 1], mt_[0], mt_[M - 1]);
}

void PocketStream::refill() noexcept {
    // The first refill starts where the loaded state stands; later ones start a new block,
    // since every output left in the previous block was screened and refused.
    int from = moved_ ? N : loaded_position_;
    moved_ = true;
    for (;;) {
        if (from >= N) {
            regenerate();
            from = 0;
        }
        for (int k = from; k < N; ++k) top_[k] = static_cast<std::uint8_t>(temper(mt_[k]) >> 26);
        int n = 0;
        for (int k = from; k < N; ++k) {
            pocket_[n] = top_[k];
            after_[n] = static_cast<std::uint16_t>(k + 1);
            n += top_[k] < 37;
        }
        queued_ = n;
        taken_ = 0;
        if (n > 0) return;
        from = N;
    }
}

}  // namespace orvane
