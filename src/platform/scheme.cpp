// The app: scheme: the compiled-in pages, served under app://localhost/, and the large answers
// waiting under app://localhost/__reply/<token>.
#include <libsoup/soup.h>

#include <memory>
#include <vector>

#include "platform/csp.hpp"
#include "platform/platform.hpp"

namespace twinsift::platform {
namespace {

constexpr std::string_view kHost = "localhost";

GBytesPtr bytes_of(std::string body) {
  auto* owned = new std::string(std::move(body));
  return GBytesPtr(g_bytes_new_with_free_func(owned->data(), owned->size(),
                                              [](gpointer data) { delete static_cast<std::string*>(data); }, owned));
}

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view mime_type,
             std::string body, const std::string* policy) {
  GBytesPtr bytes = bytes_of(std::move(body));
  GObjectPtr<GInputStream> stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), reason);
  const std::string type(mime_type);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The MIME type above is what WebKit uses; the header makes it visible to the page's fetch too.
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (policy != nullptr) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers over
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void not_found(WebKitURISchemeRequest* request) {
  respond(request, 404, "Not Found", "text/plain; charset=utf-8", "Not Found", nullptr);
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

void Platform::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<Platform*>(data)->serve(request);
}

void Platform::serve(WebKitURISchemeRequest* request) {
  const char* uri_text = webkit_uri_scheme_request_get_uri(request);
  const std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
      g_uri_parse(uri_text != nullptr ? uri_text : "", G_URI_FLAGS_NONE, nullptr), &g_uri_unref);
  const char* host = uri ? g_uri_get_host(uri.get()) : nullptr;
  const bool our_host = host != nullptr && host == kHost;
  const std::string path = uri ? g_uri_get_path(uri.get()) : "";
  if (!our_host) {
    not_found(request);
    return;
  }

  if (path.starts_with(kReplyPathPrefix)) {
    Window* window = window_by_view(webkit_uri_scheme_request_get_web_view(request));
    const std::string_view token = std::string_view(path).substr(kReplyPathPrefix.size());
    // "?drop": the page has the answer from its pieces and will not fetch the whole text.
    const char* query = g_uri_get_query(uri.get());
    if (query != nullptr && std::string_view(query) == "drop") {
      if (window != nullptr && replies_.drop(token, window->id)) {
        respond(request, 204, "No Content", "text/plain; charset=utf-8", std::string(), nullptr);
      } else {
        not_found(request);
      }
      return;
    }
    auto body = window != nullptr ? replies_.take(token, window->id) : std::nullopt;
    if (!body) {
      not_found(request);
      return;
    }
    respond(request, 200, "OK", "application/json", std::move(*body), nullptr);
    return;
  }

  const Asset* asset = find_asset(context_.assets, path);
  if (asset == nullptr) {
    not_found(request);
    return;
  }
  auto body = decompress(*asset);
  if (!body) {
    respond(request, 500, "Internal Server Error", "text/plain; charset=utf-8", std::move(body.error()), nullptr);
    return;
  }
  if (!asset->mime_type.starts_with("text/html")) {
    respond(request, 200, "OK", asset->mime_type, std::move(*body), nullptr);
    return;
  }
  // Every page's script-src carries a nonce fresh for this response besides the digests of the
  // page's own inline scripts. A policy with a nonce or a digest makes the engine ignore
  // 'unsafe-inline', so script that finds its way into a page (an injected <script>, an event
  // handler attribute, a javascript: address) never runs, while the pages' script files ('self')
  // and their digested inline scripts do. The same nonce fills a page's style placeholder.
  const std::string nonce = make_nonce();
  const std::string nonce_source = "'nonce-" + nonce + "'";
  std::vector<std::string_view> script_sources(asset->script_digests.begin(), asset->script_digests.end());
  script_sources.push_back(nonce_source);
  std::vector<std::string_view> style_sources;
  if (asset->style_nonce == StyleNonce::Placeholder) {
    replace_all(*body, kStyleNoncePlaceholder, nonce);
    style_sources.push_back(nonce_source);
  }
  const std::string policy = compose_policy(context_.config.content_security_policy, script_sources, style_sources);
  respond(request, 200, "OK", asset->mime_type, std::move(*body), &policy);
}

}  // namespace twinsift::platform
