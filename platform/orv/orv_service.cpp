// Plug-ins, managers and services: loading a manager's plug-in by the fixed table, its
// registrations, opening and closing services on contexts, commands and the managers' events.
// No framework lock is held while a slot of a manager runs: the slots call back into the framework.
#include "orv_internal.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifndef ORV_BUILD_PLUGIN_DIR
// Loads a manager's plug-in on demand, keeps what it registers, and runs its services on contexts.
// orvInitialize loads a library whose entry calls back into dispRegisterServiceManager, and whose
// defineService slot then calls dispRegisterService. orvOpenServices turns those registrations
// into OpenService entries on a context, which dispSendCommand and orvSetTraceLevel look up and
// orvCloseServices removes. State::mu, list_mu and event_mu are released before a slot runs
// because slots call back in; init_mu, op_mu, attach_mu and a service's guard stay held across
// slots. Events raised during an open wait in the context until its completion is queued.
#define ORV_BUILD_PLUGIN_DIR ""
#endif
#ifndef ORV_INSTALL_PLUGIN_DIR
#define ORV_INSTALL_PLUGIN_DIR ""
#endif

namespace orv {
namespace {

struct PluginRow {
    const char *manager;
    const char *file;
    const char *entry;
};

constexpr PluginRow kPlugins[] = {
    {"ISUPKIT", "isupsvc", "isuInitializeManager"}, {"SCCPKIT", "sccpsvc", "sccInitializeManager"},
    {"TCAPKIT", "tcapsvc", "tcaInitializeManager"}, {"TUPKIT", "tupsvc", "tupInitializeManager"},
    {"MTP3KIT", "mtp3svc", "mtpInitializeManager"}, {"M3UAKIT", "m3uasvc", "m3uInitializeManager"},
    {"HMIKIT", "hmisvc", "hmiInitializeManager"},
};

// Words of an exported rtcCondition: kind 3 asks for an event id and value.
constexpr uint32_t kRuleEventValue = 3;

// Follows symbolic links, since it uses stat, and returns false for an empty or unreachable path.
bool is_dir(const std::string &p) {
    struct stat st;
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An environment value wins without a check that it exists, and an empty one counts as unset. The
// build directory is taken only if it is present, so otherwise the install directory is the last
// resort.
std::string plugin_dir() {
    if (const char *d = std::getenv("QB_PLUGIN_DIR"); d && *d)
        return d;
    if (is_dir(ORV_BUILD_PLUGIN_DIR))
        return ORV_BUILD_PLUGIN_DIR;
    return ORV_INSTALL_PLUGIN_DIR;
}

// Loading belongs to no context, so the report carries ORV_NO_CONTEXT, with the step and its
// detail joined into one text.
void load_failure(const char *what, const std::string &detail, uint32_t code) {
    report(ORV_REPORT_ERROR, ORV_NO_CONTEXT, code, 0, "orvInitialize", nullptr, 0, std::string(what) + ": " + detail);
}

// The lock covers only the lookup. The pointer stays good afterwards because the map holds each
// Manager through a unique_ptr, so later registrations do not move it.
Manager *find_manager(const std::string &name) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.managers.find(name);
    return it == s.managers.end() ? nullptr : it->second.get();
}

Service *find_service(const std::string &name) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    auto it = s.services.find(name);
    return it == s.services.end() ? nullptr : it->second.get();
}

// Runs under orvInitialize's init_mu but without State::mu, which the plug-in's registration calls
// take themselves. For TUPKIT the path is the plug-in directory plus /tupsvc.so.
int load_manager(const PluginRow &row) {
    const std::string path = plugin_dir() + "/" + row.file + ".so";
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later slot call. RTLD_LOCAL
    // keeps names such as rtcCondition, which several plug-ins may export, from clashing.
    void *lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlerror may return null, and then the path serves as the detail.
        const char *e = ::dlerror();
        load_failure("cannot load plug-in", e ? e : path, ORVERR_LOAD_LIB);
        return ORVERR_LOAD_LIB;
    }
    auto entry = reinterpret_cast<int (*)(void)>(::dlsym(lib, row.entry));
    if (!entry) {
        load_failure("plug-in has no entry point", path + " " + row.entry, ORVERR_INVALID_LIB);
        ::dlclose(lib);
        return ORVERR_INVALID_LIB;
    }
    int rc = entry();
    // The entry's own result is not enough: the manager must also have registered under the name
    // in the table row.
    Manager *m = find_manager(row.manager);
    if (rc != 0 || !m) {
        // The library is unloaded only when no manager was registered. Once one is, its slot table
        // lies in the library, which must then stay mapped even if the entry returned an error.
        if (!m) {
            load_failure("plug-in did not register its manager", row.manager, ORVERR_INVALID_LIB);
            ::dlclose(lib);
        }
        return rc != 0 ? rc : ORVERR_INVALID_LIB;
    }
    m->library = lib;
    auto cond = static_cast<const uint32_t *>(::dlsym(lib, "rtcCondition"));
    auto action = static_cast<const uint32_t *>(::dlsym(lib, "rtcAction"));
    // Both arrays must be exported. The words {3, 0x10002102, 0x1001} with {0x2f, 0x2f3009}
    // become: on event 0x10002102 with value 0x1001, send command 0x2f3009 to service 0x2f.
    if (cond && action && cond[0] == kRuleEventValue)
        m->rules.push_back(Rule{cond[1], cond[2], action[0], action[1]});
    // Comes after the manager's registration because dispRegisterService looks the manager up by
    // name. A manager without this slot counts as success.
    return m->table->defineService ? m->table->defineService() : 0;
}

