// A table of functions that stands between the code and the operating system
// (device calls, clocks): the system's table unless another was installed, so
// that the same code runs against fakes beside the tests.
#pragma once

namespace qvel {
template <class Table>
class Replaceable {
public:
    constexpr explicit Replaceable(const Table &system) : system_(&system), current_(&system) {}
    const Table &Get() const { return *current_; }
    // Installs a table (null: the system's again); returns the previous one.
    const Table *Set(const Table *table) {
        const Table *previous = current_;
        current_ = table != nullptr ? table : system_;
        return previous;
    }

private:
    const Table *system_;
    const Table *current_;
};
}  // namespace qvel
