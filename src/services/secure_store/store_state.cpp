/*
 * Converts the store state to and from the flat byte form that goes into a snapshot. Encoding
 * walks the clients and appends each field through Writer; decoding walks the same layout through
 * Reader, which checks bounds before each read and fails with a text naming the offset. The bytes
 * carry no field names or types, so the two walks must agree on order and widths, and a change to
 * one needs the same change in the other.
 */
#include "services/secure_store/store_state.h"

#include <cstring>
#include <string>

namespace secure_store {
namespace {

// Appends fields to a growing buffer with no padding between them. Numbers are little-endian
// whatever the machine's own byte order.
class Writer {
public:
    void u8(std::uint8_t value) { out_.push_back(value); }
    void u32(std::uint32_t value) { little_endian(value, 4); }
    void u64(std::uint64_t value) { little_endian(value, 8); }
    void raw(std::span<const std::uint8_t> bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }
    // The length goes first as eight bytes, so an empty string takes 8 bytes and a two-byte string
    // takes 10. Use raw only for fields whose size the reader knows beforehand, such as ids.
    void bytes(std::span<const std::uint8_t> bytes) {
        u64(bytes.size());
        raw(bytes);
    }
    void instant(const Instant& instant) {
        u64(instant.seconds);
        u32(instant.nanoseconds);
    }
    // Takes one byte when absent and 13 when present: the tag, eight bytes of seconds and four of
    // nanoseconds.
    void optional_instant(const std::optional<Instant>& instant) {
        u8(instant ? 1 : 0);
        if (instant) {
            this->instant(*instant);
        }
    }
    // Moves the buffer out, so this is the last call on a Writer.
    Bytes take() { return std::move(out_); }

private:
    // Lowest byte first: 0x0102 with size 4 becomes 02 01 00 00.
    void little_endian(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    }
    Bytes out_;
};

struct DecodeError {
    std::string text;
};

// Reads fields from the front of a borrowed span, which must outlive the reader. position_ never
// passes the end, which keeps the subtraction in remaining from wrapping. A single number or fixed
// field that does not fit leaves the position where it was, so the error names the field's start.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::expected<std::uint8_t, DecodeError> u8() {
        auto value = little_endian(1);
        if (!value) {
            return std::unexpected(value.error());
        }
        return static_cast<std::uint8_t>(*value);
    }
    std::expected<std::uint32_t, DecodeError> u32() {
        auto value = little_endian(4);
        if (!value) {
            return std::unexpected(value.error());
        }
        return static_cast<std::uint32_t>(*value);
    }
    std::expected<std::uint64_t, DecodeError> u64() { return little_endian(8); }

    template <std::size_t N>
    std::expected<std::array<std::uint8_t, N>, DecodeError> fixed() {
        if (remaining() < N) {
            return std::unexpected(ended());
        }
        std::array<std::uint8_t, N> out{};
        std::memcpy(out.data(), bytes_.data() + position_, N);
        position_ += N;
        return out;
    }

