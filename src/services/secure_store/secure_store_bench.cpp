// Runs one phase of the secure store's work and prints its wall time and the process's peak
// memory. Each phase runs in a process of its own so that the peaks do not mask each other.
//   secure_store_bench initialize <folder>   initialize without a snapshot: the Argon2id derivation
//   secure_store_bench save <folder>         writing a snapshot with one record (scrypt, N = 2^19)
//   secure_store_bench read <folder>         reading that snapshot back (scrypt, N = 2^19)
//   secure_store_bench work-area <folder>    first touch of a work area of scrypt's size (512 MiB),
//                                            with 4 KiB pages and with transparent huge pages asked for

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <sys/resource.h>

#include "services/secure_store/key_derivation.h"
#include "services/secure_store/secure_store.h"
#include "services/secure_store/snapshot_file.h"

namespace {

// A fixed text, not the build's password: the figures do not depend on it.
constexpr std::string_view kPassword = "bench-password-22chars";

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int report(std::string_view phase, double seconds) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%-10s %8.3f s   peak memory %8.1f MiB\n", std::string(phase).c_str(), seconds,
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}

int fail(std::string_view what, const std::string& why) {
    std::fprintf(stderr, "%s failed: %s\n", std::string(what).c_str(), why.c_str());
    return 1;
}

// scrypt's work area for N = 2^19 and r = 8: 128 x r x N bytes.
constexpr std::size_t kWorkAreaSize = std::size_t{128} * 8 * (std::size_t{1} << 19);

enum class HugePages { No, Asked };

// Maps, writes one byte per 4 KiB page and unmaps a work area; the time is what the page faults
// and the zeroing of fresh memory cost, which scrypt pays before its first pass.
int touch_work_area(HugePages huge_pages) {
    const auto started = std::chrono::steady_clock::now();
    void* area = mmap(nullptr, kWorkAreaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) {
        return fail("work area", "mmap failed");
    }
    if (huge_pages == HugePages::Asked) {
        madvise(area, kWorkAreaSize, MADV_HUGEPAGE);
    }
    auto* bytes = static_cast<volatile std::uint8_t*>(area);
    for (std::size_t offset = 0; offset < kWorkAreaSize; offset += 4096) {
        bytes[offset] = 1;
    }
    munmap(area, kWorkAreaSize);
    return report(huge_pages == HugePages::Asked ? "touch THP" : "touch 4KiB", seconds_since(started));
}

}  // namespace

int main(int argc, char** argv) {
    using namespace secure_store;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s initialize|save|read|work-area <folder>\n", argv[0]);
        return 2;
    }
    const std::string_view phase = argv[1];
    const std::filesystem::path folder = argv[2];
    const std::filesystem::path salt_path = folder / "salt.txt";
    const std::filesystem::path snapshot = folder / "vault.hold";

    if (phase == "work-area") {
        return touch_work_area(HugePages::No) || touch_work_area(HugePages::Asked);
    }
    if (phase == "initialize") {
        SecureStore store(salt_path);
        const auto started = std::chrono::steady_clock::now();
        if (auto opened = store.initialize(folder / "never-written.hold", std::string(kPassword)); !opened) {
            return fail("initialize", opened.error());
        }
        return report(phase, seconds_since(started));
    }

    auto salt = load_or_create_salt(salt_path);
    if (!salt) {
        return fail("salt", salt.error());
    }
    auto key = derive_snapshot_key(kPassword, *salt);
    if (!key) {
        return fail("key derivation", key.error());
    }
    if (phase == "save") {
        SnapshotState state;
        ClientState& client = state[client_id_of("tesk-helper")];
        const std::string_view record_key = "tesk-api-key";
        const std::string_view value = "0123456789abcdef0123456789abcdef";
        client.store.records[Bytes(record_key.begin(), record_key.end())] = Record{Bytes(value.begin(), value.end()), {}};
        const auto started = std::chrono::steady_clock::now();
        if (auto written = write_snapshot(snapshot, state, *key); !written) {
            return fail("save", written.error());
        }
        return report(phase, seconds_since(started));
    }
    if (phase == "read") {
        const auto started = std::chrono::steady_clock::now();
        if (auto read = read_snapshot(snapshot, *key); !read) {
            return fail("read", read.error());
        }
        return report(phase, seconds_since(started));
    }
    std::fprintf(stderr, "unknown phase %s\n", argv[1]);
    return 2;
}
