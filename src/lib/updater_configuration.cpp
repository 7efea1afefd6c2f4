#include "manifest.h"

// UPDATE_ENDPOINT and UPDATER_PUBKEY are build settings (cmake/build_settings.cmake).
nlohmann::json helper::updater_configuration() {
  return {{"endpoints", {UPDATE_ENDPOINT}}, {"pubkey", UPDATER_PUBKEY}};
}
