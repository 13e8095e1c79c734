#pragma once
// No exception leaves a library's export: one met on the way (an allocation
// the machine cannot satisfy, a platform call that throws) makes the call
// answer as its failed call does, instead of ending the host program. An
// export's body runs inside Guarded.

namespace ovx::platform {

// The call's result, or `failure` when it throws.
template <typename Result, typename Call>
Result Guarded(Result failure, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

template <typename Call>
void Guarded(Call call) noexcept {
    try {
        call();
    } catch (...) {
    }
}

}  // namespace ovx::platform
