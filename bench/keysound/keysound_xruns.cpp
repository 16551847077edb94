// The PipeWire side's count of each node's xruns, for scripts/keysound-bench.sh:
// from the daemon's profiler, a node that had not finished its part of a cycle
// when its driver reported the cycle (the count pw-top shows as ERR), and the
// drivers' own xrun counters. Runs until SIGINT or SIGTERM, then prints one
// line per node seen:
//
//   NODE id=ID pid=PID class=MEDIA_CLASS errors=N cycles=N name=NAME
//   DRIVER id=ID xruns=N name=NAME
//
// Needs the daemon's profiler module (Debian's pipewire.conf loads it) and
// PIPEWIRE_REMOTE or XDG_RUNTIME_DIR pointing at the daemon.

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// The profiler's header takes errno and the method macros of the core headers
// as given (PipeWire 1.4), so it comes after them.
#include <pipewire/impl.h>
#include <pipewire/pipewire.h>
#include <spa/param/profiler.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>

#include <pipewire/extensions/profiler.h>

namespace {

struct TNode {
    std::string Name, Class, Client;
    long Errors = 0, Cycles = 0;
};

struct TDriver {
    std::string Name;
    long First = -1, Last = 0; // the daemon's counter when first and last seen
};

struct TState {
    pw_main_loop* Loop = nullptr;
    pw_registry* Registry = nullptr;
    pw_proxy* Profiler = nullptr;
    spa_hook RegistryHook{}, ProfilerHook{}, CoreHook{};
    std::map<std::uint32_t, TNode> Nodes;
    std::map<std::string, std::string> ClientPids; // client id -> the process that connected
    std::map<std::uint32_t, TDriver> Drivers;
};

// Struct(Int id, String name, Long x4, Int status, ...): the id, name and status.
bool ParseBlock(const spa_pod* pod, std::int32_t& id, const char*& name, std::int32_t& status) {
    spa_pod_parser p;
    spa_pod_parser_pod(&p, pod);
    spa_pod_frame f;
    if (spa_pod_parser_push_struct(&p, &f) < 0) return false;
    std::int64_t t;
    if (spa_pod_parser_get_int(&p, &id) < 0 || spa_pod_parser_get_string(&p, &name) < 0) return false;
    for (int i = 0; i < 4; ++i)
        if (spa_pod_parser_get_long(&p, &t) < 0) return false;
    return spa_pod_parser_get_int(&p, &status) >= 0;
}

// Struct(Long counter, Float x3, Int xrun_count).
bool ParseInfo(const spa_pod* pod, std::int32_t& xruns) {
    spa_pod_parser p;
    spa_pod_parser_pod(&p, pod);
    spa_pod_frame f;
    if (spa_pod_parser_push_struct(&p, &f) < 0) return false;
    std::int64_t counter;
    float load;
    if (spa_pod_parser_get_long(&p, &counter) < 0) return false;
    for (int i = 0; i < 3; ++i)
        if (spa_pod_parser_get_float(&p, &load) < 0) return false;
    return spa_pod_parser_get_int(&p, &xruns) >= 0;
}

constexpr std::int32_t kFinished = 3; // PW_NODE_ACTIVATION_FINISHED

void OnProfile(void* data, const spa_pod* pod) {
    auto* s = static_cast<TState*>(data);
    const void* body = SPA_POD_BODY_CONST(pod);
    const std::uint32_t size = SPA_POD_BODY_SIZE(pod);
    for (auto* o = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, size, o);
         o = static_cast<const spa_pod*>(spa_pod_next(o))) {
        if (!spa_pod_is_object_type(o, SPA_TYPE_OBJECT_Profiler)) continue;
        std::int32_t xruns = -1;
        const auto* obj = reinterpret_cast<const spa_pod_object*>(o);
        for (const spa_pod_prop* prop = spa_pod_prop_first(&obj->body);
             spa_pod_prop_is_inside(&obj->body, SPA_POD_BODY_SIZE(obj), prop);
             prop = spa_pod_prop_next(prop)) {
            std::int32_t id = 0, status = 0;
            const char* name = nullptr;
            if (prop->key == SPA_PROFILER_info) {
                ParseInfo(&prop->value, xruns);
            } else if (prop->key == SPA_PROFILER_driverBlock && ParseBlock(&prop->value, id, name, status)) {
                TDriver& d = s->Drivers[std::uint32_t(id)];
                d.Name = name ? name : "";
                if (xruns >= 0) {
                    if (d.First < 0) d.First = xruns;
                    d.Last = xruns;
                }
            } else if (prop->key == SPA_PROFILER_followerBlock &&
                       ParseBlock(&prop->value, id, name, status)) {
                TNode& n = s->Nodes[std::uint32_t(id)];
                if (n.Name.empty() && name) n.Name = name;
                ++n.Cycles;
                if (status != kFinished) ++n.Errors;
            }
        }
    }
}

void OnGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t,
              const spa_dict* props) {
    auto* s = static_cast<TState*>(data);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && props) {
        TNode& n = s->Nodes[id];
        auto get = [&](const char* key) {
            const char* v = spa_dict_lookup(props, key);
            return std::string(v ? v : "");
        };
        n.Name = get(PW_KEY_NODE_NAME);
        n.Class = get(PW_KEY_MEDIA_CLASS);
        n.Client = get(PW_KEY_CLIENT_ID);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0 && props) {
        // The connecting process (pipewire-pulse's for every pulse client).
        const char* pid = spa_dict_lookup(props, PW_KEY_SEC_PID);
        if (pid) s->ClientPids[std::to_string(id)] = pid;
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Profiler) == 0 && !s->Profiler) {
        s->Profiler = static_cast<pw_proxy*>(pw_registry_bind(s->Registry, id, type, PW_VERSION_PROFILER, 0));
        static const pw_profiler_events events = [] {
            pw_profiler_events e{};
            e.version = PW_VERSION_PROFILER_EVENTS;
            e.profile = &OnProfile;
            return e;
        }();
        if (s->Profiler) pw_proxy_add_object_listener(s->Profiler, &s->ProfilerHook, &events, s);
    }
}

void OnCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
    std::fprintf(stderr, "keysound-xruns: %s\n", message);
    if (id == PW_ID_CORE && res == -EPIPE) pw_main_loop_quit(static_cast<TState*>(data)->Loop);
}

void OnSignal(void* data, int) {
    pw_main_loop_quit(static_cast<TState*>(data)->Loop);
}

} // namespace

int main(int argc, char** argv) {
    pw_init(&argc, &argv);
    TState s;
    s.Loop = pw_main_loop_new(nullptr);
    pw_loop* loop = pw_main_loop_get_loop(s.Loop);
    pw_loop_add_signal(loop, SIGINT, &OnSignal, &s);
    pw_loop_add_signal(loop, SIGTERM, &OnSignal, &s);
    pw_context* context = pw_context_new(loop, nullptr, 0);
    // The profiler's protocol, on our side.
    if (context) pw_context_load_module(context, PW_EXTENSION_MODULE_PROFILER, nullptr, nullptr);
    pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
    if (!core) {
        std::fprintf(stderr, "keysound-xruns: cannot connect to PipeWire\n");
        return 1;
    }
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &OnCoreError;
        return e;
    }();
    pw_core_add_listener(core, &s.CoreHook, &coreEvents, &s);
    s.Registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
    static const pw_registry_events registryEvents = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global = &OnGlobal;
        return e;
    }();
    pw_registry_add_listener(s.Registry, &s.RegistryHook, &registryEvents, &s);
    std::printf("READY\n");
    std::fflush(stdout);
    pw_main_loop_run(s.Loop);
    for (const auto& [id, n] : s.Nodes) {
        const auto pid = s.ClientPids.find(n.Client);
        std::printf("NODE id=%u pid=%s class=%s errors=%ld cycles=%ld name=%s\n", id,
                    pid == s.ClientPids.end() ? "-" : pid->second.c_str(),
                    n.Class.empty() ? "-" : n.Class.c_str(), n.Errors, n.Cycles, n.Name.c_str());
    }
    for (const auto& [id, d] : s.Drivers)
        std::printf("DRIVER id=%u xruns=%ld name=%s\n", id, d.First < 0 ? 0 : d.Last - d.First,
                    d.Name.c_str());
    if (s.Profiler) pw_proxy_destroy(s.Profiler);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(s.Registry));
    pw_core_disconnect(core);
    pw_context_destroy(context);
    pw_main_loop_destroy(s.Loop);
    return 0;
}
