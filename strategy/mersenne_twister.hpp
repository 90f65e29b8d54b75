// The interpreter's Mersenne Twister (MT19937, 624 words and a position), dealing roulette
// pockets as `random.randint(0, 36)` draws them: one 32-bit output per try, its top 6 bits
// kept while they are 37 or more.
//
// The stream is dealt in blocks: every output of the current block from the position on is
// tempered and screened at once, and the accepted pockets are queued with the position just
// after the output each came from. So the generator can be handed back in exactly the state
// the pockets taken so far imply, with the rejected look-ahead outputs left unread.
#pragma once

#include <cstdint>

namespace orvane {

class PocketStream {
public:
    static constexpr int words = 624;

    // Takes the generator's state: 624 words and the position of the next output (0..624).
    void load(const std::uint32_t* state, int position) noexcept;
    // The state after the pockets dealt so far; `position` is 0..624.
    void store(std::uint32_t* state, int& position) const noexcept;

    // The next pocket, 0..36.
    unsigned next() noexcept {
        if (taken_ == queued_) refill();
        return pocket_[taken_++];
    }

    // Whether any pocket was dealt since `load`.
    bool moved() const noexcept { return moved_; }

private:
    void refill() noexcept;
    void regenerate() noexcept;

    alignas(64) std::uint32_t mt_[words];
    std::uint8_t top_[words];
    std::uint8_t pocket_[words];
    std::uint16_t after_[words];  // position after the output of each queued pocket
    int queued_ = 0, taken_ = 0;
    int loaded_position_ = words;
    bool moved_ = false;
};

}  // namespace orvane
