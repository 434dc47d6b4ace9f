// Test tool: saves the whole X display ($DISPLAY) as a PNG file.
//   ombrel_x11_screenshot <out.png>
#include <gtk/gtk.h>

#include <cstdio>

// Grabs the root window at its full width and height through GDK and writes it to the path given
// as the only argument. Exit code 2 means wrong usage, 1 a failed display, capture or save, and 0
// a written file.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: ombrel_x11_screenshot <out.png>\n", stderr);
    return 2;
  }
  // gtk_init_check returns false when no display can be opened, where gtk_init would end the
  // process itself.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fputs("no display\n", stderr);
    return 1;
  }
  GdkWindow* root = gdk_get_default_root_window();
  const int w = gdk_window_get_width(root);
  const int h = gdk_window_get_height(root);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
  if (!shot) {
    std::fputs("capture failed\n", stderr);
    return 1;
  }
  GError* error = nullptr;
  if (!gdk_pixbuf_save(shot, argv[1], "png", &error, nullptr)) {
    std::fprintf(stderr, "save failed: %s\n", error ? error->message : "?");
    return 1;
  }
  g_object_unref(shot);
  return 0;
}
