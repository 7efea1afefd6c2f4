// Test helper: opens a store, puts one record of client "tesk-helper" and saves, all in a
// process of its own.
//   secure_store_test_writer <salt path> <snapshot path> <password> <record key> <value>

#include <cstdio>
#include <string>

#include "services/secure_store/secure_store.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s salt snapshot password key value\n", argv[0]);
        return 2;
    }
    secure_store::SecureStore store(argv[1]);
    const std::string value = argv[5];
    auto result = store.initialize(argv[2], argv[3]);
    if (result) {
        result = store.load_client(argv[2], "tesk-helper");
        if (!result) {
            result = store.create_client(argv[2], "tesk-helper");
        }
    }
    if (result) {
        auto saved = store.save_record(argv[2], "tesk-helper", argv[4],
                                       {reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
        if (!saved) {
            result = std::unexpected(saved.error());
        }
    }
    if (result) {
        result = store.save(argv[2]);
    }
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
