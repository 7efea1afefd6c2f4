/*
 * Renders an AgeFailure as a single line of text. Kinds that carry numbers print them from first
 * and second, whose meaning depends on the kind; the others give just their name.
 */
#include "services/secure_store/age_failure.h"

#include <cstring>
#include <string>

namespace secure_store {

std::string describe(const AgeFailure& failure) {
    switch (failure.kind) {
        case AgeFailureKind::BufferBadLength: return "BufferBadLength";
        case AgeFailureKind::UnknownFormat: return "UnknownFormat";
        case AgeFailureKind::UnsupportedAgeVersion: return "UnsupportedAgeVersion";
        case AgeFailureKind::UnsupportedAgeRecipient: return "UnsupportedAgeRecipient";
        case AgeFailureKind::BadAgeFormat: return "BadAgeFormat";
        case AgeFailureKind::WorkFactorTooBig:
            return "WorkFactorTooBig { required: " + std::to_string(failure.first) + ", allowed: " + std::to_string(failure.second) + " }";
        case AgeFailureKind::BadFileKey: return "BadFileKey";
        case AgeFailureKind::BadHeaderMac: return "BadHeaderMac";
        case AgeFailureKind::BadChunk: return "BadChunk";
        case AgeFailureKind::BufferTooSmall:
            return "BufferTooSmall { expected: " + std::to_string(failure.first) + ", provided: " + std::to_string(failure.second) + " }";
        case AgeFailureKind::WorkAreaUnavailable:
            // first holds an errno here, so the text takes the same "I/O error: " form that
            // encrypt_age returns.
            return "I/O error: " + std::string(std::strerror(static_cast<int>(failure.first)));
    }
    // Reached only by a value outside the enumerators. With no default label, compilers can warn
    // when a new kind lacks a case.
    return "BadAgeFormat";
}

}  // namespace secure_store