// The device object of a manager on a queue, attaching it on first use.
int device_for(Queue &q, Manager *m, void **device) {
    // State::mu also guards the queue's device map. The caller holds the queue's attach_mu, so two
    // opens cannot both miss here and attach the same manager twice.
    State &s = state();
    {
        std::lock_guard<std::mutex> g(s.mu);
        auto it = q.devices.find(m);
        if (it != q.devices.end()) {
            *device = it->second;
            return 0;
        }
    }
    void *dev = nullptr;
    // Runs without State::mu since the slot may call back. A failed attach is not stored, so the
    // next open tries again; a missing slot stores a null device and counts as attached.
    int rc = m->table->attachServiceManager ? m->table->attachServiceManager(q.handle, 0, &dev) : 0;
    if (rc != 0)
        return rc;
    std::lock_guard<std::mutex> g(s.mu);
    q.devices[m] = dev;
    *device = dev;
    return 0;
}

std::shared_ptr<OpenService> open_service_of(Context &c, uint32_t service_id) {
    // Returns a shared owner, so the entry outlives its removal by a concurrent close. The caller
    // must then check closed under the guard.
    std::lock_guard<std::mutex> g(c.list_mu);
    for (auto &o : c.services)
        if (o->service->id == service_id)
            return o;
    return nullptr;
}

std::shared_ptr<OpenService> open_service_named(Context &c, const char *name) {
    std::lock_guard<std::mutex> g(c.list_mu);
    // A null name matches nothing, so closing by a record without a service name reports the
    // service as not active.
    for (auto &o : c.services)
        if (name && o->service->name == name)
            return o;
    return nullptr;
}

// Runs a command on an open service: the manager's command slot under the service's shared guard.
int run_command(Context &c, OpenService &o, DispatchCommand *cmd) {
    std::shared_lock<std::shared_mutex> g(o.guard);
    // closed is tested again under the guard, because close_one may have finished between the
    // caller's lookup and this lock.
    if (o.closed || !o.service->manager->table->processCommand)
        return ORVERR_FUNCTION_NOT_ACTIVE;
    return o.service->manager->table->processCommand(c.handle, o.channel, cmd);
}

// Taking the entry off the list first stops new lookups, and the exclusive guard then waits for
// the running commands. A slot that runs under the shared guard must not close its own service, or
// it would wait for itself.
int close_one(Context &c, const std::shared_ptr<OpenService> &o) {
    {
        std::lock_guard<std::mutex> g(c.list_mu);
        auto &v = c.services;
        v.erase(std::remove(v.begin(), v.end(), o), v.end());
    }
    std::unique_lock<std::shared_mutex> g(o->guard); // commands under way finish first
    o->closed = true;
    const ServiceManagerTable *t = o->service->manager->table;
    // closeService runs while the channel still exists; closeServiceManager follows because it may
    // free the channel. Only the first slot's result is returned.
    int rc = t->closeService ? t->closeService(c.handle, o->channel) : 0;
    if (t->closeServiceManager)
        t->closeServiceManager(0, o->channel);
    o->channel = nullptr;
    return rc;
}

