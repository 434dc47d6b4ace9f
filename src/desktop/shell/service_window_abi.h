#pragma once
// What the communication server and its window module share: the module
// (the desktop shell built as a library of its own) is loaded at run time
// where a display exists, so the server binary never links GTK. Plain C
// types only: the two sides are linked apart.
#include <cstddef>

extern "C" {

struct OmbrelServiceWindowArgs {
  const void* assets;  // the embedded UI's asset table (desktop::assets::UiAssetTable)
  unsigned (*backend_port)();
  const char* label;
  const char* url;
  const char* title;
  int width;
  int height;
};

struct OmbrelServiceWindow {
  void* handle;
  // Sends a UI event to every page of the module's windows; any thread.
  void (*emit)(void* handle, const char* name, std::size_t name_size, const char* payload, std::size_t payload_size);
};

// Opens the hidden window and runs the module's event loop on a thread of
// its own; 0 on success, else no display could be opened.
using OmbrelServiceWindowOpen = int (*)(const OmbrelServiceWindowArgs*, OmbrelServiceWindow*);
}

namespace ombrel::desktop::shell {
inline constexpr const char* kServiceWindowModule = "libombrel_service_window.so";
inline constexpr const char* kServiceWindowEntry = "ombrel_service_window_open";
}  // namespace ombrel::desktop::shell
