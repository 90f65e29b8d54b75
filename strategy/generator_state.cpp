// Taking the shared generator's state and handing it back.
//
// The interpreter's own way is getstate()/setstate(): 625 int objects made, read and freed
// each way, some 30 microseconds, which is more than a thousand short runs take to play.
// The generator object itself holds the position and the 624 words right after its object
// header. That layout is not promised anywhere, so it is used only after it has been shown,
// once per process, to be exactly what getstate(), setstate() and getrandbits() work on: on
// a scratch generator, words set through setstate() are read from memory, words written to
// memory come back from getstate(), and getrandbits(32) deals from memory as the twister
// does. Where any of that fails, the state goes through getstate() and setstate().

#include "fast_path.hpp"

#include <cstddef>
#include <cstring>

namespace orvane::fast {
namespace {

struct GeneratorObject {
    PyObject_HEAD
    int index;
    std::uint32_t state[PocketStream::words];
};

constexpr int words = PocketStream::words;

enum class Access { untried, memory, methods };

struct Verdict {
    PyTypeObject* base = nullptr;
    Access access = Access::untried;
};

Verdict verdict;

Ref state_tuple(const std::uint32_t* state, int position) {
    Ref t = Ref::steal(PyTuple_New(words + 1));
    for (int i = 0; i < words; ++i)
        PyTuple_SET_ITEM(t.get(), i, orv::check(PyLong_FromUnsignedLong(state[i])));
    PyTuple_SET_ITEM(t.get(), words, orv::check(PyLong_FromLong(position)));
    return t;
}

bool tuple_is(PyObject* t, const std::uint32_t* state, int position) {
    if (!PyTuple_CheckExact(t) || PyTuple_GET_SIZE(t) != words + 1) return false;
    for (int i = 0; i <= words; ++i) {
        const unsigned long v = PyLong_AsUnsignedLong(PyTuple_GET_ITEM(t, i));
        if (v == static_cast<unsigned long>(-1) && PyErr_Occurred()) orv::throw_error();
        if (v != (i < words ? state[i] : static_cast<unsigned long>(position))) return false;
    }
    return true;
}

void fill(std::uint32_t* state, std::uint32_t seed) {
    for (int i = 0; i < words; ++i) state[i] = seed = seed * 2654435761U + 0x9e3779b9U;
}

bool memory_matches(const GeneratorObject* g, const std::uint32_t* state, int position) {
    return g->index == position && std::memcmp(g->state, state, sizeof g->state) == 0;
}

bool memory_layout_shown(const StateMethods& m) {
    if (m.base->tp_basicsize < static_cast<Py_ssize_t>(sizeof(GeneratorObject)) || m.base->tp_itemsize != 0)
        return false;
    Ref scratch = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(m.base)));
    if (!PyObject_TypeCheck(scratch.get(), m.base)) return false;
    auto* g = reinterpret_cast<GeneratorObject*>(scratch.get());

    // Set through setstate(), seen in memory.
    std::uint32_t a[words];
    fill(a, 12345);
    Ref ta = state_tuple(a, 17);
    orv::call(m.setstate, {scratch.get(), ta.get()});
    if (!memory_matches(g, a, 17)) return false;

    // Written to memory, seen by getstate().
    std::uint32_t b[words];
    fill(b, 67890);
    const int from = 401;
    std::memcpy(g->state, b, sizeof b);
    g->index = from;
    Ref tb = orv::call(m.getstate, {scratch.get()});
    if (!tuple_is(tb.get(), b, from)) return false;

    // Dealt from memory by getrandbits(32), across a renewal of the block, as the twister
    // deals: the outputs agree and so does the state left behind.
    Ref thirty_two = orv::new_int(32);
    int position = from;
    for (int k = 0; k < 2 * words - from + 7; ++k) {
        Ref out = orv::call(m.getrandbits, {scratch.get(), thirty_two.get()});
        const unsigned long v = PyLong_AsUnsignedLong(out.get());
        if (v == static_cast<unsigned long>(-1) && PyErr_Occurred()) orv::throw_error();
        if (v != twister_output(b, position)) return false;
    }
    return memory_matches(g, b, position);
}

bool memory_layout_holds(const StateMethods& m) {
    try {
        return memory_layout_shown(m);
    } catch (const orv::PyError&) {
        // Not shown, then: the methods do the transfer, and nothing of this trial shows.
        PyErr_Clear();
        return false;
    }
}

Access access_for(PyObject* generator, const StateMethods& m) {
    if (verdict.base != m.base || verdict.access == Access::untried) {
        verdict.base = m.base;
        verdict.access = memory_layout_holds(m) ? Access::memory : Access::methods;
    }
    return PyObject_TypeCheck(generator, m.base) ? verdict.access : Access::methods;
}

}  // namespace

bool transfer_is_cheap() {
    if (verdict.access == Access::untried) {
        PyObject* generator = stock_generator();
        if (generator) access_for(generator, state_methods());
    }
    return verdict.access == Access::memory && verdict.base == state_methods().base;
}

bool read_state(PyObject* generator, const StateMethods& m, PocketStream& stream) {
    if (access_for(generator, m) == Access::memory) {
        const auto* g = reinterpret_cast<const GeneratorObject*>(generator);
        if (g->index < 0 || g->index > words) return false;
        stream.load(g->state, g->index);
        return true;
    }
    Ref state = orv::call(m.getstate, {generator});
    if (!PyTuple_CheckExact(state.get()) || PyTuple_GET_SIZE(state.get()) != words + 1) return false;
    std::uint32_t w[words];
    for (int i = 0; i <= words; ++i) {
        PyObject* item = PyTuple_GET_ITEM(state.get(), i);
        if (!PyLong_CheckExact(item)) return false;
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (overflow || v < 0 || v > (i < words ? 0xffffffffLL : words)) return false;
        if (i < words)
            w[i] = static_cast<std::uint32_t>(v);
        else
            stream.load(w, static_cast<int>(v));
    }
    return true;
}

void write_state(PyObject* generator, const StateMethods& m, const PocketStream& stream) {
    std::uint32_t w[words];
    int position = 0;
    stream.store(w, position);
    if (access_for(generator, m) == Access::memory) {
        auto* g = reinterpret_cast<GeneratorObject*>(generator);
        std::memcpy(g->state, w, sizeof w);
        g->index = position;
        return;
    }
    Ref state = state_tuple(w, position);
    orv::call(m.setstate, {generator, state.get()});
}

}  // namespace orvane::fast
