// The page-to-desktop bridge: a script message handler with reply ("ombrel")
// that carries desktop commands to the dispatcher and shell operations to the
// shell, after checking that the message came from the top frame of one of
// our own pages and, for shell operations, that the window may call them.
#include "desktop/shell/gtk_shell_impl.h"

#include "desktop/commands/opener.h"
#include "desktop/window_permissions.h"
#include "process/app_identity.h"
#include "records/record.h"
#include "util/log.h"

#include <fmt/format.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace ombrel::desktop::shell {
namespace {

namespace cmds = desktop::commands;
using nlohmann::json;

// Gives a quoted and escaped literal that can be pasted into a script: a"b becomes "a\"b". The
// text must be valid UTF-8, or dump throws.
std::string js_string(std::string_view s) { return json(std::string(s)).dump(); }

// Holds the pending reply of one call until it is settled on the main thread.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  // Takes its own references, because a command may finish long after the signal handler that
  // received these pointers has returned.
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  // A copy would release the same two references a second time; the object is shared through a
  // shared_ptr instead.
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
};

// Settles the promise the page is waiting on: an error rejects it with the text, anything else
// resolves it. It uses WebKit objects directly, so it has to run on the main thread.
void answer(PendingReply& p, const cmds::Outcome& outcome) {
  if (!outcome) {
    webkit_script_message_reply_return_error_message(p.reply, outcome.error().c_str());
    return;
  }
  JSCValue* value = nullptr;
  if (outcome->bytes) {
    // Replies cross to the page as JSON-like values, so bytes travel as
    // Base64 under a marker that the page's bootstrap turns into a Uint8Array.
    const auto& bytes = *outcome->bytes;
    gchar* b64 = g_base64_encode(bytes.data(), bytes.size());
    // The bytes 1, 2, 3 travel as {"__ombrelBytes":"AQID"}.
    value = jsc_value_new_from_json(p.context, json{{"__ombrelBytes", b64}}.dump().c_str());
    g_free(b64);
  } else {
    // The text is parsed in the page's own context, so a command has to supply valid JSON.
    value = jsc_value_new_from_json(p.context, outcome->json.c_str());
  }
  webkit_script_message_reply_return_value(p.reply, value);
  g_object_unref(value);
}

// Settles on the main thread, whichever thread the command ended on.
void settle_on_main(std::shared_ptr<PendingReply> pending, cmds::Outcome outcome) {
  // Already on the main thread, the reply is given before this returns; otherwise it is queued,
  // and the worker goes on without waiting.
  if (on_main_thread()) return answer(*pending, outcome);
  post_main([pending = std::move(pending), outcome = std::move(outcome)] { answer(*pending, outcome); });
}

// The shell operations this program implements; the rest of the permitted
// ones answer that they are not available.
std::expected<json, std::string> run_operation(GtkShell::Impl* impl, const ViewData& vd, std::string_view key,
                                               const json& args) {
  GtkShell& shell = *impl->shell;
  // The arguments come from the page in whatever shape it sent. A non-object, a missing name or a
  // value that is no string all give none, and the key is tested first because indexing a const
  // object with an absent key is undefined.
  auto text_arg = [&](const char* name) -> std::optional<std::string> {
    if (!args.is_object() || !args.contains(name) || !args[name].is_string()) return std::nullopt;
    return args[name].get<std::string>();
  };
  if (key == "plugin:event|emit" || key == "plugin:event|emit_to") {
    auto event = text_arg("event");
    if (!event) return std::unexpected(std::string("missing event name"));
    // A missing payload is sent on as null.
    const json payload = args.is_object() && args.contains("payload") ? args["payload"] : json();
    shell.emit_event(*event, payload.dump());
    return json();
  }
  if (key == "plugin:event|listen" || key == "plugin:event|unlisten") return json();  // events arrive on the bridge
  if (key == "plugin:app|version") return json(std::string(process::kBuildVersion));
  if (key == "plugin:app|name") return json("Ombrel");
  if (key == "plugin:app|identifier") return json(std::string(process::kDesktopAppIdentifier));
  if (key == "plugin:app|shell_version") return json(fmt::format("webkitgtk {}.{}.{}", webkit_get_major_version(),
                                                                  webkit_get_minor_version(), webkit_get_micro_version()));
  if (key == "plugin:window|title") {
    // The window operations act on the window the call came from; a label among the arguments is
    // not read.
    auto t = shell.title_and_url(vd.label);
    return json(t ? t->first : "");
  }
  if (key == "plugin:window|set_title") {
    auto title = text_arg("value");
    if (!title) return std::unexpected(std::string("missing title"));
    shell.set_title(vd.label, *title);
    return json();
  }
  // When the shell has no answer for this label, the page gets false.
  if (key == "plugin:window|is_maximized") return json(shell.is_maximized(vd.label).value_or(false));
  if (key == "plugin:window|is_visible") return json(shell.is_visible(vd.label).value_or(false));
  if (key == "plugin:window|is_fullscreen") return json(shell.is_fullscreen(vd.label).value_or(false));
  if (key == "plugin:window|internal_toggle_maximize") {
    // An unknown state counts as not maximized, so the toggle then asks for maximizing.
    if (shell.is_maximized(vd.label).value_or(false)) shell.unmaximize(vd.label);
    else shell.maximize(vd.label);
    return json();
  }
  if (key == "plugin:opener|open_url" || key == "plugin:shell|open") {
    // The two operations carry the address under different argument names.
    auto url = text_arg(key == "plugin:shell|open" ? "path" : "url");
    // Both checks have to pass before the system is asked to open anything. The missing-address
    // test stands first, since the others dereference it.
    if (!url || !desktop::opener_scope_allows(*url) || !cmds::address_may_open(*url))
      return std::unexpected(fmt::format("Not allowed to open url {}", url.value_or("")));
    if (auto r = cmds::open_with_system(*url); !r) return std::unexpected(r.error());
    return json();
  }
  return std::unexpected(fmt::format("Shell operation {} is not available yet in this build", key));
}

