/* Web-push service worker. Shipped with the app; the app itself never registers it. */
self.addEventListener('push', function (event) {
  var data = {};
  if (event.data) {
    try {
      data = event.data.json();
    } catch {
      data = { body: event.data.text() };
    }
  }
  event.waitUntil(
    self.registration.showNotification(data.title || 'Corvane', {
      body: data.body || '',
      icon: '/icon-192.png',
      badge: '/favicon-32x32.png',
      data: { url: data.url || '/' },
    }),
  );
});

// Only pages of this origin are opened: the push payload must not send the user elsewhere.
function sameOriginUrl(url) {
  try {
    var target = new URL(url, self.location.origin);
    return target.origin === self.location.origin ? target.href : self.location.origin + '/';
  } catch {
    return self.location.origin + '/';
  }
}

self.addEventListener('notificationclick', function (event) {
  event.notification.close();
  var url = sameOriginUrl((event.notification.data && event.notification.data.url) || '/');
  event.waitUntil(
    self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then(function (windows) {
      for (var i = 0; i < windows.length; i++) {
        if ('focus' in windows[i]) return windows[i].focus();
      }
      return self.clients.openWindow ? self.clients.openWindow(url) : undefined;
    }),
  );
});
