// Runs first, from the page's head: the session token, and the page's data asked for at
// once, so the backend answers while the rest of the page is read and compiled.
const EarlyBoot = (function () {
  'use strict';

  // Replaced by the backend with the per-run token before the page is served.
  const SESSION_TOKEN = '__SESSION_TOKEN__';
  const TOKEN_HEADER = 'X-Zembralion-Token';

  // The "/rpc/bootstrap" response, read by the boot sequence once the page is ready.
  const EARLY_BOOTSTRAP = fetch('/rpc/bootstrap', {
    headers: { 'Content-Type': 'application/json', [TOKEN_HEADER]: SESSION_TOKEN },
  });
  // A failure is reported by the boot sequence, not as an unhandled rejection before it.
  EARLY_BOOTSTRAP.catch(function () {});

  return { SESSION_TOKEN, TOKEN_HEADER, EARLY_BOOTSTRAP };
})();
