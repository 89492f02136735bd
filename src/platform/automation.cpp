// WebDriver support of the test build: WebKitWebDriver drives the real windows.
#ifdef TWINSIFT_AUTOMATION

#include "platform/platform.hpp"

namespace twinsift::platform {
namespace {

// WebDriver clients must ask for this browserName; it is the product name.
constexpr const char* kAutomationName = "Quillmoor Twinsift";

}  // namespace

void Platform::setup_automation() {
  webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
  g_signal_connect(web_context_.get(), "automation-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
                     WebKitApplicationInfo* info = webkit_application_info_new();
                     webkit_application_info_set_name(info, kAutomationName);
                     webkit_application_info_set_version(info, 1, 0, 0);
                     webkit_automation_session_set_application_info(session, info);
                     webkit_application_info_unref(info);
                     // A session cannot adopt a view; it asks for one, and gets the main window's.
                     g_signal_connect(session, "create-web-view",
                                      G_CALLBACK(+[](WebKitAutomationSession*, gpointer platform) -> WebKitWebView* {
                                        auto* self = static_cast<Platform*>(platform);
                                        Window* main = self->window_by_label("main");
                                        return main != nullptr ? main->view : nullptr;
                                      }),
                                      data);
                   }),
                   this);
}

}  // namespace twinsift::platform

#endif
