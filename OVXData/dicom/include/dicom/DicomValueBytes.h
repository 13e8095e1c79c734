// The bytes of one DICOM value, owned as a unique pointer to a byte array
// owns them (and used the same way: get, [], a test for none, reset), with
// one difference: up to eight bytes are kept in place. Most elements of a
// list's items are numbers or short texts, and a block of their own would
// cost several times their size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

class DicomValueBytes {
public:
    static constexpr std::uint32_t kInPlace = 8;

    DicomValueBytes() = default;
    DicomValueBytes(std::nullptr_t) {}
    // Takes a block as it is.
    DicomValueBytes(std::unique_ptr<std::uint8_t[]> block) : block_(block.release()) {}
    DicomValueBytes(const DicomValueBytes&) = delete;
    DicomValueBytes& operator=(const DicomValueBytes&) = delete;
    ~DicomValueBytes() { reset(); }

    DicomValueBytes& operator=(std::unique_ptr<std::uint8_t[]> block)
    {
        reset();
        block_ = block.release();
        return *this;
    }
    DicomValueBytes& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    std::uint8_t* get() const { return inPlace_ ? const_cast<std::uint8_t*>(bytes_) : block_; }
    std::uint8_t& operator[](std::size_t index) const { return get()[index]; }
    explicit operator bool() const { return get() != nullptr; }
    friend bool operator==(const DicomValueBytes& bytes, std::nullptr_t) { return !bytes; }

    void reset()
    {
        if (!inPlace_)
            delete[] block_;
        block_ = nullptr;
        inPlace_ = false;
    }

    // The `length` bytes of a block, kept in place when they fit (the block
    // then goes), else the block itself.
    void Take(std::unique_ptr<std::uint8_t[]> block, std::uint32_t length)
    {
        if (block && length > 0 && length <= kInPlace) {
            Copy(block.get(), length);
            return;
        }
        *this = std::move(block);
    }
    // A copy of `length` bytes: in place when they fit, else in a block;
    // none for no bytes.
    void Copy(const std::uint8_t* bytes, std::uint32_t length)
    {
        reset();
        if (length == 0)
            return;
        if (length > kInPlace) {
            block_ = new std::uint8_t[length];
            std::memcpy(block_, bytes, length);
            return;
        }
        std::memcpy(bytes_, bytes, length);
        inPlace_ = true;
    }
    // The `length` bytes as a block of their own; none is left here.
    std::unique_ptr<std::uint8_t[]> TakeBlock(std::uint32_t length)
    {
        if (!inPlace_)
            return std::unique_ptr<std::uint8_t[]>(std::exchange(block_, nullptr));
        auto block = std::make_unique<std::uint8_t[]>(length);
        std::memcpy(block.get(), bytes_, length < kInPlace ? length : kInPlace);
        reset();
        return block;
    }

private:
    union {
        std::uint8_t* block_ = nullptr;
        std::uint8_t bytes_[kInPlace];
    };
    bool inPlace_ = false;
};
