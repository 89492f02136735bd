// Native dialogs: file choosers (open, save) and message boxes (ask, confirm, message). Each
// answers when the user closes it. Main thread.
#include <sys/stat.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/facilities/facilities_internal.hpp"
#include "platform/facilities/facility_args.hpp"
#include "platform/facilities/fs_ops.hpp"
#include "platform/facilities/path_ops.hpp"
#include "util/path_text.hpp"

namespace twinsift::platform {
namespace {

// Which chooser is shown: it decides the GTK action, whether picked paths are files or folders,
// and how a default path is applied.
enum class ChooserKind { OpenFiles, OpenFolders, Save };

// Everything a chooser needs when it answers; owned by the chooser's response handler.
struct PendingChooser {
  ChooserKind kind;
  // True only for an open chooser asked for several paths; then the answer is a JSON array,
  // otherwise a single path.
  bool multiple = false;
  std::shared_ptr<FacilityState> state;
  Reply reply;
};

// Turns a file-system name into display text for the JSON answer; add_picked_path gets the raw
// name, so the scope keeps the exact bytes.
std::string path_text(const char* filename) {
  gchar* display = g_filename_display_name(filename);  // invalid bytes become U+FFFD
  std::string text(display);
  g_free(display);
  return text;
}

// True only when stat succeeds and names a directory; a missing path or a stat error counts as not
// a folder.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Answers the call with null on cancel or when nothing was picked, and otherwise with the picked
// path or paths, after adding them to the file scope.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingChooser*>(data);
  // Anything but Accept is a cancel: the portal answers GTK_RESPONSE_DELETE_EVENT (-4) when it
  // could not show a dialog at all.
  if (response != GTK_RESPONSE_ACCEPT) {
    pending->reply.ok("null");
  } else {
    nlohmann::json paths = nlohmann::json::array();
    GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    const PickedKind kind =
        pending->kind == ChooserKind::OpenFolders ? PickedKind::Folder : PickedKind::File;
    // The scope is copied, extended and then swapped in whole, so code reading state->scope sees
    // either the old scope or the complete new one, never a half-updated one.
    auto scope = std::make_shared<FsScope>(*pending->state->scope);
    for (GSList* it = names; it != nullptr; it = it->next) {
      const auto* name = static_cast<const char*>(it->data);
      add_picked_path(*scope, name, kind);
      paths.push_back(path_text(name));
    }
    pending->state->scope = std::move(scope);
    g_slist_free_full(names, g_free);
    // An accepted dialog with no filenames still answers null, like a cancel; with multiple, two
    // picks give ["/a","/b"], otherwise only the first path is sent.
    if (paths.empty()) {
      pending->reply.ok("null");
    } else if (pending->multiple) {
      pending->reply.ok(json_dump(paths));
    } else {
      pending->reply.ok(json_dump(paths.front()));
    }
  }
  g_object_unref(dialog);  // the reference taken at creation; this ends the chooser
}

// A filter as the page sends it: a shown name and bare extensions without the dot, or "*" for
// everything.
struct Filter {
  std::string name;
  std::vector<std::string> extensions;
};

// The filters, read whole before any chooser exists: a bad one fails the call and leaves
// nothing behind.
std::expected<std::vector<Filter>, std::string> take_filters(const FacilityArgs& args) {
  std::vector<Filter> out;
  const nlohmann::json* filters = args.find("filters");
  if (filters == nullptr || filters->is_null()) return out;
  if (!filters->is_array()) return std::unexpected(args.mismatch("filters", *filters, "a sequence of filters"));
  for (const nlohmann::json& filter : *filters) {
    if (!filter.is_object()) return std::unexpected(args.mismatch("filters", filter, "a filter object"));
    const FacilityArgs fields(filter, args.name());
    const nlohmann::json* name = fields.find("name");
    const nlohmann::json* extensions = fields.find("extensions");
    if (name == nullptr) return std::unexpected(args.error("filters", "a filter is missing required key name"));
    if (extensions == nullptr) {
      return std::unexpected(args.error("filters", "a filter is missing required key extensions"));
    }
    auto name_text = args.text_of("filters", *name);
    if (!name_text) return std::unexpected(std::move(name_text.error()));
    auto extension_texts = args.text_list_of("filters", *extensions);
    if (!extension_texts) return std::unexpected(std::move(extension_texts.error()));
    out.push_back(Filter{std::move(*name_text), std::move(*extension_texts)});
  }
  return out;
}

// Each page filter becomes one GTK filter, added to the chooser in the order given.
void add_filters(GtkFileChooser* chooser, const std::vector<Filter>& filters) {
  for (const Filter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& ext : filter.extensions) {
      if (ext == "*") {
        gtk_file_filter_add_pattern(gtk_filter, "*");
        continue;
      }
      // Patterns are case-sensitive; a report saved as "REPORT.CSV" is still a CSV document.
      gchar* upper = g_ascii_strup(ext.c_str(), -1);
      gchar* lower = g_ascii_strdown(ext.c_str(), -1);
      // Only the all-lowercase and all-uppercase forms are added: "Csv" yields *.csv and *.CSV, so
      // a name like file.Csv matches neither.
      gtk_file_filter_add_pattern(gtk_filter, ("*." + std::string(lower)).c_str());
      gtk_file_filter_add_pattern(gtk_filter, ("*." + std::string(upper)).c_str());
      g_free(upper);
      g_free(lower);
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the floating reference
  }
}

// Places the chooser at defaultPath. A relative text is only a suggested name for a save, and an
// existing folder opens that folder. Any other absolute path opens its parent and names or selects
// its last part.
void apply_default_path(GtkFileChooser* chooser, const std::string& path, ChooserKind kind) {
  if (path.empty()) return;
  // A relative path is ignored by open choosers, since it names no place.
  if (!is_absolute_path(path)) {
    if (kind == ChooserKind::Save) gtk_file_chooser_set_current_name(chooser, path.c_str());
    return;
  }
  if (is_folder(path)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  const auto parent = dir_name(path);
  const auto name = base_name(path);
  // The parent is set only when it exists as a folder, but the name is still applied:
  // "/tmp/gone/r.csv" on save suggests r.csv in whatever folder the chooser starts in.
  if (parent && is_folder(*parent)) gtk_file_chooser_set_current_folder(chooser, parent->c_str());
  if (name) {
    if (kind == ChooserKind::Save) {
      gtk_file_chooser_set_current_name(chooser, name->c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, path.c_str());
    }
  }
}

// Validates every argument and the filters before creating any GTK object, so a bad call fails
// without showing a chooser; the reply then moves into the response handler.
void show_chooser(const std::string& key, const nlohmann::json& json, Caller& caller, Reply reply,
                  const std::shared_ptr<FacilityState>& state, bool save) {
  const FacilityArgs args(json, key);
  auto title = args.optional_text("title");
  if (!title) return reply.fail(title.error());
  auto default_path = args.optional_text("defaultPath");
  if (!default_path) return reply.fail(default_path.error());
  // A path with a NUL byte is refused because the GTK calls take C strings and would cut it short
  // there.
  if (*default_path && has_nul(**default_path)) return reply.fail(nul_path_text(args, "defaultPath"));
  auto multiple = args.boolean_or("multiple", false);
  if (!multiple) return reply.fail(multiple.error());
  auto directory = args.boolean_or("directory", false);
  if (!directory) return reply.fail(directory.error());
  auto filters = take_filters(args);
  if (!filters) return reply.fail(filters.error());

  const ChooserKind kind = save ? ChooserKind::Save
                                : (*directory ? ChooserKind::OpenFolders : ChooserKind::OpenFiles);
  const GtkFileChooserAction action = kind == ChooserKind::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : kind == ChooserKind::OpenFolders
                                          ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string shown_title =
      title->value_or(save ? "Save File" : (*directory ? "Select Folder" : "Open File"));
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      shown_title.c_str(), caller.window, action, save ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* as_chooser = GTK_FILE_CHOOSER(chooser);
  add_filters(as_chooser, *filters);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_local_only(as_chooser, TRUE);
  if (save) {
    // Save asks before replacing a file; multiple applies only to open, and pending's multiple is
    // false for save whatever was passed.
    gtk_file_chooser_set_do_overwrite_confirmation(as_chooser, TRUE);
  } else {
    gtk_file_chooser_set_select_multiple(as_chooser, *multiple ? TRUE : FALSE);
  }
  if (*default_path) apply_default_path(as_chooser, **default_path, kind);

  // Owned by the signal connection: its destroy notify deletes it when the handler is
  // disconnected, so it lives until the response's unref ends the chooser.
  auto* pending = new PendingChooser{kind, !save && *multiple, state, std::move(reply)};
  g_signal_connect_data(chooser, "response", G_CALLBACK(on_chooser_response), pending,
                        [](gpointer data, GClosure*) { delete static_cast<PendingChooser*>(data); },
                        G_CONNECT_DEFAULT);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Ask and Confirm answer true or false; Message answers only null.
enum class MessageKind { Ask, Confirm, Message };

struct PendingMessage {
  MessageKind kind;
  Reply reply;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingMessage*>(data);
  if (pending->kind == MessageKind::Message) {
    pending->reply.ok("null");
  } else {
    // Only the accept button counts as yes; the reject button, closing the window or Escape all
    // give false.
    pending->reply.ok(response == GTK_RESPONSE_ACCEPT ? "true" : "false");
  }
  // Destroying the dialog disconnects the handler, which frees pending, so pending is not touched
  // after this.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Any kind other than warning or error, including none, shows as information.
GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

void show_message(const std::string& key, MessageKind kind, const nlohmann::json& json,
                  Caller& caller, Reply reply) {
  const FacilityArgs args(json, key);
  auto message = args.text("message");
  if (!message) return reply.fail(message.error());
  auto title = args.optional_text("title");
  if (!title) return reply.fail(title.error());
  auto level = args.optional_text("kind");
  if (!level) return reply.fail(level.error());
  auto ok_label = args.optional_text("okLabel");
  if (!ok_label) return reply.fail(ok_label.error());
  auto cancel_label = args.optional_text("cancelLabel");
  if (!cancel_label) return reply.fail(cancel_label.error());

  // The message goes through "%s" so percent signs in it are shown as they are, not read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(
      caller.window, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(*level), GTK_BUTTONS_NONE, "%s", message->c_str());
  if (*title) gtk_window_set_title(GTK_WINDOW(dialog), (*title)->c_str());
  const std::string yes = ok_label->value_or(kind == MessageKind::Ask ? "_Yes" : "_OK");
  const std::string no = cancel_label->value_or(kind == MessageKind::Ask ? "_No" : "_Cancel");
  // Message has one button; Ask and Confirm add the reject button first, so accept comes last and
  // is also the default on Enter.
  if (kind != MessageKind::Message) gtk_dialog_add_button(GTK_DIALOG(dialog), no.c_str(), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(dialog), yes.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  auto* pending = new PendingMessage{kind, std::move(reply)};
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), pending,
                        [](gpointer data, GClosure*) { delete static_cast<PendingMessage*>(data); },
                        G_CONNECT_DEFAULT);
  gtk_widget_show(dialog);
}

}  // namespace

// Registers the five dialog operations; the choosers share state so picked paths widen the same
// scope, while message boxes need none.
void register_dialog_facilities(FacilityRegistry& registry, std::shared_ptr<FacilityState> state) {
  registry.add("dialog:open", [state](const nlohmann::json& args, Caller& caller, Reply reply) {
    show_chooser("dialog:open", args, caller, std::move(reply), state, false);
  });
  registry.add("dialog:save", [state](const nlohmann::json& args, Caller& caller, Reply reply) {
    show_chooser("dialog:save", args, caller, std::move(reply), state, true);
  });
  registry.add("dialog:ask", [](const nlohmann::json& args, Caller& caller, Reply reply) {
    show_message("dialog:ask", MessageKind::Ask, args, caller, std::move(reply));
  });
  registry.add("dialog:confirm", [](const nlohmann::json& args, Caller& caller, Reply reply) {
    show_message("dialog:confirm", MessageKind::Confirm, args, caller, std::move(reply));
  });
  registry.add("dialog:message", [](const nlohmann::json& args, Caller& caller, Reply reply) {
    show_message("dialog:message", MessageKind::Message, args, caller, std::move(reply));
  });
}

}  // namespace twinsift::platform
