#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace secure_store {

// A buffer in libsodium's guarded memory: locked pages between guard pages, with a canary,
// wiped when freed. It starts readable and writable; `seal` makes it inaccessible until
// `open_for_reading` or `open_for_writing` is called again.
class GuardedBuffer {
public:
    static std::expected<GuardedBuffer, std::string> allocate(std::size_t size);

    GuardedBuffer(GuardedBuffer&& other) noexcept;
    GuardedBuffer& operator=(GuardedBuffer&& other) noexcept;
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    ~GuardedBuffer();

    std::span<std::uint8_t> bytes() { return {data_, size_}; }
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

    void seal() const;
    void open_for_reading() const;
    void open_for_writing() const;

private:
    GuardedBuffer(std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace secure_store
