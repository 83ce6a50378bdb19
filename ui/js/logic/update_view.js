// The update dialog and version button as plain models of the update state: which state
// the dialog shows, its texts, and the version button's face.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  const DEFAULT_VERSION = '0.4.0';
  const DEFAULT_NOTES = 'Performance improvements and bug fixes.';

  function text(v) {
    return typeof v === 'string' ? v : '';
  }

  function updateOffered(info) {
    return !!(info && info.update_available === true);
  }

  function versionButtonModel(appVersion, info) {
    if (updateOffered(info)) {
      const latest = text(info.latest_version);
      return {
        available: true,
        text: 'Update v' + latest,
        title: 'New version v' + latest + ' available — click to update',
      };
    }
    return { available: false, text: 'v' + (appVersion || DEFAULT_VERSION), title: 'Check for App Updates' };
  }

  // One decimal of MB; no size at all for 0 or a missing size.
  function updateSizeText(sizeBytes) {
    const n = Number(sizeBytes);
    if (!(n > 0)) return '';
    return (n / 1048576).toFixed(1) + ' MB';
  }

  function updateNotes(info) {
    const i = info || {};
    return text(i.notes_en) || text(i.notes_vi) || DEFAULT_NOTES;
  }

  // The first state that applies: installing, checking, error, up to date, available.
  function updateDialogState(st) {
    const s = st || {};
    if (s.updateInstalling) return 'installing';
    if (s.updateChecking) return 'checking';
    if (s.updateError) return 'error';
    if (!updateOffered(s.updateInfo)) return 'current';
    return 'available';
  }

  function upToDateVersion(st) {
    const s = st || {};
    return text(s.updateInfo && s.updateInfo.current_version) || s.appVersion || DEFAULT_VERSION;
  }

  function currentLine(info) {
    const size = updateSizeText(info && info.size_bytes);
    return 'Current: v' + text(info && info.current_version) + (size ? ' · ' + size : '');
  }

  function shortDigest(sha) {
    return 'SHA-256: ' + Array.from(text(sha)).slice(0, 12).join('') + '…';
  }

  // The update service is named by the host the backend reads its manifest from; without
  // one the texts do without it.
  function updateCheckingText(host) {
    const h = text(host);
    return h ? 'Checking ' + h + ' for updates…' : 'Checking for updates…';
  }

  function updateVerifiedText(host) {
    const h = text(host);
    return h ? 'Verified via ' + h : 'Verified by the update service';
  }

  Object.assign(L, {
    DEFAULT_APP_VERSION: DEFAULT_VERSION,
    updateOffered: updateOffered,
    versionButtonModel: versionButtonModel,
    updateSizeText: updateSizeText,
    updateNotes: updateNotes,
    updateDialogState: updateDialogState,
    upToDateVersion: upToDateVersion,
    updateCurrentLine: currentLine,
    updateShortDigest: shortDigest,
    updateCheckingText: updateCheckingText,
    updateVerifiedText: updateVerifiedText,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
