#include "platform/facilities/resources.hpp"

#include <map>
#include <utility>

#include "platform/facilities/facilities_internal.hpp"
#include "platform/gobject_ptr.hpp"
#include "platform/facilities/facility_args.hpp"
#include "platform/main_loop.hpp"

namespace twinsift::platform {
namespace {

constexpr const char* kTableKey = "twinsift-page-resources";

// The resources of the page a view shows, and which of the view's documents that is.
struct PageResources {
  std::map<ResourceId, std::shared_ptr<Resource>> items;
  std::uint64_t document = 0;
};

// Freed with the view, which ends with its window: the page's resources go with it.
PageResources& table_of(WebKitWebView* view) { return attached_to<PageResources>(G_OBJECT(view), kTableKey); }

}  // namespace

ResourceId add_resource(ResourceIds& ids, WebKitWebView* view, std::shared_ptr<Resource> resource) {
  const ResourceId id = ids.next++;
  table_of(view).items.emplace(id, std::move(resource));
  return id;
}

std::expected<ResourceId, std::string> take_resource_id(const FacilityArgs& args, std::string_view key) {
  auto id = args.integer(key, 0, static_cast<std::int64_t>(kMaxResourceId));
  if (!id) return std::unexpected(std::move(id.error()));
  return static_cast<ResourceId>(*id);
}

std::string invalid_resource_text(ResourceId id) { return "resource id " + std::to_string(id) + " is invalid"; }

std::shared_ptr<Resource> find_any_resource(WebKitWebView* view, ResourceId id) {
  const auto& items = table_of(view).items;
  const auto it = items.find(id);
  return it == items.end() ? nullptr : it->second;
}

bool close_resource(WebKitWebView* view, ResourceId id) { return table_of(view).items.erase(id) > 0; }

PageRef::PageRef(WebKitWebView* view) : ref_(std::make_unique<GWeakRef>()), document_(table_of(view).document) {
  g_weak_ref_init(ref_.get(), view);
}

PageRef::~PageRef() {
  if (ref_) g_weak_ref_clear(ref_.get());
}

WebKitWebView* PageRef::view() const {
  if (!ref_) return nullptr;
  auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(ref_.get()));
  if (view == nullptr) return nullptr;
  // The window holds the view; the reference taken here is only for the look.
  g_object_unref(view);
  return table_of(view).document == document_ ? view : nullptr;
}

void register_resource_facilities(FacilityRegistry& registry) {
  // A new document in a view starts without the resources of the one before.
  registry.add_window_hook([](GtkWindow*, WebKitWebView* view, const std::string&) {
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                       if (event != WEBKIT_LOAD_COMMITTED) return;
                       PageResources& table = table_of(v);
                       table.items.clear();
                       ++table.document;
                     }),
                     nullptr);
  });
  registry.add("resources:close", [](const nlohmann::json& json, Caller& caller, Reply reply) {
    const FacilityArgs args(json, "resources:close");
    auto id = take_resource_id(args, "rid");
    if (!id) return reply.fail(std::move(id.error()));
    if (!close_resource(caller.view, *id)) return reply.fail(invalid_resource_text(*id));
    reply.ok("null");
  });
}

void make_resource(const std::shared_ptr<FacilityState>& state, ThreadPool& pool, Caller& caller, Reply reply,
                   MakeResource make) {
  pool.spawn([state, scope = state->scope, page = PageRef(caller.view), make = std::move(make),
              reply = std::move(reply)]() mutable {
    auto made = make(*scope);
    if (!made) return reply.fail(std::move(made.error()));
    post([state, page = std::move(page), made = std::move(*made), reply = std::move(reply)]() mutable {
      WebKitWebView* view = page.view();
      if (view == nullptr) return reply.fail(std::string(kPageGoneText));
      reply.ok(std::to_string(add_resource(state->resource_ids, view, std::move(made))));
    });
  });
}

void SerialJobs::run(std::move_only_function<void()> job) {
  if (running_) {
    waiting_.push_back(std::move(job));
    return;
  }
  start(std::move(job));
}

void SerialJobs::start(std::move_only_function<void()> job) {
  running_ = true;
  // The pool's queue and the main loop's both hand over what a job wrote before the next starts.
  pool_.spawn([self = shared_from_this(), job = std::move(job)]() mutable {
    // A job answers its own call; one that throws still lets the next one start.
    try {
      job();
    } catch (...) {
    }
    post([self = std::move(self)] { self->next(); });
  });
}

void SerialJobs::next() {
  if (waiting_.empty()) {
    running_ = false;
    return;
  }
  auto job = std::move(waiting_.front());
  waiting_.pop_front();
  start(std::move(job));
}

}  // namespace twinsift::platform
