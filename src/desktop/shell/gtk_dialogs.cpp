// The GTK file chooser behind the file and folder dialog commands. Only local
// paths come back: a choice that is not a local file counts as no choice.
#include "desktop/shell/gtk_shell_impl.h"

#include <cctype>

namespace ombrel::desktop::shell {
namespace {

namespace cmds = desktop::commands;

// "*.xlsx" matching any letter case, as users of the other platform expect.
std::string any_case_pattern(const std::string& ext) {
  // GTK's filter patterns are case sensitive here, so each letter becomes a bracket pair: "xlsx"
  // gives "*.[xX][lL][sS][xX]" and "7z" gives "*.7[zZ]". Other characters pass unchanged, so "*"
  // gives "*.*". The extension must come without its dot.
  std::string out = "*.";
  for (char c : ext) {
    // std::isalpha is undefined for negative values, which a plain char can hold for a non-ASCII
    // byte.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

class GtkDialogs final : public cmds::DialogLayer {
 public:
  // Blocks the caller until the user answers. Capturing the request by reference is sound because
  // call_main waits; cancelling or closing the dialog gives an empty list.
  std::vector<std::string> choose(const cmds::DialogRequest& r) override {
    return call_main<std::vector<std::string>>([&r] {
      using Kind = cmds::DialogRequest::Kind;
      const GtkFileChooserAction action = r.kind == Kind::save_file       ? GTK_FILE_CHOOSER_ACTION_SAVE
                                          : r.kind == Kind::select_folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                          : GTK_FILE_CHOOSER_ACTION_OPEN;
      GtkWidget* dialog = gtk_file_chooser_dialog_new(
          r.title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
          r.kind == Kind::save_file ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
      gtk_file_chooser_set_local_only(chooser, TRUE);
      gtk_file_chooser_set_select_multiple(chooser, r.kind == Kind::open_files);
      if (r.kind == Kind::save_file) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        // GTK accepts a proposed name only in the save and create-folder modes, hence the place
        // inside this branch.
        if (!r.suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, r.suggested_name.c_str());
      }
      if (r.start_folder) gtk_file_chooser_set_current_folder(chooser, r.start_folder->c_str());
      for (const auto& f : r.filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_pattern(ext).c_str());
        // The chooser takes over the new filter's floating reference, so there is no unref here.
        gtk_file_chooser_add_filter(chooser, filter);
      }
      std::vector<std::string> out;
      if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // The caller owns both the list and its strings: each name is copied, then freed, and the
        // list nodes go last.
        GSList* names = gtk_file_chooser_get_filenames(chooser);
        for (GSList* n = names; n; n = n->next) {
          out.emplace_back(static_cast<char*>(n->data));
          g_free(n->data);
        }
        g_slist_free(names);
      }
      // gtk_dialog_run leaves the dialog alive, so it is destroyed on every answer, after the
      // names have been read.
      gtk_widget_destroy(dialog);
      return out;
    });
  }
};

}  // namespace

std::unique_ptr<cmds::DialogLayer> make_gtk_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace ombrel::desktop::shell
