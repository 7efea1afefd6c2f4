/*
 * Keeps one running instance per application by owning a name on the session bus and serving the
 * method that later launches call. setup() connects, exports the object and requests the name
 * while a new main context is the thread's default. It then starts a thread for that context,
 * hands over and exits, or carries on unguarded. Calls from later launches arrive in
 * on_method_call on that thread, which feeds the intake and then the callback. on_exit() gives the
 * name back if it was obtained.
 */
#include "single_instance_service.h"

#include <gio/gio.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "bus_names.h"
#include "hand_over.h"
#include "logging/log.h"
#include "webview_framework/application.h"

namespace single_instance {

namespace {

constexpr const char* kIntrospection = R"(<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg name="argv" type="as" direction="in"/>
      <arg name="cwd" type="s" direction="in"/>
    </method>
  </interface>
</node>)";

// Name flags of the D-Bus specification: neither replace an owner nor wait in its queue.
constexpr guint32 kDoNotQueue = 4;
// The bus's answers to RequestName: this connection now owns the name, another one does, or this
// one owned it already.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kExists = 3;
constexpr guint32 kAlreadyOwner = 4;

constexpr auto kConnectionFlags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);

std::optional<std::string> from_environment(std::string_view name) {
  // A string_view need not end in a null byte, which getenv requires, hence the copy.
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

// Takes ownership of the error and frees it, so the pointer must not be used afterwards.
std::string take_message(GError* error) {
  std::string message = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return message;
}

enum class Claim { Owner, Taken };

class SingleInstanceService final : public framework::Service {
 public:
  SingleInstanceService(SecondInstanceCallback on_second_instance, ArgumentIntake intake)
      : on_second_instance_(std::move(on_second_instance)), intake_(std::move(intake)) {}

  std::string_view name() const override { return "single-instance"; }

  // Succeeds even when the bus cannot be used: the failure is logged and the launch goes on
  // without the guard.
  std::expected<void, std::string> setup(framework::Application& app) override {
    app_ = &app;
    names_ = BusNames::for_application(app.manifest().identifier);
    const auto address = session_bus_address(from_environment, geteuid());
    // Calls are dispatched in the context that is the thread's default while the object is
    // registered: the bus thread's, started once the name is ours.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    // Nothing runs the context yet, so a call that arrives between the registration and the
    // thread's start waits there until the loop runs.
    auto claim = claim_name(address);
    g_main_context_pop_thread_default(context);

    if (!claim) {
      g_main_context_unref(context);
      logging::warn("helper", "Running without the single-instance guard: " + claim.error());
      return {};
    }
    if (*claim == Claim::Taken) {
      hand_over(address, names_);
      // Relied on not to return: the code below would treat this launch as the owner.
      app.exit_now(0);
    }
    // The thread takes over the reference to the context. Nothing here quits the loop, so it runs
    // until the process ends and is detached rather than joined.
    std::thread([context] {
      // Linux allows a thread name 15 characters besides the null, and this one uses all of them.
      pthread_setname_np(pthread_self(), "single-instance");
      g_main_context_push_thread_default(context);
      g_main_loop_run(g_main_loop_new(context, FALSE));
    }).detach();
    return {};
  }

  void on_exit() override {
    // False after a failed or refused claim and after an earlier release, so nothing is sent then.
    if (!owns_name_) return;
    // Given back at once, so the next launch becomes the running instance without waiting for the
    // connection to close.
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", names_.name.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    owns_name_ = false;
  }

 private:
  // Exports the object before asking for the name: a launch that finds the name taken may call at
  // once and must find the method there. An error means the question of ownership could not be
  // settled, unlike Claim::Taken.
  std::expected<Claim, std::string> claim_name(const std::string& address) {
    GError* error = nullptr;
    connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), kConnectionFlags, nullptr, nullptr, &error);
    if (!connection_) return std::unexpected(take_message(error));

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!node) return std::unexpected(take_message(error));
    static const GDBusInterfaceVTable vtable = {&SingleInstanceService::on_method_call, nullptr, nullptr, {}};
    // on_method_call gets `this` back as `data`, so the service must stay at this address for as
    // long as calls can come in.
    const guint registered =
        g_dbus_connection_register_object(connection_, names_.object_path.c_str(), node->interfaces[0], &vtable, this, nullptr, &error);
    // The registration holds its own reference to the interface description, so the node can be
    // released whether or not it succeeded.
    g_dbus_node_info_unref(node);
    if (registered == 0) return std::unexpected(take_message(error));

    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", names_.name.c_str(), kDoNotQueue),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return std::unexpected(take_message(error));
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
      owns_name_ = true;
      return Claim::Owner;
    }
    if (answer == kExists) return Claim::Taken;
    // For example 2, waiting in the queue, which kDoNotQueue rules out.
    return std::unexpected("the bus answered " + std::to_string(answer) + " to the name request");
  }

  // On the bus thread, one call after the other. The bus has already refused arguments of other types.
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SingleInstanceService*>(data);
    const gchar** argv = nullptr;
    const gchar* cwd = nullptr;
    // "^a&s" allocates only the array; the strings still belong to `parameters`. They are
    // therefore copied, and only the array is freed.
    g_variant_get(parameters, "(^a&s&s)", &argv, &cwd);
    const std::vector<std::string> arguments(argv, argv + g_strv_length(const_cast<gchar**>(argv)));
    const std::string folder = cwd;
    g_free(argv);
    // The intake may be empty, but the callback is called unchecked and must hold a function.
    if (self->intake_) self->intake_(arguments);
    self->on_second_instance_(*self->app_, arguments, folder);
    // Sent last, so a second launch waiting for the reply normally ends only after the callback
    // has run. This also uses up the invocation.
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  SecondInstanceCallback on_second_instance_;
  ArgumentIntake intake_;
  // Set before the object is registered, so on_method_call finds it filled in.
  framework::Application* app_ = nullptr;
  BusNames names_;
  // Kept open after a successful claim, because the bus takes a name back when its connection
  // closes.
  GDBusConnection* connection_ = nullptr;
  bool owns_name_ = false;
};

}  // namespace

std::unique_ptr<framework::Service> make_single_instance_service(SecondInstanceCallback on_second_instance,
                                                                 ArgumentIntake intake) {
  return std::make_unique<SingleInstanceService>(std::move(on_second_instance), std::move(intake));
}

}  // namespace single_instance