    std::expected<Bytes, DecodeError> bytes() {
        auto length = u64();
        if (!length) {
            return std::unexpected(length.error());
        }
        // Compared with what is left, not by adding to the position, since a huge stored length
        // could wrap the sum. The check also comes before the copy, so a false length allocates
        // nothing. With length 5 and three bytes left after a prefix at offset 0, the error names
        // offset 8, where the content starts.
        if (*length > remaining()) {
            return std::unexpected(
                DecodeError{"byte string of " + std::to_string(*length) + " bytes at offset " + std::to_string(position_) + " runs past the end"});
        }
        Bytes out(bytes_.begin() + static_cast<std::ptrdiff_t>(position_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(position_ + *length));
        position_ += *length;
        return out;
    }

    std::expected<Instant, DecodeError> instant() {
        auto seconds = u64();
        if (!seconds) {
            return std::unexpected(seconds.error());
        }
        auto nanoseconds = u32();
        if (!nanoseconds) {
            return std::unexpected(nanoseconds.error());
        }
        return Instant{*seconds, *nanoseconds};
    }

    // Reads the presence byte of an optional value: false for 0, true for 1.
    std::expected<bool, DecodeError> present() {
        // Kept because u8 moves the position on, and the error should name the tag's own offset.
        const std::size_t at = position_;
        auto tag = u8();
        if (!tag) {
            return std::unexpected(tag.error());
        }
        if (*tag > 1) {
            return std::unexpected(DecodeError{"invalid optional tag " + std::to_string(*tag) + " at offset " + std::to_string(at)});
        }
        return *tag == 1;
    }

    std::expected<std::optional<Instant>, DecodeError> optional_instant() {
        auto has = present();
        if (!has) {
            return std::unexpected(has.error());
        }
        if (!*has) {
            return std::optional<Instant>{};
        }
        auto value = instant();
        if (!value) {
            return std::unexpected(value.error());
        }
        return std::optional<Instant>(*value);
    }

    std::size_t remaining() const { return bytes_.size() - position_; }
    std::size_t position() const { return position_; }

private:
    DecodeError ended() const { return DecodeError{"store state ends early at offset " + std::to_string(position_)}; }

    std::expected<std::uint64_t, DecodeError> little_endian(std::size_t size) {
        if (remaining() < size) {
            return std::unexpected(ended());
        }
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Widened before the shift, because a byte promotes only to int and shifts of up to 56
            // bits would not fit.
            value |= static_cast<std::uint64_t>(bytes_[position_ + i]) << (8 * i);
        }
        position_ += size;
        return value;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Lets the decoder stop at the first failure without a ladder of checks.
#define SECURE_STORE_TRY(target, expression)          \
    auto target##_result = (expression);              \
    if (!target##_result) {                           \
        return std::unexpected(target##_result.error()); \
    }                                                 \
    auto target = std::move(*target##_result)

// Reads one client's records and scan times. The order is records, scan frequency, creation time,
// last scan, as encode_store_state writes them.
std::expected<RecordStore, DecodeError> read_record_store(Reader& reader) {
    RecordStore store;
    SECURE_STORE_TRY(count, reader.u64());
    // The count is not used to reserve memory. One that is too large just runs into the end of the
    // input and fails there.
    for (std::uint64_t i = 0; i < count; ++i) {
        SECURE_STORE_TRY(key, reader.bytes());
        SECURE_STORE_TRY(value, reader.bytes());
        SECURE_STORE_TRY(expiry, reader.optional_instant());
        // If a key appears twice, the later record replaces the earlier one.
        store.records[std::move(key)] = Record{std::move(value), expiry};
    }
    // Tag and instant are read separately here, but the bytes are the same as those
    // optional_instant writes.
    SECURE_STORE_TRY(has_scan_frequency, reader.present());
    if (has_scan_frequency) {
        SECURE_STORE_TRY(scan_frequency, reader.instant());
        store.scan_frequency = scan_frequency;
    }
    SECURE_STORE_TRY(created_at, reader.instant());
    store.created_at = created_at;
    SECURE_STORE_TRY(last_scan_at, reader.optional_instant());
    store.last_scan_at = last_scan_at;
    return store;
}

// Reads what follows a client's id: vault keys, vaults, then the record store. A client with
// nothing in it takes 38 bytes: three zero counts of 8, an absent scan frequency of 1, a creation
// time of 12 and an absent last scan of 1.
std::expected<ClientState, DecodeError> read_client(Reader& reader) {
    ClientState client;
    SECURE_STORE_TRY(key_count, reader.u64());
    for (std::uint64_t i = 0; i < key_count; ++i) {
        SECURE_STORE_TRY(vault_id, reader.fixed<kIdSize>());
        SECURE_STORE_TRY(key, reader.bytes());
        client.vault_keys[vault_id] = std::move(key);
    }
    SECURE_STORE_TRY(vault_count, reader.u64());
    for (std::uint64_t i = 0; i < vault_count; ++i) {
        SECURE_STORE_TRY(vault_id, reader.fixed<kIdSize>());
        Vault vault;
        SECURE_STORE_TRY(vault_key, reader.bytes());
        vault.key = std::move(vault_key);
        SECURE_STORE_TRY(record_count, reader.u64());
        for (std::uint64_t j = 0; j < record_count; ++j) {
            SECURE_STORE_TRY(record_id, reader.bytes());
            SECURE_STORE_TRY(record, reader.bytes());
            vault.records[std::move(record_id)] = std::move(record);
        }
        // The vault is stored only once all its records are read; a failure before that drops the
        // whole state, not just this vault.
        client.vaults[vault_id] = std::move(vault);
    }
    SECURE_STORE_TRY(store, read_record_store(reader));
    client.store = std::move(store);
    return client;
}

std::expected<SnapshotState, DecodeError> read_state(Reader& reader) {
    SnapshotState state;
    SECURE_STORE_TRY(client_count, reader.u64());
    for (std::uint64_t i = 0; i < client_count; ++i) {
        SECURE_STORE_TRY(client_id, reader.fixed<kIdSize>());
        SECURE_STORE_TRY(client, read_client(reader));
        state[client_id] = std::move(client);
    }
    // Input must end exactly with the last client. Leftover bytes mean the layout was read
    // differently from how it was written, so the state is refused.
    if (reader.remaining() != 0) {
        return std::unexpected(
            DecodeError{"store state has " + std::to_string(reader.remaining()) + " unexpected bytes after its end"});
    }
    return state;
}

#undef SECURE_STORE_TRY

}  // namespace

// Cannot report a failure. Every collection is preceded by its size as a u64, which is how the
// decoder knows where it ends; an empty state is just eight zero bytes.
Bytes encode_store_state(const SnapshotState& state) {
    Writer writer;
    writer.u64(state.size());
    for (const auto& [client_id, client] : state) {
        // Ids go out without a length, since the decoder reads exactly kIdSize bytes for them.
        writer.raw(client_id);
        writer.u64(client.vault_keys.size());
        for (const auto& [vault_id, key] : client.vault_keys) {
            writer.raw(vault_id);
            writer.bytes(key);
        }
        writer.u64(client.vaults.size());
        for (const auto& [vault_id, vault] : client.vaults) {
            writer.raw(vault_id);
            writer.bytes(vault.key);
            writer.u64(vault.records.size());
            for (const auto& [record_id, record] : vault.records) {
                writer.bytes(record_id);
                writer.bytes(record);
            }
        }
        const RecordStore& store = client.store;
        writer.u64(store.records.size());
        for (const auto& [key, record] : store.records) {
            writer.bytes(key);
            writer.bytes(record.value);
            writer.optional_instant(record.expiry);
        }
        writer.optional_instant(store.scan_frequency);
        writer.instant(store.created_at);
        writer.optional_instant(store.last_scan_at);
    }
    return writer.take();
}

// Returns a complete state or only an error text, never a partly filled state.
std::expected<SnapshotState, std::string> decode_store_state(std::span<const std::uint8_t> bytes) {
    Reader reader(bytes);
    auto state = read_state(reader);
    if (!state) {
        return std::unexpected(state.error().text);
    }
    return std::move(*state);
}

}  // namespace secure_store
