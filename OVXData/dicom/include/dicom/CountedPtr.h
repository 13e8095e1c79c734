// Shared ownership of DICOM values and items, with an explicitly allocated use
// count. Copying shares; only sequences are ever copied deeply (by the data
// set), so a value's bytes changed in place show in every set that holds it.
#pragma once

#include <cstdint>
#include <new>
#include <utility>

template <class T>
class CountedPtr {
public:
    // An empty pointer: no object and no count.
    CountedPtr() = default;

    // Takes ownership; a new count of 1 is allocated even for a null object.
    explicit CountedPtr(T* object) : object_(object), count_(Word(new std::uint32_t(1))) {}

    // A new object made in one block with its count: a data set holds one
    // value per element, and a count of its own would cost a heap block
    // each.
    template <class... Args>
    static CountedPtr Make(Args&&... args)
    {
        auto* block = new Block;
        T* object = nullptr;
        try {
            object = new (block->storage) T(std::forward<Args>(args)...);
        } catch (...) {
            delete block;
            throw;
        }
        CountedPtr made;
        made.object_ = object;
        made.count_ = Word(&block->count) | kInBlock;
        return made;
    }

    CountedPtr(const CountedPtr& other) : object_(other.object_), count_(other.count_)
    {
        if (count_)
            ++*Count();
    }

    CountedPtr(CountedPtr&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)), count_(std::exchange(other.count_, 0))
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
            ++*Count();
        return *this;
    }

    CountedPtr& operator=(CountedPtr&& other) noexcept
    {
        if (this != &other) {
            Release();
            object_ = std::exchange(other.object_, nullptr);
            count_ = std::exchange(other.count_, 0);
        }
        return *this;
    }

    ~CountedPtr() { Release(); }

    // Gives up this share: at the last share the object and the count are
    // freed. The pointer is empty afterwards.
    void Release()
    {
        if (count_ && --*Count() == 0)
            Destroy();
        object_ = nullptr;
        count_ = 0;
    }

    // Holds a new object. Other holders of the old one keep it (this pointer
    // gets a count of its own); when none remain, the old object is destroyed
    // and its count reused (a count made in one block with its object goes
    // with it).
    void Reset(T* object)
    {
        if (object == object_ && count_)
            return;
        if (!count_) {
            count_ = Word(new std::uint32_t(1));
        } else if (*Count() > 1) {
            --*Count();
            count_ = Word(new std::uint32_t(1));
        } else if (count_ & kInBlock) {
            Destroy();
            count_ = Word(new std::uint32_t(1));
        } else {
            delete object_;
            *Count() = 1;
        }
        object_ = object;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    std::uint32_t UseCount() const { return count_ ? *Count() : 0; }

private:
    struct Block {
        std::uint32_t count = 1;
        alignas(T) unsigned char storage[sizeof(T)];
    };
    // The lowest bit of the count's address word marks a count that shares
    // its block with the object (see Make).
    static constexpr std::uintptr_t kInBlock = 1;
    static std::uintptr_t Word(std::uint32_t* count) { return reinterpret_cast<std::uintptr_t>(count); }
    std::uint32_t* Count() const { return reinterpret_cast<std::uint32_t*>(count_ & ~kInBlock); }

    void Destroy()
    {
        if (count_ & kInBlock) {
            object_->~T();
            delete reinterpret_cast<Block*>(Count());
        } else {
            delete object_;
            delete Count();
        }
    }

    T* object_ = nullptr;
    std::uintptr_t count_ = 0;  // the count's address, or 0 for no count
};