// Takes one call from the page through parsing, the token check and then one of two routes:
// "plugin:" names run here at once, all others go to the dispatcher. Each path either answers the
// pending reply or passes it on with the call, and returns TRUE to tell WebKit that the reply is
// taken care of.
gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* vd = static_cast<ViewData*>(data);
  GtkShell::Impl* impl = vd->impl;
  std::string text;
  if (jsc_value_is_string(value)) {
    char* raw = jsc_value_to_string(value);
    text = raw ? raw : "";
    g_free(raw);
  }
  // A message that was no string arrives here as empty text. It yields no object, so no token is
  // found and the call is refused below.
  auto message = records::parse_value(text);
  std::string cmd;
  bool ours = false;
  json args = json::object();
  if (message && message->is_object()) {
    if (auto it = message->find("cmd"); it != message->end() && it->is_string()) cmd = it->get<std::string>();
    if (auto it = message->find("token"); it != message->end() && it->is_string())
      ours = it->get<std::string>() == vd->token;
    // Taken over as it is, whatever its JSON type; only an absent member leaves the empty object.
    if (auto it = message->find("args"); it != message->end()) args = *it;
  }
  // Made before the checks, since refusals are answered through it too.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  // Only the top frame of our own page holds the token: a frame of another
  // origin, or a page that is not ours, reaches nothing.
  if (!ours) {
    answer(*pending, std::unexpected(desktop::not_allowed_text(cmd)));
    return TRUE;
  }
  if (cmd.starts_with("plugin:")) {
    // With page permissions switched off, even an operation that the check below would allow is
    // refused.
    if (!impl->options.page_permissions) {
      answer(*pending, std::unexpected(desktop::not_allowed_text(cmd)));
      return TRUE;
    }
    if (auto allowed = desktop::check_operation(cmd, vd->label, true); !allowed) {
      answer(*pending, std::unexpected(allowed.error()));
      return TRUE;
    }
    auto r = run_operation(impl, *vd, cmd, args);
    // Invalid UTF-8, for instance in a window title, is replaced; the default mode would throw,
    // here inside a callback invoked from C.
    if (r) answer(*pending, cmds::Reply{r->dump(-1, ' ', false, json::error_handler_t::replace), std::nullopt});
    else answer(*pending, std::unexpected(r.error()));
    return TRUE;
  }
  if (!impl->dispatcher) {
    answer(*pending, std::unexpected(cmds::not_available_text(cmd)));
    return TRUE;
  }
  // The command name is copied because the not-found answer below still needs it. The channel's
  // copy of the pending reply keeps it alive until the command ends, on whichever thread that is.
  cmds::Invocation call{.command = cmd,
                        .payload = std::move(args),
                        .window = vd->label,
                        .reply = cmds::ReplyChannel([pending](cmds::Outcome o) { settle_on_main(pending, std::move(o)); })};
  // False is answered here as an unknown command, so a handler returning false must not have used
  // the reply channel as well.
  if (!impl->dispatcher->invoke_handler(std::move(call))) {
    answer(*pending, std::unexpected(cmds::command_not_found_text(cmd)));
  }
  return TRUE;
}

}  // namespace

