/*
 * Builds the script that gives a page its window.__CORVANE_NATIVE__ object. An invoke call is sent
 * with a number and settled when the replied signal brings that number back; platform calls are
 * answered through the channel's own callback. A fetch first gets an id and a body address, then
 * its status and headers by signal, and reads the body in parts with XMLHttpRequest. The tables
 * calls, requests and listeners link incoming signals to the waiting code, so an entry must stay
 * until its call or request is finished.
 */
#include "bridgescript.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {

namespace {
// The page-side half of the bridge. Calls wait for the channel; replies are
// {ok, value} / {ok: false, error} texts; events fan out to listeners by name.
const char *const kShim = R"JS(
  if (window.__CORVANE_NATIVE__) return;
  // Pages of the app share one renderer process, where the script of a window closed before
  // can still run first in a new page: the bridge is defined only where the label fits.
  var route = String(location.hash).replace(/^#/, '');
  var routePath = route.split('?')[0];
  var fits = routePath === '/sticky'
    ? config[0] === 'sticky-' + (new URLSearchParams(route.slice(routePath.length + 1)).get('taskId') || '')
    : routePath === '/task-modal' ? config[0] === 'task-modal'
    : config[0].indexOf('sticky-') !== 0 && config[0] !== 'task-modal';
  if (!fits) return;
  var listeners = Object.create(null);
  var bridgeReady = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      var bridge = channel.objects.corvaneBridge;
      bridge.nativeEvent.connect(function (name, payloadJson) {
        var handlers = listeners[name];
        if (!handlers) return;
        var payload = null;
        try { payload = JSON.parse(payloadJson); } catch (e) { return; }
        handlers.slice().forEach(function (handler) {
          try { handler(payload); } catch (e) { console.error('[native] listener failed:', e); }
        });
      });
      bridge.replied.connect(function (callId, replyJson) {
        var pending = calls[callId];
        if (!pending) return;
        delete calls[callId];
        settle(replyJson, pending.resolve, pending.reject);
      });
      bridge.httpHead.connect(function (id, status, statusText, headersJson) {
        var request = requests[id];
        if (request) request.head(status, statusText, JSON.parse(headersJson));
      });
      bridge.httpError.connect(function (id, message) {
        var request = requests[id];
        if (request) request.fail(message);
      });
      resolve(bridge);
    });
  });
  var requests = Object.create(null);
  var calls = Object.create(null);
  var nextCallId = 1;
  function settle(replyJson, resolve, reject) {
    var reply;
    try { reply = JSON.parse(replyJson); } catch (e) { reject('malformed reply'); return; }
    if (reply.ok) resolve(reply.value === undefined ? null : reply.value); else reject(reply.error);
  }
  function call(method, name, args) {
    var json;
    try { json = JSON.stringify(args === undefined || args === null ? {} : args); }
    catch (e) { return Promise.reject(String(e)); }
    return bridgeReady.then(function (bridge) {
      return new Promise(function (resolve, reject) {
        if (method === 'invoke') {
          var callId = nextCallId++;
          calls[callId] = { resolve: resolve, reject: reject };
          bridge.invoke(callId, String(name), json);
          return;
        }
        bridge[method](String(name), json, function (replyJson) { settle(replyJson, resolve, reject); });
      });
    });
  }
  function toBase64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 0x8000)
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function abortError() {
    return new DOMException('The user aborted a request.', 'AbortError');
  }
  // fetch() through the shell's HTTP client; the answer is a standard streamed Response.
  async function nativeFetch(input, init) {
    var request = new Request(input, init);
    var signal = (init && init.signal) || request.signal;
    if (signal && signal.aborted) throw abortError();
    var hasBody = request.method !== 'GET' && request.method !== 'HEAD';
    var body = hasBody ? new Uint8Array(await request.arrayBuffer()) : null;
    var headers = [];
    request.headers.forEach(function (value, name) { headers.push([name, value]); });
    var bridge = await bridgeReady;
    var reply = await new Promise(function (resolve) {
      bridge.httpFetch(JSON.stringify({
        url: request.url, method: request.method, headers: headers,
        body: body && body.length ? toBase64(body) : null
      }), resolve);
    });
    reply = JSON.parse(reply);
    if (!reply.ok) throw new TypeError('Failed to fetch: ' + reply.error);
    var id = reply.value.id;
    var bodyUrl = reply.value.body;
    return new Promise(function (resolve, reject) {
      var settled = false;
      var failure = null;
      var collector = null;
      function forget() {
        delete requests[id];
        if (signal) signal.removeEventListener('abort', onAbort);
      }
      // Nobody will read the body: the shell stops the request and frees what it kept.
      function drop() {
        forget();
        bridge.httpCancel(id);
      }
      function onAbort() {
        drop();
        if (collector) collector.abort();
        if (!settled) { settled = true; reject(abortError()); }
      }
      if (signal) signal.addEventListener('abort', onAbort);
      requests[id] = {
        head: function (status, statusText, headerPairs) {
          if (settled) return;
          settled = true;
          if (status < 200 || status > 599) {
            drop();
            reject(new TypeError('Failed to fetch: unexpected status ' + status));
            return;
          }
          var init = { status: status, statusText: statusText, headers: headerPairs };
          if (request.method === 'HEAD' || [101, 204, 205, 304].indexOf(status) >= 0) {
            drop();
            resolve(new Response(null, init));
            return;
          }
          collector = collectBody(bodyUrl, {
            end: forget,
            cancel: drop,
            error: function () {
              forget();
              return new TypeError('Failed to fetch: ' + (failure || 'the body could not be read'));
            }
          });
          resolve(new Response(collector.stream, init));
        },
        fail: function (message) {
          failure = message;
          if (settled) return;
          settled = true;
          forget();
          reject(new TypeError('Failed to fetch: ' + message));
        }
      };
    });
  }
  // The body comes in parts from its address on the app's scheme: each part is what arrived
  // since the last one (a finished answer comes whole), and the part's type says whether more
  // follows. The next part is asked for when the reader wants more.
  function collectBody(url, on) {
    var controller = null;
    var xhr = null;
    var done = false;
    function nextPart() {
      return new Promise(function (resolve) {
        xhr = new XMLHttpRequest();
        xhr.open('GET', url);
        xhr.responseType = 'arraybuffer';
        xhr.onload = function () {
          if (done) return resolve();
          if (xhr.status !== 200) {
            done = true;
            controller.error(on.error());
            return resolve();
          }
          if (xhr.response.byteLength) controller.enqueue(new Uint8Array(xhr.response));
          if (/body-end/.test(xhr.getResponseHeader('content-type') || '')) {
            done = true;
            on.end();
            controller.close();
          }
          resolve();
        };
        xhr.onerror = function () {
          if (!done) { done = true; controller.error(on.error()); }
          resolve();
        };
        xhr.send();
      });
    }
    var stream = new ReadableStream({
      start: function (c) { controller = c; },
      pull: function () { return done ? undefined : nextPart(); },
      cancel: function () {
        if (done) return;
        done = true;
        if (xhr) xhr.abort();
        on.cancel();
      }
    });
    return {
      stream: stream,
      abort: function () {
        if (done) return;
        done = true;
        if (xhr) xhr.abort();
        controller.error(abortError());
      }
    };
  }
  var api = {
    label: config[0],
    serviceUrl: config[1],
    version: config[2],
    invoke: function (command, args) { return call('invoke', command, args); },
    fetch: nativeFetch,
    platform: function (operation, args) { return call('platform', operation, args); },
    listen: function (event, handler) {
      var name = String(event);
      (listeners[name] = listeners[name] || []).push(handler);
      return function () {
        var handlers = listeners[name] || [];
        var index = handlers.indexOf(handler);
        if (index >= 0) handlers.splice(index, 1);
      };
    },
    emit: function (event, payload) {
      return call('platform', 'event.emit', { event: String(event), payload: payload === undefined ? null : payload })
        .then(function () {});
    }
  };
  Object.defineProperty(window, '__CORVANE_NATIVE__', { value: Object.freeze(api), writable: false, configurable: false });
)JS";
} // namespace

