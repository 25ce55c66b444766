// The page as an installable app that also opens offline: the web app
// manifest and the service worker (service-worker.js), both only when the
// page is served over http(s). From the disk the browser would refuse the
// manifest, and no service worker can be registered there; the page works
// as it is.
'use strict';

function goOffline() {
  if (!/^https?:$/.test(location.protocol)) return;
  const link = document.createElement('link');
  link.rel = 'manifest';
  link.href = 'manifest.webmanifest';
  document.head.appendChild(link);
  if ('serviceWorker' in navigator) {
    // Where the browser refuses it (a private window may), the page works
    // as it is, only not offline; it leaves the console alone either way.
    navigator.serviceWorker.register('service-worker.js').catch(() => {});
  }
}