// The context of an open or close call, or nullptr with the call's result in rc.
std::shared_ptr<Context> context_of(OrvContext context, const OrvOpenServiceRecord *records, uint32_t count, int &rc) {
    // The records are checked before the handle, so a null or empty list gives ORVERR_BAD_ARGUMENT
    // even with a stale context.
    rc = !records || count == 0 ? ORVERR_BAD_ARGUMENT : 0;
    auto c = rc ? nullptr : find_context(context);
    if (!rc && !c)
        rc = ORVERR_INVALID_ORVHD;
    return c;
}

// Queues the completion of an open, then the events that waited behind it.
void finish_open(Context &c, uint32_t value) {
    // event_mu is held until opening is cleared, so an event raised by another thread meanwhile
    // blocks and lands behind the deferred ones instead of overtaking them.
    std::lock_guard<std::mutex> g(c.event_mu);
    FrameworkEvent done{};
    done.id = ORVEVN_OPEN_SERVICES_DONE;
    done.context = c.handle;
    done.value = value;
    write_event(*c.queue, done);
    for (const FrameworkEvent &ev : c.deferred)
        write_event(*c.queue, ev);
    c.deferred.clear();
    c.opening = false;
}

} // namespace

Service *find_service_by_id(uint32_t id) {
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    // dispRegisterService refuses a second service with the same id, so the first match is the
    // only one.
    for (auto &kv : s.services)
        if (kv.second->id == id)
            return kv.second.get();
    return nullptr;
}

void close_all_services(Context &c) {
    // Holding op_mu for the whole loop keeps opens from adding services behind it. Services close
    // in reverse order of opening.
    std::lock_guard<std::mutex> op(c.op_mu);
    for (;;) {
        std::shared_ptr<OpenService> o;
        {
            std::lock_guard<std::mutex> g(c.list_mu);
            if (c.services.empty())
                return;
            // Copied out so that list_mu is free when close_one takes it; the mutex is not
            // recursive. The loop ends because close_one removes the entry.
            o = c.services.back();
        }
        close_one(c, o);
    }
}

void detach_devices(Queue &q) {
    std::map<Manager *, void *> devices;
    {
        std::lock_guard<std::mutex> g(state().mu);
        // Swapping the map out lets the detach slots run without State::mu, and a second call
        // finds nothing left to detach.
        devices.swap(q.devices);
    }
    for (auto &kv : devices)
        if (kv.first->table->detachServiceManager)
            kv.first->table->detachServiceManager(0, kv.second);
}

} // namespace orv

using namespace orv;

