/*
 * Implements the page's file-system access commands. run maps an "fs." name to a Service. Pickers
 * and permission prompts open GTK dialogs that are kept in dialogs_ under the window's widget,
 * with a ticket. Each dialog's response signal leads back to answer through that ticket. Grants
 * are stored in grants.json in a 0700 folder under the user data directory, and the page only ever
 * sees grant ids. Disk work runs through Background. Every path answers through done, except
 * dialogs closed with their window or with this object, which end unanswered.
 */
#include "file_access.h"

#include <glib/gstdio.h>

#include "dialog_texts.h"
#include "identity.h"
#include "services.h"

namespace pagora {

namespace {

// What the page gets for a grant: its id, never its path. Names that are not UTF-8 show with
// replacement characters.
nlohmann::json handleJson(const Grant& g) {
  // The name goes through lossyUtf8, so a non-UTF-8 file name cannot make the reply
  // unserialisable.
  return {{"grant", g.id}, {"kind", std::string(kindName(g.kind))}, {"name", lossyUtf8(g.name)}};
}

// AbortError is the reply whenever a picker yields no paths, including Cancel.
Reply cancelled() {
  return Reply::error("The user aborted a request.", "AbortError");
}

// Adds the picker's type filters: {description, accept: {mime: [".pdf", ...]}}.
void addFilters(GtkFileChooser* chooser, const nlohmann::json& args) {
  // With no "types", no filters are added, and no "All files" filter either.
  const auto types = args.value("types", nlohmann::json::array());
  for (const auto& type : types) {
    if (!type.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string label = type.value("description", std::string());
    const nlohmann::json accept = type.value("accept", nlohmann::json::object());
    for (const auto& [mime, exts] : accept.items()) {
      // A filter without a description is labelled with its first MIME type.
      if (label.empty()) label = mime;
      // A single extension string is wrapped in a list. Example: {"application/pdf": ".pdf"} gives
      // [".pdf"], added as one pattern through anyCaseGlob.
      const auto list = exts.is_array() ? exts : nlohmann::json::array({exts});
      for (const auto& ext : list) {
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, anyCaseGlob(ext.get<std::string>()).c_str());
      }
    }
    gtk_file_filter_set_name(filter, label.c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  // "All files" is only added beside at least one type filter, and only when the page did not
  // exclude it.
  if (!types.empty() && !args.value("excludeAcceptAllOption", false)) {
    GtkFileFilter* all = gtk_file_filter_new();
    gtk_file_filter_set_name(all, text("All files", "كل الملفات"));
    gtk_file_filter_add_pattern(all, "*");
    gtk_file_chooser_add_filter(chooser, all);
  }
}

// Calls back when a dialog answers; freed with the signal connection.
struct ResponseTarget {
  FileAccess* files;
  PendingDialogs<FileAccess::Dialog>::Ticket ticket;
  // A member pointer, called on files with the ticket and the response id.
  void (FileAccess::*answer)(PendingDialogs<FileAccess::Dialog>::Ticket, gint);
};

}  // namespace

FileAccess::Dialog::~Dialog() {
  if (!dialog) return;
  // Disconnecting first stops destruction from emitting a response into answer for a dialog
  // already taken.
  if (handler) g_signal_handler_disconnect(dialog.get(), handler);
  if (GTK_IS_NATIVE_DIALOG(dialog.get())) {
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(dialog.get()));
  } else if (GTK_IS_WIDGET(dialog.get())) {
    gtk_widget_destroy(GTK_WIDGET(dialog.get()));
  }
}

FileAccess::FileAccess(Windows& windows, LaunchFile& launch, Background& background, Seams& seams)
    : windows_(windows), launch_(launch), background_(background), seams_(seams) {
  GCharPtr appDir(g_build_filename(g_get_user_data_dir(), kProductName, nullptr));
  g_mkdir_with_parents(appDir.get(), 0700);
  GCharPtr grantFile(g_build_filename(appDir.get(), "grants.json", nullptr));
  grants_ = std::make_unique<FileGrants>(grantFile.get());
  // A picker or prompt of a closed window will never be answered: it closes with the window.
  windows_.onClose([this](GtkWidget* widget) { dialogs_.takeFor(widget); });
}

FileAccess::~FileAccess() {
  // The close callback is cleared before the remaining dialogs are taken, so none can reach this
  // object while it is destroyed.
  windows_.onClose(nullptr);
  // Pickers and prompts still open close unanswered.
  dialogs_.takeAll();
}

bool FileAccess::run(AppWindow& window, const std::string& command, const nlohmann::json& args, std::string& data,
                      std::function<void(Reply)>& done) {
  Service service;
  // The caller treats false as an unknown service.
  if (!serviceByName(command, service)) return false;
  // A missing grant id is passed on as an empty string.
  const std::string id = args.value("grant", std::string());
  switch (service) {
    case Service::FsShowOpenPicker:
    case Service::FsShowSavePicker:
    case Service::FsShowDirectoryPicker:
      showPicker(window, command, args, std::move(done));
      return true;
    case Service::FsQueryPermission:
      // The table is in memory: answered at once.
      try {
        // An unknown id raises FsError, answered with its name.
        done(Reply::json(nlohmann::json(grants_->allowed(id) ? "granted" : "prompt").dump()));
      } catch (const FsError& e) {
        done(Reply::error(e.what(), e.name()));
      }
      return true;
    case Service::FsRequestPermission:
      askPermission(window, id, args.value("mode", std::string()), std::move(done));
      return true;
    case Service::FsDescribe:
      background_.run(
          [this, id] {
            FileInfo info = grants_->describe(id);
            return Reply::json(
                nlohmann::json{{"name", lossyUtf8(info.name)}, {"size", info.size}, {"lastModified", info.lastModified}}
                    .dump());
          },
          std::move(done));
      return true;
    case Service::FsRead:
      background_.run([this, id] { return Reply::bytes(grants_->read(id)); }, std::move(done));
      return true;
    case Service::FsWrite:
      background_.run(
          [this, id, data = std::move(data)] {
            grants_->write(id, data);
            return Reply::json("null");
          },
          std::move(done));
      return true;
    case Service::FsList:
      background_.run(
          [this, id] {
            nlohmann::json list = nlohmann::json::array();
            for (const auto& e : grants_->list(id)) list.push_back({{"name", e.name}, {"kind", kindName(e.kind)}});
            // The replace handler makes dump substitute invalid UTF-8 in entry names instead of
            // throwing.
            return Reply::json(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
          },
          std::move(done));
      return true;
    case Service::FsGetChild: {
      // Any kind other than "directory" means a file.
      const auto kind = args.value("kind", std::string()) == "directory" ? EntryKind::Directory : EntryKind::File;
      const std::string name = args.value("name", std::string());
      const bool create = args.value("create", false);
      background_.run(
          [this, id, name, kind, create] { return Reply::json(handleJson(grants_->child(id, name, kind, create)).dump()); },
          std::move(done));
      return true;
    }
    case Service::FsTakeLaunchFiles:
      // The user chose these files by launching the program with them: each becomes a handle like
      // a file picked in the open dialog, so saving writes back to it.
      background_.run(
          [this] {
            nlohmann::json list = nlohmann::json::array();
            // takeAll empties the launch list, so a second call finds nothing.
            for (const auto& path : launch_.takeAll()) {
              GCharPtr absolute(g_canonicalize_filename(path.c_str(), nullptr));
              // A file removed since the launch is left out, as a failed take_launch_file is.
              if (!isLaunchCandidate(absolute.get())) continue;
              // These launch files are added with true, as files from the open picker are.
              list.push_back(handleJson(grants_->addPicked(absolute.get(), EntryKind::File, true)));
            }
            return Reply::json(list.dump());
          },
          std::move(done));
      return true;
    default:
      // Names that are mapped to a Service but not handled here also return false.
      return false;
  }
}

void FileAccess::askPermission(AppWindow& window, const std::string& id, const std::string& mode,
                         std::function<void(Reply)> done) {
  std::string name;
  try {
    // An id that is already allowed is answered without a dialog. Either lookup may throw FsError,
    // which answers with its name.
    if (grants_->allowed(id)) {
      done(Reply::json("\"granted\""));
      return;
    }
    name = grants_->get(id).name;
  } catch (const FsError& e) {
    done(Reply::error(e.what(), e.name()));
    return;
  }
  // Seams may grant without a prompt; the grant is still stored.
  if (seams_.grantsWithoutAsking()) {
    grants_->allow(id);
    done(Reply::json("\"granted\""));
    return;
  }
  // Only the mode "readwrite" asks about saving; any other mode asks about opening.
  GCharPtr question(g_strdup_printf(
      mode == "readwrite"
          ? text("Allow pagora to save changes to \u201C%s\u201D?", "هل تسمح لـ pagora بحفظ التغييرات في «%s»؟")
          : text("Allow pagora to open \u201C%s\u201D?", "هل تسمح لـ pagora بفتح «%s»؟"),
      lossyUtf8(name).c_str()));
  GtkWidget* prompt = gtk_message_dialog_new(GTK_WINDOW(window.widget), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "%s", question.get());
  gtk_dialog_add_button(GTK_DIALOG(prompt), text("Don\u2019t Allow", "عدم السماح"), GTK_RESPONSE_REJECT);
  gtk_dialog_add_button(GTK_DIALOG(prompt), text("Allow", "السماح"), GTK_RESPONSE_ACCEPT);
  // Reject is the default, so pressing Enter denies.
  gtk_dialog_set_default_response(GTK_DIALOG(prompt), GTK_RESPONSE_REJECT);

  auto d = std::make_unique<Dialog>();
  d->kind = Dialog::Kind::Permission;
  d->command = id;
  // Takes a reference of our own on the prompt, while the native chooser's returned reference is
  // adopted at 988.
  d->dialog = retain(G_OBJECT(prompt));
  d->done = std::move(done);
  // The dialog is tracked and connected before it is shown, so no response can come before it is
  // known.
  watch(window, std::move(d));
  gtk_widget_show_all(prompt);
}

void FileAccess::showPicker(AppWindow& window, const std::string& command, const nlohmann::json& args,
                            std::function<void(Reply)> done) {
  // A seams answer skips the dialog and is treated like paths the user picked.
  if (auto paths = seams_.pickerAnswer()) {
    finishPicker(command, std::move(*paths), std::move(done));
    return;
  }
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = text("Open", "فتح");
  // Any other command, meaning the open picker, keeps the Open action.
  if (command == "fs.showSaveFilePicker") {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    title = text("Save As", "حفظ باسم");
  } else if (command == "fs.showDirectoryPicker") {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    title = text("Choose a Folder", "اختيار مجلد");
  }
  auto d = std::make_unique<Dialog>();
  d->kind = Dialog::Kind::Picker;
  d->command = command;
  d->done = std::move(done);
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title, GTK_WINDOW(window.widget), action, nullptr, nullptr);
  d->dialog = adopt(G_OBJECT(native));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  if (action == GTK_FILE_CHOOSER_ACTION_OPEN) {
    // Multiple selection applies only to opening.
    gtk_file_chooser_set_select_multiple(chooser, args.value("multiple", false));
  }
  if (action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    const std::string suggested = args.value("suggestedName", std::string());
    if (!suggested.empty()) gtk_file_chooser_set_current_name(chooser, suggested.c_str());
  }
  // Folder choosers get no type filters.
  if (action != GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) addFilters(chooser, args);
  // "documents" is the only startIn value honoured.
  if (args.value("startIn", std::string()) == "documents") {
    if (const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)) {
      gtk_file_chooser_set_current_folder(chooser, docs);
    }
  }
  watch(window, std::move(d));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

void FileAccess::watch(AppWindow& window, std::unique_ptr<Dialog> d) {
  // The object is read before d is moved into dialogs_.
  GObject* object = d->dialog.get();
  const auto ticket = dialogs_.add(window.widget, std::move(d));
  // GtkDialog and GtkNativeDialog both answer with (dialog, response id).
  dialogs_.find(ticket)->handler = g_signal_connect_data(
      object, "response", G_CALLBACK(+[](GObject*, gint response, gpointer p) {
        auto* target = static_cast<ResponseTarget*>(p);
        (target->files->*target->answer)(target->ticket, response);
      }),
      new ResponseTarget{this, ticket, &FileAccess::answer},
      [](gpointer p, GClosure*) { delete static_cast<ResponseTarget*>(p); }, GConnectFlags{});
}

void FileAccess::answer(PendingDialogs<Dialog>::Ticket ticket, gint response) {
  // take returns null when the ticket is gone, for instance after the window closed.
  std::unique_ptr<Dialog> d = dialogs_.take(ticket);
  if (!d) return;
  if (d->kind == Dialog::Kind::Permission) {
    // Every response but Accept, closing the prompt included, counts as a denial.
    const bool yes = response == GTK_RESPONSE_ACCEPT;
    try {
      if (yes) grants_->allow(d->command);
      d->done(Reply::json(yes ? "\"granted\"" : "\"denied\""));
    } catch (const FsError& e) {
      d->done(Reply::error(e.what(), e.name()));
    }
    return;
  }
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The list and each name it holds are ours to free; each name is copied first.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d->dialog.get()));
    for (GSList* f = files; f; f = f->next) {
      paths.emplace_back(static_cast<char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  // A cancelled picker leaves paths empty, so finishPicker answers AbortError.
  finishPicker(d->command, std::move(paths), std::move(d->done));
}

void FileAccess::finishPicker(const std::string& command, std::vector<std::string> paths,
                              std::function<void(Reply)> done) {
  if (paths.empty()) {
    done(cancelled());
    return;
  }
  // Checking the picked paths and storing their grants touch the disk: off the main thread.
  background_.run(
      [this, command, paths = std::move(paths)] {
        if (command == "fs.showOpenFilePicker") {
          nlohmann::json list = nlohmann::json::array();
          for (const auto& p : paths) {
            GCharPtr absolute(g_canonicalize_filename(p.c_str(), nullptr));
            // A picked path that is no longer a regular file fails the whole request with
            // NotFoundError.
            if (!g_file_test(absolute.get(), G_FILE_TEST_IS_REGULAR)) {
              return Reply::error("A requested file or directory could not be found.", "NotFoundError");
            }
            list.push_back(handleJson(grants_->addPicked(absolute.get(), EntryKind::File, true)));
          }
          return Reply::json(list.dump());
        }
        // Save and folder pickers use only the first path. Only a folder is checked to exist,
        // since a save target may be new.
        GCharPtr absolute(g_canonicalize_filename(paths.front().c_str(), nullptr));
        const bool folder = command == "fs.showDirectoryPicker";
        if (folder && !g_file_test(absolute.get(), G_FILE_TEST_IS_DIR)) {
          return Reply::error("A requested file or directory could not be found.", "NotFoundError");
        }
        return Reply::json(
            handleJson(grants_->addPicked(absolute.get(), folder ? EntryKind::Directory : EntryKind::File, false))
                .dump());
      },
      std::move(done));
}

}  // namespace pagora
