#pragma once

#include <cstdint>
#include <string>

namespace secure_store {

// Why an age file could not be opened, in the order the reader checks.
enum class AgeFailureKind {
    BufferBadLength,
    UnknownFormat,
    UnsupportedAgeVersion,
    UnsupportedAgeRecipient,
    BadAgeFormat,
    WorkFactorTooBig,
    BadFileKey,
    BadHeaderMac,
    BadChunk,
    BufferTooSmall,
    // Not a fault of the file: scrypt's work area could not be had (`first` holds the errno).
    WorkAreaUnavailable,
};

struct AgeFailure {
    AgeFailureKind kind;
    // WorkFactorTooBig: required and allowed; BufferTooSmall: expected and provided;
    // WorkAreaUnavailable: the system's error number.
    std::uint64_t first = 0;
    std::uint64_t second = 0;

    bool operator==(const AgeFailure&) const = default;
};

// The kind's name as stored snapshots report it, e.g. "WorkFactorTooBig { required: 24, allowed: 23 }".
std::string describe(const AgeFailure& failure);

}  // namespace secure_store
