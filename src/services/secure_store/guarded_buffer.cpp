/*
 * Owns one block of libsodium guarded memory through a pointer and a size. A null data_ marks an
 * object that was moved from and has nothing to free.
 */
#include "services/secure_store/guarded_buffer.h"

#include <utility>

#include <sodium.h>

namespace secure_store {

std::expected<GuardedBuffer, std::string> GuardedBuffer::allocate(std::size_t size) {
    // sodium_malloc needs the library initialised first.
    if (sodium_init() < 0) {
        return std::unexpected("could not initialise the cryptography library");
    }
    auto* data = static_cast<std::uint8_t*>(sodium_malloc(size));
    if (data == nullptr) {
        return std::unexpected("could not allocate guarded memory");
    }
    return GuardedBuffer(data, size);
}

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept {
    // Without this check, self-assignment would free the block it is about to keep.
    if (this != &other) {
        if (data_ != nullptr) {
            sodium_free(data_);
        }
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

GuardedBuffer::~GuardedBuffer() {
    // sodium_free makes the pages writable again, wipes them and checks the canary.
    if (data_ != nullptr) {
        sodium_free(data_);
    }
}

// These change the pages' protection and not the members, hence const. The object must still own
// its block.
void GuardedBuffer::seal() const { sodium_mprotect_noaccess(data_); }
void GuardedBuffer::open_for_reading() const { sodium_mprotect_readonly(data_); }
void GuardedBuffer::open_for_writing() const { sodium_mprotect_readwrite(data_); }

}  // namespace secure_store