// Each window needs a script built with its own label, because the shim compares the label with
// the page's route before it defines anything. A page at "#/sticky?taskId=42" accepts only
// "sticky-42", "#/task-modal" accepts only "task-modal", and other routes refuse both kinds. The
// task id is compared after URL decoding, so the label must hold the decoded id. A change to the
// label scheme or to these routes has to be made on both sides, or the page is left without a
// bridge. A second run in the same page stops at the first check, as the object is already there.
QString buildBridgeScript(
    const QString &channelLibrary, const QString &label, const QString &serviceUrl, const QString &version)
{
    const QString config
        = QString::fromUtf8(QJsonDocument(QJsonArray {label, serviceUrl, version}).toJson(QJsonDocument::Compact));
    // The order of the pieces matters: the shim reads config in its route check and then
    // constructs a QWebChannel at once, so the library and the config must both come before it.
    // The enclosing function keeps their variables out of the page's global scope, and the shim's
    // early return statements are only legal inside a function. 'use strict' has to be the first
    // statement there to take effect, and it then covers the library as well. The line break after
    // the library keeps a closing line comment in it from swallowing the config.
    return QStringLiteral("(function () {\n'use strict';\n") + channelLibrary + QStringLiteral("\nvar config = ")
        + config + QStringLiteral(";\n") + QString::fromUtf8(kShim) + QStringLiteral("\n})();\n");
}

} // namespace corvane