extern "C" {

int orvInitialize(const OrvServiceName *names, uint32_t count, const OrvInitRecord *record) {
    // A null name list is accepted only with a count of 0, which checks the record and loads
    // nothing.
    if (!record || (count && !names))
        return ORVERR_BAD_ARGUMENT;
    if (record->size != sizeof(OrvInitRecord))
        return ORVERR_BAD_SIZE;
    if (record->compatLevel != 2)
        return ORVERR_WRONG_COMPATLEVEL;
    // The variable's mere presence counts, whatever its value, and it matters only when one of the
    // two flags is set.
    if ((record->flag || record->traceFlag) && std::getenv("QB_ORV_NODAEMON"))
        return ORV_DAEMON_ABSENT;
    State &s = state();
    // Serialises initialisation, so two threads cannot both find a manager missing and load its
    // plug-in twice.
    std::lock_guard<std::mutex> init(s.init_mu);
    // Stops at the first failing name; managers loaded for earlier names stay loaded.
    for (uint32_t i = 0; i < count; ++i) {
        if (!names[i].manager || !names[i].service)
            return ORVERR_BAD_ARGUMENT;
        if (!find_manager(names[i].manager)) {
            const PluginRow *row = nullptr;
            for (const PluginRow &r : kPlugins)
                if (std::strcmp(r.manager, names[i].manager) == 0)
                    row = &r;
            if (!row)
                return ORVERR_BAD_NAME;
            if (int rc = load_manager(*row))
                return rc;
        }
        Service *svc = find_service(names[i].service);
        // The service must belong to the manager named beside it: {"SCCP", "TUPKIT"} fails here
        // even when TUPKIT loaded well.
        if (!svc || svc->manager->name != names[i].manager)
            return ORVERR_NOSVC_ON_SERVER;
    }
    return 0;
}

int dispRegisterServiceManager(const char *manager, const ServiceManagerTable *table, const ServiceRevision *revision) {
    if (!manager || !table || !revision)
        return ORVERR_BAD_ARGUMENT;
    // Both sizes must match exactly, which refuses a plug-in built against another layout before a
    // slot is read.
    if (table->size != SERVICE_MANAGER_TABLE_SIZE || revision->size != sizeof(ServiceRevision))
        return ORVERR_INCOMPATIBLE_REVISION;
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    if (s.managers.count(manager))
        return ORVERR_ALREADY_INITIALIZED;
    auto m = std::make_unique<Manager>();
    m->name = manager;
    // Only the pointer is kept, so the table must live as long as the manager.
    m->table = table;
    // Must precede the move below, which leaves m empty.
    s.manager_order.push_back(m.get());
    s.managers[manager] = std::move(m);
    return 0;
}

int dispRegisterService(const char *service, uint32_t serviceId, const char *manager, const ServiceRevision *revision,
                        uint32_t, uint32_t, const ServiceParmDescr *const *parameters, uint32_t) {
    // Ids are limited to 1 to 0xFFFF because a command id carries the service in its upper 16
    // bits, and 0 in a command means no service is given.
    if (!service || !manager || !revision || serviceId == 0 || serviceId > 0xFFFF)
        return ORVERR_BAD_ARGUMENT;
    if (revision->size != sizeof(ServiceRevision))
        return ORVERR_INCOMPATIBLE_REVISION;
    State &s = state();
    std::lock_guard<std::mutex> g(s.mu);
    auto m = s.managers.find(manager);
    if (m == s.managers.end())
        return ORVERR_NOT_FOUND;
    // Both the name and the id must be new, as opens look services up by name and commands by id.
    if (s.services.count(service))
        return ORVERR_RESOURCE_CONFLICT;
    for (auto &kv : s.services)
        if (kv.second->id == serviceId)
            return ORVERR_RESOURCE_CONFLICT;
    auto svc = std::make_unique<Service>();
    svc->name = service;
    svc->id = serviceId;
    svc->manager = m->second.get();
    svc->parameters = parameters;
    s.services[service] = std::move(svc);
    return 0;
}

// Errors in the records are returned at once with nothing opened. After that the call returns 0,
// and a slot's failure is told only by the value of the ORVEVN_OPEN_SERVICES_DONE event.
int orvOpenServices(OrvContext context, const OrvOpenServiceRecord *records, uint32_t count) {
    int rc;
    auto c = context_of(context, records, count, rc);
    if (!c)
        return rc;
    std::lock_guard<std::mutex> op(c->op_mu);
    std::vector<Service *> wanted;
    // Checks the complete list before running a slot, so a bad last record leaves no earlier
    // service open.
    for (uint32_t i = 0; i < count; ++i) {
        if (!records[i].service)
            return ORVERR_BAD_ARGUMENT;
        Service *svc = find_service(records[i].service);
        if (!svc)
            return ORVERR_NOSVC_ON_SERVER;
        if (records[i].manager && svc->manager->name != records[i].manager)
            return ORVERR_BAD_NAME;
        // Searching wanted as well catches a service listed twice in the same call.
        if (open_service_of(*c, svc->id) || std::find(wanted.begin(), wanted.end(), svc) != wanted.end())
            return ORVERR_FUNCTION_ACTIVE;
        wanted.push_back(svc);
    }
    {
        std::lock_guard<std::mutex> g(c->event_mu);
        // Set before the first slot runs, so events raised inside openService are held back until
        // finish_open.
        c->opening = true;
    }
    uint32_t value = ORV_REASON_FINISHED;
    std::vector<std::shared_ptr<OpenService>> opened;
    {
        // Held across the open slots too, so opens on contexts of the same queue run one after
        // another.
        std::lock_guard<std::mutex> attach(c->queue->attach_mu);
        for (uint32_t i = 0; i < count && value == ORV_REASON_FINISHED; ++i) {
            Service *svc = wanted[i];
            const ServiceManagerTable *t = svc->manager->table;
            void *device = nullptr;
            void *channel = nullptr;
            rc = device_for(*c->queue, svc->manager, &device);
            if (rc == 0 && t->openServiceManager)
                rc = t->openServiceManager(context, device, &channel);
            if (rc == 0) {
                ServiceBlock block{};
                block.size = sizeof block;
                block.serviceId = svc->id;
                block.context = context;
                block.args = records[i].args;
                rc = t->openService ? t->openService(context, channel, 0, 0, 0, &block) : ORVERR_NOT_IMPLEMENTED;
                // The channel was made but no OpenService will own it, so it is released here.
                // With openService returning 20, the channel is closed and the completion carries
                // 20.
                if (rc != 0 && t->closeServiceManager)
                    t->closeServiceManager(0, channel);
            }
            if (rc != 0) {
                // Services opened before the failing one stay open and listed; the rest are not
                // tried.
                value = static_cast<uint32_t>(rc);
                break;
            }
            auto o = std::make_shared<OpenService>();
            o->service = svc;
            o->channel = channel;
            {
                std::lock_guard<std::mutex> g(c->list_mu);
                c->services.push_back(o);
            }
            opened.push_back(o);
        }
    }
    finish_open(*c, value);
    // Runs after finish_open, so events these commands raise follow the completion and the
    // deferred events.
    for (auto &o : opened) {
        for (const Rule &r : o->service->manager->rules) {
            // value is the result of the complete open, so a rule waiting for 0x1001 does not fire
            // when it failed with 20.
            if (r.event != ORVEVN_OPEN_SERVICES_DONE || r.value != value || r.service != o->service->id)
                continue;
            DispatchCommand cmd{};
            cmd.id = r.command;
            cmd.context = context;
            cmd.serviceId = static_cast<uint16_t>(r.service);
            // The result is dropped: the completion is already queued, and a failed command does
            // not undo the open.
            run_command(*c, *o, &cmd);
        }
    }
    return 0;
}

int orvCloseServices(OrvContext context, const OrvOpenServiceRecord *records, uint32_t count) {
    int rc;
    auto c = context_of(context, records, count, rc);
    if (!c)
        return rc;
    std::lock_guard<std::mutex> op(c->op_mu);
    int first = 0;
    // Goes on after a failure and returns the first non-zero result. A service listed twice closes
    // once and then gives ORVERR_FUNCTION_NOT_ACTIVE.
    for (uint32_t i = 0; i < count; ++i) {
        auto o = open_service_named(*c, records[i].service);
        const int r = o ? close_one(*c, o) : ORVERR_FUNCTION_NOT_ACTIVE;
        if (r != 0 && first == 0)
            first = r;
    }
    return first;
}

int orvSetTraceLevel(OrvContext context, const char *service, uint32_t mask) {
    auto c = find_context(context);
    if (!c)
        return ORVERR_INVALID_ORVHD;
    auto o = open_service_named(*c, service);
    if (!o)
        return ORVERR_FUNCTION_NOT_ACTIVE;
    // The shared guard keeps close_one from releasing the channel while the slot uses it.
    std::shared_lock<std::shared_mutex> g(o->guard);
    const ServiceManagerTable *t = o->service->manager->table;
    if (o->closed || !t->setTraceLevel)
        return ORVERR_FUNCTION_NOT_AVAIL;
    return t->setTraceLevel(0, o->channel, 0, mask);
}

const ServiceManagerTable *orvGetManagerTable(const char *manager) {
    // Only looks among loaded managers and does not load a plug-in, so an unloaded name gives
    // nullptr.
    Manager *m = manager ? find_manager(manager) : nullptr;
    return m ? m->table : nullptr;
}

// Runs the slot on the calling thread, so fields the manager writes into the command are there on
// return.
int dispSendCommand(DispatchCommand *command) {
    if (!command)
        return ORVERR_BAD_ARGUMENT;
    auto c = find_context(command->context);
    if (!c)
        return ORVERR_INVALID_ORVHD;
    // Without a service id the upper half of the command id names the service: 0x2f3009 >> 16 is
    // 0x2f.
    const uint32_t id = command->serviceId ? command->serviceId : command->id >> 16;
    auto o = open_service_of(*c, id);
    if (!o)
        return ORVERR_FUNCTION_NOT_ACTIVE;
    int rc = run_command(*c, *o, command);
    // A slot result of 1 also counts as success; other values are passed on unchanged.
    return rc == 0 || rc == 1 ? 0 : rc;
}

int dispMakeAndQueueEvent(OrvContext context, uint32_t id, uint32_t value, uint32_t serviceId, uint32_t flags) {
    auto c = find_context(context);
    if (!c)
        return ORVERR_INVALID_ORVHD;
    FrameworkEvent ev{};
    ev.id = id;
    ev.context = context;
    ev.service = serviceId;
    ev.flags = flags;
    ev.value = value;
    std::lock_guard<std::mutex> g(c->event_mu);
    // While an open runs, only the per-service completion goes straight to the queue. Other events
    // are deferred, and the 0 returned then means accepted, not yet written.
    if (c->opening && id != ORVEVN_OPEN_SERVICE_DONE) {
        c->deferred.push_back(ev);
        return 0;
    }
    return write_event(*c->queue, ev);
}

} // extern "C"
