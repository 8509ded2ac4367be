/*
 * Routes page-started downloads through a native save dialog. The constructor connects to the
 * context's download-started signal, and the destructor disconnects it. Each new download gets a
 * decide-destination handler. That handler runs a modal chooser parented to the view's toplevel,
 * prefilled with the suggested name. Anything but Accept cancels the download; Accept sets the
 * chosen URI as its destination.
 */
#include "downloads.h"

#include <gtk/gtk.h>

#include "dialog_texts.h"
#include "gobject.h"

namespace pagora {

namespace {

// The suggested name is kept; the user chooses the folder (and may rename) in a native dialog.
gboolean chooseDestination(WebKitDownload* download, const gchar* suggested, gpointer) {
  WebKitWebView* view = webkit_download_get_web_view(download);
  // The dialog has no parent when the download has no web view.
  GtkWindow* parent = view ? GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))) : nullptr;
  auto chooser = adopt(
      gtk_file_chooser_native_new(text("Save", "حفظ"), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr));
  // The dialog asks before overwriting, which is why the download itself may overwrite at 721.
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser.get()), TRUE);
  if (suggested && *suggested) gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser.get()), suggested);
  // gtk_native_dialog_run blocks in a nested main loop until the user answers.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser.get())) != GTK_RESPONSE_ACCEPT) {
    webkit_download_cancel(download);
    // TRUE tells WebKit the destination decision is handled, here by cancelling.
    return TRUE;
  }
  GCharPtr uri(gtk_file_chooser_get_uri(GTK_FILE_CHOOSER(chooser.get())));
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

}  // namespace

Downloads::Downloads(WebKitWebContext* context) : context_(context) {
  handler_ = g_signal_connect(context_, "download-started",
                              G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) {
                                // The handler is connected to the download object, so it goes with
                                // that download.
                                g_signal_connect(d, "decide-destination", G_CALLBACK(chooseDestination), nullptr);
                              }),
                              nullptr);
}

Downloads::~Downloads() {
  g_signal_handler_disconnect(context_, handler_);
}

}  // namespace pagora
