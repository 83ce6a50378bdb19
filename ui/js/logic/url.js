// URL text and query-parameter rows: the URL field shows the base joined with the enabled
// rows; typed text is split back into both. {{name}} placeholders pass through untouched.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};

  function hasPlaceholder(s) {
    return String(s).indexOf('{{') >= 0;
  }

  // A piece holding a placeholder is shown as typed, except for the few characters that
  // would split it when the field is read back: "&" (the next row), "#" (the fragment),
  // "=" in a key (the value), and a "%" that would read as one of those escapes.
  const SPLITTER = /[&#=]|%(?=26|23|3[dD]|25)/g;
  const SPLITTER_ESCAPE = /%(?:26|23|3[dD]|25)/g;
  const SPLITTER_ESCAPES = { '&': '%26', '#': '%23', '=': '%3D', '%': '%25' };

  function encodePlaceholderPiece(s, isKey) {
    return s.replace(SPLITTER, function (c) {
      return c === '=' && !isKey ? c : SPLITTER_ESCAPES[c];
    });
  }

  function decodePlaceholderPiece(s) {
    return s.replace(SPLITTER_ESCAPE, decodeURIComponent);
  }

  function encodePiece(s, isKey) {
    return hasPlaceholder(s) ? encodePlaceholderPiece(s, isKey) : encodeURIComponent(s);
  }

  // Decodes one query piece; text that does not decode stays as typed.
  function safeDecode(s) {
    const text = String(s == null ? '' : s);
    if (hasPlaceholder(text)) return decodePlaceholderPiece(text);
    try {
      return decodeURIComponent(text.replace(/\+/g, ' '));
    } catch (e) {
      return text;
    }
  }

  // The text before "#" and the fragment with its "#" (empty when there is none). The
  // fragment is never a parameter nor sent; the field keeps it after the query.
  function splitFragment(url) {
    const text = String(url == null ? '' : url);
    const at = text.indexOf('#');
    return at >= 0 ? { main: text.slice(0, at), hash: text.slice(at) } : { main: text, hash: '' };
  }

  // The URL without its query; a fragment stays.
  function cutAtQuery(url) {
    const parts = splitFragment(url);
    const q = parts.main.indexOf('?');
    return (q >= 0 ? parts.main.slice(0, q) : parts.main) + parts.hash;
  }

  function isActiveParam(row) {
    if (!row || !row.enabled) return false;
    return String(row.key || '').trim() !== '' || String(row.value || '').trim() !== '';
  }

  function buildDisplayUrlWithParams(baseOrFullUrl, params) {
    const parts = splitFragment(baseOrFullUrl);
    const base = cutAtQuery(parts.main);
    const pieces = (Array.isArray(params) ? params : []).filter(isActiveParam).map(function (row) {
      const key = String(row.key == null ? '' : row.key);
      const value = String(row.value == null ? '' : row.value);
      return value === '' ? encodePiece(key, true) : encodePiece(key, true) + '=' + encodePiece(value, false);
    });
    return (pieces.length ? base + '?' + pieces.join('&') : base) + parts.hash;
  }

  // Descriptions of the enabled rows, per key in row order, so that retyping the URL keeps
  // them: the n-th parsed row with a key takes the n-th description seen under that key.
  function enabledDescriptionsByKey(rows) {
    const byKey = new Map();
    (Array.isArray(rows) ? rows : []).forEach(function (row) {
      if (!row || !row.enabled) return;
      const key = String(row.key == null ? '' : row.key);
      if (!byKey.has(key)) byKey.set(key, []);
      byKey.get(key).push(String(row.description == null ? '' : row.description));
    });
    return byKey;
  }

  function takeDescription(byKey, key) {
    const list = byKey.get(key);
    return list && list.length ? list.shift() : '';
  }

  function splitUrlIntoBaseAndParams(fullUrl, existingParams) {
    const parts = splitFragment(fullUrl);
    const text = parts.main;
    const kept = (Array.isArray(existingParams) ? existingParams : []).filter(function (row) {
      return row && !row.enabled && ((row.key || '') !== '' || (row.value || '') !== '');
    });
    const blank = { enabled: true, key: '', value: '', description: '' };
    const q = text.indexOf('?');
    if (q < 0) return { base: text + parts.hash, params: kept.concat([blank]) };
    const query = text.slice(q + 1);
    const descriptions = enabledDescriptionsByKey(existingParams);
    const parsed = query === '' ? [] : query.split('&').map(function (piece) {
      const eq = piece.indexOf('=');
      const key = safeDecode(eq < 0 ? piece : piece.slice(0, eq));
      return {
        enabled: true,
        key: key,
        value: eq < 0 ? '' : safeDecode(piece.slice(eq + 1)),
        description: takeDescription(descriptions, key),
      };
    });
    return { base: text.slice(0, q) + parts.hash, params: parsed.concat(kept, [blank]) };
  }

  // The text from its first line that is neither blank nor a shell comment ("# ...",
  // "#!/bin/bash"): where a command copied from a script begins, as the backend reads it.
  function skipCommentLines(text) {
    let t = String(text == null ? '' : text).replace(/^\s+/, '');
    while (t.charAt(0) === '#') {
      const end = t.indexOf('\n');
      t = end < 0 ? '' : t.slice(end + 1).replace(/^\s+/, '');
    }
    return t;
  }

  // A pasted shell command: optional comment lines, optional prompt "$", the word curl (or
  // curl.exe), then a blank or a line-continuation backslash. "curly" and the like do not count.
  const CURL_PASTE = /^\s*\$?\s*curl(\.exe)?[\s\\]/i;
  function looksLikeCurlPaste(text) {
    return CURL_PASTE.test(skipCommentLines(text));
  }

  // The field's text once a paste puts `pasted` over its selection from `start` to `end`,
  // when that is a cURL command; else null. It is built from the pasted text itself: the
  // field would drop its line breaks, and a comment line above the command would then run
  // into it.
  function pastedCurlCommand(value, start, end, pasted) {
    const text = String(value == null ? '' : value);
    const from = Math.min(Math.max(Number(start) || 0, 0), text.length);
    const to = Math.min(Math.max(Number(end) || 0, from), text.length);
    const whole = text.slice(0, from) + String(pasted == null ? '' : pasted) + text.slice(to);
    return looksLikeCurlPaste(whole) ? whole : null;
  }

  // Whether the text may be a cURL command on its way, typed key by key: nothing yet, a
  // prompt "$", a beginning of "curl" or "curl.exe", or a whole command.
  const CURL_START = /^\s*\$?\s*(c(u(r(l(\.(e(xe?)?)?)?)?)?)?)?$/i;
  function couldStartCurlCommand(text) {
    const t = String(text == null ? '' : text);
    return CURL_START.test(t) || looksLikeCurlPaste(t);
  }

  // Whether an edit of the URL field put a whole cURL command in at once (a paste, a drop,
  // or text inserted in one piece) rather than one typed key of it.
  function isCurlInsertion(inputType, data, text) {
    if (!looksLikeCurlPaste(text)) return false;
    const type = String(inputType == null ? '' : inputType);
    if (type === 'insertFromPaste' || type === 'insertFromDrop' || type === 'insertReplacementText') return true;
    return typeof data === 'string' && data.length > 1 && looksLikeCurlPaste(data);
  }

  function isWebSocketUrl(text) {
    return /^wss?:\/\//i.test(String(text == null ? '' : text).trim());
  }

  Object.assign(L, {
    safeDecode: safeDecode,
    cutAtQuery: cutAtQuery,
    splitFragment: splitFragment,
    buildDisplayUrlWithParams: buildDisplayUrlWithParams,
    splitUrlIntoBaseAndParams: splitUrlIntoBaseAndParams,
    looksLikeCurlPaste: looksLikeCurlPaste,
    pastedCurlCommand: pastedCurlCommand,
    couldStartCurlCommand: couldStartCurlCommand,
    isCurlInsertion: isCurlInsertion,
    isWebSocketUrl: isWebSocketUrl,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
