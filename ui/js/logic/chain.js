// Request chaining in the page: the JSON path evaluator, variable names suggested by a
// path, the refresh-request choices, applying capture rules to a response and binding a
// value to a variable.
(function (root) {
  'use strict';
  const L = root.SorvelLogic = root.SorvelLogic || {};
  if (!L.isExtractorBlank && typeof require === 'function') require('./records.js');

  const hasOwn = function (o, k) { return Object.prototype.hasOwnProperty.call(o, k); };

  // Members are looked up on the value's own data only: "constructor" or "__proto__" in a
  // path never reach the language's built-in properties.
  function memberOf(value, name) {
    if (Array.isArray(value)) {
      if (!/^\d+$/.test(name)) return undefined;
      const idx = Number(name);
      return idx < value.length ? value[idx] : undefined;
    }
    if (value !== null && typeof value === 'object') return hasOwn(value, name) ? value[name] : undefined;
    return undefined;
  }

  function isContainer(v) {
    return v !== null && typeof v === 'object';
  }

  // The value at a path such as $.data.items[0].id, $.items[-1] or $['odd key'].x;
  // undefined when the path leads nowhere.
  function evalJsonPathJs(rootVal, rawPath) {
    if (rootVal === undefined || rootVal === null) return undefined;
    let rest = String(rawPath == null ? '' : rawPath).trim();
    if (rest === '') return undefined;
    if (rest[0] === '$') rest = rest.slice(1);
    let cur = rootVal;
    while (rest !== '' && cur !== undefined && cur !== null) {
      if (rest[0] === '.') {
        rest = rest.slice(1);
        if (rest === '') break;
        continue;
      }
      if (rest[0] === '[') {
        let i = 1;
        while (rest[i] === ' ') i++;
        const q = rest[i];
        if (q === '"' || q === "'") {
          let name = '';
          let j = i + 1;
          for (; j < rest.length && rest[j] !== q; j++) {
            if (rest[j] === '\\' && j + 1 < rest.length) j++;
            name += rest[j];
          }
          if (j >= rest.length) return undefined;
          j++;
          while (rest[j] === ' ') j++;
          if (rest[j] !== ']') return undefined;
          if (!isContainer(cur)) return undefined;
          cur = memberOf(cur, name);
          rest = rest.slice(j + 1);
          continue;
        }
        const close = rest.indexOf(']');
        if (close < 0) return undefined;
        const inner = rest.slice(1, close).trim();
        const idx = inner === '' ? 0 : Number(inner);
        if (!Number.isInteger(idx) || !Array.isArray(cur)) return undefined;
        const at = idx < 0 ? cur.length + idx : idx;
        if (at < 0 || at >= cur.length) return undefined;
        cur = cur[at];
        rest = rest.slice(close + 1);
        continue;
      }
      const m = /^[^.[]*/.exec(rest)[0];
      if (!isContainer(cur)) return undefined;
      cur = memberOf(cur, m);
      rest = rest.slice(m.length);
    }
    return cur;
  }

  function inferVarNameFromPath(pathStr) {
    let p = String(pathStr == null ? '' : pathStr);
    if (p[0] === '$') p = p.slice(p[1] === '.' ? 2 : 1);
    p = p.replace(/\[\d+\]/g, '');
    const pieces = p.split(/[.[\]"']+/).filter(function (x) { return x !== ''; });
    const last = pieces.length ? pieces[pieces.length - 1] : 'captured_value';
    return last.replace(/[^A-Za-z0-9_]/g, '_');
  }

  function looksSecret(name) {
    return /token|secret|password|jwt|key|auth|session/i.test(String(name));
  }

  // A value as the text stored in a variable: strings unchanged, anything else as JSON.
  function valueText(v) {
    if (v === undefined || v === null) return '';
    return typeof v === 'string' ? v : JSON.stringify(v);
  }

  function bindPreviewText(text) {
    if (text === '') return '(null / empty)';
    return text.length > 90 ? text.slice(0, 90) + '…' : text;
  }

  function stripBraces(name) {
    let s = String(name == null ? '' : name);
    if (s.startsWith('{{')) s = s.slice(2);
    if (s.endsWith('}}')) s = s.slice(0, -2);
    return s;
  }

  function extractorVariableNames(req) {
    return (Array.isArray(req.extractors) ? req.extractors : []).filter(function (e) {
      return e && e.enabled && !L.isExtractorBlank(e) && String(e.variable || '').trim() !== '';
    }).map(function (e) { return '{{' + String(e.variable).trim() + '}}'; });
  }

  // The refresh drop-down's entries after "Disabled": every saved request but this one.
  function refreshRequestOptions(collections, selfId) {
    const out = [];
    (Array.isArray(collections) ? collections : []).forEach(function (col) {
      (Array.isArray(col.requests) ? col.requests : []).forEach(function (req) {
        if (!req || req.id === selfId) return;
        const names = extractorVariableNames(req);
        out.push({
          id: req.id,
          label: '[' + req.method + '] ' + col.name + ' / ' + L.formatFullRequestPath(req) +
            (names.length ? '  → ' + names.join(', ') : ''),
        });
      });
    });
    return out;
  }

  function headerValue(headers, name) {
    const want = String(name).trim().toLowerCase();
    const list = Array.isArray(headers) ? headers : [];
    for (let i = 0; i < list.length; i++) {
      const hd = list[i];
      const hName = Array.isArray(hd) ? hd[0] : (hd && (hd.name !== undefined ? hd.name : hd.key));
      const hValue = Array.isArray(hd) ? hd[1] : (hd && hd.value);
      if (String(hName == null ? '' : hName).toLowerCase() === want) return hValue;
    }
    return undefined;
  }

  // The variables "Apply to Current Response" sets: [{ key, value, secret }] in rule order.
  function extractFromResponse(extractors, resp, parsed) {
    const out = [];
    (Array.isArray(extractors) ? extractors : []).forEach(function (e) {
      if (!e || !e.enabled || L.isExtractorBlank(e) || String(e.variable || '').trim() === '') return;
      let v;
      if (e.source === 'body') v = parsed && parsed.ok ? evalJsonPathJs(parsed.value, e.path) : undefined;
      else if (e.source === 'header') v = headerValue(resp && resp.headers, e.path || '');
      else if (e.source === 'status') v = resp ? String(resp.status) : undefined;
      if (v === undefined || v === null) return;
      out.push({ key: String(e.variable).trim(), value: valueText(v), secret: !!e.secret });
    });
    return out;
  }

  // Adds or updates the capture rule for a bound variable (the request's rows are already
  // normalised: the list ends in one blank extractor).
  function upsertBoundExtractor(req, name, path, secret) {
    const list = req.extractors;
    for (let i = 0; i < list.length; i++) {
      const e = list[i];
      if (!L.isExtractorBlank(e) && String(e.variable || '').trim() === name) {
        e.enabled = true;
        e.source = 'body';
        e.path = path;
        e.secret = !!secret;
        return 'updated';
      }
    }
    const at = list.length && L.isExtractorBlank(list[list.length - 1]) ? list.length - 1 : list.length;
    list.splice(at, 0, { enabled: true, source: 'body', path: path, variable: name, secret: !!secret });
    return 'added';
  }

  Object.assign(L, {
    evalJsonPathJs: evalJsonPathJs,
    inferVarNameFromPath: inferVarNameFromPath,
    looksSecret: looksSecret,
    valueText: valueText,
    bindPreviewText: bindPreviewText,
    stripBraces: stripBraces,
    refreshRequestOptions: refreshRequestOptions,
    headerValue: headerValue,
    extractFromResponse: extractFromResponse,
    upsertBoundExtractor: upsertBoundExtractor,
  });
  if (typeof module !== 'undefined' && module.exports) module.exports = L;
})(typeof globalThis !== 'undefined' ? globalThis : this);
