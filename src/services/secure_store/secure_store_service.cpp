/*
 * Puts one secure store behind six bridge commands for the page. Each handler pulls its string
 * arguments out of the request, passes them to the shared SecureStore and turns the result into a
 * command answer, so a bad argument and a store failure both reach the page as error text. The
 * factory at the end builds the service, and setup then has to run before any command exists. The
 * registered callbacks hold a plain pointer to the service, so it must stay alive, at the same
 * address, for as long as the bridge can call them.
 */
#include "services/secure_store/secure_store_service.h"

#include <array>
#include <string_view>
#include <utility>

#include "services/secure_store/record_arguments.h"
#include "services/secure_store/secure_store.h"
#include "webview_framework/application.h"
#include "webview_framework/bridge/arguments.h"
#include "webview_framework/bridge/bridge.h"

namespace secure_store {

namespace {

using framework::Arguments;
using framework::CommandResult;
using framework::InvokeRequest;

// Success carries no data here, so the page gets JSON null; a failure's text is passed on
// unchanged.
CommandResult null_or_failure(const std::expected<void, std::string>& done) {
    if (!done) {
        return std::unexpected(done.error());
    }
    return nlohmann::json(nullptr);
}

// Only the outer failure counts as an error. An empty optional inside a successful result still
// goes to record_value_answer, which decides what the page sees for it.
CommandResult value_or_failure(const std::expected<std::optional<Bytes>, std::string>& value) {
    if (!value) {
        return std::unexpected(value.error());
    }
    return record_value_answer(*value);
}

// The string arguments every command starts with, read in order, so the first missing or wrong
// one is the one reported.
template <std::size_t Count>
std::expected<std::array<std::string, Count>, std::string> string_arguments(
    const InvokeRequest& request, const std::array<std::string_view, Count>& keys) {
    const Arguments args(request.command, request.args());
    std::array<std::string, Count> values;
    // values[i] belongs to keys[i], and callers unpack the array by position, so the order of keys
    // in a call must match the names in its structured binding. If both "snapshotPath" and
    // "client" are missing, only "snapshotPath" is reported.
    for (std::size_t i = 0; i < Count; ++i) {
        auto value = args.string(keys[i]);
        if (!value) {
            return std::unexpected(value.error());
        }
        values[i] = std::move(*value);
    }
    return values;
}

class SecureStoreService final : public framework::Service {
public:
    SecureStoreService(std::filesystem::path salt_path, std::shared_ptr<PreparedOpening> prepared)
        : store_(std::move(salt_path)) {
        // Done in the constructor, before setup can register a command, so no handler can reach
        // the store ahead of the prepared opening.
        store_.use_prepared(std::move(prepared));
    }

    std::string_view name() const override { return "secure-store"; }

    // The identifiers are what the page calls, so renaming one here breaks its callers.
    // Registration reports no failure, and setup always succeeds.
    std::expected<void, std::string> setup(framework::Application& app) override {
        add(app, "secure-store|initialize", &SecureStoreService::initialize);
        add(app, "secure-store|load-client", &SecureStoreService::load_client);
        add(app, "secure-store|create-client", &SecureStoreService::create_client);
        add(app, "secure-store|get-record", &SecureStoreService::get_record);
        add(app, "secure-store|save-record", &SecureStoreService::save_record);
        add(app, "secure-store|save", &SecureStoreService::save);
        return {};
    }

private:
    using Command = CommandResult (SecureStoreService::*)(const InvokeRequest&);

    // Key derivation and scrypt block for about a second, so nothing here runs on the GUI thread.
    void add(framework::Application& app, const char* identifier, Command command) {
        app.bridge().register_command(identifier, framework::RunOn::Worker,
                                      [this, command](const InvokeRequest& request) -> CommandResult {
                                          return (this->*command)(request);
                                      });
    }

    // The password goes straight into the store, which wipes it once the key is derived; it is
    // never put into a log line or an error text.
    CommandResult initialize(const InvokeRequest& request) {
        // Not const, unlike in the other handlers, because the password is moved out of the array
        // below.
        auto strings = string_arguments<2>(request, {"snapshotPath", "password"});
        if (!strings) {
            return std::unexpected(strings.error());
        }
        // Bound by reference, so the move takes the password from the array itself and not from a
        // second copy of it.
        auto& [path, password] = *strings;
        return null_or_failure(store_.initialize(path, std::move(password)));
    }

    CommandResult load_client(const InvokeRequest& request) {
        const auto strings = string_arguments<2>(request, {"snapshotPath", "client"});
        if (!strings) {
            return std::unexpected(strings.error());
        }
        const auto& [path, client] = *strings;
        return null_or_failure(store_.load_client(path, client));
    }

    CommandResult create_client(const InvokeRequest& request) {
        const auto strings = string_arguments<2>(request, {"snapshotPath", "client"});
        if (!strings) {
            return std::unexpected(strings.error());
        }
        const auto& [path, client] = *strings;
        return null_or_failure(store_.create_client(path, client));
    }

    CommandResult get_record(const InvokeRequest& request) {
        const auto strings = string_arguments<3>(request, {"snapshotPath", "client", "key"});
        if (!strings) {
            return std::unexpected(strings.error());
        }
        const auto& [path, client, key] = *strings;
        return value_or_failure(store_.get_record(path, client, key));
    }

    // All arguments are checked before the store is touched, in the order strings, value,
    // lifetime, so a request with a bad lifetime changes nothing.
    CommandResult save_record(const InvokeRequest& request) {
        const auto strings = string_arguments<3>(request, {"snapshotPath", "client", "key"});
        if (!strings) {
            return std::unexpected(strings.error());
        }
        const auto& [path, client, key] = *strings;
        const Arguments args(request.command, request.args());
        const auto raw_value = args.value("value");
        if (!raw_value) {
            return std::unexpected(raw_value.error());
        }
        const auto value = record_value_argument(request.command, "value", *raw_value);
        if (!value) {
            return std::unexpected(value.error());
        }
        // The result of find is handed over unchecked, so lifetime_argument settles what an absent
        // lifetime means.
        const auto lifetime = lifetime_argument(request.command, "lifetime", args.find("lifetime"));
        if (!lifetime) {
            return std::unexpected(lifetime.error());
        }
        // The store answers with an optional value, as for get_record, so the page gets a record
        // answer and not the plain null of the other writing commands.
        return value_or_failure(store_.save_record(path, client, key, *value, *lifetime));
    }

    CommandResult save(const InvokeRequest& request) {
        const auto strings = string_arguments<1>(request, {"snapshotPath"});
        if (!strings) {
            return std::unexpected(strings.error());
        }
        const auto& [path] = *strings;
        return null_or_failure(store_.save(path));
    }

    // The one store behind every command. This class puts no lock of its own around it, although
    // the handlers run on worker threads.
    SecureStore store_;
};

}  // namespace

std::unique_ptr<framework::Service> make_secure_store_service(std::filesystem::path salt_path,
                                                              std::shared_ptr<PreparedOpening> prepared) {
    return std::make_unique<SecureStoreService>(std::move(salt_path), std::move(prepared));
}

}  // namespace secure_store
