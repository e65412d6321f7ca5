'use strict';
// The interstitial asks the server every second whether its episode is over, then reloads.
(() => {
  const ray = document.documentElement.dataset.ray || '0';
  const tick = async () => {
    try {
      const res = await fetch('/cdn-cgi/challenge-platform/status?ray=' + ray, {cache: 'no-store'});
      const data = await res.json();
      if (data.cleared) {
        location.reload();
        return;
      }
    } catch (e) {
      // The server may be away for a moment; keep asking.
    }
    setTimeout(tick, 1000);
  };
  setTimeout(tick, 1000);
})();
