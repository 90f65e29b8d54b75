// The yardstick for the native estimation: the same runs as plain C++ with std::mt19937 and
// stakes worked out beforehand, nothing else.
//
// stdin:  the generator: 624 words and the position (as random.getstate()[1] gives them);
//         then per setting: runs, starting balance, goal balance, steps, and per step the
//         balance the loop test asks for, the stake and the rounded win (hex floats).
// stdout: per setting "yes spins nanoseconds"; then the generator's 624 words and position.
// argv[1]: how many times each setting is played from the same state (the best time counts).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

double read_double(std::istream& in) {
    std::string text;
    if (!(in >> text)) {
        std::fprintf(stderr, "bare_loop: input ends early\n");
        std::exit(2);
    }
    return std::strtod(text.c_str(), nullptr);
}

struct Setting {
    long runs = 0;
    double start = 0, target = 0;
    std::vector<double> need, bet, win;
};

}  // namespace

int main(int argc, char** argv) {
    // Each setting is played this many times from the same state; the best time counts.
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 1;
    std::ios::sync_with_stdio(false);
    // std::mt19937's text form is the 624 words followed by the position: the same state
    // the interpreter's generator keeps.
    std::ostringstream state;
    for (int i = 0; i <= 624; ++i) {
        unsigned long long v;
        if (!(std::cin >> v)) {
            std::fprintf(stderr, "bare_loop: bad generator state\n");
            return 2;
        }
        state << v << ' ';
    }
    std::mt19937 gen;
    std::istringstream(state.str()) >> gen;

    std::vector<Setting> settings;
    int count = 0;
    std::cin >> count;
    for (int k = 0; k < count; ++k) {
        Setting s;
        std::size_t steps = 0;
        std::cin >> s.runs;
        s.start = read_double(std::cin);
        s.target = read_double(std::cin);
        std::cin >> steps;
        for (std::size_t i = 0; i < steps; ++i) {
            s.need.push_back(read_double(std::cin));
            s.bet.push_back(read_double(std::cin));
            s.win.push_back(read_double(std::cin));
        }
        settings.push_back(std::move(s));
    }

    for (const Setting& s : settings) {
        const std::size_t steps = s.need.size();
        long long yes = 0, spins = 0, best = -1;
        const std::mt19937 before = gen;
        for (int repetition = 0; repetition < repetitions; ++repetition) {
        gen = before;
        yes = spins = 0;
        const auto t0 = std::chrono::steady_clock::now();
        for (long r = 0; r < s.runs; ++r) {
            double balance = s.start;
            std::size_t i = 0;
            while (balance >= s.need[i] && balance < s.target) {
                unsigned pocket;
                do pocket = static_cast<unsigned>(gen() >> 26);
                while (pocket >= 37);
                balance -= s.bet[i];
                if (pocket >= 1 && pocket <= 13) {
                    balance += s.win[i];
                    i = 0;
                } else if (++i == steps) {
                    std::fprintf(stderr, "bare_loop: a run went past the %zu steps given\n", steps);
                    return 3;
                }
                ++spins;
            }
            yes += balance >= s.target;
        }
        const auto t1 = std::chrono::steady_clock::now();
        const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count();
        if (best < 0 || ns < best) best = ns;
        }
        std::cout << yes << ' ' << spins << ' ' << best << '\n';
    }
    std::cout << gen << '\n';
    return 0;
}
