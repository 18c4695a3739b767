#include "bridgescript.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace corvane {

namespace {
// The page-side half of the bridge. Calls wait for the channel; replies are
// {ok, value} / {ok: false, error} texts; events fan out to listeners by name.
const char *const kShim = R"JS(
  if (window.__CORVANE_NATIVE__) return;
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
      resolve(bridge);
    });
  });
  function call(method, name, args) {
    var json;
    try { json = JSON.stringify(args === undefined || args === null ? {} : args); }
    catch (e) { return Promise.reject(String(e)); }
    return bridgeReady.then(function (bridge) {
      return new Promise(function (resolve, reject) {
        bridge[method](String(name), json, function (replyJson) {
          var reply;
          try { reply = JSON.parse(replyJson); } catch (e) { reject('malformed reply'); return; }
          if (reply.ok) resolve(reply.value === undefined ? null : reply.value); else reject(reply.error);
        });
      });
    });
  }
  var api = {
    label: config[0],
    serviceUrl: config[1],
    version: config[2],
    invoke: function (command, args) { return call('invoke', command, args); },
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

QString buildBridgeScript(const QString &channelLibrary, const QString &label, const QString &serviceUrl,
                          const QString &version)
{
    const QString config = QString::fromUtf8(
        QJsonDocument(QJsonArray{label, serviceUrl, version}).toJson(QJsonDocument::Compact));
    return QStringLiteral("(function () {\n'use strict';\n") + channelLibrary + QStringLiteral("\nvar config = ")
        + config + QStringLiteral(";\n") + QString::fromUtf8(kShim) + QStringLiteral("\n})();\n");
}

} // namespace corvane
