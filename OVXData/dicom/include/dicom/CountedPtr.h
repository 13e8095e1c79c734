// Shared ownership of DICOM values and items, with an explicitly allocated use
// count. Copying shares; only sequences are ever copied deeply (by the data
// set), so a value's bytes changed in place show in every set that holds it.
#pragma once

#include <cstdint>
#include <utility>

template <class T>
class CountedPtr {
public:
    // An empty pointer: no object and no count.
    CountedPtr() = default;

    // Takes ownership; a new count of 1 is allocated even for a null object.
    explicit CountedPtr(T* object) : object_(object), count_(new std::uint32_t(1)) {}

    CountedPtr(const CountedPtr& other) : object_(other.object_), count_(other.count_)
    {
        if (count_)
            ++*count_;
    }

    CountedPtr(CountedPtr&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)), count_(std::exchange(other.count_, nullptr))
    {
    }

    // Assigning the same object does nothing; otherwise the old share is
    // released first and the other's is taken.
    CountedPtr& operator=(const CountedPtr& other)
    {
        if (other.object_ == object_)
            return *this;
        Release();
        object_ = other.object_;
        count_ = other.count_;
        if (count_)
            ++*count_;
        return *this;
    }

    CountedPtr& operator=(CountedPtr&& other) noexcept
    {
        if (this != &other) {
            Release();
            object_ = std::exchange(other.object_, nullptr);
            count_ = std::exchange(other.count_, nullptr);
        }
        return *this;
    }

    ~CountedPtr() { Release(); }

    // Gives up this share: at the last share the object and the count are
    // freed. The pointer is empty afterwards.
    void Release()
    {
        if (count_ && --*count_ == 0) {
            delete object_;
            delete count_;
        }
        object_ = nullptr;
        count_ = nullptr;
    }

    // Holds a new object. Other holders of the old one keep it (this pointer
    // gets a count of its own); when none remain, the old object is destroyed
    // and its count reused.
    void Reset(T* object)
    {
        if (object == object_ && count_)
            return;
        if (!count_) {
            count_ = new std::uint32_t(1);
        } else if (*count_ > 1) {
            --*count_;
            count_ = new std::uint32_t(1);
        } else {
            delete object_;
            *count_ = 1;
        }
        object_ = object;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    std::uint32_t UseCount() const { return count_ ? *count_ : 0; }

private:
    T* object_ = nullptr;
    std::uint32_t* count_ = nullptr;
};
