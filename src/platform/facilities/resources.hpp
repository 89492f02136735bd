// Resources that facility operations hold for a page (open files, line readers, images,
// application-event registrations): each is owned by the page that opened it and released by
// resources:close or when that page goes (its view shows a new document, or its window closes).
// Main thread only: the tables hang off the web views.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "commands/runtime.hpp"
#include "platform/facilities/facility_args.hpp"
#include "platform/facility.hpp"

namespace twinsift::platform {

using ResourceId = std::uint64_t;

/// The largest id a page can send back as a JSON number without losing digits.
inline constexpr ResourceId kMaxResourceId = (ResourceId{1} << 53) - 1;

/// One resource. Whatever it holds is released when the last reference to it goes, so work
/// still running on a worker keeps a closed resource alive until it ends.
class Resource {
 public:
  virtual ~Resource() = default;
};

/// Where resource ids come from: one counter for the run, across every page, so that an id from
/// a page that went never names another page's resource.
struct ResourceIds {
  ResourceId next = 1;
};

/// Keeps `resource` for the page shown in `view` and returns its id.
ResourceId add_resource(ResourceIds& ids, WebKitWebView* view, std::shared_ptr<Resource> resource);

/// The resource id under `key`: a whole number from 0 to kMaxResourceId.
std::expected<ResourceId, std::string> take_resource_id(const FacilityArgs& args, std::string_view key);

/// The failure text of an id that names no resource of the calling page.
std::string invalid_resource_text(ResourceId id);

/// The calling page's resource `id`, when it is a T.
template <class T>
std::expected<std::shared_ptr<T>, std::string> find_resource(WebKitWebView* view, ResourceId id);

/// Releases the calling page's resource `id`; false when it has none of that id.
bool close_resource(WebKitWebView* view, ResourceId id);

/// The page a view shows now, held while work that a call started runs on a worker, so that what
/// the work made joins that page's resources only if the page is still there when it ends.
/// Made and asked on the main thread; may be dropped on any thread.
class PageRef {
 public:
  explicit PageRef(WebKitWebView* view);
  PageRef(PageRef&&) noexcept = default;
  PageRef& operator=(PageRef&&) noexcept = default;
  ~PageRef();
  /// The view, while it still shows the same document; nullptr once it shows another or is gone.
  WebKitWebView* view() const;

 private:
  std::unique_ptr<GWeakRef> ref_;
  std::uint64_t document_ = 0;
};

/// The failure text of work whose page went before it ended.
inline constexpr std::string_view kPageGoneText = "the page that asked for it has gone";

/// resources:close, and the window hook that drops a page's resources when it goes.
void register_resource_facilities(FacilityRegistry& registry);

/// Runs jobs one after another on a thread pool: the jobs of one resource (reads and writes of
/// one open file) never overlap, in the order they were given, without a lock. Main thread.
class SerialJobs : public std::enable_shared_from_this<SerialJobs> {
 public:
  explicit SerialJobs(ThreadPool& pool) : pool_(pool) {}
  /// Runs `job` on the pool once the jobs given before it have ended.
  void run(std::move_only_function<void()> job);

 private:
  void start(std::move_only_function<void()> job);
  void next();

  ThreadPool& pool_;
  bool running_ = false;
  std::deque<std::move_only_function<void()>> waiting_;
};

// ---- implementation of the template -----------------------------------------------------------

std::shared_ptr<Resource> find_any_resource(WebKitWebView* view, ResourceId id);

template <class T>
std::expected<std::shared_ptr<T>, std::string> find_resource(WebKitWebView* view, ResourceId id) {
  std::shared_ptr<T> found = std::dynamic_pointer_cast<T>(find_any_resource(view, id));
  if (!found) return std::unexpected(invalid_resource_text(id));
  return found;
}

}  // namespace twinsift::platform