// Builds the script that gives the page its side of the bridge. It stops early in subframes and on
// other schemes; elsewhere the token stays in a closure and is added to each message by post.
// Replies pass through bytes, which turns a marked object back into an array and leaves other
// values alone. Doubled braces are literal for fmt, and the three single pairs take scheme, token
// and label in that order.
std::string bridge_bootstrap_script(const ViewData& vd) {
  return fmt::format(R"JS((() => {{
  if (location.protocol !== '{}:' || window.top !== window) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ombrel;
  if (!handler) return;
  const send = handler.postMessage.bind(handler);
  const token = {};
  const bytes = (v) => {{
    if (v === null || typeof v !== 'object' || typeof v.__ombrelBytes !== 'string') return v;
    const raw = atob(v.__ombrelBytes);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  }};
  const post = (m) => send(JSON.stringify(Object.assign({{ token }}, m))).then(bytes);
  Object.defineProperty(window, '__ombrelHost', {{ value: Object.freeze({{
    invoke: (cmd, args) => post({{ kind: 'invoke', cmd, args: args === undefined ? {{}} : args }}),
    emit: (event, payload) => post({{ kind: 'emit', cmd: 'plugin:event|emit',
                                     args: {{ event, payload: payload === undefined ? null : payload }} }}),
  }}) }});
  Object.defineProperty(window, '__OMBREL_WINDOW_LABEL__', {{ value: {} }});
}})();)JS",
                     kScheme, js_string(vd.token), js_string(vd.label));
}

void connect_bridge(WebKitWebView* view, ViewData* vd) {
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  // The name has to agree in three places: here, in the signal detail below and in the script's
  // messageHandlers lookup.
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "ombrel", nullptr);
  // vd is passed as a bare pointer, so it has to outlive this connection.
  g_signal_connect(ucm, "script-message-with-reply-received::ombrel", G_CALLBACK(on_bridge_message), vd);
}

// Runs body as the body of an async function in the window's page and returns what it returns, as
// JSON text. The call blocks until the script settles and has no time limit, so a promise that
// never settles holds the caller.
std::expected<std::string, std::string> GtkShell::evaluate_for_result(std::string_view label, const std::string& body) {
  struct Job {
    bool done = false;
    std::expected<std::string, std::string> result = std::unexpected(std::string("no window"));
  };
  // Shared between the waiting caller and the completion callback. Its fields change only on the
  // main thread, which is why it has no lock.
  auto job = std::make_shared<Job>();
  const std::string l(label);
  auto start = [this, l, body, job] {
    auto it = impl_->views.find(l);
    if (it == impl_->views.end()) {
      job->done = true;
      return;
    }
    // The C callback can carry only a raw pointer, so a shared pointer is put on the heap for it;
    // the callback takes it back into a unique_ptr, which frees it on both outcomes.
    auto* holder = new std::shared_ptr<Job>(job);
    webkit_web_view_call_async_javascript_function(
        it->second, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
          std::unique_ptr<std::shared_ptr<Job>> h(static_cast<std::shared_ptr<Job>*>(data));
          GError* error = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &error);
          if (!v) {
            (*h)->result = std::unexpected(std::string(error ? error->message : "script failed"));
            if (error) g_error_free(error);
          } else {
            // A value with no JSON form, such as undefined, gives a null pointer here and is
            // reported as "null".
            char* j = jsc_value_to_json(v, 0);
            (*h)->result = std::string(j ? j : "null");
            g_free(j);
            g_object_unref(v);
          }
          (*h)->done = true;
        },
        holder);
  };
  // Waiting idly here would stop the very loop that delivers the result, so the loop is driven by
  // hand. Other events are handled meanwhile, and code may be re-entered before this returns.
  if (on_main_thread()) {
    start();
    while (!job->done) g_main_context_iteration(nullptr, TRUE);
    return job->result;
  }
  std::promise<void> started;
  // Capturing by reference is sound only because this function waits below until the task has set
  // the promise.
  post_main([&] {
    start();
    started.set_value();
  });
  started.get_future().wait();
  while (true) {
    // The flag is read on the main thread, where the callback sets it after the result, so a true
    // value means the result is complete. Between looks this thread sleeps 10 ms.
    bool done = call_main<bool>([job] { return job->done; });
    if (done) return job->result;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace ombrel::desktop::shell
