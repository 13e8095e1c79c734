#include "ovx/imaging/pixel_block.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace ovx::imaging {

namespace {

// Every block carries its capacity in a header, keeping the samples 64-byte
// aligned as the allocator gave them.
struct alignas(64) BlockHeader {
    std::size_t capacity;
};
static_assert(sizeof(BlockHeader) == 64);

// Operations allocate a result (and often a work copy) of the image's size
// and their callers free it soon after, over and over. Returning such large
// blocks to the system and faulting fresh pages in for the next one costs
// more than most operations themselves, so a few recently freed large blocks
// are kept for reuse.
class BlockCache {
public:
    static constexpr std::size_t kMinBytes = 256 * 1024;
    static constexpr std::size_t kMaxTotal = 96u * 1024 * 1024;
    static constexpr int kSlots = 6;

    ~BlockCache() {
        for (BlockHeader*& block : slots_) {
            std::free(block);
            block = nullptr;
        }
    }

    BlockHeader* Take(std::size_t bytes) {
        std::lock_guard<std::mutex> lock(mutex_);
        int best = -1;
        for (int i = 0; i < kSlots; ++i) {
            BlockHeader* b = slots_[i];
            // Fit without wasting more than half the block.
            if (b != nullptr && b->capacity >= bytes && b->capacity / 2 <= bytes &&
                (best < 0 || b->capacity < slots_[best]->capacity))
                best = i;
        }
        if (best < 0) return nullptr;
        BlockHeader* block = slots_[best];
        slots_[best] = nullptr;
        total_ -= block->capacity;
        return block;
    }

    // False when the cache has no room: the caller frees the block.
    bool Put(BlockHeader* block) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (total_ + block->capacity > kMaxTotal) return false;
        for (BlockHeader*& slot : slots_) {
            if (slot == nullptr) {
                slot = block;
                total_ += block->capacity;
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mutex_;
    BlockHeader* slots_[kSlots] = {};
    std::size_t total_ = 0;
};

BlockCache& Cache() {
    static BlockCache cache;
    return cache;
}

}  // namespace

void* AllocPixelBlock(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes > SIZE_MAX - sizeof(BlockHeader)) return nullptr;
    BlockHeader* block = nullptr;
    if (bytes >= BlockCache::kMinBytes) block = Cache().Take(bytes);
    if (block == nullptr) {
        block = static_cast<BlockHeader*>(std::aligned_alloc(64, (sizeof(BlockHeader) + bytes + 63) / 64 * 64));
        if (block == nullptr) return nullptr;
        block->capacity = bytes;
    }
    return block + 1;
}

void FreePixelBlock(void* pointer) {
    if (pointer == nullptr) return;
    BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
    if (block->capacity >= BlockCache::kMinBytes && Cache().Put(block)) return;
    std::free(block);
}

}  // namespace ovx::imaging
