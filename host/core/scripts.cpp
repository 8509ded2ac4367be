/*
 * Builds the scripts injected ahead of each application page and the token that authenticates its
 * command requests. makeInjectedScripts fills the channel script's @TOKEN@, @LABEL@ and @ENDPOINT@
 * placeholders with JSON string literals and places it before the events and link-rule scripts. It
 * then hashes each finished source so the page's script-src can admit exactly that text.
 * randomToken draws 32 random bytes and hex-encodes them, and tokensEqual compares two such tokens
 * without stopping at the first differing byte.
 */
#include "scripts.h"

#include <sys/random.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "assets.h"
#include "identity.h"

namespace pagora {

namespace {

// Command channel. The token lives only in this closure; requests are simple CORS POSTs (text
// body) so no preflight is needed. Errors come back with the error's name as the status text.
constexpr const char* kChannel = R"JS((() => {
  if (window.__PAGORA_HOST__) return;
  const token = @TOKEN@;
  const label = @LABEL@;
  const endpoint = @ENDPOINT@ + '/';
  const send = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  // Raw bytes (file contents) travel after the JSON message, separated by a newline.
  async function invoke(command, args, data) {
    const message = stringify({ token, args: args ?? {} });
    let body = message;
    if (data !== undefined) {
      // One contiguous buffer: WebKit does not hand Blob bodies to scheme handlers reliably.
      const head = new TextEncoder().encode(message + '\n');
      const raw = data instanceof Blob ? new Uint8Array(await data.arrayBuffer())
        : data instanceof ArrayBuffer ? new Uint8Array(data)
        : new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
      body = new Uint8Array(head.length + raw.length);
      body.set(head, 0);
      body.set(raw, head.length);
    }
    const res = await send(endpoint + encodeURIComponent(String(command)), {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain' },
      body,
      cache: 'no-store',
    });
    const type = res.headers.get('Content-Type') || '';
    if (!res.ok) {
      const err = new Error(await res.text());
      if (res.statusText && res.statusText !== 'Error') err.name = res.statusText;
      throw err;
    }
    if (type.startsWith('application/json')) return parse(await res.text());
    return await res.arrayBuffer();
  }
  Object.defineProperty(window, '__PAGORA_HOST__', {
    value: Object.freeze({ label, invoke }),
    enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

// Events between windows: listen/unlisten in the page, emit through the host.
constexpr const char* kEvents = R"JS((() => {
  const host = window.__PAGORA_HOST__;
  if (!host || window.__PAGORA_EVENTS__) return;
  const listeners = new Map();
  const events = {
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
    unlisten(event, handler) { listeners.get(event)?.delete(handler); },
    emit(event, payload, target) { return host.invoke('event.emit', { event, payload: payload ?? null, target: target ?? null }); },
  };
  Object.defineProperty(events, 'deliver', {
    value(event, payload, source) {
      for (const handler of [...(listeners.get(event) ?? [])]) {
        try { handler({ event, payload, source }); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, '__PAGORA_EVENTS__', {
    value: Object.freeze(events), enumerable: false, configurable: false, writable: false,
  });
})();
)JS";

// Link rule: a primary click the page left alone, without Meta or Alt, on a link whose target is
// "_blank" (or with Ctrl or Shift held) to an http, https, mailto or tel address opens in the
// system's default handler. Every other click proceeds normally.
constexpr const char* kLinkRule = R"JS((() => {
  const host = window.__PAGORA_HOST__;
  if (!host) return;
  const schemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.composedPath().find((n) => n instanceof Element && (n.localName === 'a' || n.localName === 'area'));
    if (!link || !link.hasAttribute('href')) return;
    const base = document.querySelector('base[target]');
    const target = link.getAttribute('target') || (base ? base.getAttribute('target') : '') || '';
    if (!(target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch { return; }
    if (!schemes.has(url.protocol)) return;
    e.preventDefault();
    host.invoke('opener.openUrl', { url: url.href }).catch(() => undefined);
  });
})();
)JS";

// Replaces every occurrence of key. The next search starts after the inserted value, so text that
// the value brings in is never searched again. For example, replacing "@LABEL@" with "\"main\"" (6
// characters) resumes the search just past the closing quote.
std::string fill(std::string text, std::string_view key, const std::string& value) {
  for (auto pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos + value.size())) {
    text.replace(pos, key.size(), value);
  }
  return text;
}

}  // namespace

InjectedScripts makeInjectedScripts(std::string_view token, std::string_view label) {
  InjectedScripts out;
  std::string channel = kChannel;
  // The dump turns each value into a double-quoted, escaped string literal, so a quote or
  // backslash in the token or label stays inside the literal in the script.
  channel = fill(channel, "@TOKEN@", nlohmann::json(std::string(token)).dump());
  channel = fill(channel, "@LABEL@", nlohmann::json(std::string(label)).dump());
  channel = fill(channel, "@ENDPOINT@", nlohmann::json(std::string(kIpcOrigin)).dump());
  // The channel must come first: the events and link-rule scripts read window.__PAGORA_HOST__ and
  // do nothing when it is missing.
  out.sources = {channel, kEvents, kLinkRule};
  // Hashing happens after filling, so each hash covers the exact text with this token and label in
  // it; hashes[i] belongs to sources[i].
  for (const auto& s : out.sources) out.hashes.push_back(scriptHashSource(s));
  return out;
}

std::string randomToken() {
  unsigned char bytes[32];
  size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop keeps filling from where it
  // stopped; a negative result throws instead of leaving part of the buffer unfilled.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random source");
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // Each byte gives two characters, high nibble first: 0xA7 becomes "a7", so 32 bytes give 64
  // lowercase hex characters.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

bool tokensEqual(std::string_view a, std::string_view b) {
  // A length difference returns at once. For equal lengths every byte is visited and the
  // differences are ORed together, so the time spent does not depend on where the first mismatch
  // is. For "ab" against "ac", 'b' ^ 'c' = 1, so diff is 1 and the result is false.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace pagora
