#pragma once
// Every call of the store reports a failure as false and changes nothing:
// no exception (an allocation that fails on a hostile file or in a process
// short of memory) may leave it, as none may cross into its callers.

#include <utility>

template <typename Call>
bool FalseOnException(Call&& call) noexcept {
    try {
        return std::forward<Call>(call)();
    } catch (...) {
        return false;
    }
}
