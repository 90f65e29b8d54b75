// The interpreter's Mersenne Twister (MT19937, 624 words and a position), dealing roulette
// pockets as `random.randint(0, 36)` draws them: one 32-bit output per try, its top 6 bits
// kept while they are 37 or more.
//
// The stream is dealt in blocks: every output of the current block from the position on is
// tempered and screened at once, and the accepted pockets are queued. The generator can be
// handed back in exactly the state the pockets taken so far imply: the position just after
// the output the last one came from, the rejected look-ahead left unread.
#pragma once

#include <cstdint>

namespace orvane {

// One 32-bit output, as the interpreter's generator gives it, advancing `position` (0..624)
// and renewing the block when it has reached the end.
std::uint32_t twister_output(std::uint32_t* state, int& position) noexcept;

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

    // For a hot loop that keeps its place in registers: `Cursor c = stream.cursor();`,
    // then `if (c.at == c.end) c = stream.more(c);` before each `*c.at++`, and
    // `stream.settle(c)` before the stream is used otherwise.
    struct Cursor {
        const std::uint8_t* at;
        const std::uint8_t* end;
    };
    Cursor cursor() const noexcept { return {pocket_ + taken_, pocket_ + queued_}; }
    Cursor more(Cursor c) noexcept {
        settle(c);
        refill();
        return cursor();
    }
    void settle(Cursor c) noexcept { taken_ = static_cast<int>(c.at - pocket_); }

    // Whether any pocket was dealt since `load`.
    bool moved() const noexcept { return moved_; }

private:
    void refill() noexcept;

    alignas(64) std::uint32_t mt_[words];
    alignas(64) std::uint8_t top_[words];  // top 6 bits of each tempered output of the block
    std::uint8_t pocket_[words];           // the accepted ones from `scan_from_` on, in order
    int queued_ = 0, taken_ = 0;
    int scan_from_ = 0;  // position of the block where the queue's screening began
    int loaded_position_ = words;
    bool moved_ = false;
};

}  // namespace orvane
